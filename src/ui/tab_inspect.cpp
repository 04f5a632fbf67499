// The Inspect tab: the file field and chooser, "Load" with its dispatch by file kind, the error line, the
// certificate view and the result area that picks the view of the loaded kind (the others in inspect_view_*).
//
// [SECTION] Load
// [SECTION] JSON buttons
// [SECTION] Certificate view
// [SECTION] Result area
// [SECTION] DrawInspectTab

#include <imgui.h>

#include <cfloat>
#include <memory>
#include <string>

#include "inspect/cert_inspect.h"
#include "inspect/classify.h"
#include "inspect/csr_inspect.h"
#include "inspect/dh_inspect.h"
#include "inspect/key_info.h"
#include "inspect/pkcs12_inspect.h"
#include "inspect/privkey_inspect.h"
#include "inspect/pubkey_inspect.h"
#include "settings/app_state.h"
#include "settings/status.h"
#include "ui/confirm.h"
#include "ui/file_chooser.h"
#include "ui/guard.h"
#include "ui/help.h"
#include "ui/inspect_views.h"
#include "ui/main_window.h"
#include "ui/named_colors.h"
#include "ui/status_bar.h"
#include "ui/tabs.h"
#include "ui/widgets.h"
#include "util/file_replace.h"
#include "util/files.h"
#include "util/hex.h"
#include "util/text_copy.h"
#include "util/time.h"

namespace {

// ".*" at the end of the filter list lets any file be picked; ClassifyFile decides the kind after
// Load.
const char kChooserTitle[] = "Select PEM/CRT/CSR/KEY";
const char kChooserFilters[] =
    ".crt,.cer,.der,.pem,.key,.pk8,.pkcs8,.csr,.req,.pfx,.p12,.spc,.p7b,.p7c,.ca-bundle,.bin,.*";
const char kUnsupported[] = "Unrecognized or unsupported file type.";
const ImVec4 kErrorLineColor(1.0f, 0.3f, 0.3f, 1.0f);

// -----------------------------------------------------------------------------------------------------------
// [SECTION] Load
// -----------------------------------------------------------------------------------------------------------

void ClearInspection() {
    // inspectedKind is not reset here. LoadInspectFile sets it from ClassifyFile, except when the
    // file is missing, where the error line hides the old kind.
    app.inspectError.clear();
    app.inspectedCert.reset();
    app.inspectedCsr.reset();
    app.inspectedKey.reset();
    app.inspectedPkcs12.reset();
    app.inspectedDhParams.reset();
}

bool LoadPrivateKey(const std::string& path, std::string& failure) {
    // All private-key kinds share one view, so success rewrites inspectedKind to kFilePrivateKey.
    // On failure the text comes from the key record when InspectPrivateKey left one; otherwise
    // failure stays empty and the generic message is used.
    const bool ok = InspectPrivateKey(path, app.inspectPkcs8Password);
    if (ok) {
        app.inspectedKind = kFilePrivateKey;
        SetStatus("Loaded private key: " + path, kStatusSuccess);
    } else if (app.inspectedKey) {
        failure = app.inspectedKey->error;
    }
    return ok;
}

bool LoadPublicKey(const std::string& path, std::string& failure) {
    // The record is stored before parsing so a failed load keeps it. inspectedKind then stays
    // kFilePublicKey, which DrawResultArea uses to show the public-key failure panel.
    auto record = std::make_shared<KeyInfo>();
    app.inspectedKey = record;
    const bool ok = InspectPublicKey(path, *record);
    if (ok) {
        // One "Key Details" view shows public and private keys.
        app.inspectedKind = kFilePrivateKey;
        SetStatus("Loaded public key: " + path, kStatusSuccess);
    } else {
        failure = record->error;
    }
    return ok;
}

bool LoadPkcs12(const std::string& path, std::string& failure) {
    auto record = std::make_shared<Pkcs12Info>();
    // Stored before parsing so the view can show whatever was read, even after a partial failure.
    app.inspectedPkcs12 = record;
    // A wrong password is no failure: the view shows what could be read, the status line warns, and the field
    // takes the next try.
    const bool ok = InspectPkcs12(path, app.inspectPfxPassword, *record, app.inspectError);
    // A MAC that was checked and failed still counts as loaded: only the status turns into a
    // warning.
    if (ok && record->macChecked && !record->macValid)
        SetStatus("Loaded PKCS#12 file: " + path + " - MAC did not verify (a wrong password is the usual cause).",
                  kStatusWarning);
    else if (ok)
        SetStatus("Loaded PKCS#12 file: " + path, kStatusSuccess);
    else
        failure = app.inspectError;
    return ok;
}

bool LoadDhParameters(const std::string& path, std::string& failure) {
    auto record = std::make_shared<DhParamsInfo>();
    app.inspectedDhParams = record;
    const bool ok = InspectDhParams(path, *record);
    if (ok)
        SetStatus("Loaded DH parameters: " + path, kStatusSuccess);
    else
        failure = record->error;
    return ok;
}

// The inspector of the classified kind; false with its failure text (possibly empty) when it failed.
bool LoadByKind(const std::string& path, std::string& failure) {
    switch (app.inspectedKind) {
        case kFileCertificate:
            // InspectCertificate fills failure itself; the other inspectors leave their text in
            // their records.
            return InspectCertificate(path.c_str(), failure);
        case kFileCsr: {
            const bool ok = InspectCsr(path.c_str());
            // The CSR record may be absent, in which case failure stays empty.
            if (!ok && app.inspectedCsr) failure = app.inspectedCsr->error;
            return ok;
        }
        case kFilePrivateKey:
        case kFileDhPrivateKey:
        case kFileRsaPrivateKey:
        case kFileEcPrivateKey:
        case kFileDsaPrivateKey:
        case kFileEncryptedPrivateKey:
            return LoadPrivateKey(path, failure);
        case kFilePublicKey:
            return LoadPublicKey(path, failure);
        case kFilePkcs12:
            return LoadPkcs12(path, failure);
        case kFileDhParameters:
            return LoadDhParameters(path, failure);
        // These kinds are classified but have no view here, so they fail with kUnsupported.
        default:  // CRL, PKCS#7, unknown
            failure = kUnsupported;
            return false;
    }
}

void ReportLoadFailure(const std::string& failure) {
    // An inspector that fails without text gets the "(unknown error)" line, so the result area
    // never ends up blank after a failed load.
    if (!failure.empty()) {
        SetStatus("Load error: " + failure, kStatusError);
        app.inspectError = "Failed to load file: " + failure;
    } else {
        SetStatus("Failed to load file.", kStatusError);
        app.inspectError = "Failed to load file (unknown error).";
    }
}

void LoadInspectFile() {
    ClearInspection();
    const std::string path = app.inspectFilePath;
    // Records were cleared above, so the result area shows only this line.
    if (path.empty() || !FileExists(path)) {
        app.inspectError = "File not found: " + path;
        return;
    }
    app.inspectedKind = ClassifyFile(path.c_str());

    std::string failure;
    // Returning early on success keeps inspectError empty, so DrawResultArea draws the loaded
    // view.
    if (LoadByKind(path, failure)) return;  // the status line already says what was loaded
    ReportLoadFailure(failure);
}

// The chooser's path is taken whole: a path cut to the buffer would name another file.
void ApplyChosenInspectFile(const std::string& path) {
    // A buffer of N bytes holds at most N-1 characters plus the terminator, hence >=. The chosen
    // file is only placed in the field; Load still has to be pressed.
    if (path.size() >= sizeof app.inspectFilePath) {
        SetStatus("Path too long: " + path, kStatusError);
        return;
    }
    CopyBounded(app.inspectFilePath, path);
}

// -----------------------------------------------------------------------------------------------------------
// [SECTION] JSON buttons
// -----------------------------------------------------------------------------------------------------------

void CopyCertificateJson(const CertInfo& cert) {
    bool replaced = false;
    // ToJson sets replaced when it had to substitute invalid UTF-8, and the status then turns into
    // a warning.
    CopyToClipboard(cert.ToJson(&replaced));
    if (replaced)
        SetStatus("Certificate JSON copied to clipboard (invalid UTF-8 replaced).", kStatusWarning);
    else
        SetStatus("Certificate JSON copied to clipboard.", kStatusSuccess);
}

void WriteCertificateJson(const std::string& target, const std::string& json, bool replaced) {
    std::string err;
    // On failure only the target is reported; err is not shown.
    if (!WriteFileAtomic(target, json, kPublicFileMode, err)) {
        SetStatus("Failed to write: " + target, kStatusError);
        return;
    }
    if (replaced)
        SetStatus("Certificate JSON exported (invalid UTF-8 replaced).", kStatusWarning);
    else
        SetStatus("Certificate JSON exported.", kStatusSuccess);
}

// Beside the inspected file, as "<file>.json"; an existing file is replaced only after confirmation.
void ExportCertificateJson(const CertInfo& cert) {
    bool replaced = false;
    std::string json = cert.ToJson(&replaced);
    // The inspected path plus ".json": "site.crt" becomes "site.crt.json".
    std::string target = std::string(app.inspectFilePath) + ".json";
    if (!FileExists(target)) {
        WriteCertificateJson(target, json, replaced);
        return;
    }
    // target, json and replaced are captured by value, so the answer writes the JSON built at the
    // press even if another file is loaded meanwhile.
    RequestConfirmation("File exists:\n" + target + "\nReplace it?", "Yes", "No",
                        [target, json, replaced] { WriteCertificateJson(target, json, replaced); });
}

// -----------------------------------------------------------------------------------------------------------
// [SECTION] Certificate view
// -----------------------------------------------------------------------------------------------------------

void LabelLine(const char* label, const ImVec4& color, const std::string& value) {
    ImGui::TextColored(color, "%s", label);
    ImGui::SameLine();
    ImGui::TextUnformatted(value.c_str());
}

// An empty field (not set in the signature) reads "(default)".
const char* OrDefault(const std::string& text) { return text.empty() ? "(default)" : text.c_str(); }

// A negative salt length means unset: -1 shows "(default)", 32 shows "32".
std::string SaltText(int32_t saltLength) { return saltLength < 0 ? "(default)" : std::to_string(saltLength); }

void SignatureTooltip(const SignatureAlgInfo& sig, const std::string& tbsSigAlg) {
    ImGui::BeginTooltip();
    ImGui::Text("Algorithm OID (outer): %s", sig.algorithm.empty() ? "(unknown)" : sig.algorithm.c_str());
    // The inner TBSCertificate OID is listed only when the certificate carries one.
    if (!tbsSigAlg.empty()) ImGui::Text("TBSCertificate OID:   %s", tbsSigAlg.c_str());
    if (!sig.signerKey.empty()) ImGui::Text("Signer Key:        %s", sig.signerKey.c_str());
    if (!sig.digest.empty()) ImGui::Text("Digest:            %s", sig.digest.c_str());
    if (sig.isPss) {
        ImGui::Separator();
        ImGui::TextUnformatted("RSA-PSS details:");
        ImGui::Text("  MGF1 digest: %s", OrDefault(sig.mgf1Digest));
        ImGui::Text("  Salt length: %s", SaltText(sig.saltLength).c_str());
    }
    ImGui::EndTooltip();
}

bool TreeNodeRecorded(const char* label) { return RecordedTreeNode("certTree/", label); }

void DrawCertificateDetails(const CertInfo& cert) {
    const SignatureAlgInfo& sig = cert.signature;
    if (TreeNodeRecorded("Subject")) {
        PairBullets(cert.subjectRDN, " = ");
        ImGui::TreePop();
    }
    if (TreeNodeRecorded("Issuer")) {
        PairBullets(cert.issuerRDN, " = ");
        ImGui::TreePop();
    }
    // The hex serial is followed by its decimal form from SerialHexToDecimal.
    ImGui::BulletText("Serial Number: %s (%s)", cert.serial.c_str(), SerialHexToDecimal(cert.serial).c_str());
    ImGui::BulletText("Version: %d", cert.version);
    if (TreeNodeRecorded("Signature")) {
        ImGui::BulletText("Algorithm: %s", sig.algorithm.c_str());
        if (!sig.digest.empty()) ImGui::BulletText("Digest:    %s", sig.digest.c_str());
        if (!sig.signerKey.empty()) ImGui::BulletText("Signer Key: %s", sig.signerKey.c_str());
        if (sig.isPss) {
            ImGui::BulletText("RSA-PSS:");
            ImGui::Indent();
            ImGui::BulletText("MGF1 Digest: %s", OrDefault(sig.mgf1Digest));
            ImGui::BulletText("Salt Length: %s", SaltText(sig.saltLength).c_str());
            ImGui::Unindent();
        }
        // Shown only when the inner OID exists and differs from the outer one.
        if (!cert.tbsSigAlg.empty() && cert.tbsSigAlg != sig.algorithm)
            ImGui::BulletText("TBSCertificate signature OID: %s (note: differs from outer)", cert.tbsSigAlg.c_str());
        ImGui::TreePop();
    }
    if (TreeNodeRecorded("Validity")) {
        ImGui::BulletText("Not Before: %s", FormatOpenSslTimeLocal(cert.notBefore).c_str());
        ImGui::BulletText("Not After:  %s", FormatOpenSslTimeLocal(cert.notAfter).c_str());
        ImGui::TreePop();
    }
    if (TreeNodeRecorded("Public Key")) {
        ImGui::BulletText("Algorithm: %s", cert.pub_algo.c_str());
        ImGui::BulletText("Key Size:   %d bits", cert.pub_bits);
        ImGui::TreePop();
    }
    if (TreeNodeRecorded("Extensions")) {
        PairBullets(cert.extensions, ": ");
        ImGui::TreePop();
    }
}

void DrawCertificateView(const CertInfo& cert) {
    LabelLine("Subject:", ImVec4(0.2f, 0.6f, 0.9f, 1.0f), cert.subject);
    LabelLine("Issuer:", ImVec4(0.9f, 0.5f, 0.1f, 1.0f), cert.issuer);
    LabelLine("Validity:", ImVec4(0.2f, 0.9f, 0.3f, 1.0f), cert.validity);
    LabelLine("SHA-256 FP:", ImVec4(0.7f, 0.3f, 0.8f, 1.0f), cert.fingerprint);

    // The label's color comes from SignatureColorName for this signature, at full opacity.
    ImGui::TextColored(GetNamedColor(SignatureColorName(cert.signature), 1.0f), "Signature:");
    ImGui::SameLine();
    ImGui::TextUnformatted(DescribeSignatureAlgorithm(cert.signature).c_str());
    AfterWidget("Signature:");
    // Hovering the signature line shows the OIDs, signer key, digest and any PSS parameters.
    if (ImGui::IsItemHovered()) SignatureTooltip(cert.signature, cert.tbsSigAlg);

    ImGui::Separator();
    // cert is captured by reference. It belongs to the shared_ptr copy DrawResultArea holds, so it
    // lives through the button's action even if the action replaces app's record.
    if (LabeledButton("Copy JSON")) RunGuarded([&cert] { CopyCertificateJson(cert); });
    ImGui::SameLine();
    if (LabeledButton("Export JSON")) RunGuarded([&cert] { ExportCertificateJson(cert); });

    if (ImGui::CollapsingHeader("Certificate Details##certTree", ImGuiTreeNodeFlags_DefaultOpen))
        DrawCertificateDetails(cert);

    if (TreeNodeRecorded("Raw DER/Hex")) {
        // The hex dump is rebuilt on each frame while the node is open; empty DER shows "<empty>".
        const std::string dump = HexDump(cert.der);
        ReadOnlyBox("##RawDER", dump.empty() ? "<empty>" : dump, 17);
        ImGui::TreePop();
    }

    DrawWarningsNode("certTree/", cert.warnings);
}

// -----------------------------------------------------------------------------------------------------------
// [SECTION] Result area
// -----------------------------------------------------------------------------------------------------------

// The error line, the view of the loaded kind, the public-key failure panel, else the fallback line. Copies of
// the records keep them alive for the whole view, whatever a button does to the state.
void DrawResultArea() {
    bool viewDrawn = false;
    bool ended = false;  // a view ended with an "ERROR: " line
    // The error line wins over every view. The branches are exclusive, so at most one view is
    // drawn, and only when inspectedKind and its record agree.
    if (!app.inspectError.empty()) {
        ImGui::TextColored(kErrorLineColor, "%s", app.inspectError.c_str());
    } else if (app.inspectedKind == kFileCertificate && app.inspectedCert) {
        // A local shared_ptr copy keeps the record alive while the view's buttons may reset or
        // reload app.inspectedCert.
        std::shared_ptr<CertInfo> cert = app.inspectedCert;
        DrawCertificateView(*cert);
        viewDrawn = true;
    } else if (app.inspectedKind == kFileCsr && app.inspectedCsr) {
        std::shared_ptr<CsrInfo> csr = app.inspectedCsr;
        ended = DrawCsrView(*csr);
        viewDrawn = true;
    } else if (app.inspectedKind == kFilePrivateKey && app.inspectedKey) {
        std::shared_ptr<KeyInfo> key = app.inspectedKey;
        ended = DrawKeyView(*key);
        viewDrawn = true;
    } else if (app.inspectedKind == kFilePkcs12 && app.inspectedPkcs12) {
        std::shared_ptr<Pkcs12Info> p12 = app.inspectedPkcs12;
        ended = DrawPkcs12View(*p12);
        viewDrawn = true;
    } else if (app.inspectedKind == kFileDhParameters && app.inspectedDhParams) {
        std::shared_ptr<DhParamsInfo> dh = app.inspectedDhParams;
        ended = DrawDhParamsView(*dh);
        viewDrawn = true;
    }
    // A view that ended with an "ERROR: " line is final; nothing is drawn after it.
    if (ended) return;
    // A successful public-key load turns the kind into kFilePrivateKey, so this branch is reached
    // only after a failed one. The panel then follows the error line.
    if (app.inspectedKind == kFilePublicKey && app.inspectedKey) {
        std::shared_ptr<KeyInfo> key = app.inspectedKey;
        DrawPublicKeyFailurePanel(*key);
        return;
    }
    // Reached with no error, no matching record, and no public-key failure.
    if (!viewDrawn) ImGui::TextDisabled("%s", "No file loaded or unsupported format.");
}

}  // namespace

// -----------------------------------------------------------------------------------------------------------
// [SECTION] DrawInspectTab
// -----------------------------------------------------------------------------------------------------------

void DrawInspectTab() {
    FileChooser& chooser = FileChooser::Instance();

    ImGui::BeginGroup();
    LabeledInputText("File", app.inspectFilePath);
    if (LabeledButton("Browse...")) chooser.Open(kInspectFileDlgKey, kChooserTitle, kChooserFilters, ".", 1, 8, 250.0f);
    ImGui::SameLine();
    if (LabeledButton("Load")) RunGuarded(LoadInspectFile);
    ImGui::EndGroup();

    // The password fields follow the record left by the last load, with PKCS#12 checked first.
    // Before any load neither field is shown, so a first load uses whatever password is already
    // stored and the field appears for the next try.
    if (app.inspectedPkcs12) {
        LabeledPassword("PFX (PKCS#12) Password", app.inspectPfxPassword, Help(certificateHelp, "pfxPassword"));
    } else if (app.inspectedKey) {
        LabeledPassword("PKCS#8/PEM Password", app.inspectPkcs8Password, Help(extensionHelp, "pkcs8Password"));
    }

    // When Display returns true the dialog is closed in either case. Only an accepted choice
    // reaches ApplyChosenInspectFile, which fills the field but does not load the file.
    if (chooser.Display(kInspectFileDlgKey, ImGuiWindowFlags_NoCollapse, ImVec2(800, 600), ImVec2(FLT_MAX, FLT_MAX))) {
        if (chooser.IsOk()) {
            const std::string chosen = chooser.GetFilePathName();
            RunGuarded([&chosen] { ApplyChosenInspectFile(chosen); });
        }
        chooser.Close();
    }

    ImGui::Separator();
    DrawResultArea();
}
