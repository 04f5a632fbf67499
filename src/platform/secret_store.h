// Per-user secret store in place of the Windows data protection API: AES-256-GCM under a random 32-byte key
// kept in $XDG_CONFIG_HOME/certavo/secret.key (default ~/.config; folders 0700, file 0600, owner-only).
// Blob: version byte 0x01, 12-byte nonce, ciphertext, 16-byte tag; the entropy is the additional data.
// Pure helpers: no status, no messages, no exceptions.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// Where the key lives for this user; "" when no home folder can be found.
std::string SecretKeyPath();

// Creates the key on first use (only here). False when the key is refused, cannot be made, or encryption fails.
bool ProtectSecret(const unsigned char* data, std::size_t size, const unsigned char* entropy, std::size_t entropySize,
                   std::vector<unsigned char>& blob);
// Never creates the key. False for a missing or refused key, another key, other entropy or damaged data.
bool UnprotectSecret(const std::vector<unsigned char>& blob, const unsigned char* entropy, std::size_t entropySize,
                     std::vector<unsigned char>& plain);
