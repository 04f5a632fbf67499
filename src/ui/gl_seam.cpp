/*
 * Routes every OpenGL query the window code makes through one global GlProvider of function
 * pointers. It starts as the no-GL provider and is replaced by SetGlProvider. Each wrapper checks
 * available() before calling any other pointer, and turns null, empty or unavailable answers into
 * fixed fallbacks.
 */
#include "ui/gl_seam.h"

namespace {

bool NotAvailable() { return false; }
const char* NoText() { return nullptr; }
unsigned long long NoMemory() { return 0; }
unsigned int NoTexture(const unsigned char*, int, int) { return 0; }

// Initialised in this file, so it already holds the no-GL answers before any provider is
// installed.
GlProvider current = NoGlProvider();

}  // namespace

GlProvider NoGlProvider() { return GlProvider{NotAvailable, NoText, NoText, NoMemory, NoTexture}; }

// Assigns by value: later changes to the caller's struct don't affect the installed provider.
void SetGlProvider(const GlProvider& provider) { current = provider; }

const GlProvider& CurrentGlProvider() { return current; }

bool GlAvailable() { return current.available(); }

std::string GlVersionText() {
    const char* text = GlAvailable() ? current.version() : nullptr;
    // Both null and "" give "unavailable". For example, a provider whose version() returns ""
    // reports "unavailable", not an empty string.
    return text != nullptr && *text != '\0' ? text : "unavailable";
}

std::string GlRendererText() {
    const char* text = GlAvailable() ? current.renderer() : nullptr;
    return text != nullptr && *text != '\0' ? text : "Unknown";
}

unsigned long long GlVideoMemoryMiB() { return GlAvailable() ? current.videoMemoryMiB() : 0; }

unsigned int GlCreateRgbaTexture(const unsigned char* pixels, int width, int height) {
    // The 0 returned when GL is unavailable is the same value createRgbaTexture uses for failure,
    // so callers need only one check.
    return GlAvailable() ? current.createRgbaTexture(pixels, width, height) : 0;
}
