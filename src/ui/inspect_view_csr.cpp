// The Inspect tab's request view.
#include <imgui.h>

#include <string>

#include "inspect/csr_inspect.h"
#include "ui/inspect_views.h"
#include "ui/named_colors.h"
#include "ui/widgets.h"
#include "util/hex.h"

namespace {

// Every tree node in this view is recorded under this prefix plus its label, e.g. "csrTree/" +
// "Attributes".
const char kPrefix[] = "csrTree/";

// The Cyan text colour is pushed only after the node has opened. A closed node returns before any
// push, so the early return skips both PopStyleColor and TreePop, and ImGui needs TreePop only for
// an opened node.
void DrawAttributes(const std::vector<CsrAttributeInfo>& attributes) {
    if (!RecordedTreeNode(kPrefix, "Attributes")) return;
    ImGui::PushStyleColor(ImGuiCol_Text, GetNamedColor("Cyan", 1.0f));
    for (std::size_t i = 0; i < attributes.size(); ++i) {
        const CsrAttributeInfo& a = attributes[i];
        // Rows are told apart by index, so two attributes with the same name and value still get
        // distinct IDs.
        ImGui::PushID(static_cast<int>(i));
        LongBullet(a.name + " = " + a.value);
        if (!a.oid.empty()) {
            ImGui::SameLine();
            ImGui::TextDisabled("[OID: %s]", a.oid.c_str());
        }
        ImGui::PopID();
    }
    ImGui::PopStyleColor();
    ImGui::TreePop();
}

// Unknown attributes are drawn in Orange. The OID line always appears, and each further line
// appears only when its field is filled. The two leading spaces indent those lines under their
// OID.
void DrawUnknownAttributes(const std::vector<CsrUnknownAttribute>& unknown) {
    if (!RecordedTreeNode(kPrefix, "Unknown Attributes")) return;
    ImGui::PushStyleColor(ImGuiCol_Text, GetNamedColor("Orange", 1.0f));
    for (std::size_t i = 0; i < unknown.size(); ++i) {
        const CsrUnknownAttribute& a = unknown[i];
        ImGui::PushID(static_cast<int>(i));
        LongBullet("OID: " + a.oid);
        if (!a.name.empty()) {
            ImGui::SameLine();
            ImGui::TextDisabled("%s", a.name.c_str());
        }
        if (!a.value.empty()) LongBullet("  Value: " + a.value);
        if (!a.type.empty()) LongBullet("  Type: " + a.type);
        // The test is on the raw der bytes, but the text shown comes from DerHex.
        if (!a.der.empty()) LongBullet("  DER: " + a.DerHex());
        if (a.critical) LongBullet("  (critical)");
        ImGui::PopID();
    }
    ImGui::PopStyleColor();
    ImGui::TreePop();
}

void DrawExtensions(const std::vector<CsrExtension>& extensions) {
    if (!RecordedTreeNode(kPrefix, "Requested Extensions")) return;
    for (std::size_t i = 0; i < extensions.size(); ++i) {
        const CsrExtension& e = extensions[i];
        ImGui::PushID(static_cast<int>(i));
        LongBullet(e.name + (e.critical ? " (critical)" : "") + " [" + e.oid + "]: " + e.value);
        ImGui::PopID();
    }
    ImGui::TreePop();
}

void DrawDetails(const CsrInfo& csr) {
    if (RecordedTreeNode(kPrefix, "Subject")) {
        PairBullets(csr.subjectRDN, " = ");
        ImGui::TreePop();
    }
    LongBullet("Version: " + std::to_string(csr.version));
    LongBullet("Signature Algorithm: " + csr.sigAlgName);
    LongBullet("Signature OID: " + csr.sigAlgOid);
    if (!csr.sigParams.empty()) LongBullet("Signature Params: " + csr.sigParams);
    LongBullet("Signature (hex): " + csr.SignatureHex());
    // Both numbers are shown exactly as the record holds them; nothing here derives one from the
    // other.
    LongBullet("Signature Length: " + std::to_string(csr.signatureBits) + " bits (" +
               std::to_string(csr.signatureLength) + " bytes)");
    // An invalid signature reads either "Signature: INVALID" or "Signature: INVALID - <error>".
    // The " - " part is added only when signatureError has text.
    if (csr.signatureValid)
        LongBullet("Signature: VALID");
    else
        LongBullet("Signature: INVALID" + (csr.signatureError.empty() ? std::string() : " - " + csr.signatureError));

    // Every public-key line depends on pubAlgo. With an empty pubAlgo, no RSA, EC or SPKI line
    // shows, even if those fields are filled.
    if (!csr.pubAlgo.empty()) {
        if (!csr.curve.empty())
            LongBullet("Public Key: " + csr.pubAlgo + " (" + csr.curve + "), " + std::to_string(csr.pubBits) + " bits");
        else
            LongBullet("Public Key: " + csr.pubAlgo + ", " + std::to_string(csr.pubBits) + " bits");
        if (!csr.rsaExponent.empty()) LongBullet("RSA Exponent: " + csr.rsaExponent);
        if (!csr.rsaModulus.empty()) LongBullet("RSA Modulus (hex): " + csr.rsaModulus);
        // The EC point appears only when both coordinates are present; a lone X or Y is hidden.
        if (!csr.ecX.empty() && !csr.ecY.empty()) LongBullet("EC Point: X=" + csr.ecX + ", Y=" + csr.ecY);
        if (!csr.spkiFingerprint.empty()) LongBullet("SPKI Fingerprint: " + csr.spkiFingerprint);
    }
    // Each sub-node is drawn only when its list has entries, so an empty list leaves no empty node
    // behind.
    if (!csr.attributes.empty()) DrawAttributes(csr.attributes);
    if (!csr.unknownAttributes.empty()) DrawUnknownAttributes(csr.unknownAttributes);
    if (!csr.extensions.empty()) DrawExtensions(csr.extensions);
    if (!csr.challengePassword.empty()) LongBullet("Challenge Password: " + csr.challengePassword);
    LongBullet("Fingerprint (SHA256): " + csr.fingerprint);

    if (RecordedTreeNode(kPrefix, "Raw DER")) {
        // The size line counts only the signature bytes. The box below dumps the whole request DER
        // at 17 lines high.
        if (!csr.signature.empty()) ImGui::TextDisabled("Signature DER (%zu bytes)", csr.signature.size());
        ReadOnlyBox("##csrRawDer", HexDump(csr.der), 17);
        ImGui::TreePop();
    }
    if (RecordedTreeNode(kPrefix, "PEM")) {
        ReadOnlyBox("##csrPem", csr.pem, 17);
        ImGui::TreePop();
    }
    DrawWarningsNode(kPrefix, csr.warnings);
}

}  // namespace

// The "##csrTree" suffix sets the ImGui ID, and AfterWidget records the header as "csrTree/CSR
// Details". The view never ends with an error line, so it always returns false.
bool DrawCsrView(const CsrInfo& csr) {
    const bool open = ImGui::CollapsingHeader("CSR Details##csrTree", ImGuiTreeNodeFlags_DefaultOpen);
    AfterWidget("csrTree/CSR Details");
    if (open) DrawDetails(csr);
    return false;
}
