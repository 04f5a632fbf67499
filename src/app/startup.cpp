#include "app/startup.h"

#include <clocale>
#include <cstring>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/opensslv.h>
#include <openssl/provider.h>

#include "ca/ca_directory.h"
#include "generation/cipher_list.h"
#include "platform/startup.h"
#include "settings/app_state.h"
#include "settings/profile_load.h"

bool IsVersionMode(int argc, char** argv) { return argc >= 2 && std::strcmp(argv[1], "--version") == 0; }

void PrintVersion(std::FILE* out) {
    std::fprintf(out, "\n%s %s\n", kDisplayNameStage, kVersion);
    std::fprintf(out, "Built %s (first release %s)\n", kBuildDate, kFirstReleaseDate);
    std::fprintf(out, "%s (runtime: %s)\n", OPENSSL_VERSION_TEXT, OpenSSL_version(OPENSSL_VERSION));
    std::fprintf(out, "Made by %s <vesk@certavo.example>\n", kMaker);
    std::fflush(out);
}

void SetTimeLocale() { std::setlocale(LC_TIME, ""); }

void EnterExeDir() {
    std::string err;
    if (!EnterExecutableFolder(app.exeDir, sizeof app.exeDir, err))
        std::fprintf(stderr, "Warning: %s; relative paths resolve against the launch folder\n", err.c_str());
}

void ExportOpenSslConf() {
    // The variable names the profile's .cnf, which the workers read as data only. Read as the library's
    // configuration, its provider and engine sections would load modules of the profile's choosing into this
    // process, so libcrypto is initialised first without reading any configuration; it never reads one later.
    // Should that fail, the variable stays unset, so a later initialisation cannot read the profile's file.
    if (OPENSSL_init_crypto(OPENSSL_INIT_NO_LOAD_CONFIG, nullptr) != 1) return;
    SetProcessEnv("OPENSSL_CONF", app.cnfFilename);
}

bool LoadProviders(std::string& err) {
    if (OSSL_PROVIDER_load(nullptr, "default") == nullptr) {
        err = "Error loading default provider\n";
        return false;
    }
    if (OSSL_PROVIDER_load(nullptr, "legacy") == nullptr) {
        err = "Error loading legacy provider\n";
        return false;
    }
    return true;
}

void InitCryptoState() {
    UnprotectKeptPasswords();
    app.pkcs8EvpCipher = EVP_aes_256_cbc();
    BuildCipherList();
    RebuildCipherComboItems();
    if (app.usePKI) InitCaWorkspace();
}
