// The font rebuild of the frame loop: it needs the OpenGL renderer, so it belongs to the executable.
#pragma once

// LoadFonts (ui/fonts.h), then the renderer's font texture is re-created (between frames only).
void ReloadFonts(float size);
