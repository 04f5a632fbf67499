/*
 * Refuses external CSR signing, whatever the arguments: every call reports an error-level status
 * and returns false.
 */
#include "generation/pending_flows.h"

#include "settings/app_state.h"

namespace {

// err and the status line get the same text, so the caller and the user see one message.
bool NotAvailable(const char* message, std::string& err) {
    err = message;
    app.statusText = message;
    app.statusLevel = kStatusError;
    return false;
}

}  // namespace

bool SignExternalCsr(const std::string&, const std::string&, const std::string&, const std::string&, const std::string&,
                     const std::string&, int32_t, std::string& err) {
    return NotAvailable("External CSR signing is not available in this build.", err);
}
