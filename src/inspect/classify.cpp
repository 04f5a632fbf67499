#include "inspect/classify.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "util/files.h"
#include "util/text.h"

namespace {

struct LabelRule {
    const char* label;
    FileKind kind;
};

// Tested in this order as plain substrings, so the longer labels come before the ones they contain.
const LabelRule kLabelRules[] = {
    {"CERTIFICATE REQUEST", kFileCsr},
    {"NEW CERTIFICATE REQUEST", kFileCsr},
    {"X509 CRL", kFileCrl},
    {"PKCS7", kFilePkcs7},
    {"PKCS12", kFilePkcs12},
    {"PFX", kFilePkcs12},
    {"ENCRYPTED PRIVATE KEY", kFileEncryptedPrivateKey},
    {"RSA PRIVATE KEY", kFileRsaPrivateKey},
    {"EC PRIVATE KEY", kFileEcPrivateKey},
    {"DSA PRIVATE KEY", kFileDsaPrivateKey},
    {"DH PRIVATE KEY", kFileDhPrivateKey},
    {"DH PARAMETERS", kFileDhParameters},
    {"CERTIFICATE", kFileCertificate},
    {"OPENSSH PRIVATE KEY", kFileUnknown},
    {"PRIVATE KEY", kFilePrivateKey},
    {"PUBLIC KEY", kFilePublicKey},
};

struct ExtensionRule {
    const char* extension;
    FileKind kind;
};

const ExtensionRule kExtensionRules[] = {
    {".csr", kFileCsr},         {".req", kFileCsr},
    {".key", kFilePrivateKey},  {".p8", kFilePrivateKey},
    {".pk8", kFilePrivateKey},  {".pkcs8", kFilePrivateKey},
    {".pfx", kFilePkcs12},      {".p12", kFilePkcs12},
    {".crl", kFileCrl},         {".p7b", kFilePkcs7},
    {".p7c", kFilePkcs7},       {".spc", kFilePkcs7},
    {".pub", kFilePublicKey},   {".crt", kFileCertificate},
    {".cer", kFileCertificate}, {".ca-bundle", kFileCertificate},
};

// A longer first line is no begin line; it also keeps a large binary without line feeds from being read whole.
constexpr std::size_t kMaxFirstLine = 64 * 1024;

bool IsBlankChar(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The first non-blank line without its leading blanks (trailing ones stay). False when the file cannot be
// opened, holds no such line, or that line is longer than kMaxFirstLine.
bool ReadFirstNonBlankLine(const char* path, std::string& line) {
    int fd = OpenRegularFile(path);
    if (fd < 0) return false;
    line.clear();
    bool inLine = false;
    bool ok = false;
    bool done = false;
    char buf[4096];
    while (!done) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = inLine;  // a last line without a line feed still counts
            break;
        }
        for (ssize_t i = 0; i < n; ++i) {
            char c = buf[i];
            if (!inLine) {
                if (IsBlankChar(c)) continue;
                inLine = true;
            }
            if (c == '\n') {
                ok = true;
                done = true;
                break;
            }
            if (line.size() == kMaxFirstLine) {
                done = true;
                break;
            }
            line.push_back(c);
        }
    }
    ::close(fd);
    return ok;
}

FileKind KindFromLabel(const std::string& line) {
    static const char kBegin[] = "-----BEGIN ";
    if (line.size() <= 10 || line.compare(0, sizeof kBegin - 1, kBegin) != 0) return static_cast<FileKind>(0);
    for (const LabelRule& rule : kLabelRules)
        if (line.find(rule.label) != std::string::npos) return rule.kind;
    return static_cast<FileKind>(0);
}

FileKind KindFromExtension(const char* path) {
    std::string name(path);
    std::size_t slash = name.rfind('/');
    if (slash != std::string::npos) name.erase(0, slash + 1);
    std::size_t dot = name.rfind('.');
    // No dot, or a leading dot only (".crt" is a hidden file without extension).
    if (dot == std::string::npos || dot == 0) return kFileUnknown;
    std::string ext = ToLower(name.substr(dot));
    for (const ExtensionRule& rule : kExtensionRules)
        if (ext == rule.extension) return rule.kind;
    return kFileUnknown;
}

}  // namespace

FileKind ClassifyFile(const char* path) {
    if (path == nullptr || *path == '\0') return kFileUnknown;
    std::string line;
    if (ReadFirstNonBlankLine(path, line)) {
        FileKind kind = KindFromLabel(line);
        if (kind != 0) return kind;
    }
    return KindFromExtension(path);
}
