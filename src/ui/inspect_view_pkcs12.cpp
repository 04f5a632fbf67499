// The PKCS#12 view of the Inspect tab: "PFX Details" with the MAC, the certificate and key entries and the
// declared lists; a line of an unfilled field never shows.
#include <imgui.h>

#include <string>

#include "inspect/pkcs12_inspect.h"
#include "ui/inspect_views.h"
#include "ui/widgets.h"
#include "util/hex.h"
#include "util/time.h"

namespace {

const char kPrefix[] = "pfxTree/";

// "label: value" when value is not empty.
void TextBullet(const char* label, const std::string& value) {
    // Example: ("Salt", "a1b2") gives "Salt: a1b2"; an empty value draws nothing.
    if (!value.empty()) LongBullet(std::string(label) + ": " + value);
}

// Zero counts as unset and hides the line, so an iteration count or key size of 0 is never shown.
// The format needs exactly one %d.
void IntBullet(const char* format, int32_t value) {
    if (value != 0) ImGui::BulletText(format, value);
}

const char* YesNo(bool value) { return value ? "Yes" : "No"; }

std::string DumpOrEmpty(const std::vector<unsigned char>& bytes) {
    std::string dump = HexDump(bytes);
    return dump.empty() ? "<empty>" : dump;
}

// A node per list entry: labelled "<name> #<position from 1>", identified by the position.
template <typename Entry, typename Draw>
void EntryNodes(const std::vector<Entry>& entries, const char* name, Draw draw) {
    for (std::size_t i = 0; i < entries.size(); ++i) {
        ImGui::PushID(static_cast<int>(i));
        // Positions count from 1: index 0 becomes "Certificate #1", and sub-nodes are recorded
        // under "pfxTree/Certificate #1/".
        const std::string label = std::string(name) + " #" + std::to_string(i + 1);
        const std::string prefix = std::string(kPrefix) + label + "/";
        // The entry node itself is recorded under kPrefix, not under its section's path, so
        // "Certificate #1" and "Key #1" get different paths only because their names differ.
        if (RecordedTreeNode(kPrefix, label.c_str())) {
            draw(entries[i], prefix);
            ImGui::TreePop();
        }
        ImGui::PopID();
    }
}

// The node is recorded under the entry's path plus "PEM", e.g. "pfxTree/Key #1/" + "PEM".
void PemNode(const std::string& prefix, const char* boxId, const std::string& pem) {
    if (RecordedTreeNode(prefix.c_str(), "PEM")) {
        ReadOnlyBox(boxId, pem, 17);
        ImGui::TreePop();
    }
}

// An empty list draws no node. Rows are identified by index, so duplicate strings are kept apart.
void ListNode(const std::string& prefix, const char* label, const std::vector<std::string>& items) {
    if (items.empty()) return;
    if (RecordedTreeNode(prefix.c_str(), label)) {
        for (std::size_t i = 0; i < items.size(); ++i) {
            ImGui::PushID(static_cast<int>(i));
            LongBullet(items[i]);
            ImGui::PopID();
        }
        ImGui::TreePop();
    }
}

// The unused path parameter lets this function fit the draw(entry, prefix) call in EntryNodes.
void DrawAuthSafe(const Pkcs12AuthSafe& safe, const std::string&) {
    ImGui::BulletText("Encrypted: %s", YesNo(safe.encrypted));
    TextBullet("Encryption Algorithm", safe.encryptionAlgorithm);
    TextBullet("KDF Algorithm", safe.kdfAlgorithm);
    TextBullet("PRF Algorithm", safe.prfAlgorithm);
    TextBullet("Salt", safe.salt);
    IntBullet("Iteration Count: %d", safe.iterations);
}

void DrawCertificate(const Pkcs12CertEntry& cert, const std::string& prefix) {
    LongBullet("Subject: " + cert.subject);
    LongBullet("Issuer: " + cert.issuer);
    TextBullet("Serial", cert.serial);
    TextBullet("Fingerprint (SHA256)", cert.sha256Fingerprint);
    TextBullet("Thumbprint (SHA1)", cert.sha1Thumbprint);
    TextBullet("Thumbprint (SHA256)", cert.sha256Thumbprint);
    TextBullet("Signature Algorithm", cert.signatureAlgorithm);
    TextBullet("Public Key Algorithm", cert.publicKeyAlgorithm);
    IntBullet("Public Key Size: %d", cert.publicKeyBits);
    // Each time is converted to local time only when present, so an empty field gets no line.
    if (!cert.notBefore.empty()) TextBullet("Not Before", FormatOpenSslTimeLocal(cert.notBefore));
    if (!cert.notAfter.empty()) TextBullet("Not After", FormatOpenSslTimeLocal(cert.notAfter));
    ListNode(prefix, "Subject Alt Names", cert.subjectAltNames);
    ListNode(prefix, "Key Usage", cert.keyUsage);
    ListNode(prefix, "Extended Key Usage", cert.extendedKeyUsage);
    TextBullet("Friendly Name", cert.friendlyName);
    TextBullet("Local Key ID", cert.localKeyId);
    if (!cert.pem.empty()) PemNode(prefix, "##certpem", cert.pem);
}

void DrawKey(const Pkcs12KeyEntry& key, const std::string& prefix) {
    ImGui::BulletText(key.encrypted ? "Encrypted: Yes" : "Encrypted: No");
    TextBullet("Encryption Algorithm", key.encryptionAlgorithm);
    TextBullet("Cipher", key.cipher);
    TextBullet("KDF Algorithm", key.kdfAlgorithm);
    TextBullet("PRF Algorithm", key.prfAlgorithm);
    TextBullet("Salt", key.salt);
    TextBullet("IV", key.iv);
    IntBullet("Iteration Count: %d", key.iterations);
    TextBullet("Key Algorithm", key.keyAlgorithm);
    IntBullet("Key Size: %d", key.keyBits);
    TextBullet("Friendly Name", key.friendlyName);
    TextBullet("Local Key ID", key.localKeyId);
    if (!key.pem.empty()) PemNode(prefix, "##keypem", key.pem);
}

void DrawCrl(const Pkcs12CrlEntry& crl, const std::string& prefix) {
    LongBullet("Issuer: " + crl.issuer);
    TextBullet("Fingerprint", crl.fingerprint);
    if (!crl.pem.empty()) PemNode(prefix, "##crlpem", crl.pem);
}

void DrawSecretBag(const Pkcs12SecretBag& bag, const std::string& prefix) {
    LongBullet("Type OID: " + bag.typeOid);
    // A bag without data ends after its type OID, leaving no empty "Data (Hex)" node.
    if (bag.data.empty()) return;
    if (RecordedTreeNode(prefix.c_str(), "Data (Hex)")) {
        ReadOnlyBox("##SecretBagDataHex", DumpOrEmpty(bag.data), 17);
        ImGui::TreePop();
    }
}

// std::map walks the bags in ascending NID order. Each box ID holds the NID and the index; for
// example, the second blob under NID 5 gets "##OtherAttrHex_5_1".
void DrawOtherBags(const std::map<int, std::vector<std::vector<unsigned char>>>& bags) {
    if (!RecordedTreeNode(kPrefix, "Other Attributes")) return;
    for (const auto& entry : bags) {
        ImGui::PushID(entry.first);
        ImGui::Text("Bag NID: %d", entry.first);
        for (std::size_t j = 0; j < entry.second.size(); ++j) {
            const std::string id = "##OtherAttrHex_" + std::to_string(entry.first) + "_" + std::to_string(j);
            ReadOnlyBox(id.c_str(), DumpOrEmpty(entry.second[j]), 17);
        }
        ImGui::PopID();
    }
    ImGui::TreePop();
}

// An empty list draws nothing; otherwise a section node holds one EntryNodes child per entry.
template <typename Entry, typename Draw>
void ListSection(const char* nodeLabel, const std::vector<Entry>& entries, const char* entryName, Draw draw) {
    if (entries.empty()) return;
    if (RecordedTreeNode(kPrefix, nodeLabel)) {
        EntryNodes(entries, entryName, draw);
        ImGui::TreePop();
    }
}

}  // namespace

// A collapsed header returns at once. This view never draws an "ERROR: " line, so every path
// returns false.
bool DrawPkcs12View(const Pkcs12Info& p12) {
    const bool open = ImGui::CollapsingHeader("PFX Details##PfxTree", ImGuiTreeNodeFlags_DefaultOpen);
    AfterWidget("pfxTree/PFX Details");
    if (!open) return false;
    ImGui::BulletText("Version: %d", p12.version);
    // The count comes from the record and is shown separately from the AuthSafes list, so the two
    // can differ.
    ImGui::BulletText("AuthSafe Count: %d", p12.authSafeCount);
    ListSection("AuthSafes", p12.authSafes, "AuthSafe", DrawAuthSafe);
    TextBullet("MAC Algorithm", p12.macAlgorithm);
    TextBullet("MAC", p12.mac);
    // "No" only where every try ran: a skipped one says why instead.
    if (!p12.macNotChecked.empty())
        LongBullet(p12.macNotChecked);
    else
        ImGui::BulletText("MAC Valid: %s", YesNo(p12.macValid));
    IntBullet("MAC Iteration: %d", p12.macIterations);
    ListSection("Certificates", p12.certificates, "Certificate", DrawCertificate);
    ListSection("Private Keys", p12.keys, "Key", DrawKey);
    ListSection("CRLs", p12.crls, "CRL", DrawCrl);
    ListSection("Secret Bags", p12.secretBags, "SecretBag", DrawSecretBag);
    // The Other Attributes node appears only when at least one bag NID is present.
    if (!p12.otherBags.empty()) DrawOtherBags(p12.otherBags);
    DrawWarningsNode(kPrefix, p12.warnings);
    return false;
}
