/*
 * Converts OpenSSL ASN.1 strings and times into std::string for display, turning null input into a
 * fixed placeholder rather than failing.
 */
#include "util/asn1_text.h"

#include "util/openssl_errors.h"
#include "util/ossl_ptr.h"

std::string Asn1StringToText(const ASN1_STRING* str) {
    if (str == nullptr) return "?";
    const unsigned char* data = ASN1_STRING_get0_data(str);
    if (data == nullptr) return "?";
    const int length = ASN1_STRING_length(str);
    if (length <= 0) return "";
    std::string text(reinterpret_cast<const char*>(data), static_cast<std::size_t>(length));
    for (char& c : text) {
        // An embedded NUL would cut the text short wherever it is later used as a C string, so
        // each NUL becomes '?'.
        if (c == '\0') c = '?';
    }
    return text;
}

std::string Asn1TimeToString(const ASN1_TIME* time) {
    // ASN1_TIME_print would read the current time in place of a null one and then dereference it.
    if (time == nullptr) return "";
    ScopedErrMark mark;
    BioPtr bio(BIO_new(BIO_s_mem()));
    if (!bio) return "";
    ASN1_TIME_print(bio.get(), time);
    char buf[64];
    // One byte is kept back, and at most 63 are read; anything the printer wrote beyond that is
    // dropped.
    const int n = BIO_read(bio.get(), buf, sizeof buf - 1);
    if (n <= 0) return "";
    return std::string(buf, static_cast<std::size_t>(n));
}
