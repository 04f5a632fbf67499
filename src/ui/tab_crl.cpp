// The "CRL" tab: CA directory, CRL digest and validity, CRL generation, the database list and revocation.
#include <imgui.h>

#include <cctype>
#include <cstring>
#include <filesystem>
#include <string>

#include "ca/revocation.h"
#include "generation/crl.h"
#include "settings/app_state.h"
#include "settings/status.h"
#include "ui/guard.h"
#include "ui/tabs.h"
#include "ui/widgets.h"
#include "util/files.h"
#include "util/text.h"
#include "util/text_copy.h"

namespace {

// Tooltip texts for the "(?)" markers beside Generate, Load and Revoke.
const char* const kGenerateHelp =
    "Generates a new CRL (crl.pem) for the selected CA.\n"
    "Uses the current index.txt and crlnumber from the CA directory.\n"
    "Publish the resulting crl.pem at your CRL URL (crlDistributionPoints).";
const char* const kLoadHelp =
    "Reads index.txt from the CA directory and lists all known certificates.\n"
    "Select a certificate from the combo box to auto-fill its serial for revocation.";
const char* const kRevokeHelp =
    "Marks the specified certificate as revoked in index.txt and regenerates the CRL.\n"
    "Serial must match the hex serial recorded by the CA (no 0x prefix).";

// Row colors in the certificate list: red for status "R", yellow for "E". Other statuses use the
// default text color.
const ImVec4 kRevokedColor(1.0f, 0.25f, 0.25f, 1.0f);
const ImVec4 kExpiredColor(1.0f, 0.85f, 0.30f, 1.0f);

// The directory typed in "CA Base Directory", or "demoCA" when it is blank.
std::string TypedCaDirectory() {
    // Surrounding blanks are trimmed, so "   " gives "demoCA". Each action copies this into
    // app.caBaseDir before it runs.
    std::string dir = Trim(app.caBaseDirInput);
    return dir.empty() ? std::string("demoCA") : dir;
}

const char* CurrentDigestName() {
    // An out-of-range index is written back as kCrlSha256, so the combo preview and its selected
    // item agree.
    if (!IsValidCrlDigest(app.crlDigestIndex)) app.crlDigestIndex = kCrlSha256;
    return crlDigestNames[app.crlDigestIndex];
}

std::string UpperAscii(std::string text) {
    // Cast to unsigned char because std::toupper on a negative char is undefined; "0a1f" becomes
    // "0A1F".
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

void PickEntry(int index) {
    app.selectedIndexEntry = index;
    // index is a row the combo just drew, so it lies within indexEntries.
    const std::string serial = UpperAscii(app.indexEntries[static_cast<std::size_t>(index)].serial);
    // The whole buffer is zeroed first so no bytes of a longer previous serial remain past the new
    // one.
    std::memset(app.revokeSerialInput, 0, sizeof app.revokeSerialInput);
    CopyBounded(app.revokeSerialInput, serial);
    SetStatus("CRL: Selected certificate serial " + serial + " for revocation.", kStatusInfo);
}

void DrawDigestCombo() {
    if (ImGui::BeginCombo("##CRL_Digest", CurrentDigestName())) {
        for (int i = 0; i < kCrlDigestCount; ++i) {
            const bool selected = i == app.crlDigestIndex;
            if (ImGui::Selectable(crlDigestNames[i], selected)) app.crlDigestIndex = i;
            AfterWidget(crlDigestNames[i]);
            if (selected) ImGui::SetItemDefaultFocus();
        }
        ImGui::EndCombo();
    }
    AfterWidget("##CRL_Digest");
    ImGui::SameLine();
    ImGui::TextUnformatted("CRL Signature Digest");
}

// Only the visible rows are drawn, so a database of 100,000 lines keeps the frame short.
void DrawCertificateCombo() {
    const int count = static_cast<int>(app.indexEntries.size());
    // selectedIndexEntry can be -1 or point past a list reloaded shorter, so it is range-checked
    // before its label is used as the preview.
    const bool hasSelection = app.selectedIndexEntry >= 0 && app.selectedIndexEntry < count;
    const char* preview = hasSelection
                              ? app.indexEntries[static_cast<std::size_t>(app.selectedIndexEntry)].label.c_str()
                              : "Select certificate";
    if (ImGui::BeginCombo("##CRL_CertList", preview)) {
        int picked = -1;
        ImGuiListClipper clipper;
        clipper.Begin(count);
        // Keeps the selected row submitted, so SetItemDefaultFocus can scroll to it.
        if (hasSelection) clipper.ForceDisplayRangeByIndices(app.selectedIndexEntry, app.selectedIndexEntry + 1);
        while (clipper.Step()) {
            for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
                const IndexEntry& entry = app.indexEntries[static_cast<std::size_t>(i)];
                const bool selected = i == app.selectedIndexEntry;
                const bool colored = entry.status == "R" || entry.status == "E";
                if (colored) ImGui::PushStyleColor(ImGuiCol_Text, entry.status == "R" ? kRevokedColor : kExpiredColor);
                // Subjects repeat; the row index keeps every item's ID apart.
                ImGui::PushID(i);
                if (ImGui::Selectable(entry.label.c_str(), selected)) picked = i;
                AfterWidget(entry.label.c_str());
                if (selected) ImGui::SetItemDefaultFocus();
                ImGui::PopID();
                if (colored) ImGui::PopStyleColor();
            }
        }
        ImGui::EndCombo();
        // Applied after EndCombo, outside the clipper loop.
        if (picked >= 0) RunGuarded([picked] { PickEntry(picked); });
    }
    AfterWidget("##CRL_CertList");
}

void RevokeAndRegenerate() {
    // The typed directory is stored first, as for Generate and Load. A blank serial then stops
    // before anything is revoked.
    app.caBaseDir = TypedCaDirectory();
    const std::string serial = Trim(app.revokeSerialInput);
    if (serial.empty()) {
        SetStatus("CRL: Please enter a certificate serial number to revoke.", kStatusError);
        return;
    }
    // On false no success line is set; the status stays as RevokeAndGenerateCrl left it.
    if (!RevokeAndGenerateCrl(serial, CurrentDigestName(), app.crlNextUpdateDays)) return;
    SetStatus("CRL: Certificate revoked and CRL regenerated.", kStatusInfo);
}

}  // namespace

void DrawCrlTab() {
    // The tab entry rule ("CRL" in the status line once) is applied by the tab bar before this runs.
    ImGui::TextUnformatted("Certificate Revocation List (CRL) Management");
    ImGui::Separator();

    LabeledInputText("CA Base Directory", app.caBaseDirInput);
    DrawDigestCombo();
    LabeledInputInt("CRL Next Update (days)", &app.crlNextUpdateDays);
    // Clamped each frame, so 0 or -5 becomes 1.
    if (app.crlNextUpdateDays < 1) app.crlNextUpdateDays = 1;

    if (LabeledButton("Generate CRL"))
        RunGuarded([] {
            app.caBaseDir = TypedCaDirectory();
            GenerateCrl(CurrentDigestName(), app.crlNextUpdateDays);
        });
    HelpMarker("(?)##Generate CRL", kGenerateHelp);

    ImGui::Separator();
    ImGui::TextUnformatted("Select Certificate to Revoke");
    if (LabeledButton("Load Certificates"))
        RunGuarded([] {
            app.caBaseDir = TypedCaDirectory();
            LoadIndexCertificates();
        });
    HelpMarker("(?)##Load Certificates", kLoadHelp);
    if (!app.indexEntries.empty()) DrawCertificateCombo();

    ImGui::Separator();
    ImGui::TextUnformatted("Revoke Certificate and Update CRL");
    LabeledInputText("Serial to revoke (hex)", app.revokeSerialInput);
    if (LabeledButton("Revoke and Regenerate CRL")) RunGuarded(RevokeAndRegenerate);
    HelpMarker("(?)##Revoke and Regenerate CRL", kRevokeHelp);

    ImGui::Separator();
    ImGui::TextUnformatted("CRL File Info");
    // Built from the field as typed, not from caBaseDir, so it follows each keystroke; a blank
    // field shows "demoCA/crl/crl.pem".
    const std::string crlPath = (std::filesystem::path(TypedCaDirectory()) / "crl" / "crl.pem").string();
    ImGui::Text("Current CRL path: %s", crlPath.c_str());
    AfterWidget("Current CRL path");
    // Checked on every frame, so a CRL generated or deleted outside the program shows up at once.
    ImGui::Text("CRL file exists: %s", FileExists(crlPath) ? "Yes" : "No");
    AfterWidget("CRL file exists");
}
