// Screen rectangles of labelled widgets, recorded while drawing so that headless tests can find and click
// them. Recording is off unless a test switches it on, so the window pays nothing for it.
#pragma once

#include <imgui.h>

#include <string>

struct WidgetRect {
    ImVec2 min;
    ImVec2 max;
    int frame = -1;  // ImGui frame count when it was recorded
};

void SetWidgetRectRecording(bool on);
bool WidgetRectRecording();
// Stores the last item's rectangle under label (the later of two equal labels in one frame wins).
void RecordWidgetRect(const char* label);
// Nullptr when nothing was recorded under label.
const WidgetRect* FindWidgetRect(const std::string& label);
void ClearWidgetRects();
