// Profile loading: the validator (pure: fills err only) and the loader, which applies a profile to the
// application state and ImGui's style and reports through the output text and the status line.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

// The type rules of a profile, checked in a fixed order; the first failure fills err and gives false. Integers
// must fit 32 bits.
bool ValidateProfileJson(const nlohmann::json& profile, std::string& err);

// What the loader does with the protected passwords: unprotect them at once, or (at start-up, before
// OPENSSL_CONF is set and the providers load, when no libcrypto call may run yet) keep them aside for
// UnprotectKeptPasswords.
enum class ProtectedPasswords { kUnprotectNow, kKeepForLater };

// Reads the first JSON value of the regular file at path, validates it and applies it key by key.
void LoadProfile(const std::string& path, ProtectedPasswords passwords = ProtectedPasswords::kUnprotectNow);

// Unprotects what a kKeepForLater load kept, with the loader's precedence, and forgets it.
void UnprotectKeptPasswords();
