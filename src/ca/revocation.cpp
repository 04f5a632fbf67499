/*
 * Lists and revokes the certificates recorded in the CA's index.txt, reporting each outcome on the
 * status line. LoadIndexCertificates reads the file without a lock and turns each line of six
 * fields or more into an IndexEntry for the list. RevokeCertificate takes the folder lock first,
 * then reads the database through a CaFile. MarkRevoked builds the new text in memory, and
 * ReplaceIndex writes it back through that same CaFile. A failure at any step leaves the file as
 * it was.
 */
#include "ca/revocation.h"

#include <openssl/err.h>
#include <openssl/x509.h>

#include <cctype>
#include <filesystem>
#include <vector>

#include "ca/ca_file.h"
#include "ca/ca_lock.h"
#include "ca/index_text.h"
#include "settings/app_state.h"
#include "settings/index_entry.h"
#include "settings/status.h"
#include "util/files.h"
#include "util/ossl_ptr.h"
#include "util/text.h"

namespace fs = std::filesystem;

namespace {

// Serials are matched without regard to case, so "0a1f" and "0A1F" match. The cast to unsigned
// char keeps toupper defined for bytes above 127.
std::string ToUpperAscii(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

std::string IndexPathParent(const fs::path& indexPath) { return indexPath.parent_path().string(); }

// SIZE_MAX puts no limit on the size read. kOpen separates a file that could not be opened from
// one whose read failed part way.
bool ReadIndexForRevocation(CaFile& index, std::string& text) {
    ReadFailure failure = ReadFailure::kNone;
    if (index.Read(text, SIZE_MAX, &failure)) return true;
    SetStatus(
        failure == ReadFailure::kOpen ? "CRL: Failed to open index.txt for reading." : "CRL: Error reading index.txt.",
        kStatusError);
    return false;
}

enum class RevokeResult { kRevoked, kNoMatch, kTimeFailed };

// The database with the first valid or expired line of serial `wanted` marked revoked now; every other line is
// copied as it stands.
RevokeResult MarkRevoked(const std::string& text, const std::string& wanted, std::string& output) {
    // The 32 spare bytes leave room for the revocation time, which fills the empty third field of
    // the one changed line.
    output.reserve(text.size() + 32);
    bool matched = false;
    bool timeFailed = false;
    ForEachLine(text, [&](std::string_view raw) {
        // Once a line is revoked, or the time has failed, every later line is copied raw. A last
        // line without an LF gets one here.
        if (matched || timeFailed) {
            output.append(raw).push_back('\n');
            return;
        }
        // Trim drops a trailing CR, so a matched CRLF line is written back without its CR. Lines
        // that do not match keep theirs.
        const std::string line = Trim(std::string(raw));
        std::vector<std::string_view> fields;
        if (!line.empty()) fields = SplitIndexFields(line);
        // Serials are compared as text, not as numbers, so "0A" does not match "A". A line already
        // marked "R" never matches, so revoking it twice gives kNoMatch.
        if (fields.size() < 4 || (fields[0] != "V" && fields[0] != "E") || ToUpperAscii(fields[3]) != wanted) {
            output.append(raw).push_back('\n');
            return;
        }
        ERR_clear_error();
        // The current time, as the ASN1_TIME text that openssl ca keeps in the revocation-date
        // field.
        Asn1TimePtr now(X509_gmtime_adj(nullptr, 0));
        if (!now || ASN1_STRING_get0_data(now.get()) == nullptr) {
            ERR_clear_error();
            // Lines before this one are already in output, but the caller discards output on
            // kTimeFailed.
            timeFailed = true;
            return;
        }
        const std::string when(reinterpret_cast<const char*>(ASN1_STRING_get0_data(now.get())),
                               static_cast<std::size_t>(ASN1_STRING_length(now.get())));
        // For example, "V\t301231235959Z\t\t0A\tunknown\t/CN=x" becomes
        // "R\t301231235959Z\t<now>\t0A\tunknown\t/CN=x". Field 2 exists because at least four
        // fields were checked above.
        fields[0] = "R";
        fields[2] = when;
        // All fields, including those after the fourth, are joined again with single tabs.
        for (std::size_t i = 0; i < fields.size(); ++i) {
            if (i > 0) output.push_back('\t');
            output.append(fields[i]);
        }
        output.push_back('\n');
        matched = true;
    });
    if (timeFailed) return RevokeResult::kTimeFailed;
    return matched ? RevokeResult::kRevoked : RevokeResult::kNoMatch;
}

// Replace-by-rename: a full disk or an I/O error must not cost the CA its database. It replaces the file that
// was read, under its name, whatever was put there since.
bool ReplaceIndex(CaFile& index, const std::string& output) {
    switch (index.Replace(output)) {
        case ReplaceFailure::kOpen:
            SetStatus("CRL: Failed to open index.txt for writing.", kStatusError);
            return false;
        case ReplaceFailure::kWrite:
            SetStatus("CRL: Failed to write updated index.txt.", kStatusError);
            return false;
        case ReplaceFailure::kNone:
            break;
    }
    return true;
}

}  // namespace

// The list and the selection are cleared before any check, so a failed load shows an empty list,
// never stale entries.
void LoadIndexCertificates() {
    app.indexEntries.clear();
    app.selectedIndexEntry = -1;
    const fs::path path = fs::path(app.caBaseDir) / "index.txt";
    std::error_code ec;
    // The error_code overload does not throw; a path that cannot be checked is reported as not
    // found.
    if (!fs::exists(path, ec)) {
        SetStatus("CRL: index.txt not found in " + IndexPathParent(path), kStatusError);
        return;
    }
    std::string text;
    ReadFailure failure = ReadFailure::kNone;
    if (!ReadRegularFile(path.string(), text, SIZE_MAX, &failure)) {
        SetStatus(failure == ReadFailure::kOpen ? "CRL: Failed to open index.txt for reading."
                                                : "CRL: Error while reading index.txt.",
                  kStatusError);
        return;
    }
    ForEachLine(text, [](std::string_view raw) {
        const std::string line = Trim(std::string(raw));
        if (line.empty()) return;
        const std::vector<std::string_view> fields = SplitIndexFields(line);
        // Blank lines and lines with fewer than six fields are left out without a word.
        if (fields.size() < 6) return;
        IndexEntry entry;
        entry.status = std::string(fields[0]);
        entry.serial = std::string(fields[3]);
        entry.subject = std::string(fields[5]);
        entry.label.reserve(entry.status.size() + entry.serial.size() + entry.subject.size() + 16);
        // For example, "[R] 0A (revoked) - /CN=x".
        entry.label = "[" + entry.status + "] " + entry.serial;
        if (entry.status == "R")
            entry.label += " (revoked)";
        else if (entry.status == "E")
            entry.label += " (expired)";
        entry.label += " - ";
        entry.label += entry.subject;
        app.indexEntries.push_back(std::move(entry));
    });
    if (app.indexEntries.empty())
        SetStatus("CRL: No certificates found in index.txt.", kStatusWarning);
    else
        SetStatus("CRL: Loaded " + std::to_string(app.indexEntries.size()) + " certificates from index.txt.",
                  kStatusInfo);
}

bool RevokeCertificate(const std::string& serial) {
    const fs::path path = fs::path(app.caBaseDir) / "index.txt";
    std::error_code ec;
    if (!fs::exists(path, ec)) {
        SetStatus("CRL: index.txt not found in " + IndexPathParent(path), kStatusError);
        return false;
    }
    const std::string trimmed = Trim(serial);
    if (trimmed.empty()) {
        SetStatus("CRL: Serial number is empty.", kStatusError);
        return false;
    }
    // Upper-cased once here, so MarkRevoked compares each line's upper-cased serial against it.
    const std::string wanted = ToUpperAscii(trimmed);

    // From the read to the rename: a line appended by another process in between would be lost.
    const CaFolderLock lock(app.caBaseDir);
    if (!lock.held()) return FailWithStatus("CRL: " + lock.error());
    // Opened only after the lock is held, so the text read is the one that ReplaceIndex replaces.
    CaFile index(path.string());
    std::string text;
    if (!ReadIndexForRevocation(index, text)) return false;

    std::string output;
    // On either failure the database is left untouched.
    switch (MarkRevoked(text, wanted, output)) {
        case RevokeResult::kTimeFailed:
            SetStatus("CRL: Failed to generate revocation time string.", kStatusError);
            return false;
        case RevokeResult::kNoMatch:
            SetStatus("CRL: No matching valid certificate with that serial was found in index.txt.", kStatusError);
            return false;
        case RevokeResult::kRevoked:
            break;
    }

    if (!ReplaceIndex(index, output)) return false;
    SetStatus("CRL: Certificate revoked in index.txt (serial " + wanted + ").", kStatusInfo);
    return true;
}
