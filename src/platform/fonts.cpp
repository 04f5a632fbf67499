/*
 * Finds the interface's font files through fontconfig once per process, and lets tests swap in
 * their own table. GetFontFiles returns the test table whenever one is installed. Otherwise it
 * returns a function-local static that LookUpSystemFonts fills on first use, pairing fontconfig's
 * best font for each script with a fixed fallback path. Nothing here checks that those paths
 * exist; FontFileReadable is the check callers get.
 */
#include "platform/fonts.h"

#include <fontconfig/fontconfig.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::optional<FontFileTable> g_override;

// Best match for the pattern, kept only when it covers lang (fontconfig falls back to any font otherwise).
std::string MatchFont(const char* pattern, const char* lang) {
    std::string path;
    FcPattern* pat = FcNameParse(reinterpret_cast<const FcChar8*>(pattern));
    if (pat == nullptr) return path;
    // Both substitution steps must run before FcFontMatch so the pattern carries the configured
    // and default properties that matching relies on.
    FcConfigSubstitute(nullptr, pat, FcMatchPattern);
    FcDefaultSubstitute(pat);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pat, &result);
    if (match != nullptr) {
        FcChar8* file = nullptr;
        FcLangSet* langs = nullptr;
        // FcLangDifferentTerritory still counts as covering, so a font for another Chinese
        // territory is accepted for zh-cn.
        bool covers = lang == nullptr ||
                      (FcPatternGetLangSet(match, FC_LANG, 0, &langs) == FcResultMatch &&
                       FcLangSetHasLang(langs, reinterpret_cast<const FcChar8*>(lang)) != FcLangDifferentLang);
        // file points into match, so it is copied into path before match is destroyed.
        if (covers && FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch && file != nullptr)
            path = reinterpret_cast<const char*>(file);
        FcPatternDestroy(match);
    }
    FcPatternDestroy(pat);
    return path;
}

FontFileTable LookUpSystemFonts() {
    FontFileTable t;
    // When fontconfig cannot start, every entry stays empty, fallbacks included.
    if (!FcInit()) return t;
    t.latin = MatchFont("DejaVu Sans:style=Book", nullptr);
    // Preferred: fontconfig's choice for the language; fallback: the Debian package's file.
    t.cjk[kCjkChinese][0] = MatchFont("sans-serif:lang=zh-cn", "zh-cn");
    t.cjk[kCjkChinese][1] = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc";
    t.cjk[kCjkJapanese][0] = MatchFont("sans-serif:lang=ja", "ja");
    t.cjk[kCjkJapanese][1] = "/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf";
    t.cjk[kCjkKorean][0] = MatchFont("sans-serif:lang=ko", "ko");
    t.cjk[kCjkKorean][1] = "/usr/share/fonts/truetype/nanum/NanumGothic.ttf";
    return t;
}

}  // namespace

const FontFileTable& GetFontFiles() {
    if (g_override) return *g_override;
    static const FontFileTable system = LookUpSystemFonts();
    return system;
}

void SetFontFilesForTesting(const FontFileTable& table) { g_override = table; }

bool FontFileReadable(const std::string& path) {
    if (path.empty()) return false;
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), R_OK) == 0;
}
