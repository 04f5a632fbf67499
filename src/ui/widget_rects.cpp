/*
 * Keeps a map from widget label to the rectangle and frame number of its last recording, filled by
 * RecordWidgetRect only while recording is on.
 */
#include "ui/widget_rects.h"

#include <unordered_map>

namespace {
bool recording = false;

std::unordered_map<std::string, WidgetRect>& Rects() {
    static std::unordered_map<std::string, WidgetRect> rects;
    return rects;
}
}  // namespace

void SetWidgetRectRecording(bool on) { recording = on; }
bool WidgetRectRecording() { return recording; }

void RecordWidgetRect(const char* label) {
    if (!recording || label == nullptr) return;
    // The [] operator creates the entry on first use, and entries stay across frames until
    // ClearWidgetRects, so frame shows whether a rectangle is stale.
    WidgetRect& r = Rects()[label];
    r.min = ImGui::GetItemRectMin();
    r.max = ImGui::GetItemRectMax();
    r.frame = ImGui::GetFrameCount();
}

const WidgetRect* FindWidgetRect(const std::string& label) {
    auto it = Rects().find(label);
    return it == Rects().end() ? nullptr : &it->second;
}

void ClearWidgetRects() { Rects().clear(); }
