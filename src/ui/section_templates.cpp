// The built-in sections of the Section Builder. Each row holds a key, its value and its help, so a template
// and its key help cannot drift apart; both public tables are made from these rows at the end of this file,
// which fixes their initialisation order.
#include "ui/section_templates.h"

namespace {

// Namespace-scope objects in one file are built in the order they are declared, so these strings
// sit above kTemplateRows; moved below it, the table would read them before they exist. Every
// address in the table (the admin email, the OCSP and CRL URIs, the CN default and the alt_names
// help text) is built from this one string.
const std::string kDomain = kExampleDomain;
// Used twice below, as the emailAddress default of req_distinguished_name and as email.1 of
// alt_names, so both always show the same address.
const std::string kAdminEmail = "admin@" + kDomain;
// authorityInfoAccess and ocsp share this one entry.
const std::string kOcspUri = "URI:http://" + kDomain + "/ocsp";

// One key of a section. The value goes into the template's entries and the help goes into
// sectionKeyHelp, so a key shown by the builder and its tooltip come from the same row.
struct KeyRow {
    std::string key, value, help;
};

// A section name and its keys in the order they are listed. MakeTemplates keeps this order, while
// MakeKeyHelp only needs lookup by key.
struct TemplateRows {
    std::string name;
    std::vector<KeyRow> rows;
};

// clang-format off
const std::vector<TemplateRows> kTemplateRows = {
    {"default",
     {
         {"dir", "./demoCA", "The main folder where all your certificate files will be kept."},
         {"default_bits", "2048", "How many bits to use when creating a new key (bigger = stronger, but slower)."},
         {"default_days", "365", "How many days your new certificate will be valid before you need a new one."},
         {"default_crl_days", "30", "How long the list of revoked certificates stays valid before updating it."},
         {"default_md", "sha256", "Which hash method to use when signing (e.g. sha256 is a common choice)."},
         {"preserve", "no", "Choose “yes” to keep old files instead of overwriting them, “no” to replace them."},
         {"string_mask", "utf8only", "Defines which character sets are allowed in names (e.g. only basic UTF-8)."},
     }},
    {"ca",
     {
         {"default_ca", "CA_default", "The name you give to your main authority (like a label for your organization)."},
     }},
    {"CA_default",
     {
         {"dir", "$dir", "The folder where your authority keeps everything it needs."},
         {"certs", "$dir/certs", "Where issued certificates are stored."},
         {"crl_dir", "$dir/crl", "Where the list of revoked certificates is stored."},
         {"database", "$dir/index.txt", "File that tracks every certificate this authority has issued."},
         {"new_certs_dir", "$dir/newcerts", "Where new certificates are placed before activation."},
         {"certificate", "$dir/cacert.pem", "The file path to your authority's own public certificate."},
         {"serial", "$dir/serial", "File that holds the next serial number to assign to a new certificate."},
         {"crlnumber", "$dir/crlnumber", "File that holds the next number for your revocation list updates."},
         {"private_key", "$dir/private/cakey.pem", "The file path to your authority's private key (keep this secret!)."},
         {"RANDFILE", "$dir/private/.rand", "A file used for extra randomness when creating keys."},
         {"default_days", "365", "How many days your authority's own certificate stays valid."},
         {"default_crl_days", "30", "How many days before your authority updates its revocation list."},
         {"default_md", "sha256", "Which hash method your authority uses for signing lists."},
         {"preserve", "no", "Keep old files in place or overwrite them when regenerating."},
         {"policy", "policy_match", "Which set of rules your authority follows when issuing certificates."},
     }},
    {"policy_match",
     {
         {"countryName", "match", "Country on the new certificate must exactly match the request."},
         {"stateOrProvinceName", "match", "State/province must exactly match the request."},
         {"organizationName", "match", "Organization name must exactly match the request."},
         {"organizationalUnitName", "optional", "Department name is optional—you can include or leave blank."},
         {"commonName", "supplied", "The common name (e.g. domain) must be provided."},
         {"emailAddress", "optional", "Email address is optional—you can include or leave blank."},
     }},
    {"policy_loose",
     {
         {"countryName", "optional", "Country is optional—you can include or leave blank."},
         {"stateOrProvinceName", "optional", "State/province is optional—you can include or leave blank."},
         {"organizationName", "optional", "Organization name is optional—you can include or leave blank."},
         {"organizationalUnitName", "optional", "Department name is optional—you can include or leave blank."},
         {"commonName", "supplied", "The common name (e.g. domain) must be provided."},
         {"emailAddress", "optional", "Email address is optional—you can include or leave blank."},
     }},
    {"policy_strict",
     {
         {"countryName", "match", "Country must exactly match the request."},
         {"stateOrProvinceName", "match", "State/province must exactly match the request."},
         {"organizationName", "match", "Organization name must exactly match the request."},
         {"organizationalUnitName", "match", "Department name must exactly match the request."},
         {"commonName", "match", "Common name (e.g. domain) must exactly match the request."},
         {"emailAddress", "match", "Email must exactly match the request."},
     }},
    {"req",
     {
         {"default_bits", "2048", "Key size to use when you run the 'request certificate' command."},
         {"default_keyfile", "privkey.pem", "The default filename for saving your new private key."},
         {"distinguished_name", "req_distinguished_name", "Which section has the default personal/company info."},
         {"attributes", "req_attributes", "Which section has any extra certificate fields."},
         {"x509_extensions", "v3_ca", "Which set of certificate options (like usage rules) to apply."},
         {"string_mask", "utf8only", "Controls which characters are allowed in names."},
         {"prompt", "yes", "Ask you step-by-step for each piece of information (yes/no)."},
         {"default_md", "sha256", "Which hash method to use when creating the request."},
     }},
    {"req_distinguished_name",
     {
         {"C", "US", "Two-letter country code (e.g. US, DE, KW)."},
         {"ST", "California", "State or province name (e.g. California)."},
         {"L", "San Francisco", "City or locality name (e.g. San Francisco)."},
         {"O", "MyOrg", "Company or organization name."},
         {"OU", "Dev", "Department or team name."},
         {"CN", kDomain, "Common Name—usually your domain or personal name."},
         {"emailAddress", kAdminEmail, "Contact email address."},
     }},
    {"req_attributes",
     {
         {"challengePassword", "", "Optional extra password for the request."},
         {"unstructuredName", "", "Optional note or identifier for this request."},
     }},
    {"v3_ca",
     {
         {"basicConstraints", "critical,CA:TRUE", "Marks this certificate as a CA (TRUE) or not (FALSE)."},
         {"keyUsage", "critical,keyCertSign,cRLSign", "What this key is allowed to do (e.g. sign other certs)."},
         {"subjectKeyIdentifier", "hash", "A short identifier for the key itself."},
         {"authorityKeyIdentifier", "keyid:always,issuer", "Links back to the signing authority's key."},
     }},
    {"v3_req",
     {
         {"basicConstraints", "CA:FALSE", "Marks this as a normal certificate, not a CA."},
         {"keyUsage", "digitalSignature,keyEncipherment", "What the end-user key is allowed to do (e.g. encrypt, sign)."},
         {"extendedKeyUsage", "serverAuth", "More specific uses like web server authentication."},
         {"subjectKeyIdentifier", "hash", "A short identifier for this certificate's key."},
         {"authorityKeyIdentifier", "keyid,issuer", "Links back to the issuing authority's key."},
         {"subjectAltName", "@alt_names", "Extra names or addresses this certificate covers."},
     }},
    {"usr_cert",
     {
         {"basicConstraints", "CA:FALSE", "Marks this as a user/client certificate."},
         {"nsCertType", "client,email", "Old-style Netscape flag for client or email use."},
         {"nsComment", "OpenSSL Generated Client Certificate", "A simple comment or note field."},
         {"subjectKeyIdentifier", "hash", "A short identifier for the certificate's key."},
         {"authorityKeyIdentifier", "keyid,issuer:always", "Links back to the issuing authority's key."},
     }},
    {"server_cert",
     {
         {"basicConstraints", "CA:FALSE", "Marks this as a server (not a CA)."},
         {"nsCertType", "server", "Old-style Netscape flag for server use."},
         {"nsComment", "OpenSSL Generated Server Certificate", "A simple comment or note field."},
         {"subjectKeyIdentifier", "hash", "A short identifier for the certificate's key."},
         {"authorityKeyIdentifier", "keyid,issuer:always", "Links back to the issuing authority's key."},
         {"keyUsage", "digitalSignature,keyEncipherment", "Allowed uses like encrypting and signing connections."},
         {"extendedKeyUsage", "serverAuth", "Mark it specifically for server authentication."},
     }},
    {"client_cert",
     {
         {"basicConstraints", "CA:FALSE", "Marks this as a client/user certificate."},
         {"nsCertType", "client", "Old-style Netscape flag for client use."},
         {"nsComment", "OpenSSL Generated Client Certificate", "A simple comment or note field."},
         {"subjectKeyIdentifier", "hash", "A short identifier for the certificate's key."},
         {"authorityKeyIdentifier", "keyid,issuer:always", "Links back to the issuing authority's key."},
         {"keyUsage", "digitalSignature,keyEncipherment", "Allowed uses like digital signing and encryption."},
         {"extendedKeyUsage", "clientAuth", "Mark it specifically for client authentication."},
     }},
    {"alt_names",
     {
         {"DNS.1", "localhost", "First extra domain name to include (e.g. " + kDomain + ")."},
         {"IP.1", "127.0.0.1", "First extra IP address to include (e.g. 192.168.1.10)."},
         {"email.1", kAdminEmail, "First extra email address to include."},
     }},
    {"crl_ext",
     {
         {"authorityKeyIdentifier", "keyid:always", "Identifies which authority created this revocation list."},
         {"crlDistributionPoints", "URI:http://" + kDomain + "/crl.pem", "Website addresses where the revocation list can be fetched."},
     }},
    {"crl_distinguished_name",
     {
         {"C", "US", "Country for the revocation list issuer."},
         {"ST", "California", "State or province for the revocation list issuer."},
         {"L", "San Francisco", "City or locality for the revocation list issuer."},
         {"O", "MyOrg", "Organization for the revocation list issuer."},
         {"OU", "Dev", "Department for the revocation list issuer."},
     }},
    {"authorityInfoAccess",
     {
         {"OCSP", kOcspUri, "Web address where real-time certificate checks (OCSP) can be made."},
     }},
    {"ocsp",
     {
         {"OCSP", kOcspUri, "Web address where real-time certificate checks (OCSP) can be made."},
     }},
    {"tsa",
     {
         {"policyIdentifier", "1.2.3.4.1", "Identifier for the timestamping policy."},
         {"tsa_policy1", "1.2.3.4.2", "Alternative identifier for timestamp policy."},
         {"keyUsage", "nonRepudiation", "Shows this key is only for timestamping."},
         {"extendedKeyUsage", "timeStamping", "Further marks it specifically for timestamping."},
         {"subjectKeyIdentifier", "hash", "Short identifier for the timestamp key."},
         {"authorityKeyIdentifier", "keyid,issuer", "Links back to the authority that issued the timestamp."},
     }},
};
// clang-format on

std::vector<SectionTemplate> MakeTemplates() {
    // Builds one SectionTemplate per TemplateRows, in table order, keeping only key and value. For
    // example, "default" becomes a template named "default" whose seven entries start with ("dir",
    // "./demoCA"). The same key in two sections, such as default_bits in "default" and "req",
    // stays separate because each template owns its own entries.
    std::vector<SectionTemplate> list;
    for (const TemplateRows& t : kTemplateRows) {
        // emplace_back returns a reference to the new element, which is filled in place. The
        // reference is used only before the next emplace_back, because a later one may reallocate
        // the vector and move it.
        SectionTemplate& s = list.emplace_back();
        s.name = t.name;
        // The help text is dropped here; only the key and value reach the builder.
        for (const KeyRow& r : t.rows) s.entries.emplace_back(r.key, r.value);
    }
    return list;
}

// Maps each section name to its key help. Unlike MakeTemplates, a std::map sorts by name, so the
// table order is lost here; callers only look sections up. A section name that is not in the table
// has no entry at all, which is what lets custom sections show no help.
std::map<std::string, HelpTextMap> MakeKeyHelp() {
    std::map<std::string, HelpTextMap> help;
    // emplace keeps the first of two equal keys, as a map built from a list does.
    for (const TemplateRows& t : kTemplateRows) {
        // std::map::emplace does not replace an existing name. A section name listed twice in the
        // table would add its keys to the first one's help map rather than start a new one. The
        // reference from .first->second stays valid while more sections are inserted, because map
        // nodes do not move.
        HelpTextMap& keys = help.emplace(t.name, HelpTextMap{}).first->second;
        for (const KeyRow& r : t.rows) keys.emplace(r.key, r.help);
    }
    return help;
}

}  // namespace

// Initialised after kTemplateRows and everything above it, in declaration order within this file,
// so MakeTemplates always reads a fully built table.
const std::vector<SectionTemplate> sectionTemplates = MakeTemplates();
// Built from the same rows as sectionTemplates, so every built-in template name has a help map
// here.
const std::map<std::string, HelpTextMap> sectionKeyHelp = MakeKeyHelp();
