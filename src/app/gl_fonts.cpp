#include "app/gl_fonts.h"

#include <backends/imgui_impl_opengl3.h>

#include "ui/fonts.h"

void ReloadFonts(float size) {
    LoadFonts(size);
    // Only the font texture: the 1.86 backend keeps its vertex and index buffer sizes across a
    // DestroyDeviceObjects/CreateDeviceObjects pair, and would then update buffers of size 0 for good.
    ImGui_ImplOpenGL3_DestroyFontsTexture();
    ImGui_ImplOpenGL3_CreateFontsTexture();
}
