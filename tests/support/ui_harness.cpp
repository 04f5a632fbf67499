/*
 * Drives a headless ImGui context frame by frame for UI tests. Input helpers set mouse and key
 * state on io between frames and run the frame sequences ImGui needs to see hover, press and
 * release, while widgets are located through rectangles recorded per label and checked against the
 * current frame count.
 */
#include "support/ui_harness.h"

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <cstring>

#include "settings/app_state.h"
#include "ui/main_window.h"
#include "ui/widget_rects.h"

UiHarness::UiHarness(ImVec2 displaySize) : draw_([] { RenderGUI(); }) {
    ctx_ = ImGui::CreateContext();
    ImGui::SetCurrentContext(ctx_);
    ImGuiIO& io = ImGui::GetIO();
    // No ini or log file is read or written, so tests start from the same window layout.
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    io.DisplaySize = displaySize;
    io.DeltaTime = 1.0f / 60.0f;
    io.ConfigInputTextCursorBlink = false;
    // An identity key map lets KeysDown be indexed by ImGuiKey values directly.
    for (int k = 0; k < ImGuiKey_COUNT; ++k) io.KeyMap[k] = k;
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    // NewFrame needs a built font atlas and a texture id; any nonzero id serves, since nothing is
    // rendered.
    io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    io.Fonts->SetTexID(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(1)));
    ImGui::StyleColorsDark();
    ClearWidgetRects();
    SetWidgetRectRecording(true);
}

UiHarness::~UiHarness() {
    // A frame left open by BeginFrame is ended before the context goes.
    if (inFrame_) EndFrame();
    SetWidgetRectRecording(false);
    ClearWidgetRects();
    ImGui::DestroyContext(ctx_);
}

void UiHarness::BeginFrame() {
    ImGui::SetCurrentContext(ctx_);
    ImGui::NewFrame();
    inFrame_ = true;
}

void UiHarness::EndFrame() {
    ImGui::Render();
    inFrame_ = false;
}

void UiHarness::Frame() { Frame(draw_); }

void UiHarness::Frame(const DrawFn& draw) {
    BeginFrame();
    // Current falls back to the default drawing code when draw is empty.
    Current(draw)();
    EndFrame();
}

void UiHarness::Frames(int count) { Frames(count, draw_); }

void UiHarness::Frames(int count, const DrawFn& draw) {
    for (int i = 0; i < count; ++i) Frame(draw);
}

void UiHarness::SetDisplaySize(ImVec2 size) { ImGui::GetIO().DisplaySize = size; }
void UiHarness::MoveMouse(ImVec2 pos) { ImGui::GetIO().MousePos = pos; }
void UiHarness::SetMouseDown(bool down) { ImGui::GetIO().MouseDown[0] = down; }

bool UiHarness::HasWidget(const std::string& label) const {
    const WidgetRect* r = FindWidgetRect(label);
    // GetFrameCount is the number of the latest frame, so a record left from an earlier frame
    // fails the equality.
    return r != nullptr && r->frame == ImGui::GetFrameCount();
}

ImVec2 UiHarness::WidgetCenter(const std::string& label) const {
    const WidgetRect* r = FindWidgetRect(label);
    if (r == nullptr) return ImVec2(-1, -1);
    return ImVec2((r->min.x + r->max.x) * 0.5f, (r->min.y + r->max.y) * 0.5f);
}

void UiHarness::ClickAt(ImVec2 pos, const DrawFn& draw) {
    const DrawFn& d = Current(draw);
    MoveMouse(pos);
    SetMouseDown(false);
    Frame(d);
    SetMouseDown(true);
    Frame(d);
    SetMouseDown(false);
    Frame(d);
    Frame(d);
}

bool UiHarness::Click(const std::string& label) { return Click(label, draw_); }

bool UiHarness::Click(const std::string& label, const DrawFn& draw) {
    if (!HasWidget(label)) {
        ADD_FAILURE() << "no widget drawn under \"" << label << "\" in the latest frame";
        return false;
    }
    ClickAt(WidgetCenter(label), draw);
    return true;
}

bool UiHarness::DoubleClick(const std::string& label) { return DoubleClick(label, draw_); }

bool UiHarness::DoubleClick(const std::string& label, const DrawFn& draw) {
    if (!HasWidget(label)) {
        ADD_FAILURE() << "no widget recorded under \"" << label << "\"";
        return false;
    }
    const DrawFn& d = Current(draw);
    MoveMouse(WidgetCenter(label));
    SetMouseDown(false);
    Frame(d);
    // Both presses fall within ImGui's double-click time because each frame advances the clock by
    // only 1/60 second.
    for (int i = 0; i < 2; ++i) {
        SetMouseDown(true);
        Frame(d);
        SetMouseDown(false);
        Frame(d);
    }
    Frame(d);
    return true;
}

void UiHarness::PressKey(ImGuiKey key) { PressKey(key, draw_); }

void UiHarness::PressKey(ImGuiKey key, const DrawFn& draw) {
    ImGuiIO& io = ImGui::GetIO();
    io.KeysDown[io.KeyMap[key]] = true;
    Frame(Current(draw));
    io.KeysDown[io.KeyMap[key]] = false;
    Frame(Current(draw));
}

void UiHarness::TypeText(const std::string& utf8) { TypeText(utf8, draw_); }

void UiHarness::TypeText(const std::string& utf8, const DrawFn& draw) {
    ImGui::GetIO().AddInputCharactersUTF8(utf8.c_str());
    Frame(Current(draw));
}

bool UiHarness::ReplaceText(const std::string& label, const std::string& utf8, bool pressEnter) {
    // The click uses the default drawing code, so ReplaceText works only on fields that code
    // draws.
    if (!Click(label)) return false;
    ImGuiIO& io = ImGui::GetIO();
    // Ctrl is held only for the A press, so the field selects all and the typed text replaces the
    // old content.
    io.KeyCtrl = true;
    PressKey(ImGuiKey_A);
    io.KeyCtrl = false;
    TypeText(utf8);
    if (pressEnter) PressKey(ImGuiKey_Enter);
    return true;
}

bool UiHarness::PopupOpen(const char* name) {
    ImGuiContext& g = *ctx_;
    // Entries whose popup window is not yet set are skipped; name must match the window name
    // exactly.
    for (const ImGuiPopupData& p : g.OpenPopupStack)
        if (p.Window != nullptr && std::strcmp(p.Window->Name, name) == 0) return true;
    return false;
}
