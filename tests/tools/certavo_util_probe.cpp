// Test-support program: exposes a few util helpers to the oracle checks of the tests and of CI.
//   certavo_util_probe base64 FILE              Base64Encode of the file's bytes
//   certavo_util_probe fingerprint CERT         SHA-256 fingerprint of a PEM or DER certificate, colon hex
//   certavo_util_probe keyload FILE PASSWORD    "OK" (exit 0) or the key-load sentence (exit 1)
//   certavo_util_probe save-profile OUT         saves the initial settings to OUT; prints the status
//   certavo_util_probe load-profile IN [OUT]    loads IN and prints the status; with OUT then saves and prints that
//   certavo_util_probe export-bundle PROFILE     writes the profile's zip bundle; prints the status
//   certavo_util_probe protect PASSWORD         the protected text (remembered-password form)
//   certavo_util_probe unprotect TEXT           the password a protected text holds
//   certavo_util_probe sysinfo                  the System Info text of this machine, without GL or a window
//   certavo_util_probe versions                 the About tab's library bullets, one a line, without GL
// The profile commands exit 0 only when every status is a success; protect and unprotect only on a non-empty
// result.
#include <imgui.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "app/glfw_version.h"
#include "platform/startup.h"
#include "platform/sysinfo.h"
#include "settings/app_state.h"
#include "settings/profile_files.h"
#include "settings/remembered_passwords.h"
#include "ui/appearance.h"
#include "ui/gl_seam.h"
#include "ui/sysinfo_format.h"
#include "ui/versions.h"
#include "util/base64.h"
#include "util/files.h"
#include "util/hex.h"
#include "util/key_load_error.h"
#include "util/openssl_errors.h"
#include "util/ossl_ptr.h"

namespace {

int Usage() {
    std::fputs(
        "usage: certavo_util_probe base64 FILE | fingerprint CERT | keyload FILE PASSWORD | save-profile OUT |\n"
        "       load-profile IN [OUT] | export-bundle PROFILE | protect PASSWORD | unprotect TEXT | sysinfo |\n"
        "       versions\n",
        stderr);
    return 2;
}

int Base64(const char* path) {
    std::printf("%s\n", Base64Encode(ReadFileBytes(path)).c_str());
    return 0;
}

int Fingerprint(const char* path) {
    std::vector<unsigned char> bytes = ReadFileBytes(path);
    X509Ptr cert;
    {
        ScopedErrMark mark;
        BioPtr bio(BIO_new_mem_buf(bytes.data(), static_cast<int>(bytes.size())));
        if (bio) cert.reset(PEM_read_bio_X509(bio.get(), nullptr, NoPromptPemPassword, nullptr));
        if (!cert) {
            const unsigned char* p = bytes.data();
            cert.reset(d2i_X509(nullptr, &p, static_cast<long>(bytes.size())));
        }
    }
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (!cert || X509_digest(cert.get(), EVP_sha256(), md, &len) != 1) {
        std::fprintf(stderr, "not a certificate: %s\n", path);
        return 1;
    }
    std::printf("%s\n", FormatColonHexBytes(md, md + len).c_str());
    return 0;
}

int KeyLoad(const char* path, const char* password) {
    ERR_clear_error();
    BioPtr bio(BIO_new_file(path, "rb"));
    EvpPkeyPtr key;
    if (bio) key.reset(PEM_read_bio_PrivateKey(bio.get(), nullptr, NoPromptPemPassword, const_cast<char*>(password)));
    if (!key) {
        std::printf("%s\n", DescribePrivateKeyLoadError(path).c_str());
        return 1;
    }
    std::printf("OK\n");
    return 0;
}

// Prints the status line; true when it reports success.
bool PrintStatus() {
    std::printf("%s\n", app.statusText.c_str());
    return app.statusLevel == kStatusSuccess;
}

// The profile workers apply and read ImGui's style, so they run inside a context.
int SaveProfileTo(const char* out) {
    ImGui::CreateContext();
    SaveProfileFromUi(out);
    const bool ok = PrintStatus();
    ImGui::DestroyContext();
    return ok ? 0 : 1;
}

int LoadProfileFrom(const char* in, const char* out) {
    ImGui::CreateContext();
    LoadProfileIntoUi(in);
    bool ok = PrintStatus();
    if (out != nullptr) {
        SaveProfileFromUi(out);
        ok = PrintStatus() && ok;
    }
    ImGui::DestroyContext();
    return ok ? 0 : 1;
}

int ExportBundle(const char* profile) {
    ExportProfileBundle(profile);
    return PrintStatus() ? 0 : 1;
}

int PrintIfNotEmpty(const std::string& text) {
    std::printf("%s\n", text.c_str());
    return text.empty() ? 1 : 0;
}

// The values the System Info tab collects, GL unavailable and no frame drawn (framerate and size 0).
int SysInfo() {
    SysInfoValues v;
    v.gpuName = GlRendererText();
    v.vramMiB = GlVideoMemoryMiB();
    char brand[64] = "";
    QueryCpuBrand(brand, sizeof brand);
    v.cpuBrand = brand;
    v.architecture = ProcessorArchitecture();
    v.cores = LogicalProcessorCount();
    const MemoryStatus memory = QueryMemoryStatus();
    v.ramUsedBytes = memory.usedBytes;
    v.ramTotalBytes = memory.totalBytes;
    v.uptimeMs = UptimeMilliseconds();
    v.user = UserName();
    v.host = HostName();
    v.imguiVersion = IMGUI_VERSION;
    std::fputs(FormatSysInfo(v).c_str(), stdout);
    return 0;
}

int Versions() {
    InstallWindowLibraryVersion();
    for (const std::string& line : AboutVersionLines(GlVersionText())) std::printf("%s\n", line.c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    IgnoreBrokenPipes();
    if (argc < 2) return Usage();
    const std::string command = argv[1];
    if (command == "base64" && argc == 3) return Base64(argv[2]);
    if (command == "fingerprint" && argc == 3) return Fingerprint(argv[2]);
    if (command == "keyload" && argc == 4) return KeyLoad(argv[2], argv[3]);
    if (command == "save-profile" && argc == 3) return SaveProfileTo(argv[2]);
    if (command == "load-profile" && (argc == 3 || argc == 4))
        return LoadProfileFrom(argv[2], argc == 4 ? argv[3] : nullptr);
    if (command == "export-bundle" && argc == 3) return ExportBundle(argv[2]);
    if (command == "protect" && argc == 3) return PrintIfNotEmpty(ProtectPassword(argv[2]));
    if (command == "unprotect" && argc == 3) return PrintIfNotEmpty(UnprotectPassword(argv[2]));
    if (command == "sysinfo" && argc == 2) return SysInfo();
    if (command == "versions" && argc == 2) return Versions();
    return Usage();
}
