// CRL generation for the CA directory.
//   [SECTION] Number files
//   [SECTION] Revoked entries from index.txt
//   [SECTION] GenerateCrl
#include "generation/crl.h"

#include <fcntl.h>
#include <openssl/bn.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <vector>

#include "ca/ca_directory.h"
#include "ca/ca_file.h"
#include "ca/ca_lock.h"
#include "ca/index_text.h"
#include "ca/revocation.h"
#include "generation/pipeline.h"
#include "generation/serial_digest.h"
#include "settings/app_state.h"
#include "settings/status.h"
#include "util/cert_read.h"
#include "util/files.h"
#include "util/key_load_error.h"
#include "util/key_read.h"
#include "util/openssl_errors.h"
#include "util/text.h"
#include "util/write_targets.h"

namespace fs = std::filesystem;

namespace {

void ConsoleLine(const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); }

// The CRL tab has no password field of its own: the CA key is read with the Certificate tab's.
const char* const kRevokePasswordHint =
    " Nothing was revoked. The CA key password is needed: type it in \"CA's Key Password\" on the Certificate "
    "tab (Output & CA Options), then revoke again.";
const char* const kGeneratePasswordHint =
    " The CA key password is needed: type it in \"CA's Key Password\" on the Certificate tab (Output & CA "
    "Options), then generate the CRL again.";

}  // namespace

// ---------------------------------------------------------------------------------------------------------
// [SECTION] Number files
// ---------------------------------------------------------------------------------------------------------

namespace {

// Only the first line of a number file is read: what follows it is never looked at, however large.
constexpr std::size_t kMaxNumberLine = 4096;

// The first line of a number file's text, trimmed.
std::string FirstLine(const std::string& text) { return Trim(text.substr(0, text.find('\n'))); }

// The first line of text (the content of the number file at path) as hexadecimal.
bool ParseHexSerialText(const std::string& text, const std::string& path, BignumPtr& out) {
    const std::string line = FirstLine(text);
    if (line.empty()) {
        ConsoleLine("[demoCA] BN file is empty: " + path);
        return false;
    }
    BIGNUM* bn = nullptr;
    if (BN_hex2bn(&bn, line.c_str()) == 0) {
        BN_free(bn);
        ConsoleLine("[demoCA] Failed to parse hex in: " + path + " value: " + line);
        return false;
    }
    out.reset(bn);
    return true;
}

}  // namespace

bool ReadHexSerialFile(const std::string& path, BignumPtr& out) {
    std::string line;
    ReadFailure failure = ReadFailure::kNone;
    if (!CaFile(path).ReadFirstLine(line, kMaxNumberLine, &failure)) {
        if (failure == ReadFailure::kTooLarge)
            ConsoleLine("[demoCA] BN file's first line is longer than " + std::to_string(kMaxNumberLine) +
                        " bytes: " + path);
        else
            ConsoleLine("[demoCA] Failed to open BN file: " + path);
        return false;
    }
    return ParseHexSerialText(line, path, out);
}

namespace {

// ---------------------------------------------------------------------------------------------------------
// [SECTION] Revoked entries from index.txt
// ---------------------------------------------------------------------------------------------------------

// One revoked entry from an "R" line; false (and a console line where there is one) when it is unusable.
bool AddRevokedEntry(X509_CRL* crl, std::string_view serialField, std::string_view dateField) {
    const std::string serialText(serialField);
    BignumPtr bn = ParseIndexSerial(serialField);
    if (!bn) {
        ConsoleLine("[demoCA] Failed to parse revoked serial: " + serialText);
        return false;
    }
    Asn1IntegerPtr serial(BN_to_ASN1_INTEGER(bn.get(), nullptr));
    if (!serial) {
        ConsoleLine("[demoCA] BN_to_ASN1_INTEGER failed for revoked serial");
        return false;
    }
    X509RevokedPtr entry(X509_REVOKED_new());
    if (!entry) {
        ConsoleLine("[demoCA] X509_REVOKED_new() failed");
        return false;
    }
    if (X509_REVOKED_set_serialNumber(entry.get(), serial.get()) != 1) {
        ConsoleLine("[demoCA] X509_REVOKED_set_serialNumber() failed");
        return false;
    }
    // "openssl ca -revoke -crl_reason" stores "date,reason[,...]": the date is the text before the comma.
    const std::string date(dateField.substr(0, dateField.find(',')));
    if (date.empty()) {
        // Signs, but openssl then refuses to load the CRL.
        ConsoleLine("[demoCA] Revoked entry without revocation date: " + serialText);
        return false;
    }
    Asn1TimePtr when(ASN1_TIME_new());
    if (!when) {
        ConsoleLine("[demoCA] ASN1_TIME_new() failed for revocation date");
        return false;
    }
    if (ASN1_TIME_set_string_X509(when.get(), date.c_str()) != 1) {
        ConsoleLine("[demoCA] ASN1_TIME_set_string_X509() failed for: " + std::string(dateField));
        return false;
    }
    if (X509_REVOKED_set_revocationDate(entry.get(), when.get()) != 1) {
        ConsoleLine("[demoCA] X509_REVOKED_set_revocationDate() failed");
        return false;
    }
    if (X509_CRL_add0_revoked(crl, entry.get()) != 1) {
        ConsoleLine("[demoCA] X509_CRL_add0_revoked() failed");
        return false;
    }
    entry.release();
    return true;
}

// Adds every usable "R" line in file order; returns the number of lines skipped.
int AddRevokedEntries(X509_CRL* crl, CaFile& index, std::vector<std::string>& notes) {
    if (!index.exists()) {
        notes.push_back("index.txt not found; no revoked certificates included");
        return 0;
    }
    std::string text;
    if (!index.Read(text)) {
        ConsoleLine("[demoCA] Failed to open index.txt: " + index.path());
        notes.push_back("failed to read revoked entries from index.txt");
        return 0;
    }
    int skipped = 0;
    ForEachLine(text, [&](std::string_view raw) {
        const std::string line = Trim(std::string(raw));
        if (line.empty()) return;
        const std::vector<std::string_view> fields = SplitIndexFields(line);
        if (fields.size() < 4) {
            ++skipped;
            return;
        }
        if (fields[0].empty() || fields[0][0] != 'R') return;
        if (fields[3].empty()) {
            ++skipped;
            return;
        }
        if (!AddRevokedEntry(crl, fields[3], fields[2])) ++skipped;
    });
    return skipped;
}

// RFC 5280 5.2.3: the CRL number is a non-negative integer. The first line, trimmed, must be hex digits only;
// a sign or any other character is refused as `openssl ca -gencrl` refuses it.
bool HoldsValidCrlNumber(const std::string& text) {
    const std::string line = FirstLine(text);
    if (line.empty()) return false;
    for (char ch : line)
        if (!std::isxdigit(static_cast<unsigned char>(ch))) return false;
    return true;
}

bool AddCrlNumber(X509_CRL* crl, const std::string& text, const std::string& path, BignumPtr& number) {
    if (!ParseHexSerialText(text, path, number)) return false;
    Asn1IntegerPtr value(BN_to_ASN1_INTEGER(number.get(), nullptr));
    if (!value) {
        ConsoleLine("[demoCA] BN_to_ASN1_INTEGER() failed for crlNumber");
        return false;
    }
    if (X509_CRL_add1_ext_i2d(crl, NID_crl_number, value.get(), 0, 0) != 1) {
        ConsoleLine("[demoCA] X509_CRL_add1_ext_i2d(NID_crl_number) failed");
        return false;
    }
    return true;
}

// The rename of crlnumber reaches the disk before the CRL that carries the old number is written.
bool FlushFolder(const std::string& dir) {
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

// crlnumber := used + 1, replaced by rename and flushed; false when it still holds used.
bool AdvanceCrlNumber(CaFile& crlNumber, const BIGNUM* used) {
    const std::string& path = crlNumber.path();
    BignumPtr next(BN_dup(used));
    char* hex = nullptr;
    if (!next || BN_add_word(next.get(), 1) != 1 || (hex = BN_bn2hex(next.get())) == nullptr) return false;
    std::string text(hex);
    OPENSSL_free(hex);
    text.push_back('\n');
    // Replace-by-rename: an emptied crlnumber would break every later run.
    switch (crlNumber.Replace(text)) {
        case ReplaceFailure::kOpen:
            ConsoleLine("[demoCA] Failed to open BN file for writing: " + path);
            return false;
        case ReplaceFailure::kWrite:
            ConsoleLine("[demoCA] Failed to write BN to: " + path);
            return false;
        case ReplaceFailure::kNone:
            break;
    }
    const fs::path folder = fs::path(path).parent_path();
    if (!FlushFolder(folder.empty() ? "." : folder.string())) {
        ConsoleLine("[demoCA] Failed to flush the folder of: " + path);
        return false;
    }
    return true;
}

bool IsEdDsaKey(const EVP_PKEY* key) { return EVP_PKEY_is_a(key, "ED25519") || EVP_PKEY_is_a(key, "ED448"); }

bool ReadCaCertificate(const std::string& certPath, X509Ptr& caCert) {
    if (!FileExists(certPath)) return FailWithStatus("CRL: CA certificate not found at: " + certPath);
    ReadFailure unread = ReadFailure::kNone;
    caCert = ReadCertificateFile(certPath, false, &unread);
    if (unread != ReadFailure::kNone)
        return FailWithStatus("CRL: Failed to open CA certificate at: " + DescribeReadFailure(certPath, unread));
    if (!caCert) return FailWithStatus("CRL: Failed to read CA certificate (PEM_read_X509 failed).");
    return true;
}

bool ReadCaKey(const std::string& keyPath, const std::string& passwordHint, EvpPkeyPtr& caKey) {
    if (!FileExists(keyPath)) return FailWithStatus("CRL: CA private key not found at: " + keyPath);
    std::string why;
    ReadFailure unread = ReadFailure::kNone;
    caKey = ReadPemPrivateKeyFile(keyPath, app.caPassword, "CRL: Failed to open CA private key at: ", "", why, &unread);
    if (caKey) return true;
    if (unread != ReadFailure::kNone) return FailWithStatus(why);
    // The hint is about the password: a broken file or a key over the derivation bound gets none.
    return FailWithStatus("CRL: " + why + (IsWrongPasswordReason(why) ? passwordHint : std::string()));
}

// Version 2, the CA's subject as issuer, thisUpdate now and nextUpdate days later.
bool NewCrl(X509* caCert, int days, X509CrlPtr& crl) {
    crl.reset(X509_CRL_new());
    if (!crl) return FailWithStatus("CRL: X509_CRL_new() failed.");
    if (X509_CRL_set_version(crl.get(), X509_CRL_VERSION_2) != 1)
        return FailWithStatus("CRL: X509_CRL_set_version() failed.");
    const X509_NAME* issuer = X509_get_subject_name(caCert);
    if (issuer == nullptr || X509_CRL_set_issuer_name(crl.get(), issuer) != 1)
        return FailWithStatus("CRL: Failed to set CRL issuer name from CA certificate.");
    time_t now = std::time(nullptr);
    Asn1TimePtr thisUpdate(X509_time_adj_ex(nullptr, 0, 0, &now));
    if (!thisUpdate) return FailWithStatus("CRL: Failed to create thisUpdate time.");
    if (X509_CRL_set1_lastUpdate(crl.get(), thisUpdate.get()) != 1)
        return FailWithStatus("CRL: X509_CRL_set1_lastUpdate() failed.");
    Asn1TimePtr nextUpdate(X509_time_adj_ex(nullptr, days, 0, &now));
    if (!nextUpdate) return FailWithStatus("CRL: Failed to create nextUpdate time.");
    if (X509_CRL_set1_nextUpdate(crl.get(), nextUpdate.get()) != 1)
        return FailWithStatus("CRL: X509_CRL_set1_nextUpdate() failed.");
    return true;
}

// The first line of crlnumber; false (with the status set) when it cannot be read or is no valid CRL number.
bool ReadCrlNumberLine(CaFile& crlNumber, std::string& line) {
    const std::string& path = crlNumber.path();
    ReadFailure failure = ReadFailure::kNone;
    if (!crlNumber.ReadFirstLine(line, kMaxNumberLine, &failure) && failure != ReadFailure::kTooLarge) {
        ConsoleLine("[demoCA] Failed to open BN file: " + path);
        return FailWithStatus("CRL: Failed to add CRL Number extension.");
    }
    if (failure == ReadFailure::kTooLarge || !HoldsValidCrlNumber(line))
        return FailWithStatus("CRL: " + path + " does not hold a valid CRL number.");
    return true;
}

// False (with the status set) when crlnumber exists but cannot be added; number stays null without crlnumber
// (crlNumber null).
bool AddCrlNumberIfPresent(X509_CRL* crl, CaFile* crlNumber, BignumPtr& number, std::vector<std::string>& notes) {
    number.reset();
    if (crlNumber == nullptr) {
        notes.push_back("crlnumber file not found; CRL Number extension omitted");
        return true;
    }
    const std::string& path = crlNumber->path();
    std::string text;
    if (!ReadCrlNumberLine(*crlNumber, text)) return false;
    if (!AddCrlNumber(crl, text, path, number)) {
        number.reset();
        return FailWithStatus("CRL: Failed to add CRL Number extension.");
    }
    return true;
}

// The digest by name (none for EdDSA keys), refused when this OpenSSL could not verify what it signs.
bool FetchCrlDigest(EVP_PKEY* caKey, const std::string& digest, EvpMdPtr& md) {
    if (IsEdDsaKey(caKey)) return true;
    md.reset(EVP_MD_fetch(nullptr, digest.c_str(), nullptr));
    if (!md) return FailWithStatus("CRL: EVP_MD_fetch() failed for digest: " + digest);
    const std::string refusal = UnverifiableSignatureRefusal(caKey, md.get());
    if (!refusal.empty()) return FailWithStatus("CRL: " + refusal);
    return true;
}

bool WriteCrlFile(X509_CRL* crl, CaFile& crlFile) {
    const std::string& crlPath = crlFile.path();
    BioPtr mem(BIO_new(BIO_s_mem()));
    if (!mem || PEM_write_bio_X509_CRL(mem.get(), crl) != 1) return FailWithStatus("CRL: PEM_write_X509_CRL() failed.");
    char* pem = nullptr;
    const long pemLen = BIO_get_mem_data(mem.get(), &pem);
    // Replace-by-rename: a failed write keeps the previous CRL whole.
    switch (crlFile.Replace(std::string(pem, static_cast<std::size_t>(pemLen)))) {
        case ReplaceFailure::kOpen:
            return FailWithStatus("CRL: Failed to open CRL file for writing at: " + crlPath);
        case ReplaceFailure::kWrite:
            return FailWithStatus("CRL: PEM_write_X509_CRL() failed.");
        case ReplaceFailure::kNone:
            break;
    }
    return true;
}

void ReportCrlGenerated(int skipped, const std::string& crlPath, const std::vector<std::string>& notes) {
    std::string status;
    if (skipped > 0)
        status = "CRL generated with " + std::to_string(skipped) + (skipped == 1 ? " index entry" : " index entries") +
                 " skipped (details on the console)";
    else
        status = "CRL generated successfully";
    status += ": " + crlPath;
    for (const std::string& note : notes) status += " | " + note;
    SetStatus(status, (skipped > 0 || !notes.empty()) ? kStatusWarning : kStatusInfo);
}

}  // namespace

// ---------------------------------------------------------------------------------------------------------
// [SECTION] GenerateCrl
// ---------------------------------------------------------------------------------------------------------

namespace {

// What a CRL run reads and checks before anything in the CA folder changes.
struct CrlRun {
    int days = 7;
    fs::path base;
    std::string certPath, keyPath, indexPath, crlPath, crlNumberPath;
    X509Ptr caCert;
    EvpPkeyPtr caKey;
    EvpMdPtr md;
};

// The CA directory, the CA certificate and key (read with caPassword; passwordHint follows a wrong or missing
// one) and the digest; false with the status set.
bool PrepareCrlRun(const char* digestName, int days, const std::string& passwordHint, CrlRun& run) {
    const std::string digest = (digestName != nullptr && digestName[0] != '\0') ? digestName : "sha256";
    run.days = days < 1 ? 7 : days;
    run.base = fs::path(app.caBaseDir);
    run.certPath = (run.base / "cacert.pem").string();
    run.keyPath = (run.base / "private" / "cakey.pem").string();
    run.indexPath = (run.base / "index.txt").string();
    const fs::path crlDir = run.base / "crl";
    run.crlPath = (crlDir / "crl.pem").string();
    run.crlNumberPath = (run.base / "crlnumber").string();

    std::error_code ec;
    if (!fs::is_directory(run.base, ec))
        return FailWithStatus("CRL: CA directory does not exist: " + run.base.string());
    if (!EnsureDirectory(crlDir))
        return FailWithStatus("CRL: Failed to create or access CRL directory: " + crlDir.string());

    if (!ReadCaCertificate(run.certPath, run.caCert)) return false;
    if (!ReadCaKey(run.keyPath, passwordHint, run.caKey)) return false;
    // A CRL signed by a key that is not the certificate's verifies against nothing.
    if (X509_check_private_key(run.caCert.get(), run.caKey.get()) != 1)
        return FailWithStatus("CRL: CA certificate and CA private key do not match.");
    return FetchCrlDigest(run.caKey.get(), digest, run.md);
}

// After the "CRL: " prefix.
std::string NumberNotAdvanced(const std::string& crlNumberPath) {
    return "Failed to advance the CRL Number in " + crlNumberPath +
           "; no CRL was written, so no CRL Number is used twice.";
}

// The CRL file, and crlnumber when it is advanced, checked as every writer checks its files: a CRL that cannot
// be written must not cost a CRL Number, and neither may land on the CA's certificate, key or database.
bool CheckCrlOutputs(const CrlRun& run, bool advancesNumber, CheckedWrites& checked) {
    std::vector<RunOutput> outputs = {{run.crlPath, "Failed to open CRL file for writing at: " + run.crlPath}};
    if (advancesNumber) outputs.push_back({run.crlNumberPath, NumberNotAdvanced(run.crlNumberPath)});
    std::string err;
    return CheckRunOutputs(outputs, {run.certPath, run.keyPath, run.indexPath}, checked, err) ||
           FailWithStatus("CRL: " + err);
}

// The CRL of the database as it is now, under the CA folder lock the caller holds. The outputs are checked and
// held before anything is read, and crlnumber is read and advanced through what the check held, so the number
// read is the one advanced and no write follows a link put on the way meanwhile. The CRL Number is advanced
// before the CRL is written: a run that stops in between leaves a gap, never a number used twice.
bool IssueCrl(const CrlRun& run) {
    X509CrlPtr crl;
    if (!NewCrl(run.caCert.get(), run.days, crl)) return false;
    CheckedWrites checked;
    const bool numbered = FileExists(run.crlNumberPath);
    if (!CheckCrlOutputs(run, numbered, checked)) return false;
    CaFile index(run.indexPath), crlNumber(run.crlNumberPath), crlFile(run.crlPath);

    std::vector<std::string> notes;
    const int skipped = AddRevokedEntries(crl.get(), index, notes);
    BignumPtr number;
    if (!AddCrlNumberIfPresent(crl.get(), numbered ? &crlNumber : nullptr, number, notes)) return false;

    if (X509_CRL_sign(crl.get(), run.caKey.get(), run.md.get()) <= 0)
        return FailWithStatus("CRL: X509_CRL_sign() failed.");
    if (number && !AdvanceCrlNumber(crlNumber, number.get()))
        return FailWithStatus("CRL: " + NumberNotAdvanced(run.crlNumberPath));
    if (!WriteCrlFile(crl.get(), crlFile)) return false;

    ReportCrlGenerated(skipped, run.crlPath, notes);
    return true;
}

}  // namespace

bool GenerateCrl(const char* digestName, int days) {
    // No later message may name an error of this run.
    ScopedErrMark errorScope(ScopedErrMark::kEmptyQueue);
    CrlRun run;
    if (!PrepareCrlRun(digestName, days, kGeneratePasswordHint, run)) return false;
    // From reading index.txt and crlnumber to advancing crlnumber: two runs must never share a CRL number.
    const CaFolderLock lock(run.base.string());
    if (!lock.held()) return FailWithStatus("CRL: " + lock.error());
    return IssueCrl(run);
}

bool RevokeAndGenerateCrl(const std::string& serial, const char* digestName, int days) {
    ScopedErrMark errorScope(ScopedErrMark::kEmptyQueue);
    CrlRun run;
    // The CA key is read before index.txt changes: without its password nothing is revoked.
    if (!PrepareCrlRun(digestName, days, kRevokePasswordHint, run)) return false;
    // One lock from the revocation to the new CRL, so no other run sees the one without the other.
    const CaFolderLock lock(run.base.string());
    if (!lock.held()) return FailWithStatus("CRL: " + lock.error());
    // A crlnumber or a CRL file the CRL would refuse refuses the revocation as well, so the refused run changes
    // nothing.
    {
        CheckedWrites checked;
        if (!CheckCrlOutputs(run, FileExists(run.crlNumberPath), checked)) return false;
    }
    if (FileExists(run.crlNumberPath)) {
        CaFile crlNumber(run.crlNumberPath);
        std::string line;
        if (!ReadCrlNumberLine(crlNumber, line)) return false;
    }
    if (!RevokeCertificate(serial)) return false;
    return IssueCrl(run);
}
