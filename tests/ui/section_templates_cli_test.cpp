// The built-in sections, rendered as the Section Builder writes them, are a configuration that OpenSSL loads
// and whose extension sections the openssl tool turns into certificates.
#include <gtest/gtest.h>
#include <openssl/conf.h>
#include <openssl/err.h>

#include <map>
#include <memory>
#include <string>

#include "cnf/section_table.h"
#include "support/temp_dir.h"
#include "ui/section_templates.h"

namespace {

std::string Render(const SectionTemplate& t) {
    return RenderSectionBlock(t.name, std::map<std::string, std::string>(t.entries.begin(), t.entries.end()));
}

// NCONF_load's verdict, with OpenSSL's reason on failure.
bool Loads(const std::string& path, std::string& why) {
    std::unique_ptr<CONF, decltype(&NCONF_free)> conf(NCONF_new(nullptr), NCONF_free);
    long line = 0;
    ERR_clear_error();
    const bool ok = NCONF_load(conf.get(), path.c_str(), &line) == 1;
    char buf[256] = "";
    ERR_error_string_n(ERR_get_error(), buf, sizeof buf);
    why = buf;
    ERR_clear_error();
    return ok;
}

TEST(SectionTemplatesOpensslCli, TheTemplatesLoadAndTheExtensionSectionsMakeCertificates) {
    TempDir dir;
    std::string text;
    for (const SectionTemplate& t : sectionTemplates) text += (text.empty() ? "" : "\n") + Render(t);
    const std::string cnf = dir / "templates.cnf";
    WriteTestFile(cnf, text);
    std::string why;
    ASSERT_TRUE(Loads(cnf, why)) << why << "\n" << text;

    struct Case {
        const char* section;
        std::string expected;  // lines of `openssl x509 -ext` that must be there
    } const cases[] = {
        {"v3_ca",
         "X509v3 Basic Constraints: critical\n    CA:TRUE\nX509v3 Key Usage: critical\n    Certificate Sign, "
         "CRL Sign\n"},
        {"v3_req", "X509v3 Subject Alternative Name: \n    DNS:localhost, IP Address:127.0.0.1, email:admin@" +
                       std::string(kExampleDomain) + "\n"},
        {"usr_cert", "X509v3 Basic Constraints: \n    CA:FALSE\n"},
        {"server_cert", "X509v3 Key Usage: \n    Digital Signature, Key Encipherment\n"},
        {"client_cert", "X509v3 Key Usage: \n    Digital Signature, Key Encipherment\n"},
        {"crl_ext", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.section);
        const std::string cert = dir / (std::string(c.section) + ".pem");
        std::string out;
        const std::string req = "openssl req -x509 -config " + ShellQuote(cnf) + " -extensions " + c.section +
                                " -new -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -subj /CN=x -keyout " +
                                ShellQuote(dir / "key.pem") + " -out " + ShellQuote(cert) + " 2>&1";
        ASSERT_EQ(RunCommand(req, &out), 0) << out;
        ASSERT_EQ(RunCommand("openssl x509 -noout -ext basicConstraints,keyUsage,subjectAltName -in " +
                                 ShellQuote(cert) + " 2>&1",
                             &out),
                  0)
            << out;
        EXPECT_NE(out.find(c.expected), std::string::npos) << out;
    }

    // Alone, CA_default reads $dir before its own dir line (keys are written sorted) and does not load.
    for (const SectionTemplate& t : sectionTemplates)
        if (t.name == "CA_default") WriteTestFile(dir / "ca_default.cnf", Render(t));
    EXPECT_FALSE(Loads(dir / "ca_default.cnf", why));
    EXPECT_NE(why.find("variable has no value"), std::string::npos) << why;
}

}  // namespace
