#include "ui/named_colors.h"

#include <gtest/gtest.h>

namespace {

void ExpectColor(const ImVec4& c, float r, float g, float b, float a) {
    EXPECT_NEAR(c.x, r, 1e-5f);
    EXPECT_NEAR(c.y, g, 1e-5f);
    EXPECT_NEAR(c.z, b, 1e-5f);
    EXPECT_NEAR(c.w, a, 1e-5f);
}

TEST(NamedColorsTest, LookupScaleAndClamp) {
    struct Case {
        const char* name;
        float factor;
        float r, g, b;
    } const cases[] = {
        {"Cyan", 0.77f, 0, 0.77f, 0.77f},
        {"cyan", 1.0f, 138 / 255.0f, 43 / 255.0f, 226 / 255.0f},  // case-sensitive: the fallback colour
        {"Gray", 2.0f, 1, 1, 1},                                  // 128/255 doubled, clamped at 1
        {"Red", -1.0f, 0, 0, 0},                                  // negative factor clamped at 0
        {"Green", 1.0f, 0, 128 / 255.0f, 0},                      // CSS green, not X11's
        {"Lime", 1.0f, 0, 1, 0},
        {"LightYellow", 0.77f, 0.77f, 0.77f, 224 / 255.0f * 0.77f},
        {"OrangeRed", 0.77f, 0.77f, 69 / 255.0f * 0.77f, 0},
        {"LimeGreen", 0.9f, 50 / 255.0f * 0.9f, 205 / 255.0f * 0.9f, 50 / 255.0f * 0.9f},
        {"RebeccaPurple", 1.0f, 0x66 / 255.0f, 0x33 / 255.0f, 0x99 / 255.0f},
        {"", 1.0f, 138 / 255.0f, 43 / 255.0f, 226 / 255.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ExpectColor(GetNamedColor(c.name, c.factor), c.r, c.g, c.b, 1.0f);
    }
}

TEST(NamedColorsTest, TableHoldsTheCssNamesWithoutTransparent) {
    const auto& colors = NamedColors();
    EXPECT_EQ(colors.size(), 148u);
    EXPECT_EQ(colors.count("transparent"), 0u);
    EXPECT_EQ(colors.count("Transparent"), 0u);
    for (const auto& [name, c] : colors) {
        SCOPED_TRACE(name);
        EXPECT_EQ(c.w, 1.0f);
    }
    // Synonyms give one value.
    const std::pair<const char*, const char*> same[] = {{"Cyan", "Aqua"},           {"Magenta", "Fuchsia"},
                                                        {"Gray", "Grey"},           {"DarkSlateGray", "DarkSlateGrey"},
                                                        {"LightGray", "LightGrey"}, {"DimGray", "DimGrey"},
                                                        {"SlateGray", "SlateGrey"}};
    for (const auto& [a, b] : same) {
        const ImVec4 x = colors.at(a), y = colors.at(b);
        EXPECT_TRUE(x.x == y.x && x.y == y.y && x.z == y.z) << a << " " << b;
    }
}

}  // namespace
