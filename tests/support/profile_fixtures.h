// Profiles for the profile tests: a complete valid one to start from, and an own secret store per test.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "support/temp_dir.h"

// Every key the loader reads, each of its type, with values that differ from the initial state.
nlohmann::json MakeValidProfile();

// The saved settings, style numbers, font scale and theme colour in one line, to compare states.
std::string ProfileStateSnapshot();

// Pretty-printed as a saved profile would be.
void WriteProfile(const std::string& path, const nlohmann::json& profile);

// Sets (or, with nullptr, unsets) an environment variable and puts the old value back.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_, old_;
    bool hadOld_ = false;
};

// XDG_CONFIG_HOME in a fresh folder while it lives, so the secret store's key is the test's own.
class ScopedSecretStore {
public:
    ScopedSecretStore();
    const std::string& configHome() const { return configHome_; }
    std::string keyPath() const { return configHome_ + "/certavo/secret.key"; }

private:
    TempDir dir_;
    std::string configHome_;
    ScopedEnv env_;
};
