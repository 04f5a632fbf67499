// Profile loading: the validator (pure: fills err only) and the loader, which applies a profile to the
// application state and reports through the output text and the status line. The appearance it read reaches
// ImGui through ui/appearance.h.
#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>

// The type rules of a profile, checked in a fixed order; the first failure fills err and gives false. Integers
// must fit 32 bits.
bool ValidateProfileJson(const nlohmann::json& profile, std::string& err);

// What the loader does with the protected passwords: unprotect them at once, or (at start-up, before
// OPENSSL_CONF is set and the providers load, when no libcrypto call may run yet) keep them aside for
// UnprotectKeptPasswords.
enum class ProtectedPasswords { kUnprotectNow, kKeepForLater };

// A saved profile is a few KB; a larger file is refused before it is read, so that no profile holds the start-up
// or the window for long.
constexpr std::size_t kMaxProfileFileSize = 1024 * 1024;

enum class ProfileReadResult { kOk, kUnreadable, kTooLarge };
// The whole regular file at path when it holds at most kMaxProfileFileSize bytes; text is empty otherwise.
// Every reader of a profile file goes through here.
ProfileReadResult ReadProfileFile(const std::string& path, std::string& text);

// Reads the first JSON value of the regular file at path, validates it and applies it key by key.
void LoadProfile(const std::string& path, ProtectedPasswords passwords = ProtectedPasswords::kUnprotectNow);

// Unprotects what a kKeepForLater load kept, with the loader's precedence, and forgets it.
void UnprotectKeptPasswords();
