/*
 * Tests the time helpers. ParseOpenSslTime reads "Mon DD HH:MM:SS YYYY GMT" text as UTC epoch
 * seconds. FormatOpenSslTimeLocal rewrites such text as DD-MM-YYYY HH:MM:SS in the local zone.
 * GetCurrentTimestamp gives the local now. Expected epoch values come from GNU date through
 * Capture, not from the code under test. PinnedTz sets TZ and calls tzset so that each local-time
 * result is fixed, then restores the earlier TZ when it goes out of scope.
 */
#include "util/time.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "support/oracle.h"

namespace {

// The independent answer: GNU date reading the same text as UTC.
int64_t DateOracle(const std::string& text) {
    // ShellQuote keeps the spaced date text as one argument. stoll reads the signed digits and
    // stops at the trailing newline, so pre-1970 dates give negative values.
    auto r = Capture("date -u -d " + ShellQuote(text) + " +%s");
    EXPECT_EQ(r.exitCode, 0) << text;
    return std::stoll(r.output);
}

// Pins TZ for one test and puts the old value back.
class PinnedTz {
public:
    explicit PinnedTz(const char* tz) {
        // An unset TZ leaves old_ empty, so the destructor unsets TZ rather than setting it to an
        // empty value.
        if (const char* old = std::getenv("TZ")) old_ = old;
        setenv("TZ", tz, 1);
        tzset();
    }
    ~PinnedTz() {
        if (old_)
            setenv("TZ", old_->c_str(), 1);
        else
            unsetenv("TZ");
        // tzset must follow the restore, or later local-time calls would still use the pinned
        // zone.
        tzset();
    }

private:
    std::optional<std::string> old_;
};

struct ParseCase {
    const char* text;
    bool ok;
    const char* oracleText;  // what date -u -d is given for the expected value; null when parsing fails
};

// Month names are matched case-sensitively, and a missing seconds field or fractional seconds is
// rejected. Years before 1970 and up to 9999 are accepted.
TEST(ParseOpenSslTime, ReadsTheAsn1TimePrintLayoutAsUtc) {
    const ParseCase cases[] = {
        {"Feb 29 12:00:00 2024 GMT", true, "2024-02-29 12:00:00"},
        {"Jan  2 03:04:05 2026 GMT", true, "2026-01-02 03:04:05"},
        {"Dec 31 23:59:59 9999 GMT", true, "9999-12-31 23:59:59"},
        {"Jan  1 00:00:00 1950 GMT", true, "1950-01-01 00:00:00"},
        // timegm normalises an impossible day; kept as the callers know it.
        {"Jan 40 00:00:00 2026 GMT", true, "2026-02-09 00:00:00"},
        {"feb 29 12:00:00 2024 GMT", false, nullptr},
        {"FEB 29 12:00:00 2024 GMT", false, nullptr},
        {"Feb 29 12:00 2024 GMT", false, nullptr},
        {"Jan  2 03:04:05.123 2026 GMT", false, nullptr},
        {"Foo  2 03:04:05 2026 GMT", false, nullptr},
        {"", false, nullptr},
        {"not a date", false, nullptr},
    };
    for (const auto& c : cases) {
        // The 12345 sentinel shows that a failed parse leaves the output untouched.
        int64_t value = 12345;
        EXPECT_EQ(ParseOpenSslTime(c.text, &value), c.ok) << c.text;
        if (c.ok)
            EXPECT_EQ(value, DateOracle(c.oracleText)) << c.text;
        else
            EXPECT_EQ(value, 12345) << "output touched for " << c.text;
    }
}

TEST(ParseOpenSslTime, MinusOneIsStoredButFails) {
    // One second before the epoch converts to -1, the conversion's failure value.
    int64_t value = 12345;
    EXPECT_FALSE(ParseOpenSslTime("Dec 31 23:59:59 1969 GMT", &value));
    // Unlike the failures above, the output is written here even though the call reports failure.
    EXPECT_EQ(value, -1);
}

TEST(FormatOpenSslTimeLocal, ConvertsToTheLocalZone) {
    struct Case {
        const char* tz;
        const char* in;
        const char* out;
    };
    // Tokyo is 9 hours ahead, so 20:30 on 31 Dec 2025 UTC becomes 05:30 on 1 Jan 2026, crossing
    // the year. Text that does not parse comes back unchanged.
    const Case cases[] = {
        {"UTC", "Feb 29 12:00:00 2024 GMT", "29-02-2024 12:00:00"},
        {"Asia/Tokyo", "Feb 29 12:00:00 2024 GMT", "29-02-2024 21:00:00"},
        {"Asia/Tokyo", "Dec 31 20:30:00 2025 GMT", "01-01-2026 05:30:00"},
        {"UTC", "no date here", "no date here"},
        {"UTC", "Jan  2 03:04:05.123 2026 GMT", "Jan  2 03:04:05.123 2026 GMT"},
        {"UTC", "", ""},
    };
    for (const auto& c : cases) {
        // Scoped inside the loop, so TZ is set and restored for each case.
        PinnedTz tz(c.tz);
        EXPECT_EQ(FormatOpenSslTimeLocal(c.in), c.out) << c.tz << " " << c.in;
    }
}

TEST(GetCurrentTimestamp, IsLocalNowInYmdHms) {
    PinnedTz tz("Asia/Tokyo");
    const std::time_t before = std::time(nullptr);
    const std::string stamp = GetCurrentTimestamp();
    const std::time_t after = std::time(nullptr);
    // Nineteen characters is exactly the YYYY-MM-DD HH:MM:SS layout.
    ASSERT_EQ(stamp.size(), 19u) << stamp;
    std::tm tm{};
    const char* end = strptime(stamp.c_str(), "%Y-%m-%d %H:%M:%S", &tm);
    ASSERT_NE(end, nullptr) << stamp;
    EXPECT_EQ(*end, '\0');
    // Tokyo is UTC+9 without daylight saving.
    const std::time_t parsed = timegm(&tm) - 9 * 3600;
    // The stamp has whole seconds and is taken between the two time() calls, so converting it back
    // must land in that range.
    EXPECT_GE(parsed, before);
    EXPECT_LE(parsed, after);
}

}  // namespace
