// The GL provider of the window seam, over the current GLFW context.
#include <GLFW/glfw3.h>

#include "ui/gl_seam.h"

namespace {

// Read with glGetIntegerv; the value comes in KiB and is divided by 1024 below.
constexpr GLenum kDedicatedVidmemNvx = 0x9047;    // GL_NVX_gpu_memory_info, in KiB
constexpr int kRendererVideoMemoryMesa = 0x8187;  // GLX_MESA_query_renderer, in MiB

bool Available() { return glfwGetCurrentContext() != nullptr; }

const char* Text(GLenum name) { return reinterpret_cast<const char*>(glGetString(name)); }
const char* Version() { return Text(GL_VERSION); }
const char* Renderer() { return Text(GL_RENDERER); }

// Drains at most 16 pending errors, so the next glGetError reports only the call that follows it.
// The bound keeps a context that keeps reporting errors from looping forever.
void ClearGlErrors() {
    for (int i = 0; i < 16 && glGetError() != GL_NO_ERROR; ++i) {
    }
}

// The NVX query is tried first (8,388,608 KiB gives 8192 MiB). If it errors or reports 0 or less,
// the Mesa query is tried next. The result is 0 when neither gives a figure.
unsigned long long VideoMemoryMiB() {
    if (glfwExtensionSupported("GL_NVX_gpu_memory_info")) {
        ClearGlErrors();
        GLint kib = 0;
        glGetIntegerv(kDedicatedVidmemNvx, &kib);
        if (glGetError() == GL_NO_ERROR && kib > 0) return static_cast<unsigned long long>(kib) / 1024;
    }
    if (glfwExtensionSupported("GLX_MESA_query_renderer")) {
        using QueryFn = int (*)(int, unsigned int*);
        const auto query = reinterpret_cast<QueryFn>(glfwGetProcAddress("glXQueryCurrentRendererIntegerMESA"));
        unsigned int mib = 0;
        if (query != nullptr && query(kRendererVideoMemoryMesa, &mib) != 0) return mib;
    }
    return 0;
}

// Returns the texture name, or 0 on bad input or an upload error. On an upload error the new name
// is deleted so it does not leak. On success the texture stays bound.
unsigned int CreateRgbaTexture(const unsigned char* pixels, int width, int height) {
    if (pixels == nullptr || width <= 0 || height <= 0) return 0;
    ClearGlErrors();
    GLuint texture = 0;
    glGenTextures(1, &texture);
    if (texture == 0) return 0;
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    if (glGetError() != GL_NO_ERROR) {
        glDeleteTextures(1, &texture);
        return 0;
    }
    return texture;
}

}  // namespace

GlProvider OpenGlProvider() { return GlProvider{Available, Version, Renderer, VideoMemoryMiB, CreateRgbaTexture}; }
