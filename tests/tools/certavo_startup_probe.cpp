// Runs the executable-folder step of start-up and prints what it left: the working directory and exeDir.
#include <cstdio>
#include <unistd.h>

#include "app/startup.h"
#include "platform/startup.h"
#include "settings/app_state.h"

int main() {
    IgnoreBrokenPipes();
    EnterExeDir();
    char cwd[4096];
    if (::getcwd(cwd, sizeof cwd) == nullptr) return 2;
    std::printf("cwd=%s\nexeDir=%s\n", cwd, app.exeDir);
    return 0;
}
