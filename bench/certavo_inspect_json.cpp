// certavo_inspect_json FILE [PASSWORD]: the file is classified and inspected as the Inspect tab's "Load" does
// it (PASSWORD stands in for the tab's password field) and the record is printed as one JSON object. A
// certificate (and every kind without its own probe) prints the certificate's JSON form. Exit 0 when the
// inspector succeeded; else the record, when one exists, is still printed, the failure text goes to standard
// error and the exit status is 1. The whole-process side of inspect_vs_openssl.sh.
//
// [SECTION] JSON pieces
// [SECTION] Probes by kind
// [SECTION] main

#include <cstdio>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "app/startup.h"
#include "inspect/cert_inspect.h"
#include "inspect/classify.h"
#include "inspect/csr_inspect.h"
#include "inspect/dh_inspect.h"
#include "inspect/key_info.h"
#include "inspect/pkcs12_inspect.h"
#include "inspect/privkey_inspect.h"
#include "inspect/pubkey_inspect.h"
#include "platform/startup.h"
#include "settings/app_state.h"
#include "util/hex.h"
#include "util/text_copy.h"

using nlohmann::json;

namespace {

// -----------------------------------------------------------------------------------------------------------
// [SECTION] JSON pieces
// -----------------------------------------------------------------------------------------------------------

json Hex(const std::vector<unsigned char>& bytes) { return BytesToHex(bytes); }

// Each pair becomes a two-element array rather than an object member, so repeated names and their
// order survive: {("OU","a"),("OU","b")} prints as [["OU","a"],["OU","b"]].
json PairList(const std::vector<std::pair<std::string, std::string>>& pairs) {
    json out = json::array();
    for (const auto& p : pairs) out.push_back(json::array({p.first, p.second}));
    return out;
}

// What one probe gives: the record's JSON (null when no record exists) and the inspector's verdict.
struct ProbeResult {
    // Set from the inspector's return value, not from whether a record exists; Print uses this
    // flag alone to choose exit status 0 or 1.
    bool ok = false;
    // Stays null when the probe found no record to show; Print then starts from an empty object,
    // so the kind field can still be added.
    json record;
    // Taken from the record's own error text, or from app.inspectError for PKCS#12; when it is
    // empty, Print writes a generic message to standard error instead.
    std::string failure;
};

// Flattens the inspected request into one object keyed by the CsrInfo field names. Byte vectors go
// through Hex and the subject's RDN pairs through PairList. Extensions, recognized attributes and
// unknown attributes each become an array of objects, in the order their vectors hold them.
json CsrJson(const CsrInfo& c) {
    json extensions = json::array();
    for (const CsrExtension& e : c.extensions)
        extensions.push_back({{"name", e.name}, {"value", e.value}, {"oid", e.oid}, {"critical", e.critical}});
    json attributes = json::array();
    for (const CsrAttributeInfo& a : c.attributes)
        attributes.push_back({{"name", a.name},
                              {"value", a.value},
                              {"oid", a.oid},
                              {"der", Hex(a.der)},
                              {"type", a.type},
                              {"critical", a.critical}});
    json unknown = json::array();
    // Unknown attributes carry an index field beyond what recognized attributes carry, so two
    // entries with the same OID stay apart in the output.
    for (const CsrUnknownAttribute& a : c.unknownAttributes)
        unknown.push_back({{"oid", a.oid},
                           {"name", a.name},
                           {"value", a.value},
                           {"der", Hex(a.der)},
                           {"type", a.type},
                           {"critical", a.critical},
                           {"index", a.index}});
    // The braced pairs build a JSON object; nlohmann::json's default object type is ordered by
    // key, so the printed fields come out sorted by name, not in the order listed here.
    return {{"subject", c.subject},
            {"subjectRDN", PairList(c.subjectRDN)},
            {"version", c.version},
            {"sigAlgName", c.sigAlgName},
            {"sigAlgOid", c.sigAlgOid},
            {"sigParams", c.sigParams},
            {"rawSignature", Hex(c.rawSignature)},
            {"signature", Hex(c.signature)},
            {"signatureLength", c.signatureLength},
            {"signatureBits", c.signatureBits},
            {"signatureValid", c.signatureValid},
            {"signatureError", c.signatureError},
            {"pubAlgo", c.pubAlgo},
            {"pubBits", c.pubBits},
            {"spkiDer", Hex(c.spkiDer)},
            {"curve", c.curve},
            {"rsaExponent", c.rsaExponent},
            {"rsaModulus", c.rsaModulus},
            {"ecX", c.ecX},
            {"ecY", c.ecY},
            {"spkiFingerprint", c.spkiFingerprint},
            {"extensions", extensions},
            {"attributes", attributes},
            {"challengePassword", c.challengePassword},
            {"unknownAttributes", unknown},
            {"der", Hex(c.der)},
            {"fingerprint", c.fingerprint},
            {"pem", c.pem},
            {"warnings", c.warnings},
            {"error", c.error}};
}

// Both key probes feed this one shape, so private and public keys print the same fields. A member
// the key lacks still appears with its KeyInfo value. Here ecX and ecY are byte vectors and go
// through Hex, unlike the CSR's ecX and ecY.
json KeyJson(const KeyInfo& k) {
    return {{"type", k.type},
            {"bits", k.bits},
            {"valid", k.valid},
            {"error", k.error},
            {"isPublic", k.isPublic},
            {"isPrivate", k.isPrivate},
            {"format", k.format},
            {"pemHeader", k.pemHeader},
            {"pemType", k.pemType},
            {"pemLineCount", k.pemLineCount},
            {"der", Hex(k.der)},
            {"sha256Fingerprint", k.sha256Fingerprint},
            {"sha1Fingerprint", k.sha1Fingerprint},
            {"sha512Fingerprint", k.sha512Fingerprint},
            {"publicDer", Hex(k.publicDer)},
            {"publicSha256", k.publicSha256},
            {"publicSha1", k.publicSha1},
            {"asn1Dump", k.asn1Dump},
            {"encrypted", k.encrypted},
            {"rsaModulus", k.rsaModulus},
            {"rsaExponent", k.rsaExponent},
            {"curve", k.curve},
            {"curveOid", k.curveOid},
            {"ecX", Hex(k.ecX)},
            {"ecY", Hex(k.ecY)},
            {"keyParams", PairList(k.keyParams)},
            {"dsaP", k.dsaP},
            {"dsaQ", k.dsaQ},
            {"dsaG", k.dsaG},
            {"dsaPub", k.dsaPub},
            {"dsaPriv", k.dsaPriv},
            {"dhP", k.dhP},
            {"dhG", k.dhG},
            {"dhPub", k.dhPub},
            {"provider", k.provider},
            {"warnings", k.warnings},
            {"privatePem", k.privatePem},
            {"publicPem", k.publicPem},
            {"privateBase64", k.privateBase64},
            {"publicBase64", k.publicBase64}};
}

// -----------------------------------------------------------------------------------------------------------
// [SECTION] Probes by kind
// -----------------------------------------------------------------------------------------------------------

// Printed as it always was: CertInfo::ToJson, without the kind.
int ProbeCertificate(const char* path) {
    // Unlike the other probes, nothing goes to standard output on failure: the record prints only
    // when the inspector succeeded and left app.inspectedCert set, and otherwise only the failure
    // text reaches standard error.
    std::string failure;
    if (!InspectCertificate(path, failure) || !app.inspectedCert) {
        std::fprintf(stderr, "%s\n", failure.c_str());
        return 1;
    }
    // The text from ToJson is written as it stands, with no kind field added and no newline
    // appended here, unlike the output of Print.
    std::string text = app.inspectedCert->ToJson();
    std::fwrite(text.data(), 1, text.size(), stdout);
    return 0;
}

ProbeResult ProbeCsr(const char* path) {
    // The record is built whenever app.inspectedCsr is set, even when InspectCsr reports failure,
    // so a partly read request still prints alongside exit status 1.
    ProbeResult r;
    r.ok = InspectCsr(path);
    if (app.inspectedCsr) {
        r.record = CsrJson(*app.inspectedCsr);
        r.failure = app.inspectedCsr->error;
    }
    return r;
}

// The tab's arms: a private key (any of the six kinds) or a public key; either shows as kind 3 once loaded.
ProbeResult ProbePrivateKey(const char* path) {
    ProbeResult r;
    // Uses the tab's PKCS#8 password field, which main fills from PASSWORD; without that argument
    // the field keeps its starting value in app.
    r.ok = InspectPrivateKey(path, app.inspectPkcs8Password);
    // The kind is rewritten only on success, so a key that fails to load prints with the kind
    // ClassifyFile gave it.
    if (r.ok) app.inspectedKind = kFilePrivateKey;
    // As with the CSR, a record left behind by a failed load is still printed, and its error text
    // becomes the failure message.
    if (app.inspectedKey) {
        r.record = KeyJson(*app.inspectedKey);
        r.failure = app.inspectedKey->error;
    }
    return r;
}

ProbeResult ProbePublicKey(const char* path) {
    ProbeResult r;
    // The public key fills a local KeyInfo rather than app state, so a record always prints here,
    // even on failure, holding at least the error text.
    KeyInfo info;
    r.ok = InspectPublicKey(path, info);
    if (r.ok) app.inspectedKind = kFilePrivateKey;
    r.record = KeyJson(info);
    r.failure = info.error;
    return r;
}

// Adds the kind to the record, then writes it indented by two spaces. Non-ASCII text stays as
// UTF-8, and the replace handler substitutes invalid UTF-8 rather than throwing. The exit status
// follows result.ok alone, so a record with warnings can still exit 0.
int Print(const ProbeResult& result, int kind) {
    // A null record still yields an object holding only the kind, e.g. {"kind": N}.
    json out = result.record.is_object() ? result.record : json::object();
    out["kind"] = kind;
    std::string text = out.dump(2, ' ', false, json::error_handler_t::replace);
    text += '\n';
    std::fwrite(text.data(), 1, text.size(), stdout);
    if (result.ok) return 0;
    // An empty failure text falls back to the fixed message, so a failed run always writes
    // something to standard error.
    std::fprintf(stderr, "%s\n", result.failure.empty() ? "Failed to load file." : result.failure.c_str());
    return 1;
}

// Mirrors Pkcs12Info: auth safes, certificate, key and CRL bags and secret bags each become an
// array of objects, in vector order, beside the MAC fields and the top-level warnings and error.
json Pkcs12Json(const Pkcs12Info& p12) {
    json safes = json::array();
    for (const Pkcs12AuthSafe& s : p12.authSafes)
        safes.push_back({{"encrypted", s.encrypted},
                         {"encryptionAlgorithm", s.encryptionAlgorithm},
                         {"kdfAlgorithm", s.kdfAlgorithm},
                         {"prfAlgorithm", s.prfAlgorithm},
                         {"salt", s.salt},
                         {"iterations", s.iterations}});
    json certs = json::array();
    for (const Pkcs12CertEntry& c : p12.certificates)
        certs.push_back({{"subject", c.subject},
                         {"issuer", c.issuer},
                         {"serial", c.serial},
                         {"pem", c.pem},
                         {"sha256Fingerprint", c.sha256Fingerprint},
                         {"sha1Thumbprint", c.sha1Thumbprint},
                         {"sha256Thumbprint", c.sha256Thumbprint},
                         {"signatureAlgorithm", c.signatureAlgorithm},
                         {"publicKeyAlgorithm", c.publicKeyAlgorithm},
                         {"publicKeyBits", c.publicKeyBits},
                         {"notBefore", c.notBefore},
                         {"notAfter", c.notAfter},
                         {"subjectAltNames", c.subjectAltNames},
                         {"keyUsage", c.keyUsage},
                         {"extendedKeyUsage", c.extendedKeyUsage},
                         {"friendlyName", c.friendlyName},
                         {"localKeyId", c.localKeyId}});
    json keys = json::array();
    for (const Pkcs12KeyEntry& k : p12.keys)
        keys.push_back({{"pem", k.pem},
                        {"encrypted", k.encrypted},
                        {"encryptionAlgorithm", k.encryptionAlgorithm},
                        {"cipher", k.cipher},
                        {"kdfAlgorithm", k.kdfAlgorithm},
                        {"prfAlgorithm", k.prfAlgorithm},
                        {"salt", k.salt},
                        {"iv", k.iv},
                        {"iterations", k.iterations},
                        {"keyAlgorithm", k.keyAlgorithm},
                        {"keyBits", k.keyBits},
                        {"friendlyName", k.friendlyName},
                        {"localKeyId", k.localKeyId}});
    json crls = json::array();
    for (const Pkcs12CrlEntry& c : p12.crls)
        crls.push_back({{"issuer", c.issuer}, {"pem", c.pem}, {"fingerprint", c.fingerprint}});
    json secrets = json::array();
    for (const Pkcs12SecretBag& b : p12.secretBags) secrets.push_back({{"typeOid", b.typeOid}, {"data", Hex(b.data)}});
    // JSON object keys must be strings, so each numeric key of otherBags is converted with
    // to_string; key 5, for example, becomes "5", holding the hex form of each of its bags.
    json others = json::object();
    for (const auto& entry : p12.otherBags) {
        json list = json::array();
        for (const auto& bytes : entry.second) list.push_back(Hex(bytes));
        others[std::to_string(entry.first)] = list;
    }
    return {{"version", p12.version},
            {"authSafeCount", p12.authSafeCount},
            {"authSafes", safes},
            {"macAlgorithm", p12.macAlgorithm},
            {"mac", p12.mac},
            {"macValid", p12.macValid},
            {"macIterations", p12.macIterations},
            {"warnings", p12.warnings},
            {"error", p12.error},
            {"certificates", certs},
            {"keys", keys},
            {"crls", crls},
            {"secretBags", secrets},
            {"otherBags", others}};
}

ProbeResult ProbePkcs12(const char* path) {
    // The record is shared with app.inspectedPkcs12 before inspection, as the tab holds it, and it
    // is printed whether or not InspectPkcs12 succeeds.
    auto record = std::make_shared<Pkcs12Info>();
    app.inspectedPkcs12 = record;
    ProbeResult result;
    // Uses the PFX password field set from PASSWORD; the failure text comes from app.inspectError,
    // which is handed to InspectPkcs12.
    result.ok = InspectPkcs12(path, app.inspectPfxPassword, *record, app.inspectError);
    result.failure = app.inspectError;
    result.record = Pkcs12Json(*record);
    return result;
}

ProbeResult ProbeDhParams(const char* path) {
    // The record is shared with app.inspectedDhParams and filled in place, so its fields are
    // printed even after a failed inspection.
    auto record = std::make_shared<DhParamsInfo>();
    app.inspectedDhParams = record;
    ProbeResult result;
    result.ok = InspectDhParams(path, *record);
    result.failure = record->error;
    const DhParamsInfo& dh = *record;
    // The record keeps the info's own ok flag beside the exit status, which comes separately from
    // the return value of InspectDhParams.
    result.record = {{"ok", dh.ok},
                     {"error", dh.error},
                     {"warnings", dh.warnings},
                     {"primeBits", dh.primeBits},
                     {"p", dh.p},
                     {"g", dh.g},
                     {"q", dh.q},
                     {"seed", dh.seed},
                     {"counter", dh.counter},
                     {"validGroup", dh.validGroup},
                     {"groupCheckSkipped", dh.groupCheckSkipped},
                     {"isNamedGroup", dh.isNamedGroup},
                     {"groupName", dh.groupName},
                     {"provider", dh.provider}};
    return result;
}

}  // namespace

// -----------------------------------------------------------------------------------------------------------
// [SECTION] main
// -----------------------------------------------------------------------------------------------------------

int main(int argc, char** argv) {
    // Exit status 2 marks a usage or provider-loading error, leaving 1 for a failed inspection, so
    // a calling script can tell the two apart.
    IgnoreBrokenPipes();
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: %s FILE [PASSWORD]\n", argv[0]);
        return 2;
    }
    std::string err;
    // Runs before any file is classified, so the inspectors see whatever providers it loads; on
    // failure err is printed as it is, with no newline added.
    if (!LoadProviders(err)) {
        std::fprintf(stderr, "%s", err.c_str());
        return 2;
    }
    const char* path = argv[1];
    // A single PASSWORD fills both the PKCS#8 and the PFX field, since only one argument is taken;
    // whichever probe runs reads its own field.
    if (argc == 3) {
        CopyBounded(app.inspectPkcs8Password, argv[2]);
        CopyBounded(app.inspectPfxPassword, argv[2]);
    }

    // Stored in app state because the key probes may rewrite it; each branch calls Print only
    // after its probe has run, so the printed kind is the one left after loading.
    app.inspectedKind = ClassifyFile(path);
    switch (app.inspectedKind) {
        case kFileCsr: {
            const ProbeResult r = ProbeCsr(path);
            return Print(r, app.inspectedKind);
        }
        case kFilePrivateKey:
        case kFileDhPrivateKey:
        case kFileRsaPrivateKey:
        case kFileEcPrivateKey:
        case kFileDsaPrivateKey:
        case kFileEncryptedPrivateKey: {
            // The key probes set the kind the tab shows (3) on success.
            const ProbeResult r = ProbePrivateKey(path);
            return Print(r, app.inspectedKind);
        }
        case kFilePublicKey: {
            const ProbeResult r = ProbePublicKey(path);
            return Print(r, app.inspectedKind);
        }
        case kFilePkcs12:
            return Print(ProbePkcs12(path), app.inspectedKind);
        case kFileDhParameters:
            return Print(ProbeDhParams(path), app.inspectedKind);
        // Every other kind, certificate or not, goes through the certificate inspector and prints
        // its JSON without a kind field.
        default:
            return ProbeCertificate(path);
    }
}
