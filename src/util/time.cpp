/*
 * Parses certificate time text of the form "Jan  2 03:04:05 2026 GMT" into seconds since the
 * epoch, reading it as UTC, and renders seconds as local wall-clock text. FormatOpenSslTimeLocal
 * chains the parse into FormatLocal and returns the input unchanged when either step fails.
 */
#include "util/time.h"

#include <cstdio>
#include <cstring>
#include <ctime>

namespace {

constexpr const char* kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Returns empty when localtime_r fails or when strftime's result does not fit in 64 bytes, because
// strftime then returns 0.
std::string FormatLocal(std::time_t t, const char* format) {
    std::tm local{};
    if (localtime_r(&t, &local) == nullptr) return {};
    char buf[64];
    std::size_t n = std::strftime(buf, sizeof buf, format, &local);
    return std::string(buf, n);
}

}  // namespace

bool ParseOpenSslTime(const std::string& text, int64_t* out) {
    char month[4] = {};
    int day = 0, hour = 0, minute = 0, second = 0, year = 0;
    // All six fields must match. Anything after the year, such as "GMT", is ignored. "%3s" stops
    // after three characters, so "January" leaves "uary" where the day's %d fails.
    if (std::sscanf(text.c_str(), "%3s %d %d:%d:%d %d", month, &day, &hour, &minute, &second, &year) != 6) return false;
    int monthIndex = -1;
    for (int i = 0; i < 12; ++i) {
        if (std::strncmp(month, kMonths[i], 3) == 0) {
            monthIndex = i;
            break;
        }
    }
    if (monthIndex < 0) return false;
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = monthIndex;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    tm.tm_isdst = -1;
    // timegm stands in for _mkgmtime64: the broken-down time is read as UTC.
    const int64_t value = static_cast<int64_t>(timegm(&tm));
    if (out != nullptr) *out = value;
    // *out is written before the -1 check, so on false it may already hold -1.
    return value != -1;
}

std::string FormatOpenSslTimeLocal(const std::string& text) {
    int64_t value = 0;
    if (!ParseOpenSslTime(text, &value)) return text;
    std::string local = FormatLocal(static_cast<std::time_t>(value), "%d-%m-%Y %H:%M:%S");
    return local.empty() ? text : local;
}

std::string GetCurrentTimestamp() { return FormatLocal(std::time(nullptr), "%Y-%m-%d %H:%M:%S"); }
