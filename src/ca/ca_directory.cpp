/*
 * Builds the folder layout that openssl ca works on: the base folder; private with mode 0700 and a
 * tightened DACL; certs, newcerts and crl; and the files index.txt, serial, crlnumber and
 * private/.rand. Existing entries are kept as they are, but an entry of the wrong kind (a file
 * where a folder is wanted, or the reverse) fails the setup. Steps stop at the first failure, and
 * only a DACL failure lets setup carry on. On success app.pkiReady is set; InitCaWorkspace clears
 * it on failure.
 */
#include "ca/ca_directory.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <system_error>

#include "platform/file_protection.h"
#include "settings/app_state.h"
#include "settings/status.h"
#include "util/file_replace.h"

namespace fs = std::filesystem;

namespace {

// One status line names the folder and the system's reason.
void ReportDirectoryFailure(const fs::path& path, const std::error_code& ec) {
    SetStatus("[demoCA] Failed to create directory: " + path.string() + " Error: " + ec.message(), kStatusError);
}

}  // namespace

// An existing path is never changed; the result is whether it is a folder. Missing parents get
// default permissions, and only the last component gets mode. An EEXIST from mkdir counts as
// success when a folder appeared meanwhile.
bool EnsureDirectory(const fs::path& path, mode_t mode) {
    std::error_code ec;
    fs::file_status st = fs::status(path, ec);
    if (!ec && fs::exists(st)) return fs::is_directory(st);

    fs::path parent = path.parent_path();
    if (!parent.empty()) {
        fs::create_directories(parent, ec);
        if (ec) {
            ReportDirectoryFailure(path, ec);
            return false;
        }
    }
    if (::mkdir(path.c_str(), mode) != 0) {
        const int code = errno;
        std::error_code again;
        if (code == EEXIST && fs::is_directory(path, again)) return true;
        ReportDirectoryFailure(path, std::error_code(code, std::generic_category()));
        return false;
    }
    return true;
}

// An existing regular file is accepted whatever it holds; only a missing one is created with
// content.
bool CreateFileIfMissing(const fs::path& path, const std::string& content) {
    std::error_code ec;
    fs::file_status st = fs::status(path, ec);
    if (!ec && fs::exists(st)) return fs::is_regular_file(st);
    return CreateMissingFile(path, content);
}

bool CreateMissingFile(const fs::path& path, const std::string& content) {
    // O_EXCL: an existing file is never truncated, even one that appeared after the check.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        // Another process made it meanwhile (openssl ca renames index.txt.new into place): it is there.
        std::error_code ec;
        if (errno == EEXIST && fs::exists(path, ec)) return fs::is_regular_file(path, ec);
        SetStatus("[demoCA] Failed to create file: " + path.string(), kStatusError);
        return false;
    }
    bool ok = WriteAllToFd(fd, content.data(), content.size());
    if (::close(fd) != 0) ok = false;
    if (!ok) {
        // A half-written "serial" or "crlnumber" would be accepted as existing by every later start.
        ::unlink(path.c_str());
        SetStatus("[demoCA] Failed to write to file: " + path.string(), kStatusError);
        return false;
    }
    return true;
}

bool InitCaDirectory(const std::string& baseDir) {
    const fs::path base(baseDir);
    if (!EnsureDirectory(base)) return false;
    const fs::path privateDir = base / "private";
    if (!EnsureDirectory(privateDir, 0700)) return false;
    if (!TightenDacl(privateDir.string()))
        std::fprintf(stderr, "[cakey] DACL tightening failed for: %s\n", privateDir.string().c_str());
    for (const char* name : {"certs", "newcerts", "crl"})
        if (!EnsureDirectory(base / name)) return false;
    if (!CreateFileIfMissing(base / "index.txt", "")) return false;
    // openssl ca reads serial and crlnumber as hexadecimal, so both start at 0x1000.
    if (!CreateFileIfMissing(base / "serial", "1000\n")) return false;
    if (!CreateFileIfMissing(base / "crlnumber", "1000\n")) return false;
    if (!CreateFileIfMissing(privateDir / ".rand", "")) return false;

    std::error_code ec;
    // Only for the status message; if it fails, the relative path is shown instead.
    fs::path absolute = fs::absolute(base, ec);
    if (ec) absolute = base;
    app.pkiReady = true;
    SetStatus("[demoCA] CA directory initialized at: " + absolute.string(), kStatusSuccess);
    return true;
}

// "demoCA" is relative, so it resolves against the current folder, which EnterExeDir set to the
// executable's folder when it succeeded.
void InitCaWorkspace() {
    if (InitCaDirectory("demoCA")) return;
    app.pkiReady = false;
    SetOutputAndStatus("demoCA dir Error!", kStatusError);
}
