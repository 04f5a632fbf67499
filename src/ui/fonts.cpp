/*
 * Builds ImGui's font atlas from scratch. The base font is the Latin file, or ImGui's built-in
 * font when that file can't be read. If app.loadCjkGlyphs is set, Chinese, Japanese and Korean
 * glyphs are then merged into that base font. Order matters: merged sources attach to the font
 * added last, so the base font must go in first.
 */
#include "ui/fonts.h"

#include <imgui.h>

#include "platform/fonts.h"
#include "settings/app_state.h"

namespace {

// Latin-1 plus the punctuation the interface texts use: ’ “ ” — • → ≥ and U+FFFD.
const ImWchar kLatinRanges[] = {
    0x0020, 0x00FF, 0x2013, 0x2014, 0x2018, 0x201D, 0x2022, 0x2022,
    0x2026, 0x2026, 0x2192, 0x2192, 0x2265, 0x2265, 0xFFFD, 0xFFFD, 0,
};

// Takes the first readable file of the pair. If neither can be read, the script is skipped without
// any error, and its characters fall back to ImGui's fallback glyph.
void MergeScript(ImFontAtlas* atlas, const std::string (&files)[2], const ImWchar* ranges, float size) {
    const std::string* chosen = nullptr;
    if (FontFileReadable(files[0]))
        chosen = &files[0];
    else if (FontFileReadable(files[1]))
        chosen = &files[1];
    // With no readable file there is nothing to add, so the atlas is left as the base font alone.
    if (chosen == nullptr) return;
    ImFontConfig cfg;
    // Merge mode adds these glyphs to the previously added font instead of creating a second font,
    // so the rest of the interface keeps using a single font.
    cfg.MergeMode = true;
    // The 1.86 atlas bakes every range at once; horizontal oversampling would quadruple a CJK texture.
    cfg.OversampleH = 1;
    // The ranges arrays come from static storage (ImGui's getters), so they outlive the atlas
    // build as ImGui requires.
    atlas->AddFontFromFileTTF(chosen->c_str(), size, &cfg, ranges);
}

}  // namespace

void LoadFonts(float size) {
    // Clamped first so that both the Latin font and every merged script use the same pixel size.
    size = ClampFontSize(size);
    ImFontAtlas* atlas = ImGui::GetIO().Fonts;
    // Drops fonts from any earlier call, so repeated reloads don't stack fonts. Unticking the CJK
    // option and reloading also removes the merged glyphs.
    atlas->Clear();
    const FontFileTable& files = GetFontFiles();
    if (FontFileReadable(files.latin)) {
        // kLatinRanges limits the baked glyphs to Latin-1 plus the listed punctuation, which keeps
        // the texture small.
        atlas->AddFontFromFileTTF(files.latin.c_str(), size, nullptr, kLatinRanges);
    } else {
        ImFontConfig cfg;
        // Without SizePixels, the built-in font keeps its own fixed size and ignores the requested
        // one.
        cfg.SizePixels = size;
        atlas->AddFontDefault(&cfg);
    }
    if (!app.loadCjkGlyphs) return;
    // For a code point already in the font, ImGui keeps the glyph from the earlier source. So Han
    // characters shared across these ranges come from the Chinese file whenever it loaded.
    MergeScript(atlas, files.cjk[kCjkChinese], atlas->GetGlyphRangesChineseSimplifiedCommon(), size);
    MergeScript(atlas, files.cjk[kCjkJapanese], atlas->GetGlyphRangesJapanese(), size);
    MergeScript(atlas, files.cjk[kCjkKorean], atlas->GetGlyphRangesKorean(), size);
}
