// certavo_inspect_json FILE [PASSWORD]: the file is classified and inspected as the Inspect tab's "Load" does
// it (PASSWORD stands in for the tab's password field) and the record is printed as one JSON object. A
// certificate (and every kind without its own probe) prints the certificate's JSON form. Exit 0 when the
// inspector succeeded; else the record, when one exists, is still printed, the failure text goes to standard
// error and the exit status is 1. The whole-process side of inspect_vs_openssl.sh.
//
// [SECTION] JSON pieces
// [SECTION] Probes by kind
// [SECTION] main

#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "app/startup.h"
#include "inspect/cert_inspect.h"
#include "inspect/classify.h"
#include "settings/app_state.h"
#include "util/hex.h"
#include "util/text_copy.h"

using nlohmann::json;

namespace {

// -----------------------------------------------------------------------------------------------------------
// [SECTION] JSON pieces
// -----------------------------------------------------------------------------------------------------------

json Hex(const std::vector<unsigned char>& bytes) { return BytesToHex(bytes); }

json PairList(const std::vector<std::pair<std::string, std::string>>& pairs) {
    json out = json::array();
    for (const auto& p : pairs) out.push_back(json::array({p.first, p.second}));
    return out;
}

// What one probe gives: the record's JSON (null when no record exists) and the inspector's verdict.
struct ProbeResult {
    bool ok = false;
    json record;
    std::string failure;
};

// -----------------------------------------------------------------------------------------------------------
// [SECTION] Probes by kind
// -----------------------------------------------------------------------------------------------------------

// Printed as it always was: CertInfo::ToJson, without the kind.
int ProbeCertificate(const char* path) {
    std::string failure;
    if (!InspectCertificate(path, failure) || !app.inspectedCert) {
        std::fprintf(stderr, "%s\n", failure.c_str());
        return 1;
    }
    std::string text = app.inspectedCert->ToJson();
    std::fwrite(text.data(), 1, text.size(), stdout);
    return 0;
}

int Print(const ProbeResult& result, int kind) {
    json out = result.record.is_object() ? result.record : json::object();
    out["kind"] = kind;
    std::string text = out.dump(2, ' ', false, json::error_handler_t::replace);
    text += '\n';
    std::fwrite(text.data(), 1, text.size(), stdout);
    if (result.ok) return 0;
    std::fprintf(stderr, "%s\n", result.failure.empty() ? "Failed to load file." : result.failure.c_str());
    return 1;
}

}  // namespace

// -----------------------------------------------------------------------------------------------------------
// [SECTION] main
// -----------------------------------------------------------------------------------------------------------

int main(int argc, char** argv) {
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: %s FILE [PASSWORD]\n", argv[0]);
        return 2;
    }
    std::string err;
    if (!LoadProviders(err)) {
        std::fprintf(stderr, "%s", err.c_str());
        return 2;
    }
    const char* path = argv[1];
    if (argc == 3) CopyBounded(app.pkcs8Password, argv[2]);
    (void)Hex;
    (void)PairList;
    (void)Print;

    app.inspectedKind = ClassifyFile(path);
    switch (app.inspectedKind) {
        default:
            return ProbeCertificate(path);
    }
}
