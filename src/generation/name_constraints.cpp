/*
 * Checks a finished, unsigned certificate against the issuing CA's Name Constraints and turns a
 * refusal into readable text. CheckNameConstraints decodes the CA's constraints and the
 * certificate's subjectAltName, checks the whole certificate through CheckCached, then the CN host
 * name when the SAN holds no DNS name. On a permitted or excluded violation, OffendingNames
 * rechecks each SAN entry and the subject on scratch certificates to find the names at fault, and
 * FormatGeneralName and SubtreesText render them with the CA's subtrees.
 */
#include "generation/name_constraints.h"

#include <openssl/err.h>

#include <cstdio>
#include <vector>

#include "util/asn1_text.h"
#include "util/ossl_ptr.h"

namespace {

std::string IpText(const ASN1_OCTET_STRING* ip) {
    const unsigned char* d = ip != nullptr ? ip->data : nullptr;
    const int len = d != nullptr ? ip->length : 0;
    char buf[64];
    if (len == 4) {
        std::snprintf(buf, sizeof buf, "IP:%u.%u.%u.%u", d[0], d[1], d[2], d[3]);
        return buf;
    }
    if (len == 8) {
        std::snprintf(buf, sizeof buf, "IP:%u.%u.%u.%u/%u.%u.%u.%u", d[0], d[1], d[2], d[3], d[4], d[5], d[6], d[7]);
        return buf;
    }
    std::string text = "IP:0x";
    for (int i = 0; i < len; ++i) {
        std::snprintf(buf, sizeof buf, "%02X", d[i]);
        text += buf;
    }
    return text;
}

// A code outside the list prints as constraint check code followed by its number.
std::string ReasonFor(int code) {
    switch (code) {
        case X509_V_ERR_PERMITTED_VIOLATION:
            return "permitted-subtree violation";
        case X509_V_ERR_EXCLUDED_VIOLATION:
            return "excluded-subtree violation";
        case X509_V_ERR_SUBTREE_MINMAX:
            return "unsupported subtree min/max";
        case X509_V_ERR_UNSUPPORTED_CONSTRAINT_TYPE:
            return "unsupported constraint type";
        case X509_V_ERR_UNSUPPORTED_CONSTRAINT_SYNTAX:
            return "unsupported constraint syntax";
        case X509_V_ERR_UNSUPPORTED_NAME_SYNTAX:
            return "unsupported name syntax";
        default: {
            char buf[48];
            std::snprintf(buf, sizeof buf, "constraint check code %d", code);
            return buf;
        }
    }
}

// The library reads a certificate's names from its extension cache, which it builds on demand; on an unsigned
// certificate that also queues a fingerprint error nobody asked about.
int CheckCached(X509* cert, NAME_CONSTRAINTS* nc) {
    X509_check_purpose(cert, -1, 0);
    const int rc = NAME_CONSTRAINTS_check(cert, nc);
    ERR_clear_error();
    return rc;
}

bool HasDnsSan(const GENERAL_NAMES* names) {
    // A null list gives a count of -1, so the loop does not run and the result is false.
    for (int i = 0; i < sk_GENERAL_NAME_num(names); ++i) {
        const GENERAL_NAME* name = sk_GENERAL_NAME_value(names, i);
        if (name != nullptr && name->type == GEN_DNS) return true;
    }
    return false;
}

// One SAN entry on its own certificate, so the check tells which entries break the constraints.
bool EntryViolates(const GENERAL_NAME* entry, NAME_CONSTRAINTS* nc) {
    // The scratch certificate has no subject, so only the copied SAN entry is tested. Any failure
    // building it returns false, and that name is then simply not listed.
    X509Ptr scratch(X509_new());
    GeneralNamesPtr names(GENERAL_NAMES_new());
    if (!scratch || !names) return false;
    GENERAL_NAME* copy = GENERAL_NAME_dup(entry);
    if (copy == nullptr) return false;
    // The stack owns the copy only after a successful push, so on failure it is freed here.
    if (!sk_GENERAL_NAME_push(names.get(), copy)) {
        GENERAL_NAME_free(copy);
        return false;
    }
    if (X509_add1_ext_i2d(scratch.get(), NID_subject_alt_name, names.get(), 0, 0) != 1) return false;
    return CheckCached(scratch.get(), nc) != X509_V_OK;
}

bool SubjectViolates(X509* cert, NAME_CONSTRAINTS* nc) {
    X509Ptr scratch(X509_new());
    // The scratch certificate carries the subject DN and no SAN, so its check covers the subject
    // alone.
    if (!scratch || X509_set_subject_name(scratch.get(), X509_get_subject_name(cert)) != 1) return false;
    return CheckCached(scratch.get(), nc) != X509_V_OK;
}

// Result order: failing SAN entries in SAN order, then subject DN, then subject CN when the CN
// check failed.
std::vector<std::string> OffendingNames(X509* cert, const GENERAL_NAMES* san, NAME_CONSTRAINTS* nc, bool byCn) {
    std::vector<std::string> found;
    for (int i = 0; i < sk_GENERAL_NAME_num(san); ++i) {
        const GENERAL_NAME* entry = sk_GENERAL_NAME_value(san, i);
        if (entry != nullptr && EntryViolates(entry, nc)) found.push_back(FormatGeneralName(entry));
    }
    if (SubjectViolates(cert, nc)) found.push_back("subject DN");
    if (byCn) found.push_back("subject CN");
    ERR_clear_error();
    return found;
}

// The tail of every refusal: what the CA permits and excludes.
std::string SubtreesText(const NAME_CONSTRAINTS* nc) {
    // Example: . CA permits: DNS:corp.test; excludes: (none).
    return ". CA permits: " + FormatGeneralNames(nc->permittedSubtrees) +
           "; excludes: " + FormatGeneralNames(nc->excludedSubtrees) + ".";
}

}  // namespace

std::string FormatGeneralName(const GENERAL_NAME* name) {
    if (name == nullptr) return "(null)";
    switch (name->type) {
        case GEN_EMAIL:
            return "email:" + Asn1StringToText(name->d.rfc822Name);
        case GEN_DNS:
            return "DNS:" + Asn1StringToText(name->d.dNSName);
        case GEN_URI:
            return "URI:" + Asn1StringToText(name->d.uniformResourceIdentifier);
        case GEN_DIRNAME: {
            // X509_NAME_oneline writes into the 512-byte buffer, so a longer name is cut short.
            char buf[512];
            if (name->d.directoryName == nullptr ||
                X509_NAME_oneline(name->d.directoryName, buf, sizeof buf) == nullptr)
                return "dirName:?";
            return std::string("dirName:") + buf;
        }
        case GEN_IPADD:
            return IpText(name->d.iPAddress);
        default: {
            char buf[32];
            std::snprintf(buf, sizeof buf, "<type %d>", name->type);
            return buf;
        }
    }
}

std::string FormatGeneralNames(const STACK_OF(GENERAL_SUBTREE) * subtrees) {
    // A null entry prints as ?.
    if (subtrees == nullptr || sk_GENERAL_SUBTREE_num(subtrees) <= 0) return "(none)";
    std::string text;
    for (int i = 0; i < sk_GENERAL_SUBTREE_num(subtrees); ++i) {
        const GENERAL_SUBTREE* subtree = sk_GENERAL_SUBTREE_value(subtrees, i);
        if (i > 0) text += ", ";
        text += subtree != nullptr ? FormatGeneralName(subtree->base) : "?";
    }
    return text;
}

bool CheckNameConstraints(X509* cert, X509* caCert, std::string& err) {
    NameConstraintsPtr nc(
        static_cast<NAME_CONSTRAINTS*>(X509_get_ext_d2i(caCert, NID_name_constraints, nullptr, nullptr)));
    // When no constraints decode from caCert, the certificate passes.
    if (!nc) {
        ERR_clear_error();
        return true;
    }
    // X509_get_ext_d2i leaves -1 when the extension is absent, sets -2 when it occurs more than
    // once, and otherwise the critical flag; a null san with any value but -1 therefore means a
    // SAN that yields no names.
    int sanCritical = -1;
    GeneralNamesPtr san(
        static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(cert, NID_subject_alt_name, &sanCritical, nullptr)));
    ERR_clear_error();
    // The library checks no names of a subjectAltName it cannot decode (or finds twice) and passes them.
    if (!san && sanCritical != -1) {
        err = std::string("REFUSED by the CA's Name Constraints (") +
              (sanCritical == -2 ? "subjectAltName appears more than once" : "subjectAltName does not decode") + ")" +
              SubtreesText(nc.get());
        return false;
    }

    int code = CheckCached(cert, nc.get());
    bool byCn = false;
    // As the verifier does for the leaf: without a DNS name in the SAN, a host name in the CN is checked too.
    if (code == X509_V_OK && !HasDnsSan(san.get())) {
        code = NAME_CONSTRAINTS_check_CN(cert, nc.get());
        ERR_clear_error();
        byCn = code != X509_V_OK;
    }
    if (code == X509_V_OK) return true;

    std::vector<std::string> offending;
    // Only permitted and excluded violations list offending names; other codes get the reason and
    // the subtrees.
    if (code == X509_V_ERR_PERMITTED_VIOLATION || code == X509_V_ERR_EXCLUDED_VIOLATION)
        offending = OffendingNames(cert, san.get(), nc.get(), byCn);

    std::string message = "REFUSED by the CA's Name Constraints (" + ReasonFor(code) + ")";
    if (!offending.empty()) {
        message += ": offending name(s): ";
        for (std::size_t i = 0; i < offending.size(); ++i) message += (i > 0 ? ", " : "") + offending[i];
    }
    err = message + SubtreesText(nc.get());
    ERR_clear_error();
    return false;
}
