/*
 * Exercises the CA index database functions against a real index.txt in a temporary demoCA folder:
 * LoadIndexCertificates parses it into app.indexEntries with a status message, and
 * RevokeCertificate rewrites one matching line to status R with the current time. Both functions
 * work through the shared app state, so each call's effect is read back from app.statusText,
 * app.statusLevel, app.indexEntries and the file on disk. The revocation tests also check what a
 * rewrite must preserve: untouched lines byte for byte, the file mode, the file behind a link made
 * beforehand, and the original file when writing fails.
 */
#include "ca/revocation.h"

#include <gtest/gtest.h>
#include <openssl/x509.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "settings/app_state.h"
#include "support/ca_fixtures.h"
#include "util/ossl_ptr.h"

namespace fs = std::filesystem;
using namespace ca_test;

namespace {

class IndexTest : public ::testing::Test {
protected:
    // Seeds the selection and status with values neither function would leave, so each test shows
    // the call overwrites them; caBaseDir points the code under test at the temporary folder.
    void SetUp() override {
        base = tmp / "demoCA";
        fs::create_directories(base);
        app.caBaseDir = base;
        app.indexEntries.clear();
        app.selectedIndexEntry = 3;
        app.statusText.clear();
        app.statusLevel = kStatusSuccess;
    }
    // Path of the database inside the seeded CA folder, rebuilt from base whenever a test needs
    // it.
    std::string Index() const { return base + "/index.txt"; }

    TempDir tmp;
    std::string base;
};

// True when text is a UTCTime within two minutes of now.
bool IsUtcTimeNow(const std::string& text) {
    // Only the 13-character YYMMDDHHMMSSZ UTCTime form passes; a four-digit-year GeneralizedTime
    // is rejected here.
    if (text.size() != 13 || text.back() != 'Z') return false;
    Asn1TimePtr t(ASN1_TIME_new());
    if (ASN1_TIME_set_string(t.get(), text.c_str()) != 1) return false;
    int days = 0, secs = 0;
    // A null first time means now, so days and secs measure from now to the parsed time; anything
    // within 119 seconds either way passes, which allows for the delay between revoking and
    // checking.
    if (ASN1_TIME_diff(&days, &secs, nullptr, t.get()) != 1) return false;
    return days == 0 && secs > -120 && secs < 120;
}

// Field 3 of the line that starts at the given offset.
std::string RevocationField(const std::string& text, std::size_t lineStart) {
    // Each find skips one tab, so after two the position is the start of the third tab-separated
    // field, the revocation date; for "R\tEXP\tWHEN\tSERIAL..." it returns WHEN.
    std::size_t a = text.find('\t', lineStart) + 1;
    a = text.find('\t', a) + 1;
    return text.substr(a, text.find('\t', a) - a);
}

TEST_F(IndexTest, ListingLabelsEveryLineWithSixFields) {
    // Of seven lines, the blank one and the five-field one are skipped, leaving five. CRLF and
    // surrounding spaces are trimmed, a status other than V, R or E is shown without an
    // annotation, fields after the sixth are not shown, and the unterminated last line still
    // counts.
    WriteTestFile(Index(),
                  "V\t300101000000Z\t\t1000\tunknown\t/CN=valid\n"
                  "R\t300101000000Z\t260101000000Z\t1001\tunknown\t/CN=revoked\r\n"
                  "  E\t200101000000Z\t\t1002\tunknown\t/CN=expired  \n"
                  "\n"
                  "R\t300101000000Z\t260101000000Z\t1003\tunknown\n"
                  "Rx\t300101000000Z\t\t1004\tunknown\t/CN=odd\textra\n"
                  "V\t300101000000Z\t\t1005\tunknown\t/CN=last");
    LoadIndexCertificates();
    ASSERT_EQ(app.indexEntries.size(), 5u);
    // A label is "[status] serial", then " (revoked)" for R or " (expired)" for E, then " -
    // subject".
    const char* labels[] = {"[V] 1000 - /CN=valid", "[R] 1001 (revoked) - /CN=revoked",
                            "[E] 1002 (expired) - /CN=expired", "[Rx] 1004 - /CN=odd", "[V] 1005 - /CN=last"};
    for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(app.indexEntries[i].label, labels[i]);
    EXPECT_EQ(app.indexEntries[1].status, "R");
    EXPECT_EQ(app.indexEntries[1].serial, "1001");
    EXPECT_EQ(app.indexEntries[1].subject, "/CN=revoked");
    // Loading resets the selection seeded as 3 to -1.
    EXPECT_EQ(app.selectedIndexEntry, -1);
    EXPECT_EQ(app.statusText, "CRL: Loaded 5 certificates from index.txt.");
    EXPECT_EQ(app.statusLevel, kStatusInfo);
}

struct StatusCase {
    const char* name;
    const char* content;  // nullptr: no index.txt; "<dir>": a directory of that name
    const char* listing;
    int listingLevel;
};

// Every outcome must clear the list: a stale entry is pushed before each call and must be gone
// afterwards.
TEST_F(IndexTest, ListingAndRevocationStatusTexts) {
    const std::vector<StatusCase> cases = {
        {"empty file", "", "CRL: No certificates found in index.txt.", kStatusWarning},
        {"short lines only", "V\t300101000000Z\t\t1000\tunknown\n", "CRL: No certificates found in index.txt.",
         kStatusWarning},
        {"missing file", nullptr, nullptr, kStatusError},
        {"directory in its place", "<dir>", "CRL: Failed to open index.txt for reading.", kStatusError},
    };
    for (const StatusCase& c : cases) {
        SCOPED_TRACE(c.name);
        // remove_all clears whatever the previous case left at the path, whether a file or a
        // directory.
        fs::remove_all(Index());
        if (c.content != nullptr && std::string(c.content) == "<dir>")
            fs::create_directories(Index());
        else if (c.content != nullptr)
            WriteTestFile(Index(), c.content);
        // A null listing means the message names the CA folder, e.g. "CRL: index.txt not found in
        // <tmp>/demoCA".
        const std::string expected = c.listing ? c.listing : "CRL: index.txt not found in " + base;
        app.indexEntries.push_back({"V", "1", "/CN=stale", "stale"});
        LoadIndexCertificates();
        EXPECT_EQ(app.statusText, expected);
        EXPECT_EQ(app.statusLevel, c.listingLevel);
        EXPECT_TRUE(app.indexEntries.empty());
        // When the file cannot be read, revocation fails with the same message the listing gave.
        if (c.content == nullptr || std::string(c.content) == "<dir>") {
            EXPECT_FALSE(RevokeCertificate("1000"));
            EXPECT_EQ(app.statusText, expected);
        }
    }
}

// A CA folder that does not exist yields the not-found message with that folder's path, from both
// functions.
TEST_F(IndexTest, MissingCaDirectoryIsNamed) {
    app.caBaseDir = tmp / "nowhere";
    LoadIndexCertificates();
    EXPECT_EQ(app.statusText, "CRL: index.txt not found in " + (tmp / "nowhere"));
    EXPECT_FALSE(RevokeCertificate("1000"));
    EXPECT_EQ(app.statusText, "CRL: index.txt not found in " + (tmp / "nowhere"));
    EXPECT_EQ(app.statusLevel, kStatusError);
}

TEST_F(IndexTest, RevocationChangesOnlyTheMatchedLine) {
    // Lines a and b end in CR before their LF; b and c share serial A1B2, while a's serial 0A
    // matches no form of the input.
    const std::string a = "V\t300101000000Z\t\t0A\tunknown\t/CN=a\r";
    const std::string b = "V\t300101000000Z\t\tA1B2\tunknown\t/CN=b\r";
    const std::string c = "V\t300101000000Z\t\tA1B2\tunknown\t/CN=c";
    WriteTestFile(Index(), a + "\n" + b + "\n\n" + c);
    // The input is trimmed of spaces and tabs and matched without regard to ASCII case; the status
    // names the serial as A1B2.
    ASSERT_TRUE(RevokeCertificate("  a1b2 \t"));
    EXPECT_EQ(app.statusText, "CRL: Certificate revoked in index.txt (serial A1B2).");
    EXPECT_EQ(app.statusLevel, kStatusInfo);
    const std::string after = ReadTestFile(Index());
    // Line b starts right after a and its LF, so this offset locates b's revocation date.
    const std::size_t revokedAt = a.size() + 1;
    const std::string when = RevocationField(after, revokedAt);
    EXPECT_TRUE(IsUtcTimeNow(when)) << when;
    // CR of untouched lines stays, the revoked line loses it, the unterminated last line gains an LF.
    EXPECT_EQ(after, a + "\nR\t300101000000Z\t" + when + "\tA1B2\tunknown\t/CN=b\n\n" + c + "\n");
    EXPECT_TRUE(app.indexEntries.empty());  // the list changes only on the next listing

    // The second V line with the same serial is next; then nothing valid is left.
    ASSERT_TRUE(RevokeCertificate("A1B2"));
    const std::string twice = ReadTestFile(Index());
    // With both A1B2 lines now R, a third call fails and leaves the file byte-identical.
    ASSERT_FALSE(RevokeCertificate("A1B2"));
    EXPECT_EQ(app.statusText, "CRL: No matching valid certificate with that serial was found in index.txt.");
    EXPECT_EQ(ReadTestFile(Index()), twice);
}

// One single-line database per case: revoked says whether the call succeeds, and on success the
// file must equal prefix, a 13-character time, suffix and LF.
struct RevokeCase {
    const char* name;
    std::string line;
    std::string input;
    bool revoked;
    std::string expectedPrefix;  // the rewritten line up to the revocation date
    std::string expectedSuffix;  // after the date
};

TEST_F(IndexTest, WhichLinesCanBeRevoked) {
    // E lines are revocable as well as V, four fields are enough, fields past the sixth are kept,
    // ASCII letters match case-insensitively, bytes above 0x7F still match, and the file's
    // spelling of the serial is kept. An R line, a status other than exactly V or E, three fields,
    // or a serial the input only starts like are refused.
    const std::vector<RevokeCase> cases = {
        {"E line", "E\t200101000000Z\t\t1002\tunknown\t/CN=e", "1002", true, "R\t200101000000Z\t",
         "\t1002\tunknown\t/CN=e"},
        {"five fields", "V\t300101000000Z\t\t1003\tunknown", "1003", true, "R\t300101000000Z\t", "\t1003\tunknown"},
        {"four fields", "V\t300101000000Z\t\t1004", "1004", true, "R\t300101000000Z\t", "\t1004"},
        {"seven fields", "V\t300101000000Z\t\t1005\tunknown\t/CN=x\tmore", "1005", true, "R\t300101000000Z\t",
         "\t1005\tunknown\t/CN=x\tmore"},
        {"bytes above 0x7F", "V\t300101000000Z\t\tAB\xC3\xA9\tunknown\t/CN=u", "ab\xC3\xA9", true, "R\t300101000000Z\t",
         "\tAB\xC3\xA9\tunknown\t/CN=u"},
        {"R only", "R\t300101000000Z\t260101000000Z\t1006\tunknown\t/CN=r", "1006", false, "", ""},
        {"status not exactly V", "VR\t300101000000Z\t\t1007\tunknown\t/CN=v", "1007", false, "", ""},
        {"three fields", "V\t300101000000Z\t1008", "1008", false, "", ""},
        {"other serial", "V\t300101000000Z\t\t1009\tunknown\t/CN=o", "10090", false, "", ""},
    };
    for (const RevokeCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string before = c.line + "\n";
        WriteTestFile(Index(), before);
        EXPECT_EQ(RevokeCertificate(c.input), c.revoked);
        const std::string after = ReadTestFile(Index());
        if (!c.revoked) {
            // A refused revocation leaves the file byte-identical.
            EXPECT_EQ(after, before);
            EXPECT_EQ(app.statusText, "CRL: No matching valid certificate with that serial was found in index.txt.");
            EXPECT_EQ(app.statusLevel, kStatusError);
            continue;
        }
        // rfind at position 0 returning 0 means the file starts with the prefix; the date is then
        // the next 13 characters.
        ASSERT_EQ(after.rfind(c.expectedPrefix, 0), 0u) << after;
        const std::string when = after.substr(c.expectedPrefix.size(), 13);
        EXPECT_TRUE(IsUtcTimeNow(when)) << when;
        EXPECT_EQ(after, c.expectedPrefix + when + c.expectedSuffix + "\n");
    }
}

TEST_F(IndexTest, EmptySerialTouchesNothing) {
    WriteTestFile(Index(), "V\t300101000000Z\t\t1000\tunknown\t/CN=a\n");
    // Spaces, tabs, CR and LF are all trimmed, leaving an empty serial that is reported as such.
    EXPECT_FALSE(RevokeCertificate(" \t\r\n"));
    EXPECT_EQ(app.statusText, "CRL: Serial number is empty.");
    EXPECT_EQ(app.statusLevel, kStatusError);
}

TEST_F(IndexTest, FailedRewriteKeepsTheDatabaseWhole) {
    std::string before;
    // Fifty six-field lines make a file large enough that a cap of half its size stops the
    // rewritten copy partway through.
    for (int i = 0; i < 50; ++i) before += "V\t300101000000Z\t\t" + std::to_string(1000 + i) + "\tunknown\t/CN=x\n";
    WriteTestFile(Index(), before);
    {
        // The cap holds only for this block, so the checks after it run without it.
        FileSizeLimit limit(before.size() / 2);  // as good as a full disk
        EXPECT_FALSE(RevokeCertificate("1010"));
    }
    EXPECT_EQ(app.statusText, "CRL: Failed to write updated index.txt.");
    EXPECT_EQ(app.statusLevel, kStatusError);
    // The original database is byte-identical after the failed rewrite.
    EXPECT_EQ(ReadTestFile(Index()), before);
    std::size_t files = 0;
    // The folder's lock file stays; no temporary file is left behind.
    for (const auto& e : fs::directory_iterator(base)) files += e.is_regular_file() && e.path().filename() != ".lock";
    EXPECT_EQ(files, 1u);
}

TEST_F(IndexTest, RewriteKeepsTheFileMode) {
    // Modes 0640 and 0666 must come back exactly, so the rewritten file neither loses nor gains
    // permission bits.
    for (fs::perms mode : {fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read,
                           fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                               fs::perms::group_write | fs::perms::others_read | fs::perms::others_write}) {
        WriteTestFile(Index(), "V\t300101000000Z\t\t1000\tunknown\t/CN=a\n");
        fs::permissions(Index(), mode);
        ASSERT_TRUE(RevokeCertificate("1000"));
        EXPECT_EQ(FileMode(Index()), static_cast<unsigned>(mode));
    }
}

TEST_F(IndexTest, DatabaseBehindALinkIsReplacedWhereItLives) {
    fs::create_directories(tmp / "store");
    WriteTestFile(tmp / "store/index.txt", "V\t300101000000Z\t\t1000\tunknown\t/CN=a\n");
    // index.txt is a link made before any call; the rewrite must reach the linked file in store
    // and leave the link itself in place.
    fs::create_symlink(tmp / "store/index.txt", Index());
    ASSERT_TRUE(RevokeCertificate("1000"));
    EXPECT_TRUE(fs::is_symlink(Index()));
    EXPECT_EQ(ReadTestFile(tmp / "store/index.txt").substr(0, 2), "R\t");
}

// The database is read under the CA lock and replaced later: a link put at its name in between once received it
// (the CA key overwritten with the index, "Certificate revoked" reported). The file read is replaced, under its
// own name, and whatever was put there is replaced with it.
TEST_F(IndexTest, WhatIsPutAtTheNameAfterTheReadNeverReceivesTheDatabase) {
    const std::string key = base + "/private/cakey.pem";
    // A relative link resolved from the folder holding index.txt, so it points at the CA key.
    const auto linkToKey = [this] { fs::create_symlink("private/cakey.pem", Index()); };
    struct Case {
        const char* name;
        std::function<void()> change;
    };
    const Case cases[] = {
        {"symbolic link to the CA key",
         [&] {
             fs::remove(Index());
             linkToKey();
         }},
        {"the database moved aside, a link in its place",
         [&] {
             fs::rename(Index(), base + "/index.txt.real");
             linkToKey();
         }},
        {"hard link of the CA key",
         [&] {
             fs::remove(Index());
             fs::create_hard_link(key, Index());
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case rebuilds the folder, removing any links or the moved-aside file the previous
        // case made.
        fs::remove_all(base);
        fs::create_directories(base + "/private");
        WriteTestFile(key, "CA KEY\n");
        WriteTestFile(Index(), "V\t300101000000Z\t\t1000\tunknown\t/CN=a\n");
        // The fixture applies c.change after a CA file read inside the call; done() confirms the
        // change happened.
        ChangeAfterCaFileRead swap(1, c.change);
        EXPECT_TRUE(RevokeCertificate("1000"));
        EXPECT_TRUE(swap.done());
        EXPECT_EQ(app.statusText, "CRL: Certificate revoked in index.txt (serial 1000).");
        // Unchanged key content shows nothing was written through the link or the shared hard-link
        // inode; a regular file now at the name holds the revoked line.
        EXPECT_EQ(ReadTestFile(key), "CA KEY\n");
        EXPECT_FALSE(fs::is_symlink(Index()));
        EXPECT_EQ(ReadTestFile(Index()).substr(0, 2), "R\t");
    }
}

}  // namespace
