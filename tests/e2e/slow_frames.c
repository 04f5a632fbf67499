/* Test-only, preloaded into the executable by the slow-frame window tests: every frame takes
 * CERTAVO_FRAME_DELAY_MS (300 when unset) longer, as on a machine that draws slowly, and the first one
 * CERTAVO_FIRST_FRAME_DELAY_MS (5000 when unset) longer instead, as software GL on a busy machine starts:
 * later than the 3 s a fixed-sleep script would wait for it. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <stdlib.h>
#include <time.h>

typedef struct GLFWwindow GLFWwindow;

static long DelayMs(const char* name, long unset) {
    const char* text = getenv(name);
    return text != NULL ? atol(text) : unset;
}

void glfwSwapBuffers(GLFWwindow* window) {
    static void (*real)(GLFWwindow*);
    static int first = 1;
    if (real == NULL) *(void**)&real = dlsym(RTLD_NEXT, "glfwSwapBuffers");
    const long ms = first ? DelayMs("CERTAVO_FIRST_FRAME_DELAY_MS", 5000) : DelayMs("CERTAVO_FRAME_DELAY_MS", 300);
    first = 0;
    struct timespec left = {ms / 1000, (ms % 1000) * 1000000L};
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
    if (real != NULL) real(window);
}
