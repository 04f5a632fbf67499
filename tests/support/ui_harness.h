// Headless ImGui for UI tests: a context without renderer (display size, delta time, a built font atlas),
// frames driven one by one, input through the 1.86 fields (io.MousePos, io.MouseDown[0], io.KeysDown[] with
// io.KeyMap, io.AddInputCharactersUTF8), and widgets found by the rectangle recorded for their label
// (ui/widget_rects.h).
//
//   UiHarness ui;                      // fresh context; app state left as it is (see ResetAppState)
//   ui.Frame();                        // one frame of RenderGUI
//   ui.Click("History");               // hover, press, release on the recorded rectangle, then one more frame
//   ui.Frame([] { DrawMyThing(); });   // any drawing code inside a frame
#pragma once

#include <imgui.h>

#include <functional>
#include <string>

#include "support/app_reset.h"

class UiHarness {
public:
    using DrawFn = std::function<void()>;

    explicit UiHarness(ImVec2 displaySize = ImVec2(1600, 1000));
    ~UiHarness();
    UiHarness(const UiHarness&) = delete;
    UiHarness& operator=(const UiHarness&) = delete;

    // The drawing code used when a call is given none; RenderGUI unless changed.
    void SetDraw(DrawFn draw) { draw_ = std::move(draw); }

    void BeginFrame();  // applies pending input, NewFrame
    void EndFrame();    // Render (ends the frame; nothing is drawn)
    void Frame();
    void Frame(const DrawFn& draw);
    void Frames(int count);
    void Frames(int count, const DrawFn& draw);

    void SetDisplaySize(ImVec2 size);
    void MoveMouse(ImVec2 pos);
    void SetMouseDown(bool down);

    // True when label was recorded in the latest frame (a widget drawn earlier and gone since is not there).
    bool HasWidget(const std::string& label) const;
    ImVec2 WidgetCenter(const std::string& label) const;
    // Hover, press and release over the widget (three frames) plus one frame for the result to show.
    // Records a test failure and returns false when label was never recorded.
    bool Click(const std::string& label);
    bool Click(const std::string& label, const DrawFn& draw);
    bool DoubleClick(const std::string& label);
    bool DoubleClick(const std::string& label, const DrawFn& draw);
    // Click at a screen position (same frame sequence).
    void ClickAt(ImVec2 pos, const DrawFn& draw);

    // One frame with the key down, one with it up.
    void PressKey(ImGuiKey key);
    void PressKey(ImGuiKey key, const DrawFn& draw);
    // Queues text for the focused field and runs one frame.
    void TypeText(const std::string& utf8);
    void TypeText(const std::string& utf8, const DrawFn& draw);
    // Click on the field, select all, type text, press Enter (leave pressEnter off for multi-line fields,
    // where Enter adds a line; the text is in the buffer at once either way).
    bool ReplaceText(const std::string& label, const std::string& utf8, bool pressEnter = true);

    bool PopupOpen(const char* name);  // runs no frame: checks ImGui's open-popup stack by window name

private:
    const DrawFn& Current(const DrawFn& draw) const { return draw ? draw : draw_; }
    ImGuiContext* ctx_ = nullptr;
    DrawFn draw_;
    bool inFrame_ = false;
};
