// The Linux system queries against the shell's own answers, and the parsers on small texts.
#include "platform/sysinfo.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "support/oracle.h"

namespace {

// Records a non-fatal failure naming the command when it exits non-zero, yet still returns its
// output as Chomp leaves it, so the test goes on and the comparison that follows also fails.
std::string Shell(const std::string& command) {
    const CommandOutput out = Capture(command);
    EXPECT_EQ(out.exitCode, 0) << command;
    return Chomp(out.output);
}

// Each live query is compared with a shell tool's answer on the same machine, so the test needs
// Linux with /proc, getconf, id, hostname, awk, cut and uname.
TEST(SysInfoLinux, MatchesTheShellTools) {
    // getconf counts the processors online; nproc would count only this process's affinity mask.
    EXPECT_EQ(std::to_string(LogicalProcessorCount()), Shell("getconf _NPROCESSORS_ONLN"));
    EXPECT_EQ(UserName(), Shell("id -un"));
    EXPECT_EQ(HostName(), Shell("hostname"));
    // /proc/meminfo gives MemTotal in kB, so the byte total is divided by 1024 before comparing as
    // text: 8192000 bytes compares as "8000".
    EXPECT_EQ(std::to_string(QueryMemoryStatus().totalBytes / 1024),
              Shell("awk '/^MemTotal:/ {print $2}' /proc/meminfo"));
    const MemoryStatus memory = QueryMemoryStatus();
    // Used memory is only range-checked, because it changes between reads.
    EXPECT_GT(memory.usedBytes, 0u);
    EXPECT_LT(memory.usedBytes, memory.totalBytes);

    // The first field of /proc/uptime is seconds with a fraction; the query's milliseconds become
    // seconds and may differ by two, since the reads happen at different moments.
    const double procUptime = std::strtod(Shell("cut -d' ' -f1 /proc/uptime").c_str(), nullptr);
    EXPECT_NEAR(static_cast<double>(UptimeMilliseconds()) / 1000.0, procUptime, 2.0);

    const std::string machine = Shell("uname -m");
    // Ties the live query to the pure mapping tested below; exact names are checked only on
    // x86_64.
    EXPECT_EQ(ProcessorArchitecture(), ArchitectureName(machine));
    if (machine == "x86_64") {
        EXPECT_EQ(ProcessorArchitecture(), "x64");
        EXPECT_EQ(OsArchitecture(), "x64");
    }
}

// Unknown strings, near misses such as "i786" and the empty string give "Unknown" for the
// processor, while the OS name is "x64" only for "x86_64" and "aarch64" and "x86" otherwise.
TEST(SysInfoLinux, ArchitectureNames) {
    const struct {
        const char* machine;
        const char* processor;
        const char* os;
    } cases[] = {
        {"x86_64", "x64", "x64"},     {"i386", "x86", "x86"},     {"i686", "x86", "x86"}, {"aarch64", "ARM64", "x64"},
        {"armv7l", "Unknown", "x86"}, {"i786", "Unknown", "x86"}, {"", "Unknown", "x86"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ArchitectureName(c.machine), c.processor) << c.machine;
        EXPECT_EQ(OsArchitectureName(c.machine), c.os) << c.machine;
    }
}

// The buffer starts as "kept" so that a failed query can be shown to leave it untouched.
TEST(SysInfoLinux, CpuBrand) {
    char brand[64] = "kept";
    const bool found = QueryCpuBrand(brand, sizeof brand);
#if defined(__x86_64__)
    EXPECT_TRUE(found);  // CPUID's brand leaves exist on every x86-64 processor
#endif
    if (found) {
        EXPECT_GT(std::strlen(brand), 0u);
    } else {
        EXPECT_STREQ(brand, "kept");
    }

    // With an 8-byte buffer, any result must still be terminated inside it.
    char small[8] = "";
    if (QueryCpuBrand(small, sizeof small)) {
        EXPECT_LT(std::strlen(small), sizeof small);
    }
}

// Only the first "model name" value counts, even with two processors; a missing line or empty text
// gives an empty name, and "Bare" shows that no tab or space is needed around the colon.
TEST(SysInfoLinux, CpuInfoModelName) {
    const struct {
        const char* text;
        const char* model;
    } cases[] = {
        {"processor\t: 0\nvendor_id\t: GenuineIntel\nmodel\t\t: 85\nmodel name\t: Intel(R) Xeon(R) CPU @ 2.20GHz\n"
         "\nprocessor\t: 1\nmodel name\t: Second\n",
         "Intel(R) Xeon(R) CPU @ 2.20GHz"},
        // Many ARM kernels name no model at all.
        {"processor\t: 0\nBogoMIPS\t: 48.00\nFeatures\t: fp asimd\nCPU implementer\t: 0x41\n", ""},
        {"model name:Bare\n", "Bare"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(CpuInfoModelName(c.text), c.model) << c.text;
}

// Used bytes are MemTotal minus MemAvailable: 8000 kB - 2000 kB = 6000 kB, times 1024; MemFree and
// Cached play no part. Without both fields, or with available above total, both results are zero
// rather than a wrapped unsigned value.
TEST(SysInfoLinux, MemInfo) {
    const struct {
        const char* text;
        std::uint64_t total, used;
    } cases[] = {
        {"MemTotal:        8000 kB\nMemFree:          100 kB\nMemAvailable:     2000 kB\nCached: 5000 kB\n",
         8000 * 1024, 6000 * 1024},
        {"MemTotal:        8000 kB\nMemFree:          100 kB\n", 0, 0},  // kernels before 3.14
        {"MemAvailable:     2000 kB\n", 0, 0},
        {"MemTotal: 100 kB\nMemAvailable: 200 kB\n", 0, 0},
        {"", 0, 0},
    };
    for (const auto& c : cases) {
        const MemoryStatus m = ParseMemInfo(c.text);
        EXPECT_EQ(m.totalBytes, c.total) << c.text;
        EXPECT_EQ(m.usedBytes, c.used) << c.text;
    }
}

}  // namespace
