/*
 * Tests the CSR file writers and readers against the openssl command and against each other. Each
 * test gets a fresh temp directory, an EC key and a request signed with it. MakeRequest reuses
 * that key for other subjects. The tests check that the PEM and DER writers round-trip, refuse a
 * null request or an unopenable path, and report a failed flush. They also check that a writer
 * killed mid-save leaves a readable file. For read_csr_auto, they check that it combines both
 * readers' messages, nulls its output and never waits for a pass phrase.
 */
#include "generation/csr_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <openssl/err.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "generation/csr_request.h"
#include "generation/oracle.h"
#include "support/ca_fixtures.h"
#include "support/child_process.h"
#include "support/oracle.h"
#include "util/ossl_ptr.h"

namespace {

// Request fixture with an encrypted PEM header, expected to fail both the PEM and the DER parse.
const std::string kEncryptedHeader = std::string(CERTAVO_SOURCE_DIR) + "/tests/fixtures/requests/encrypted_header.csr";

class CsrFilesTest : public GenerationSettingsTest {
protected:
    // Each ASSERT stops the test here, so no test body runs with a null key or request.
    void SetUp() override {
        GenerationSettingsTest::SetUp();
        key = ca_test::MakeKey("EC");
        ASSERT_TRUE(key);
        req = MakeRequest("/O=Files/CN=files.example");
        ASSERT_TRUE(req);
    }
    // Signs with the fixture's key, so it can only be called after SetUp has made that key; a
    // failed CreateCsr reports err and returns an empty wrapper.
    X509ReqPtr MakeRequest(const std::string& subject) {
        CsrRequest request;
        request.key = key.get();
        request.subject = subject;
        X509_REQ* made = nullptr;
        std::string err;
        EXPECT_TRUE(request.CreateCsr(&made, err)) << err;
        // The wrapper takes ownership of the request CreateCsr made.
        return X509ReqPtr(made);
    }
    TempDir dir;
    EvpPkeyPtr key;
    X509ReqPtr req;
};

bool HasText(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST_F(CsrFilesTest, BothWritersAreReadByOpensslAndReadBack) {
    struct Case {
        const char* file;
        bool (*write)(const std::string&, X509_REQ*, std::string&);
        bool (*read)(const std::string&, X509_REQ**, std::string&);
        const char* inform;
    };
    // Each case pairs a writer with its matching reader and the -inform openssl needs to parse
    // that encoding.
    const Case cases[] = {{"r.pem", write_csr_pem, read_csr_pem, "PEM"}, {"r.der", write_csr_der, read_csr_der, "DER"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string path = dir / c.file;
        // Preset text proves a successful write leaves the message alone.
        std::string err = "untouched";
        ASSERT_TRUE(c.write(path, req.get(), err));
        EXPECT_EQ(err, "untouched");
        std::string out;
        // -verify checks the request's signature against the key it carries, and -subject prints
        // the name in the "CN = files.example" form.
        EXPECT_EQ(Openssl("req -in " + ShellQuote(path) + " -inform " + c.inform + " -noout -verify -subject", &out), 0)
            << out;
        EXPECT_TRUE(HasText(out, "verify OK")) << out;
        EXPECT_TRUE(HasText(out, "CN = files.example")) << out;

        X509_REQ* back = nullptr;
        ASSERT_TRUE(c.read(path, &back, err)) << err;
        X509ReqPtr owned(back);
        EXPECT_EQ(X509_NAME_cmp(X509_REQ_get_subject_name(back), X509_REQ_get_subject_name(req.get())), 0);
        X509_REQ* autoRead = nullptr;
        // Cleared so the empty check below proves the auto reader writes nothing on success.
        err.clear();
        EXPECT_TRUE(read_csr_auto(path, &autoRead, err)) << err;
        X509ReqPtr ownedAuto(autoRead);
        EXPECT_EQ(err, "");
    }
}

TEST_F(CsrFilesTest, WriterRefusals) {
    struct Case {
        const char* name;
        bool (*write)(const std::string&, X509_REQ*, std::string&);
    };
    for (const Case& c : {Case{"write_csr_pem", write_csr_pem}, Case{"write_csr_der", write_csr_der}}) {
        SCOPED_TRACE(c.name);
        const std::string path = dir / "null.csr";
        std::string err;
        EXPECT_FALSE(c.write(path, nullptr, err));
        EXPECT_EQ(err, std::string(c.name) + ": CSR pointer is null.");
        // A refused null request must not create the file.
        EXPECT_FALSE(Exists(path));

        // The parent directories do not exist, so opening fails and the writer does not create
        // them.
        const std::string missing = dir / "no/such/dir/r.csr";
        EXPECT_FALSE(c.write(missing, req.get(), err));
        EXPECT_EQ(err, std::string(c.name) + ": failed to open file '" + missing + "' for writing.");
    }
}

// A writer killed at any moment leaves the old request or the new one, never an empty or cut file, and nothing
// that outlives the next save.
TEST_F(CsrFilesTest, KilledWriteLeavesTheOldOrTheNewRequest) {
    X509ReqPtr second = MakeRequest("/CN=second.example");
    ASSERT_TRUE(second);
    std::string err;
    const std::string path = dir / "request.csr";
    ASSERT_TRUE(write_csr_pem(path, req.get(), err)) << err;
    int turn = 0;
    KillWriterAtRandomMoments(
        60, 2000,
        [&] {
            std::string e;
            ++turn;
            // Both writers, each with both requests.
            X509_REQ* which = turn % 4 < 2 ? second.get() : req.get();
            if (turn % 2 == 0)
                write_csr_pem(path, which, e);
            else
                write_csr_der(path, which, e);
        },
        [&] {
            X509_REQ* back = nullptr;
            std::string e;
            // The last finished save may be PEM or DER, hence the auto reader.
            EXPECT_TRUE(read_csr_auto(path, &back, e)) << e;
            X509ReqPtr owned(back);
            // The writer is gone: the next save leaves nothing of it.
            ASSERT_TRUE(write_csr_pem(path, req.get(), e)) << e;
            // Only request.csr may remain: any side file from the killed writer must be gone after
            // this save.
            for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
                EXPECT_EQ(entry.path().filename(), "request.csr");
        });
}

// Writing to /dev/full fails only when the stream is flushed; that must not count as written.
TEST_F(CsrFilesTest, FullDiskIsAFailure) {
    std::string err;
    EXPECT_FALSE(write_csr_pem("/dev/full", req.get(), err));
    // rfind at position 0 checks a prefix, since library error lines follow the call's name.
    EXPECT_EQ(err.rfind("write_csr_pem: PEM_write_X509_REQ() failed.\n", 0), 0u) << err;
    EXPECT_FALSE(write_csr_der("/dev/full", req.get(), err));
    EXPECT_EQ(err.rfind("write_csr_der: i2d_X509_REQ_fp() failed.\n", 0), 0u) << err;
}

TEST_F(CsrFilesTest, AutoReaderFailures) {
    // A valid PEM file that is not a request, so both parsers reject it.
    const std::string cert = MakeSelfSignedCert(dir);
    ASSERT_FALSE(cert.empty());
    const std::string missing = dir / "missing.csr";
    struct Case {
        std::string path;
        std::string pemPart;  // what the PEM reader's message holds
        std::string derPart;
    };
    const Case cases[] = {
        {missing, "read_csr_pem: failed to open file '" + missing + "' for reading.\n",
         "read_csr_der: failed to open file '" + missing + "' for reading.\n"},
        {cert, "read_csr_pem: PEM_read_X509_REQ() failed.\n", "read_csr_der: d2i_X509_REQ_fp() failed.\n"},
        {kEncryptedHeader, "read_csr_pem: PEM_read_X509_REQ() failed.\n", "read_csr_der: d2i_X509_REQ_fp() failed.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // Seeded with a non-null value, its own address, so the test can see the reader resets it;
        // it is never dereferenced.
        X509_REQ* out = reinterpret_cast<X509_REQ*>(&out);  // must come back null
        std::string err = "old text";
        EXPECT_FALSE(read_csr_auto(c.path, &out, err));
        EXPECT_EQ(out, nullptr);
        const std::string head = "read_csr_auto: failed to parse '" + c.path + "' as PEM or DER CSR.\nPEM error:\n";
        // The prefix check also proves "old text" was replaced, not appended to.
        ASSERT_EQ(err.rfind(head + c.pemPart, 0), 0u) << err;
        const std::size_t der = err.find("\nDER error:\n" + c.derPart);
        ASSERT_NE(der, std::string::npos) << err;
        EXPECT_EQ(err.back(), '\n');
        // A missing file fails before the library is called, so there are no library lines to
        // check.
        if (c.path != missing) {
            // The library's own lines follow each call's name; the DER part holds only the DER attempt's.
            const std::string pemLines =
                err.substr(head.size() + c.pemPart.size(), der - head.size() - c.pemPart.size());
            EXPECT_TRUE(HasText(pemLines, "PEM routines")) << pemLines;
            // No PEM lines after the DER header means the queue was drained between the two
            // attempts.
            EXPECT_FALSE(HasText(err.substr(der), "PEM routines")) << err;
        }
        EXPECT_EQ(ERR_peek_error(), 0u);
    }
}

// The child's controlling terminal is a pseudo-terminal: a reader that prompted would wait on it for ever.
TEST_F(CsrFilesTest, EncryptedHeaderFailsWithoutPrompting) {
    // A child process lets a read that hangs be killed without stalling the test run.
    const pid_t child = ::fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        ::setsid();
        const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
        // Exit code 3 marks terminal setup failure, distinct from 4 for a wrong read result.
        if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) ::_exit(3);
        const int slave = ::open(::ptsname(master), O_RDWR);  // becomes the controlling terminal
        if (slave < 0) ::_exit(3);
        ::dup2(slave, 0);
        X509_REQ* out = nullptr;
        std::string err;
        const bool read = read_csr_auto(kEncryptedHeader, &out, err);
        ::_exit(!read && out == nullptr && HasText(err, "PEM_read_X509_REQ() failed.") ? 0 : 4);
    }
    int status = 0;
    pid_t done = 0;
    // Polls 300 times at 100 ms, so the read gets about 30 seconds.
    for (int i = 0; i < 300 && done == 0; ++i) {
        done = ::waitpid(child, &status, WNOHANG);
        if (done == 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (done == 0) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
        FAIL() << "reading an encrypted request waited for a pass phrase";
    }
    // Exit code 0 means the read failed, left out null and named the PEM call.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
