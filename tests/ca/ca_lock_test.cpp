// Two processes of this system working on one CA folder at once: issuing, revoking and CRL runs.
#include "ca/ca_lock.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "ca/ca_directory.h"
#include "ca/register.h"
#include "ca/revocation.h"
#include "generation/crl.h"
#include "settings/app_state.h"
#include "support/ca_fixtures.h"

using namespace ca_test;

namespace {

std::string Hex(unsigned value) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04X", value);
    return buf;
}

pid_t Spawn(const std::function<bool()>& work) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Quiet: the console lines of hundreds of steps say nothing here.
        std::freopen("/dev/null", "w", stdout);
        std::freopen("/dev/null", "w", stderr);
        ::_exit(work() ? 0 : 1);
    }
    return pid;
}

bool ExitedCleanly(pid_t pid) {
    int status = 0;
    return ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(CaFolderLock, IssuingRevokingAndCrlRunsInTwoProcessesLoseNothing) {
    TempDir tmp;
    const std::string base = tmp / "demoCA";
    ASSERT_TRUE(InitCaDirectory(base));
    app.caBaseDir = base;
    app.caPassword[0] = '\0';
    const TestCa ca = WriteNewCa(base, "/CN=Lock Test CA");

    // Lines the second process revokes, and certificates the first one issues meanwhile.
    constexpr unsigned kCount = 40, kRevokedFirst = 0x2000, kIssuedFirst = 0x3000;
    std::string index;
    for (unsigned i = 0; i < kCount; ++i)
        index += "V\t300101000000Z\t\t" + Hex(kRevokedFirst + i) + "\tunknown\t/CN=old" + std::to_string(i) + "\n";
    WriteTestFile(base + "/index.txt", index);
    EvpPkeyPtr leafKey = MakeKey("EC");
    std::vector<X509Ptr> issued;
    for (unsigned i = 0; i < kCount; ++i) {
        CertParams params;
        params.subject = "/CN=new" + std::to_string(i);
        params.serial = {static_cast<unsigned char>((kIssuedFirst + i) >> 8),
                         static_cast<unsigned char>((kIssuedFirst + i) & 0xFF)};
        issued.push_back(MakeCert(params, leafKey.get(), ca.cert.get(), ca.key.get()));
    }

    // Each process also makes a CRL after every second step.
    const pid_t issuer = Spawn([&] {
        bool ok = true;
        for (unsigned i = 0; i < kCount; ++i) {
            ok = RegisterIssuedCertificate(issued[i].get(), base) && ok;
            if (i % 2 == 1) ok = GenerateCrl("sha256", 7) && ok;
        }
        return ok;
    });
    const pid_t revoker = Spawn([&] {
        bool ok = true;
        for (unsigned i = 0; i < kCount; ++i) {
            ok = RevokeCertificate(Hex(kRevokedFirst + i)) && ok;
            if (i % 2 == 1) ok = GenerateCrl("sha256", 7) && ok;
        }
        return ok;
    });
    ASSERT_NE(issuer, -1);
    ASSERT_NE(revoker, -1);
    EXPECT_TRUE(ExitedCleanly(issuer));
    EXPECT_TRUE(ExitedCleanly(revoker));

    std::istringstream lines(ReadTestFile(base + "/index.txt"));
    std::set<std::string> valid, revoked;
    std::size_t count = 0;
    for (std::string line; std::getline(lines, line); ++count) {
        std::vector<std::string> fields;
        std::istringstream split(line);
        for (std::string field; std::getline(split, field, '\t');) fields.push_back(field);
        ASSERT_EQ(fields.size(), 6u) << line;
        (fields[0] == "R" ? revoked : valid).insert(fields[3]);
    }
    std::set<std::string> wantValid, wantRevoked;
    for (unsigned i = 0; i < kCount; ++i) {
        wantValid.insert(Hex(kIssuedFirst + i));
        wantRevoked.insert(Hex(kRevokedFirst + i));
    }
    EXPECT_EQ(count, 2 * kCount);
    EXPECT_EQ(valid, wantValid);
    EXPECT_EQ(revoked, wantRevoked);
    // Every CRL run took its own number: 40 runs from 1000.
    EXPECT_EQ(ReadTestFile(base + "/crlnumber"), "1028\n");

    // openssl ca works on the folder as it is, lock file and all.
    const std::string cnf = WriteOpenSslCaConfig(base);
    const ShellRun run =
        Shell("openssl ca -batch -config " + ShellQuote(cnf) + " -gencrl -out " + ShellQuote(tmp / "openssl.crl"));
    ASSERT_EQ(run.exitCode, 0) << run.output;
    const std::string listed = OpensslOut("crl -in " + ShellQuote(tmp / "openssl.crl") + " -noout -text");
    for (const std::string& serial : wantRevoked) EXPECT_NE(listed.find(serial), std::string::npos) << serial;
}

}  // namespace
