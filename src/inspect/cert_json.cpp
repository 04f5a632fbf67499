/*
 * Serialises a CertInfo record to pretty JSON, turning each list of name/value pairs into an
 * object; nlohmann's default object keeps its keys sorted. The signature, tbsSigAlg, der and
 * warnings fields are not written.
 */
#include <nlohmann/json.hpp>

#include "inspect/cert_inspect.h"

namespace {

nlohmann::json PairsObject(const TextPairs& pairs) {
    nlohmann::json obj = nlohmann::json::object();
    for (const auto& pair : pairs) obj[pair.first] = pair.second;  // a repeated name keeps the later value
    return obj;
}

}  // namespace

std::string CertInfo::ToJson(bool* replacedInvalidUtf8) const {
    using nlohmann::json;
    if (replacedInvalidUtf8) *replacedInvalidUtf8 = false;
    json j = json::object();
    j["subject"] = subject;
    j["issuer"] = issuer;
    j["validity"] = validity;
    j["fingerprint"] = fingerprint;
    j["serial"] = serial;
    j["version"] = version;
    j["pub_algo"] = pub_algo;
    j["pub_bits"] = pub_bits;
    j["notBefore"] = notBefore;
    j["notAfter"] = notAfter;
    j["error"] = error;
    j["subjectRDN"] = PairsObject(subjectRDN);
    j["issuerRDN"] = PairsObject(issuerRDN);
    j["extensions"] = PairsObject(extensions);
    try {
        // The strict handler throws type_error on invalid UTF-8, so the replacing pass runs only
        // when needed; false keeps non-ASCII text unescaped.
        return j.dump(2, ' ', false, json::error_handler_t::strict);
    } catch (const json::type_error&) {
        // Printed extension values and converted name values come straight from certificate bytes.
        if (replacedInvalidUtf8) *replacedInvalidUtf8 = true;
        return j.dump(2, ' ', false, json::error_handler_t::replace);
    }
}
