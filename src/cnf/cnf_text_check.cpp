/*
 * Checks a configuration text by loading it into a fresh NCONF through a memory BIO. It returns ""
 * on success, or the reason from OpenSSL's error queue.
 */
#include "cnf/cnf_text_check.h"

#include <openssl/bio.h>
#include <openssl/conf.h>
#include <openssl/err.h>

#include <climits>

#include "util/ossl_ptr.h"

std::string CnfTextLoadError(const std::string& text) {
    // Clearing the queue first makes sure the reason read below comes from this load alone.
    ERR_clear_error();
    // BIO_new_mem_buf takes an int length, so longer text is refused before the cast.
    if (text.size() > static_cast<std::size_t>(INT_MAX)) return "text too long";
    ConfPtr conf(NCONF_new(nullptr));
    BioPtr bio(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())));
    if (!conf || !bio) {
        ERR_clear_error();
        return "out of memory";
    }
    long errorLine = 0;
    if (NCONF_load_bio(conf.get(), bio.get(), &errorLine) > 0) return "";
    const char* reason = ERR_reason_error_string(ERR_peek_last_error());
    std::string message = reason != nullptr ? reason : "cannot be parsed";
    if (errorLine > 0) message += " (line " + std::to_string(errorLine) + ")";
    ERR_clear_error();
    return message;
}
