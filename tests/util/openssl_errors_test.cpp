/*
 * Tests the helpers that read OpenSSL's per-thread error queue and the password callback used for
 * PEM reads. GetLastOpenSslError gives one line starting "error:" with no newline and leaves the
 * queue as it is, so calling it twice gives the same text. DrainOpenSslErrors returns every queued
 * error oldest first, one per newline-ended line, and empties the queue. NoPromptPemPassword
 * copies only the password given as user data, cut to the buffer size. ScopedErrMark drops errors
 * raised inside its scope while keeping the ones queued before it.
 */
#include "util/openssl_errors.h"

#include <gtest/gtest.h>
#include <openssl/pem.h>

#include <cstring>
#include <string>

#include "util/ossl_ptr.h"

namespace {

// A PEM certificate read of text that holds no PEM block queues "no start line".
void QueueNoStartLine() {
    // A length of -1 makes the BIO take the literal's length up to its terminating NUL.
    BioPtr bio(BIO_new_mem_buf("not pem", -1));
    X509Ptr cert(PEM_read_bio_X509(bio.get(), nullptr, NoPromptPemPassword, nullptr));
    ASSERT_FALSE(cert);
    ASSERT_NE(ERR_peek_error(), 0u);
}

TEST(OpenSslErrors, EmptyQueue) {
    ERR_clear_error();
    EXPECT_EQ(GetLastOpenSslError(), "");
    // On an empty queue the single-line reader gives an empty string, but the drain gives a fixed
    // sentence.
    EXPECT_EQ(DrainOpenSslErrors(), "No additional OpenSSL error information.");
    EXPECT_EQ(ERR_peek_error(), 0u);
}

TEST(OpenSslErrors, PeekKeepsTheErrorAndDrainEmptiesTheQueue) {
    ERR_clear_error();
    QueueNoStartLine();
    const std::string last = GetLastOpenSslError();
    EXPECT_NE(last.find("no start line"), std::string::npos) << last;
    EXPECT_EQ(last.compare(0, 6, "error:"), 0) << last;
    EXPECT_EQ(last.find('\n'), std::string::npos);
    EXPECT_NE(ERR_peek_error(), 0u);
    EXPECT_EQ(GetLastOpenSslError(), last);

    const std::string drained = DrainOpenSslErrors();
    EXPECT_NE(drained.find(":error:"), std::string::npos) << drained;
    EXPECT_NE(drained.find("no start line"), std::string::npos) << drained;
    EXPECT_EQ(drained.back(), '\n');
    EXPECT_EQ(ERR_peek_error(), 0u);
    EXPECT_EQ(DrainOpenSslErrors(), "No additional OpenSSL error information.");
}

TEST(OpenSslErrors, DrainGivesEveryErrorOldestFirst) {
    ERR_clear_error();
    ERR_raise_data(ERR_LIB_USER, 1, "first-error");
    ERR_raise_data(ERR_LIB_USER, 2, "second-error");
    const std::string drained = DrainOpenSslErrors();
    const auto first = drained.find("first-error");
    const auto second = drained.find("second-error");
    ASSERT_NE(first, std::string::npos) << drained;
    ASSERT_NE(second, std::string::npos) << drained;
    EXPECT_LT(first, second);
    // A newline before the second error's text shows that each error gets its own line.
    EXPECT_LT(drained.find('\n'), second);
    EXPECT_EQ(ERR_peek_error(), 0u);
}

TEST(OpenSslErrors, LongLineComesBackWholeFromDrain) {
    ERR_clear_error();
    std::string data(400, 'x');
    // Letters 'A' to 'H' mark every 50th character, so a line that is cut short or split would
    // lose a marker and fail the find below.
    for (std::size_t i = 0; i < data.size(); i += 50) data[i] = static_cast<char>('A' + i / 50);
    ERR_raise_data(ERR_LIB_USER, 1, "%s", data.c_str());
    const std::string drained = DrainOpenSslErrors();
    EXPECT_NE(drained.find(data), std::string::npos) << drained;
    EXPECT_GT(drained.size(), 400u);
    EXPECT_EQ(ERR_peek_error(), 0u);
}

TEST(NoPromptPemPassword, CopiesTheGivenPasswordAndNeverPrompts) {
    struct Case {
        const char* password;
        int size;
        std::string copied;
    };
    // "toolong" with size 4 copies only "tool", and size 0 copies nothing. The check after the
    // call shows no terminator is written past the copied bytes.
    const Case cases[] = {
        {"secret", 1024, "secret"}, {"", 1024, ""}, {nullptr, 1024, ""}, {"toolong", 4, "tool"}, {"abc", 0, ""},
    };
    for (const auto& c : cases) {
        char buf[1024];
        std::memset(buf, '#', sizeof buf);
        const int n = NoPromptPemPassword(buf, c.size, 0, const_cast<char*>(c.password));
        EXPECT_EQ(std::string(buf, static_cast<std::size_t>(n > 0 ? n : 0)), c.copied);
        EXPECT_EQ(buf[c.copied.size()], '#') << "wrote past the password";
    }
}

TEST(ScopedErrMark, ProbeErrorsDoNotOutliveTheScope) {
    ERR_clear_error();
    ERR_raise_data(ERR_LIB_USER, 1, "kept");
    {
        ScopedErrMark mark;
        // Whatever this failed lookup queues, and the "no start line" below, should be gone once
        // the mark leaves scope.
        EXPECT_EQ(OBJ_txt2nid("no.such.object.name"), NID_undef);
        QueueNoStartLine();
    }
    const std::string drained = DrainOpenSslErrors();
    EXPECT_NE(drained.find("kept"), std::string::npos) << drained;
    EXPECT_EQ(drained.find("no start line"), std::string::npos) << drained;
}

}  // namespace
