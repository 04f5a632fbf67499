// Command-line probe of the script export, for runs with a real shell and the openssl tool:
//   certavo_script_export OUT MODE [FIELD=VALUE ...]
// Sets the named fields of the initial state and the derived flags, builds the command chain, exports it in
// shell mode MODE to OUT and prints the status. Exits 0 only when the export succeeded, 1 when the build was
// refused or the export failed, 2 on a usage error.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "generation/command_builder.h"
#include "generation/script_export.h"
#include "platform/startup.h"
#include "settings/app_state.h"
#include "util/text_copy.h"

namespace {

// Values of N or more characters are refused rather than cut, keeping room for the terminator:
// with N = 8, seven characters fit and eight return false.
template <std::size_t N>
bool SetText(char (&field)[N], const std::string& value) {
    if (value.size() >= N) return false;
    CopyBounded(field, value);
    return true;
}

// Rejects empty text and trailing characters, so "12" sets out while "12x" leaves it untouched.
bool ParseInt(const std::string& text, int& out) {
    char* end = nullptr;
    const long v = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0') return false;
    out = static_cast<int>(v);
    return true;
}

// Only these four spellings count; "yes" returns false and leaves out unchanged.
bool ParseBool(const std::string& text, bool& out) {
    if (text == "1" || text == "true") return out = true, true;
    if (text == "0" || text == "false") return out = false, true;
    return false;
}

// An unknown name returns false, which main turns into exit 2; the two section names are strings
// and take any length.
bool SetField(const std::string& name, const std::string& value) {
    if (name == "certType") return ParseInt(value, app.certType);
    if (name == "keyType") return ParseInt(value, app.keyType);
    if (name == "rsaKeyBits") return ParseInt(value, app.rsaKeyBits);
    if (name == "selectedHashAlgo") return ParseInt(value, app.selectedHashAlgo);
    if (name == "subject") return SetText(app.subject, value);
    if (name == "caSubject") return SetText(app.caSubject, value);
    if (name == "keyFilename") return SetText(app.keyFilename, value);
    if (name == "certFilename") return SetText(app.certFilename, value);
    if (name == "pfxFilename") return SetText(app.pfxFilename, value);
    if (name == "caKeyFilename") return SetText(app.caKeyFilename, value);
    if (name == "caCertFilename") return SetText(app.caCertFilename, value);
    if (name == "cnfFilename") return SetText(app.cnfFilename, value);
    if (name == "caCnfFilename") return SetText(app.caCnfFilename, value);
    if (name == "selectedSection") return app.selectedSection = value, true;
    if (name == "eeSection") return app.eeSection = value, true;
    if (name == "pfxEnabled") return ParseBool(value, app.pfxEnabled);
    if (name == "flattenToPem") return ParseBool(value, app.flattenToPem);
    if (name == "createEndEntity") return ParseBool(value, app.createEndEntity);
    if (name == "useExistingCA") return ParseBool(value, app.useExistingCA);
    if (name == "deleteCsrAfterSigning") return ParseBool(value, app.deleteCsrAfterSigning);
    if (name == "usePKI") return ParseBool(value, app.usePKI);
    if (name == "pkiReady") return ParseBool(value, app.pkiReady);
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    IgnoreBrokenPipes();
    int mode = 0;
    // MODE must parse as an integer, but it is stored in shellMode only after the build has
    // succeeded.
    if (argc < 3 || !ParseInt(argv[2], mode)) {
        std::fprintf(stderr, "usage: %s OUT MODE [FIELD=VALUE ...]\n", argv[0]);
        return 2;
    }
    for (int i = 3; i < argc; ++i) {
        const char* eq = std::strchr(argv[i], '=');
        // Splits at the first '=', so the value may hold more: "subject=/CN=a" sets subject to
        // "/CN=a".
        if (eq == nullptr || !SetField(std::string(argv[i], static_cast<std::size_t>(eq - argv[i])), eq + 1)) {
            std::fprintf(stderr, "cannot set %s\n", argv[i]);
            return 2;
        }
    }
    // Flags are derived after every FIELD is applied, so the order of the arguments does not
    // change the result.
    RecomputeKeyFlags(app);
    RecomputeCertTypeFlags(app);
    // Only whether the built command is empty is used here; an empty one means the build was
    // refused, and its status is printed.
    if (BuildOpensslCommand(app.certType, app.subject, app.caSubject).empty()) {
        std::printf("%s\n", app.statusText.c_str());
        return 1;
    }
    app.shellMode = mode;
    ExportScript(argv[1]);
    std::printf("%s\n", app.statusText.c_str());
    return app.statusLevel == kStatusSuccess ? 0 : 1;
}
