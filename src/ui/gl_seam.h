// The only way the window code reaches OpenGL: a provider of function pointers, installed by the executable
// once its context is current. Until then (and in the headless tests) the no-GL default answers.
#pragma once

#include <string>

struct GlProvider {
    bool (*available)();
    const char* (*version)();                // GL_VERSION; null when unknown
    const char* (*renderer)();               // GL_RENDERER; null when unknown
    unsigned long long (*videoMemoryMiB)();  // 0 when the driver does not report it
    // A 2D texture of 8-bit RGBA pixels (linear filters, level 0); 0 on failure.
    unsigned int (*createRgbaTexture)(const unsigned char* pixels, int width, int height);
};

// The default: not available, no texts, no memory, no textures.
GlProvider NoGlProvider();
void SetGlProvider(const GlProvider& provider);
const GlProvider& CurrentGlProvider();

bool GlAvailable();
// GL_VERSION, else "unavailable".
std::string GlVersionText();
// GL_RENDERER, else "Unknown".
std::string GlRendererText();
unsigned long long GlVideoMemoryMiB();
unsigned int GlCreateRgbaTexture(const unsigned char* pixels, int width, int height);

// The provider over the current OpenGL context (src/app/gl_seam_gl.cpp; linked into the executable only).
GlProvider OpenGlProvider();
