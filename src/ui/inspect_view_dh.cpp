// The DH-parameter view of the Inspect tab: bullets without a header, or the red error line.
#include <imgui.h>

#include <string>

#include "inspect/dh_inspect.h"
#include "ui/inspect_views.h"
#include "ui/named_colors.h"

// A failed parse draws only the red error bullet and returns true, so the tab draws nothing more.
bool DrawDhParamsView(const DhParamsInfo& dh) {
    if (!dh.ok) {
        DrawErrorBullet(dh.error);
        return true;
    }
    ImGui::BulletText("Bit length: %d", dh.primeBits);
    LongBullet("Prime (p): " + dh.p);
    LongBullet("Generator (g): " + dh.g);
    if (!dh.q.empty()) LongBullet("Subgroup order (q): " + dh.q);
    if (!dh.seed.empty()) LongBullet("Seed: " + dh.seed);
    // The value -1 marks "no counter"; any other value, 0 included, is shown.
    if (dh.counter != -1) ImGui::BulletText("Seed counter: %d", dh.counter);
    if (!dh.provider.empty()) LongBullet("Provider: " + dh.provider);
    if (dh.isNamedGroup && !dh.groupName.empty()) {
        ImGui::PushStyleColor(ImGuiCol_Text, GetNamedColor("Cyan", 1.0f));
        LongBullet("Recognized group: " + dh.groupName);
        ImGui::PopStyleColor();
    }
    // groupCheckSkipped takes precedence over validGroup, so a skipped check reads "not checked"
    // whatever validGroup holds.
    ImGui::BulletText("Is safe prime group: %s", dh.groupCheckSkipped ? "not checked" : dh.validGroup ? "YES" : "NO");
    DrawWarningsNode("dhTree/", dh.warnings);
    return false;
}
