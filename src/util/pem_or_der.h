// "PEM, else DER from the same bytes": the one way the readers take a file that may hold either.
#pragma once

#include <openssl/bio.h>

#include <vector>

#include "util/files.h"
#include "util/openssl_errors.h"

// The first object pem reads from bytes (with a pass-phrase callback that never prompts), else the one DER
// object der reads from their start; null when neither gives one. The failed attempts leave no error queued.
template <typename Ptr, typename PemReader, typename DerReader>
Ptr ReadPemOrDer(const std::vector<unsigned char>& bytes, PemReader pem, DerReader der) {
    ScopedErrMark mark;
    BioPtr bio = BytesReader(bytes);
    if (!bio) return nullptr;
    Ptr object(pem(bio.get(), nullptr, NoPromptPemPassword, nullptr));
    if (object || !(bio = BytesReader(bytes))) return object;
    return Ptr(der(bio.get(), nullptr));
}
