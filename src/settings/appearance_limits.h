// The ranges the appearance settings offer; a profile's values are brought into them on load, so that no
// value reaches ImGui that its asserts refuse (an alpha of 5 aborts the next frame).
#pragma once

constexpr float kMinFontScale = 0.6f;
constexpr float kMaxFontScale = 3.5f;
constexpr float kMinRounding = 0.0f;
constexpr float kMaxRounding = 12.0f;
constexpr float kMinAlpha = 0.4f;
constexpr float kMaxAlpha = 1.0f;
constexpr float kMinBorder = 0.0f;
constexpr float kMaxBorder = 2.0f;
// Window padding and item spacing, both axes.
constexpr float kMinSpacing = 0.0f;
constexpr float kMaxSpacing = 20.0f;
constexpr float kMinFontSize = 8.0f;
constexpr float kMaxFontSize = 32.0f;

// The pixel size brought into the range the settings slider offers (a 0 size would abort ImGui).
inline float ClampFontSize(float size) {
    if (!(size >= kMinFontSize)) return kMinFontSize;  // also catches NaN
    if (size > kMaxFontSize) return kMaxFontSize;
    return size;
}
