// What every fuzz target shares: one private folder for the run (removed at exit with the inputs written
// there) and the input written under the name the target asks for.
#pragma once

#include <openssl/provider.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>

namespace fuzz {

inline const std::string& WorkDir() {
    static const std::string dir = [] {
        const char* base = std::getenv("TMPDIR");
        std::string tmpl = std::string(base && *base ? base : "/tmp") + "/certavo-fuzz-XXXXXX";
        if (::mkdtemp(&tmpl[0]) == nullptr) std::abort();
        return tmpl;
    }();
    return dir;
}

inline std::set<std::string>& WrittenInputs() {
    static std::set<std::string> paths;
    return paths;
}

inline void RemoveWorkDir() {
    for (const std::string& path : WrittenInputs()) ::unlink(path.c_str());
    ::rmdir(WorkDir().c_str());
}

// Call from LLVMFuzzerInitialize. Both statics are built before the exit handler is registered, so they are
// destroyed only after it has run.
inline void SetUpWorkDir() {
    WorkDir();
    WrittenInputs();
    std::atexit(RemoveWorkDir);
}

// Both providers, as at start-up (legacy RC2/3DES items need the legacy one); the handles stay, so the leak
// check at exit does not count the loaded providers.
inline void LoadBothProviders() {
    static OSSL_PROVIDER* const defaultProvider = OSSL_PROVIDER_load(nullptr, "default");
    static OSSL_PROVIDER* const legacyProvider = OSSL_PROVIDER_load(nullptr, "legacy");
    if (defaultProvider == nullptr || legacyProvider == nullptr) std::abort();
}

// The input as the file name in the work folder; its path.
inline std::string WriteInput(const char* name, const uint8_t* data, size_t size) {
    const std::string path = WorkDir() + "/" + name;
    WrittenInputs().insert(path);
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) std::abort();
    if (size && std::fwrite(data, 1, size, f) != size) std::abort();
    std::fclose(f);
    return path;
}

}  // namespace fuzz
