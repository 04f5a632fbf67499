/* Test-only, preloaded into the executable by the slow-frame window tests: every frame takes
 * CERTAVO_FRAME_DELAY_MS (300 when unset) longer, as on a machine that draws slowly. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <stdlib.h>
#include <time.h>

typedef struct GLFWwindow GLFWwindow;

void glfwSwapBuffers(GLFWwindow* window) {
    static void (*real)(GLFWwindow*);
    if (real == NULL) *(void**)&real = dlsym(RTLD_NEXT, "glfwSwapBuffers");
    const char* text = getenv("CERTAVO_FRAME_DELAY_MS");
    const long ms = text != NULL ? atol(text) : 300;
    struct timespec left = {ms / 1000, (ms % 1000) * 1000000L};
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
    if (real != NULL) real(window);
}
