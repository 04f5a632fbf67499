#include "ca/register.h"

#include <fcntl.h>
#include <openssl/bn.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>

#include "ca/ca_directory.h"
#include "ca/ca_file.h"
#include "ca/ca_lock.h"
#include "ca/index_text.h"
#include "util/file_replace.h"
#include "util/files.h"
#include "util/ossl_ptr.h"
#include "util/temp_files.h"
#include "util/text.h"

namespace fs = std::filesystem;

namespace {

bool ConsoleFailure(const std::string& line) {
    std::fprintf(stderr, "%s\n", line.c_str());
    ERR_clear_error();
    return false;
}

bool AppendOpenFailure(const std::string& indexPath) {
    return ConsoleFailure("[demoCA] Failed to open index.txt for append: " + indexPath);
}

// OpenSSL-allocated text, freed with OPENSSL_free.
std::string TakeOpenSslString(char* text) {
    std::string out(text);
    OPENSSL_free(text);
    return out;
}

// A record as the listing takes it: six fields or more, with a status the readers know.
bool IsDatabaseRecord(const std::vector<std::string_view>& fields) {
    return fields.size() >= 6 && (fields[0] == "V" || fields[0] == "R" || fields[0] == "E");
}

// Compared as numbers, as openssl ca compares them (it ignores leading zeros); every status counts. records,
// when given, says whether every line is a database record.
bool IndexHoldsSerial(const std::string& text, const BIGNUM* serial, bool* records = nullptr) {
    bool found = false, all = true;
    ForEachLine(text, [&](std::string_view raw) {
        // openssl ca's reader skips a line that starts with '#'.
        if (!raw.empty() && raw.front() == '#') return;
        const std::vector<std::string_view> fields = SplitIndexFields(TrimIndexLine(raw));
        all = all && IsDatabaseRecord(fields);
        if (found || fields.size() < 4) return;
        BignumPtr listed = ParseIndexSerial(fields[3]);
        found = listed && BN_cmp(listed.get(), serial) == 0;
    });
    if (records != nullptr) *records = all;
    return found;
}

// Reads the database open in index into text, true when it may take the line: it is none of the run's own files
// (by device and inode: a key renamed to the database's name has one name, as a replacement has) and every line
// is a record. holdsSerial says whether it lists serial.
bool ReadDatabase(CaFile& index, const std::vector<FileId>& runFiles, const BIGNUM* serial, std::string& text,
                  bool& holdsSerial) {
    struct stat st {};
    if (!index.Read(text) || ::fstat(index.descriptor(), &st) != 0) return false;
    for (const FileId& file : runFiles)
        if (file == FileId{st.st_dev, st.st_ino}) return false;
    bool records = false;
    holdsSerial = IndexHoldsSerial(text, serial, &records);
    return records;
}

// SerialInUseRefusal for whether the database lists the serial and whether the copy is there.
std::string SerialRefusal(const std::string& hex, bool inIndex, const std::string& indexPath, bool copyExists,
                          const std::string& copyPath) {
    if (inIndex) return "Serial " + hex + " (hex) is already in " + indexPath + "; choose another serial number.";
    if (copyExists)
        return "Serial " + hex + " (hex) is already taken by " + copyPath + "; choose another serial number.";
    return "";
}

// Appends one record to the database open at fd. A last line without its LF gets one first, or the record would
// be glued onto it and could never be listed or revoked; a failed append is cut back so no half record stays.
bool AppendIndexLine(int fd, const std::string& line) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return false;
    bool ok = true;
    std::string bytes;
    if (st.st_size > 0) {
        char last = 0;
        ok = ::pread(fd, &last, 1, st.st_size - 1) == 1;
        if (ok && last != '\n') bytes.push_back('\n');
    }
    bytes += line;
    if (ok) ok = WriteAllToFd(fd, bytes.data(), bytes.size()) && ::fsync(fd) == 0;
    // The failure is reported whether or not cutting back works.
    if (!ok) static_cast<void>(::ftruncate(fd, st.st_size) == 0);
    return ok;
}

}  // namespace

bool RegisterIssuedCertificate(const X509* cert, const std::string& caDir, const std::vector<FileId>& read) {
    ERR_clear_error();
    std::vector<FileId> runFiles = CheckedWrites::Written();
    runFiles.insert(runFiles.end(), read.begin(), read.end());
    const fs::path base(caDir);
    const fs::path newcerts = base / "newcerts";
    const std::string indexPath = (base / "index.txt").string();

    if (!EnsureDirectory(base) || !EnsureDirectory(newcerts))
        return ConsoleFailure("[demoCA] CA directory structure missing or invalid: " + base.string());
    // Held until the line is in: another process's rewrite of index.txt would drop it.
    const CaFolderLock lock(base.string());
    if (!lock.held()) return ConsoleFailure("[demoCA] " + lock.error());

    const ASN1_INTEGER* serialInt = X509_get0_serialNumber(cert);
    if (serialInt == nullptr) return ConsoleFailure("[demoCA] Certificate has no serial number");
    BignumPtr serialBn(ASN1_INTEGER_to_BN(serialInt, nullptr));
    if (!serialBn) return ConsoleFailure("[demoCA] ASN1_INTEGER_to_BN() failed for serial");
    char* serialHex = BN_bn2hex(serialBn.get());
    if (serialHex == nullptr) return ConsoleFailure("[demoCA] BN_bn2hex() failed for serial");
    const std::string serial = TakeOpenSslString(serialHex);
    // The database is read for the serial check through the descriptor the line is appended by, so the line goes
    // to the file that was read (or that the run checked), never to another file put under its name since.
    CaFile index(indexPath);
    std::string indexText;
    bool inIndex = false;
    const bool indexOpen = index.OpenForAppend(false);
    if (!indexOpen && errno != ENOENT) return AppendOpenFailure(indexPath);
    if (indexOpen && !ReadDatabase(index, runFiles, serialBn.get(), indexText, inIndex))
        return AppendOpenFailure(indexPath);
    CaFile copy((newcerts / (serial + ".pem")).string());
    // A second record of one serial breaks openssl ca's database, and its copy would replace the first one's.
    if (const std::string refusal = SerialRefusal(serial, inIndex, indexPath, copy.exists(), copy.path());
        !refusal.empty())
        return ConsoleFailure("[demoCA] " + refusal);

    const ASN1_TIME* notAfter = X509_get0_notAfter(cert);
    if (notAfter == nullptr || ASN1_STRING_length(notAfter) == 0 || ASN1_STRING_get0_data(notAfter) == nullptr)
        return ConsoleFailure("[demoCA] Certificate has no notAfter");
    const std::string expiry(reinterpret_cast<const char*>(ASN1_STRING_get0_data(notAfter)),
                             static_cast<std::size_t>(ASN1_STRING_length(notAfter)));

    const X509_NAME* subjectName = X509_get_subject_name(cert);
    if (subjectName == nullptr) return ConsoleFailure("[demoCA] Certificate has no subject name");
    char* oneline = X509_NAME_oneline(subjectName, nullptr, 0);
    if (oneline == nullptr) return ConsoleFailure("[demoCA] X509_NAME_oneline() failed");
    const std::string subject = TakeOpenSslString(oneline);
    // Each copy gets a name of its own, so no later save of one name meets what a killed copy left. This is the
    // one listing of newcerts/ (which may hold every certificate the CA issued): the copy does not list it again.
    RemoveUnheldFiles(newcerts.string(), IsTemporaryFileName);

    const std::string& copyPath = copy.path();
    BioPtr mem(BIO_new(BIO_s_mem()));
    if (!mem || PEM_write_bio_X509(mem.get(), cert) != 1)
        return ConsoleFailure("[demoCA] PEM_write_X509() failed for: " + copyPath);
    char* pem = nullptr;
    long pemLen = BIO_get_mem_data(mem.get(), &pem);
    switch (copy.Replace(std::string(pem, static_cast<std::size_t>(pemLen)), true)) {
        case ReplaceFailure::kOpen:
            return ConsoleFailure("[demoCA] Failed to open newcerts file for writing: " + copyPath);
        case ReplaceFailure::kWrite:
            return ConsoleFailure("[demoCA] PEM_write_X509() failed for: " + copyPath);
        case ReplaceFailure::kNone:
            break;
    }

    const std::string line = "V\t" + expiry + "\t\t" + serial + "\tunknown\t" + subject + "\n";
    // A database missing at the check is created now; a link or another file put there since is refused, and
    // so is one of the run's files or one that is not a database.
    if (!indexOpen &&
        (!index.OpenForAppend(true) || !ReadDatabase(index, runFiles, serialBn.get(), indexText, inIndex)))
        return AppendOpenFailure(indexPath);
    if (!AppendIndexLine(index.descriptor(), line))
        return ConsoleFailure("[demoCA] Failed to append to index.txt: " + indexPath);

    std::fprintf(stdout, "[demoCA] Registered issued certificate with serial %s into %s\n", serial.c_str(),
                 indexPath.c_str());
    std::fflush(stdout);
    return true;
}

std::string SerialInUseRefusal(const ASN1_INTEGER* serial, const std::string& caDir) {
    BignumPtr number(serial ? ASN1_INTEGER_to_BN(serial, nullptr) : nullptr);
    char* hexText = number ? BN_bn2hex(number.get()) : nullptr;
    ERR_clear_error();
    if (hexText == nullptr) return "";
    const std::string hex = TakeOpenSslString(hexText);
    const fs::path base(caDir);
    const std::string index = (base / "index.txt").string();
    std::string text;
    ReadRegularFile(index, text, SIZE_MAX);
    const std::string copy = (base / "newcerts" / (hex + ".pem")).string();
    return SerialRefusal(hex, IndexHoldsSerial(text, number.get()), index, FileExists(copy), copy);
}
