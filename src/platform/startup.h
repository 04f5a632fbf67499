#pragma once

#include <cstddef>
#include <string>

// Every program calls this first. A write into a pipe or FIFO whose reader has gone then fails with EPIPE and is
// reported as a failed write, instead of SIGPIPE ending the process.
void IgnoreBrokenPipes();

// Folder of the running executable (symbolic links resolved), without a trailing '/'; "" when unknown.
std::string ExecutableFolder();
// Writes the executable's folder into exeDir and makes it the current directory. Returns false (and says why
// in err) when the folder could not be found or entered.
bool EnterExecutableFolder(char* exeDir, std::size_t exeDirSize, std::string& err);
// setenv, for _putenv_s.
bool SetProcessEnv(const char* name, const char* value);
