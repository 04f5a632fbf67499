// Remembered passwords: a profile stores them only as protected text, Base64 of a secret-store blob bound to
// this user (platform/secret_store.h). Pure helpers: no status, no messages, no exceptions; "" means "not
// remembered".
#pragma once

#include <string>

// "" for an empty password or when protection fails.
std::string ProtectPassword(const std::string& password);
// "" for an empty or malformed text, or one that does not unprotect here (another user or machine, other
// entropy, damaged data). An empty text never touches the store.
std::string UnprotectPassword(const std::string& text);
