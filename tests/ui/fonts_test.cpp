/*
 * Tests LoadFonts against a table of font file paths injected with SetFontFilesForTesting,
 * checking which files end up in the ImGui font atlas and at what size. Each test starts with a
 * reset app state and a fresh ImGui context. Load installs the table, loads at a size, builds the
 * atlas texture and returns every font config's name, whose prefix shows which file was read.
 * Missing() gives a path in an empty temporary folder, used wherever a file must not exist. The
 * last test uses no injected table and reads what the system lookup finds.
 */
#include "ui/fonts.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <string>

#include "platform/fonts.h"
#include "settings/app_state.h"
#include "support/app_reset.h"
#include "support/temp_dir.h"
#include "ui/help.h"
#include "ui/section_templates.h"

namespace {

// Fixed system paths; tests that load them only pass where these fonts are installed.
const char* kLatin = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const char* kChinese = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc";
const char* kJapanese = "/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf";
const char* kKorean = "/usr/share/fonts/truetype/nanum/NanumGothic.ttf";

class FontsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetAppState();
        ImGui::CreateContext();
        table.latin = kLatin;
        // Slot 0 of each script is the preferred file; slot 1, left empty here, is the fallback
        // tried when slot 0 can't be read.
        table.cjk[kCjkChinese][0] = kChinese;
        table.cjk[kCjkJapanese][0] = kJapanese;
        table.cjk[kCjkKorean][0] = kKorean;
    }
    void TearDown() override { ImGui::DestroyContext(); }

    // Loads and builds the atlas as the renderer would, returning the names of the files read.
    std::vector<std::string> Load(float size) {
        SetFontFilesForTesting(table);
        LoadFonts(size);
        unsigned char* pixels = nullptr;
        int w = 0, h = 0;
        // Building the RGBA texture forces the atlas to be built, as it must be before rendering;
        // a null pixel pointer means the build failed.
        ImGui::GetIO().Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
        EXPECT_NE(pixels, nullptr);
        std::vector<std::string> names;
        // ConfigData has one entry per added font source, merged CJK fonts included, in the order
        // they were added; ImGui names each from its file name, so "DejaVuSans.ttf, 17px" begins
        // with the file name.
        for (const ImFontConfig& cfg : ImGui::GetIO().Fonts->ConfigData) names.push_back(cfg.Name);
        return names;
    }
    std::string Missing() const { return dir / "missing.ttf"; }

    TempDir dir;
    FontFileTable table;
};

// rfind from position 0 can only match at the start, so this is a prefix test.
bool StartsWith(const std::string& s, const std::string& prefix) { return s.rfind(prefix, 0) == 0; }

}  // namespace

TEST_F(FontsTest, CjkOffReadsOnlyTheLatinFont) {
    // With loadCjkGlyphs as ResetAppState leaves it, exactly one source is read.
    auto names = Load(17);
    ASSERT_EQ(names.size(), 1u);
    EXPECT_TRUE(StartsWith(names[0], "DejaVuSans.ttf"));
}

// Sources are added Latin, Chinese, Japanese, Korean. For Chinese, slot 0 wins when readable; an
// unreadable slot 0 falls back to slot 1; when both fail the script is skipped while the others
// are still merged.
TEST_F(FontsTest, OneFilePerScriptPreferredFirst) {
    app.loadCjkGlyphs = true;
    struct Case {
        const char* name;
        std::string chinese[2];
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"both present: preferred only", {kChinese, kJapanese}, {"DejaVuSans", "wqy-microhei", "ipag", "NanumGothic"}},
        {"preferred missing: fallback", {Missing(), kChinese}, {"DejaVuSans", "wqy-microhei", "ipag", "NanumGothic"}},
        {"neither: script skipped", {Missing(), ""}, {"DejaVuSans", "ipag", "NanumGothic"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        table.cjk[kCjkChinese][0] = c.chinese[0];
        table.cjk[kCjkChinese][1] = c.chinese[1];
        auto names = Load(12);
        ASSERT_EQ(names.size(), c.expected.size());
        for (size_t i = 0; i < names.size(); ++i) EXPECT_TRUE(StartsWith(names[i], c.expected[i])) << names[i];
    }
}

TEST_F(FontsTest, MissingLatinFontFallsBackToBuiltIn) {
    app.loadCjkGlyphs = true;
    // With the Latin file missing, ImGui's built-in ProggyClean font becomes the base, the
    // Japanese file is still merged onto it, and the requested size 17 is kept.
    table.latin = Missing();
    table.cjk[kCjkChinese][0] = "";
    table.cjk[kCjkKorean][0] = "";
    auto names = Load(17);
    ASSERT_EQ(names.size(), 2u);
    EXPECT_TRUE(StartsWith(names[0], "ProggyClean"));
    EXPECT_TRUE(StartsWith(names[1], "ipag"));
    EXPECT_FLOAT_EQ(ImGui::GetIO().Fonts->Fonts[0]->FontSize, 17.0f);
}

TEST_F(FontsTest, ReloadReplacesAndSizeIsClamped) {
    Load(17);
    // A second load at the same size still gives one config and one font, so LoadFonts replaces
    // the atlas contents instead of adding to them.
    auto names = Load(17);
    EXPECT_EQ(names.size(), 1u);
    EXPECT_EQ(ImGui::GetIO().Fonts->Fonts.Size, 1);

    // Sizes outside the allowed range clamp to its ends: 0 becomes kMinFontSize and 500 becomes
    // kMaxFontSize, while 24 is kept as asked.
    const std::pair<float, float> sizes[] = {{0, kMinFontSize}, {500, kMaxFontSize}, {24, 24}};
    for (auto [asked, got] : sizes) {
        Load(asked);
        EXPECT_FLOAT_EQ(ImGui::GetIO().Fonts->Fonts[0]->FontSize, got) << asked;
    }
}

TEST_F(FontsTest, InterfacePunctuationHasGlyphs) {
    Load(17);
    ImFont* font = ImGui::GetIO().Fonts->Fonts[0];
    // FindGlyphNoFallback returns null for a missing character instead of the substitute glyph, so
    // each check proves the code point is in the loaded glyph ranges.
    for (ImWchar c : {ImWchar(0x2019), ImWchar(0x2192), ImWchar(0x2014), ImWchar(0x2022), ImWchar(0x201C),
                      ImWchar(0x2265), ImWchar(0xFFFD)})
        EXPECT_NE(font->FindGlyphNoFallback(c), nullptr) << std::hex << c;

    // Every character of every tooltip, template and key-help text.
    std::vector<std::string> texts;
    for (const HelpTextMap* map :
         {&extensionHelp, &certificateHelp, &commandHelp, &settingsHelp, &configHelp, &historyHelp})
        for (const auto& [key, text] : *map) texts.insert(texts.end(), {key, text});
    for (const auto& [section, map] : sectionKeyHelp)
        for (const auto& [key, text] : map) texts.push_back(text);
    for (const SectionTemplate& t : sectionTemplates) {
        texts.push_back(t.name);
        for (const auto& [key, value] : t.entries) texts.insert(texts.end(), {key, value});
    }
    for (const std::string& text : texts) {
        for (const char* p = text.c_str(); *p != '\0';) {
            unsigned int c = 0;
            // ImTextCharFromUtf8 decodes one UTF-8 character and returns how many bytes it used,
            // which advances p to the next character.
            p += ImTextCharFromUtf8(&c, p, nullptr);
            if (c < 0x20) continue;  // line breaks are layout, not glyphs
            EXPECT_NE(font->FindGlyphNoFallback(static_cast<ImWchar>(c)), nullptr)
                << "U+" << std::hex << c << " in: " << text;
        }
    }
}

TEST(FontLookup, FontconfigFindsTheInstalledFonts) {
    const FontFileTable& t = GetFontFiles();
    EXPECT_TRUE(FontFileReadable(t.latin)) << t.latin;
    // Each of the three scripts passes if either its preferred or its fallback file is readable.
    for (int s = 0; s < 3; ++s) EXPECT_TRUE(FontFileReadable(t.cjk[s][0]) || FontFileReadable(t.cjk[s][1])) << s;
}
