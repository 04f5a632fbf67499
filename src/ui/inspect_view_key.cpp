// The Inspect tab's key view and the public-key failure panel.
#include <imgui.h>

#include <string>

#include "inspect/key_info.h"
#include "ui/inspect_views.h"
#include "ui/named_colors.h"
#include "ui/widgets.h"
#include "util/base64.h"
#include "util/hex.h"

namespace {

const char kPrefix[] = "keyTree/";

// Upper-case "YES"/"NO" here; the PKCS#12 view has its own YesNo that returns "Yes"/"No".
const char* YesNo(bool value) { return value ? "YES" : "NO"; }

// The label and value are joined without a separator, so each label carries its own ": ". An empty
// value leaves no bullet.
void BulletIfSet(const char* label, const std::string& value) {
    if (!value.empty()) LongBullet(label + value);
}

// A tree node holding one box; nothing when text is empty.
void BoxNode(const char* label, const char* boxId, const std::string& text, float lines) {
    if (text.empty()) return;
    if (!RecordedTreeNode(kPrefix, label)) return;
    ReadOnlyBox(boxId, text, lines);
    ImGui::TreePop();
}

// "Raw Key DER" and "Raw Public Key DER": the Base64 form when there is one, then the hex dump.
void DerNode(const char* label, const char* base64Id, const char* dumpId, const std::vector<unsigned char>& der) {
    // Thanks to the short-circuit, empty bytes never call RecordedTreeNode, so no empty node
    // appears. TreePop runs only for an opened node.
    if (der.empty() || !RecordedTreeNode(kPrefix, label)) return;
    const std::string base64 = Base64Encode(der);
    // The Base64 part is skipped whenever encoding yields an empty string; the hex dump is still
    // shown.
    if (!base64.empty()) {
        ImGui::PushStyleColor(ImGuiCol_Text, GetNamedColor("Cyan", 1.0f));
        ImGui::TextWrapped("%s", "Base64:");
        ImGui::PopStyleColor();
        ReadOnlyBox(base64Id, base64, 1.5f);
        ImGui::Separator();
    }
    const std::string dump = HexDump(der);
    // A dump that comes out empty shows "<empty>" rather than a blank box.
    ReadOnlyBox(dumpId, dump.empty() ? "<empty>" : dump, 17);
    ImGui::TreePop();
}

void DrawDetails(const KeyInfo& key) {
    LongBullet("Type: " + key.type);
    LongBullet("Key Size: " + std::to_string(key.bits) + " bits");
    LongBullet("Format: " + key.format);
    LongBullet("PEM Type: " + key.pemType);
    LongBullet("PEM Header: " + key.pemHeader);
    // A count of 0 hides the line rather than showing "0".
    if (key.pemLineCount != 0) LongBullet("PEM Line Count: " + std::to_string(key.pemLineCount));
    LongBullet(std::string("Is Public Key: ") + YesNo(key.isPublic));
    LongBullet(std::string("Is Private Key: ") + YesNo(key.isPrivate));
    BulletIfSet("Curve: ", key.curve);
    BulletIfSet("Curve OID: ", key.curveOid);
    LongBullet(std::string("Encrypted: ") + YesNo(key.encrypted));
    BulletIfSet("SHA256 Fingerprint: ", key.sha256Fingerprint);
    BulletIfSet("SHA1 Fingerprint: ", key.sha1Fingerprint);
    BulletIfSet("SHA512 Fingerprint: ", key.sha512Fingerprint);
    BulletIfSet("Public Key SHA256: ", key.publicSha256);
    BulletIfSet("Public Key SHA1: ", key.publicSha1);
    BulletIfSet("Provider: ", key.provider);

    BoxNode("Private Key PEM", "##privpem", key.privatePem, 17);
    // The public-key inspector keeps the SubjectPublicKeyInfo here; it is not private data.
    BoxNode(key.isPrivate ? "Private Key Base64" : "Public Key (SPKI) Base64", "##privb64", key.privateBase64, 1.5f);
    BoxNode("Public Key PEM", "##pubpem", key.publicPem, 17);
    BoxNode("Public Key Base64", "##pubb64", key.publicBase64, 1.5f);

    // Both spellings of the type are accepted. The node also needs a modulus or an exponent;
    // otherwise it is never opened.
    const bool isRsa = key.type == "rsaEncryption" || key.type == "RSA";
    if (isRsa && (!key.rsaModulus.empty() || !key.rsaExponent.empty()) && RecordedTreeNode(kPrefix, "RSA Details")) {
        BulletIfSet("Exponent: ", key.rsaExponent);
        BulletIfSet("Modulus: ", key.rsaModulus);
        ImGui::TreePop();
    }
    const bool isEc = key.type == "id-ecPublicKey" || key.type == "EC";
    if (isEc && (!key.ecX.empty() || !key.ecY.empty()) && RecordedTreeNode(kPrefix, "Elliptic Curve")) {
        BulletIfSet("Curve: ", key.curve);
        BulletIfSet("Curve OID: ", key.curveOid);
        // The coordinates pass through BytesToHex, and an empty hex string leaves its bullet out.
        BulletIfSet("X: ", BytesToHex(key.ecX));
        BulletIfSet("Y: ", BytesToHex(key.ecY));
        ImGui::TreePop();
    }
    // DSA values count only when both p and q are present, while DH needs only p. Either condition
    // opens the shared node, and inside it every one of the eight fields that is set is shown.
    if (((!key.dsaP.empty() && !key.dsaQ.empty()) || !key.dhP.empty()) &&
        RecordedTreeNode(kPrefix, "DSA / DH Parameters")) {
        BulletIfSet("DSA p: ", key.dsaP);
        BulletIfSet("DSA q: ", key.dsaQ);
        BulletIfSet("DSA g: ", key.dsaG);
        BulletIfSet("DSA y: ", key.dsaPub);
        BulletIfSet("DSA x: ", key.dsaPriv);
        BulletIfSet("DH p: ", key.dhP);
        BulletIfSet("DH g: ", key.dhG);
        BulletIfSet("DH pub: ", key.dhPub);
        ImGui::TreePop();
    }
    if (!key.keyParams.empty() && RecordedTreeNode(kPrefix, "Key Parameters")) {
        PairBullets(key.keyParams, ": ");
        ImGui::TreePop();
    }
    // Each of the two DER nodes uses its own box IDs, so their boxes don't share ImGui state.
    DerNode("Raw Key DER", "##rawderb64", "##keyRawDer", key.der);
    DerNode("Raw Public Key DER", "##pubderb64", "##PubKeyRawDer", key.publicDer);
    BoxNode("ASN.1 Structure", "##asn1", key.asn1Dump, 17);
    DrawWarningsNode(kPrefix, key.warnings);
}

// A text line above a box of 8 lines; nothing when text is empty.
void LabeledBox(const char* label, const char* boxId, const std::string& text) {
    if (text.empty()) return;
    ImGui::TextUnformatted(label);
    ReadOnlyBox(boxId, text, 8);
}

}  // namespace

// An invalid key draws a plain red "ERROR: " line, not a bullet, and returns true.
bool DrawKeyView(const KeyInfo& key) {
    if (!key.valid) {
        DrawErrorText(key.error);
        return true;
    }
    const bool open = ImGui::CollapsingHeader("Key Details##keyTree", ImGuiTreeNodeFlags_DefaultOpen);
    AfterWidget("keyTree/Key Details");
    if (open) DrawDetails(key);
    return false;
}

// After a failed public-key load the panel is flat, with no tree nodes; its boxes are 8 lines
// high. The error case draws a bullet instead and returns true.
bool DrawPublicKeyFailurePanel(const KeyInfo& key) {
    if (!key.valid) {
        DrawErrorBullet(key.error);
        return true;
    }
    LongBullet("Type: " + key.type);
    LongBullet("Size: " + std::to_string(key.bits) + " bits");
    BulletIfSet("Provider: ", key.provider);
    BulletIfSet("Curve: ", key.curve);
    BulletIfSet("Curve OID: ", key.curveOid);
    BulletIfSet("RSA Modulus: ", key.rsaModulus);
    BulletIfSet("RSA Exponent: ", key.rsaExponent);
    BulletIfSet("Private Fingerprint: ", key.sha256Fingerprint);
    BulletIfSet("Public Fingerprint: ", key.publicSha256);
    // The PEM and Base64 boxes read the private* fields, and LabeledBox hides either one when it
    // is empty.
    LabeledBox("PEM:", "##pem", key.privatePem);
    LabeledBox("Base64:", "##b64", key.privateBase64);
    // The hex dump is built only when der has bytes.
    if (!key.der.empty()) LabeledBox("Hex:", "##hex", HexDump(key.der));
    DrawWarningsNode(kPrefix, key.warnings);
    return false;
}
