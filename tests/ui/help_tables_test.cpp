// The help tables and section templates as the widgets and the Section Builder read them.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "ui/help.h"
#include "ui/section_templates.h"

namespace {

// Pairs a table with its name for failure messages; map is a reference, so the table is not
// copied.
struct NamedTable {
    const char* name;
    const HelpTextMap& map;
};

// The order matters: the counts in EntryCountsPerTableAndTemplate line up with these entries by
// index.
const NamedTable kTables[] = {
    {"extensionHelp", extensionHelp}, {"certificateHelp", certificateHelp}, {"commandHelp", commandHelp},
    {"settingsHelp", settingsHelp},   {"configHelp", configHelp},           {"historyHelp", historyHelp},
};

// Searches the templates in order and returns the first matching key's value.
std::string Value(const std::string& section, const std::string& key) {
    for (const SectionTemplate& t : sectionTemplates)
        if (t.name == section)
            for (const auto& [k, v] : t.entries)
                if (k == key) return v;
    // A missing section or key is recorded as a failure here, because the returned empty string
    // would otherwise pass the cases that expect an empty value, such as challengePassword.
    ADD_FAILURE() << "no " << section << "/" << key;
    return "";
}

// Every text a widget or the builder can show, with where it comes from.
std::vector<std::pair<std::string, std::string>> AllTexts() {
    // Each text is labelled with its origin, "tableName/key", "help section/key" or "value
    // section/key", so a failure points to where it lives. Only texts and values are collected,
    // not the six tables' keys.
    std::vector<std::pair<std::string, std::string>> texts;
    for (const NamedTable& t : kTables)
        for (const auto& [key, text] : t.map) texts.emplace_back(std::string(t.name) + "/" + key, text);
    for (const auto& [section, map] : sectionKeyHelp)
        for (const auto& [key, text] : map) texts.emplace_back("help " + section + "/" + key, text);
    for (const SectionTemplate& t : sectionTemplates)
        for (const auto& [key, value] : t.entries) texts.emplace_back("value " + t.name + "/" + key, value);
    return texts;
}

TEST(HelpTablesTest, EntryCountsPerTableAndTemplate) {
    const std::size_t counts[] = {24, 51, 4, 32, 32, 5};
    // The counts are matched to kTables by index, so the two arrays must keep the same order.
    for (std::size_t i = 0; i < std::size(kTables); ++i) EXPECT_EQ(kTables[i].map.size(), counts[i]) << kTables[i].name;

    const std::pair<const char*, std::size_t> templates[] = {
        {"default", 7},
        {"ca", 1},
        {"CA_default", 15},
        {"policy_match", 6},
        {"policy_loose", 6},
        {"policy_strict", 6},
        {"req", 8},
        {"req_distinguished_name", 7},
        {"req_attributes", 2},
        {"v3_ca", 4},
        {"v3_req", 6},
        {"usr_cert", 5},
        {"server_cert", 7},
        {"client_cert", 7},
        {"alt_names", 3},
        {"crl_ext", 2},
        {"crl_distinguished_name", 5},
        {"authorityInfoAccess", 1},
        {"ocsp", 1},
        {"tsa", 6},
    };
    // Asserted first so the index loop below can't read past either array.
    ASSERT_EQ(sectionTemplates.size(), std::size(templates));
    std::size_t total = 0;
    for (std::size_t i = 0; i < std::size(templates); ++i) {
        // The order of sectionTemplates is checked as well as the names.
        EXPECT_EQ(sectionTemplates[i].name, templates[i].first) << i;
        EXPECT_EQ(sectionTemplates[i].entries.size(), templates[i].second) << templates[i].first;
        total += sectionTemplates[i].entries.size();
    }
    // The total repeats the sum of the list above: 7 + 1 + 15 + ... + 6 = 105.
    EXPECT_EQ(total, 105u);
}

TEST(HelpTablesTest, TemplateNamesKeysAndKeyHelpAgree) {
    // configHelp holds the builder's eight widget keys, the four Certificate-tab keys and one text per template.
    const std::set<std::string> widgetKeys = {"tplCombo",  "addTemplate", "addCustom",  "nk",
                                              "nv",        "addField",    "applyCnf",   "saveCnf",
                                              "useConfig", "cfgFile",     "cfgSection", "eeSectionCA"};
    std::set<std::string> templateKeys, names;
    // Every configHelp key that is not one of the twelve widget keys must name a template, and
    // every template must have such a key, so an extra text or a template without text both fail
    // the set comparison.
    for (const auto& [key, text] : configHelp)
        if (!widgetKeys.count(key)) templateKeys.insert(key);
    for (const SectionTemplate& t : sectionTemplates) names.insert(t.name);
    EXPECT_EQ(templateKeys, names);

    // sectionKeyHelp needs exactly one help map per template, with no extra sections.
    ASSERT_EQ(sectionKeyHelp.size(), sectionTemplates.size());
    for (const SectionTemplate& t : sectionTemplates) {
        SCOPED_TRACE(t.name);
        // Asserted before at() below, which would throw on a missing section.
        ASSERT_EQ(sectionKeyHelp.count(t.name), 1u);
        std::set<std::string> keys;
        for (const auto& entry : t.entries) keys.insert(entry.first);
        // entries may hold a key twice; a set smaller than the list means one was repeated.
        EXPECT_EQ(keys.size(), t.entries.size()) << "a key twice";
        std::set<std::string> helpKeys;
        for (const auto& [key, text] : sectionKeyHelp.at(t.name)) {
            helpKeys.insert(key);
            EXPECT_FALSE(text.empty()) << key;
        }
        // Each template's keys and its help keys must be the same set: no help for a missing key
        // and no key without help.
        EXPECT_EQ(helpKeys, keys);
    }
}

TEST(HelpTablesTest, SampleTextsAndValues) {
    // Values that hold the domain are built from kExampleDomain, so the expected strings follow
    // that constant wherever it is set.
    const std::string domain = kExampleDomain;
    struct Case {
        const char* where;
        std::string actual;
        std::string expected;
    } const cases[] = {
        {"C", certificateHelp.at("C"), "Country Code (C):\nUse 2-letter ISO code (e.g., KW, US, DE)."},
        {"caPassword", certificateHelp.at("caPassword"),
         "Dual role:\n- Existing CA: password to DECRYPT the CA key for signing.\n- New CA: if set, the CA private key "
         "is written ENCRYPTED\n  (PKCS#8, AES-256-CBC). Empty = written unencrypted (warned).\nSaved only if "
         "'Remember CA key password' is ticked in\nSettings (per-user key, this user+machine); never in bundles."},
        {"verifyCheckCrl", certificateHelp.at("verifyCheckCrl"),
         "Also check the LEAF against a CRL - a revoked\ncertificate then fails with 'certificate revoked'. The\nleaf "
         "is checked (not every chain level), the usable\ndefault for a small CA."},
        {"csrSanEntries", certificateHelp.at("csrSanEntries"),
         "Subject Alternative Names to REQUEST in the CSR, comma-\nseparated OpenSSL syntax: DNS:host, IP:addr, "
         "email:addr.\nPublic CAs generally take the certificate's SAN from\nhere. Leave empty for none."},
        {"macIterations", certificateHelp.at("macIterations"),
         "PBKDF2 iteration count for the top-level MAC (default=1 for compatibility)."},
        {"keyPbeCipher", certificateHelp.at("keyPbeCipher"),
         "Cipher used to encrypt the private key inside the PKCS#12 (Default = PBES2+AES-256-CBC)."},
        {"shellMode", commandHelp.at("shellMode"),
         "Choose the target script format:\n- CMD for Windows (.bat)\n- Bash for Unix/Linux (.sh)\n- PowerShell "
         "(.ps1)\n- Zsh (.zsh)"},
        {"clearHistory", historyHelp.at("clearHistory"), "Erase every saved command from your history list."},
        {"Classic", settingsHelp.at("Classic"), "Classic: ImGui\u2019s original default theme"},
        {"saveLayout", settingsHelp.at("saveLayout"),
         "Save the current window and panel arrangement to \"imgui_layout.ini\"."},
        {"resetLayout", settingsHelp.at("resetLayout"),
         "Load the default panel arrangement from \"default_layout.ini\" (discarding any unsaved changes)."},
        {"rememberPfxPassword", settingsHelp.at("rememberPfxPassword"),
         "Store the PFX (PKCS#12) export password inside the profile,\nencrypted with a per-user key kept in "
         "~/.config/certavo, for THIS user on THIS machine only.\nNever included in exported bundles. Off: not written "
         "to disk,\nand any stored value is removed on the next save."},
        {"loadCjkGlyphs", settingsHelp.at("loadCjkGlyphs"),
         "Merge Chinese / Japanese / Korean glyphs into the UI font\nfrom the system fonts found by fontconfig "
         "(WenQuanYi Micro Hei / IPAGothic / Nanum Gothic).\nNeeded to DISPLAY CJK PFX friendly names - decoding "
         "is\nalways correct either way. Costs a few MB of RAM and a\nshort rebuild; applies immediately."},
        {"cfgFile", configHelp.at("cfgFile"), "Path to your OpenSSL configuration file (e.g. extensions/config.cnf)."},
        {"eeSectionCA", configHelp.at("eeSectionCA"),
         "If creating an end-entity under a CA, this is the name of the CA's leaf section,\n(e.g. if the CA section "
         "used is v3_ca_tls the \"ca_\" part will be removed and End-Entity section becomes v3_tls).\nand the "
         "End-Entity section needs to be embedded in the CA .cnf file.\n"},
        {"pkcs8Iter", extensionHelp.at("pkcs8Iter"),
         "PBKDF2 iteration count for PKCS#8 key encryption\n(higher = stronger but slower).\n\n"},
        {"default_md in CA_default", sectionKeyHelp.at("CA_default").at("default_md"),
         "Which hash method your authority uses for signing lists."},
        {"default_md in default", sectionKeyHelp.at("default").at("default_md"),
         "Which hash method to use when signing (e.g. sha256 is a common choice)."},
        {"v3_ca basicConstraints", Value("v3_ca", "basicConstraints"), "critical,CA:TRUE"},
        {"CN", Value("req_distinguished_name", "CN"), domain},
        {"emailAddress", Value("req_distinguished_name", "emailAddress"), "admin@" + domain},
        {"email.1", Value("alt_names", "email.1"), "admin@" + domain},
        {"DNS.1", Value("alt_names", "DNS.1"), "localhost"},
        {"IP.1", Value("alt_names", "IP.1"), "127.0.0.1"},
        {"crlDistributionPoints", Value("crl_ext", "crlDistributionPoints"), "URI:http://" + domain + "/crl.pem"},
        {"OCSP in authorityInfoAccess", Value("authorityInfoAccess", "OCSP"), "URI:http://" + domain + "/ocsp"},
        {"OCSP in ocsp", Value("ocsp", "OCSP"), "URI:http://" + domain + "/ocsp"},
        {"challengePassword", Value("req_attributes", "challengePassword"), ""},
        {"unstructuredName", Value("req_attributes", "unstructuredName"), ""},
    };
    // where labels each failure, since the cases are checked in one loop.
    for (const Case& c : cases) EXPECT_EQ(c.actual, c.expected) << c.where;

    // The theme items of our own have no text; the key nothing reads stays.
    for (const char* key : {"Cherry", "Nord", "Light Flat"}) EXPECT_EQ(settingsHelp.count(key), 0u) << key;
    // "layout" must stay in settingsHelp even though no widget reads it.
    EXPECT_EQ(settingsHelp.count("layout"), 1u);
}

TEST(HelpTablesTest, WrittenTextsAreCompleteAndPlatformTrue) {
    // Every certificate help text must have words in it.
    for (const auto& [key, text] : certificateHelp) EXPECT_FALSE(text.empty()) << key;
    const std::string pem = certificateHelp.at("PEMSettings");
    // rfind from position 0 returns 0 only when the text begins with this exact heading.
    EXPECT_EQ(pem.rfind("Control how your .pfx/.p12 is protected with password-based encryption:\n\n", 0), 0u);
    // Lines are counted as newlines plus one, so text after the last newline counts as a line; for
    // example "a\nb" has one newline and gives 2.
    EXPECT_EQ(std::count(pem.begin(), pem.end(), '\n') + 1, 16) << pem;

    const std::string ipHelp = sectionKeyHelp.at("alt_names").at("IP.1");
    EXPECT_NE(sectionKeyHelp.at("alt_names").at("DNS.1").find(kExampleDomain), std::string::npos);
    EXPECT_NE(ipHelp.find("(e.g. 192.168."), std::string::npos) << ipHelp;

    // One example domain everywhere, and nothing that names a Windows facility this build lacks.
    for (const auto& [where, text] : AllTexts()) {
        SCOPED_TRACE(where);
        // Steps through every occurrence of "example.", restarting one character after the
        // previous one. compare returns 0 only when the text there begins with kExampleDomain; a
        // text ending too early compares unequal and fails.
        for (std::size_t at = text.find("example."); at != std::string::npos; at = text.find("example.", at + 1))
            EXPECT_EQ(text.compare(at, std::string(kExampleDomain).size(), kExampleDomain), 0) << text;
        // Each listed Windows-only phrase must appear in no text at all.
        for (const char* windowsOnly : {"DPAPI", "Windows system fonts", "D:/"})
            EXPECT_EQ(text.find(windowsOnly), std::string::npos) << windowsOnly;
    }
}

}  // namespace
