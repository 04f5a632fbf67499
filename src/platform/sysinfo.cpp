/*
 * Gathers the machine facts the System Info tab shows from uname, sysconf, clocks, the password
 * database and /proc text files, turning each into a display value or its fallback. Parsing is
 * kept apart from reading: CpuInfoModelName, ArchitectureName, OsArchitectureName and ParseMemInfo
 * take text, so sample input can be fed to them, while the query functions feed them the live
 * source.
 */
#include "platform/sysinfo.h"

#include <pwd.h>
#include <sys/utsname.h>
#include <time.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <fstream>
#include <sstream>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

#include "util/text.h"
#include "util/text_copy.h"

namespace {

// Reads the whole file into a string; a file that cannot be opened yields "".
std::string ReadProcFile(const char* path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string Machine() {
    utsname u{};
    return uname(&u) == 0 ? u.machine : "";
}

#if defined(__x86_64__) || defined(__i386__)
bool CpuidBrand(char (&brand)[49]) {
    unsigned int regs[4] = {};
    // Leaf 0x80000000 reports the highest extended leaf in its first register; below 0x80000004
    // the three brand leaves are absent.
    if (__get_cpuid(0x80000000u, &regs[0], &regs[1], &regs[2], &regs[3]) == 0 || regs[0] < 0x80000004u) return false;
    for (unsigned int leaf = 0; leaf < 3; ++leaf) {
        __get_cpuid(0x80000002u + leaf, &regs[0], &regs[1], &regs[2], &regs[3]);
        // Each leaf fills four 4-byte registers, so three leaves give the 48 brand bytes at
        // offsets 0, 16 and 32.
        std::memcpy(brand + leaf * 16, regs, 16);
    }
    brand[48] = '\0';
    return true;
}
#endif

}  // namespace

std::string CpuInfoModelName(const std::string& cpuinfo) {
    std::istringstream lines(cpuinfo);
    for (std::string line; std::getline(lines, line);) {
        const std::size_t colon = line.find(':');
        // Only the first colon splits, so a value that holds a colon is kept whole; the first
        // matching line wins.
        if (colon == std::string::npos || Trim(line.substr(0, colon)) != "model name") continue;
        return Trim(line.substr(colon + 1));
    }
    return "";
}

bool QueryCpuBrand(char* buf, std::size_t size) {
#if defined(__x86_64__) || defined(__i386__)
    char brand[49];
    if (CpuidBrand(brand)) {
        CopyBounded(buf, size, brand);
        return true;
    }
#endif
    const std::string model = CpuInfoModelName(ReadProcFile("/proc/cpuinfo"));
    if (model.empty()) return false;
    CopyBounded(buf, size, model);
    return true;
}

std::string ArchitectureName(const std::string& machine) {
    if (machine == "x86_64") return "x64";
    // Accepts "i386" through "i686": four characters, a digit from 3 to 6 second, then "86".
    if (machine.size() == 4 && machine[0] == 'i' && machine[1] >= '3' && machine[1] <= '6' && machine.substr(2) == "86")
        return "x86";
    if (machine == "aarch64") return "ARM64";
    return "Unknown";
}

std::string ProcessorArchitecture() { return ArchitectureName(Machine()); }

std::string OsArchitectureName(const std::string& machine) {
    // Any other machine string, including the empty one from a failed uname, maps to "x86".
    return machine == "x86_64" || machine == "aarch64" ? "x64" : "x86";
}

std::string OsArchitecture() { return OsArchitectureName(Machine()); }

unsigned long LogicalProcessorCount() {
    const long n = sysconf(_SC_NPROCESSORS_ONLN);
    return n > 0 ? static_cast<unsigned long>(n) : 0;
}

MemoryStatus ParseMemInfo(const std::string& meminfo) {
    std::uint64_t totalKib = 0, availableKib = 0;
    bool haveTotal = false, haveAvailable = false;
    std::istringstream lines(meminfo);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::string name;
        std::uint64_t kib = 0;
        // A line such as "MemTotal:   16384 kB" yields the name and the number and stops before
        // the unit; lines without a number are skipped.
        if (!(fields >> name >> kib)) continue;
        if (name == "MemTotal:") {
            totalKib = kib;
            haveTotal = true;
        } else if (name == "MemAvailable:") {
            availableKib = kib;
            haveAvailable = true;
        }
    }
    MemoryStatus status;
    // With either line missing, or more available than total, both values stay 0. Example:
    // MemTotal 16384 and MemAvailable 4096 give 16777216 total and 12582912 used bytes.
    if (!haveTotal || !haveAvailable || availableKib > totalKib) return status;
    status.totalBytes = totalKib * 1024;
    status.usedBytes = (totalKib - availableKib) * 1024;
    return status;
}

MemoryStatus QueryMemoryStatus() { return ParseMemInfo(ReadProcFile("/proc/meminfo")); }

std::uint64_t UptimeMilliseconds() {
    timespec ts{};
    if (clock_gettime(CLOCK_BOOTTIME, &ts) != 0) return 0;
    // Example: 12 s and 345678901 ns give 12345 ms; the part below a millisecond is dropped.
    return static_cast<std::uint64_t>(ts.tv_sec) * 1000 + static_cast<std::uint64_t>(ts.tv_nsec) / 1000000;
}

std::string UserName() {
    const passwd* pw = getpwuid(geteuid());
    return pw != nullptr && pw->pw_name != nullptr && pw->pw_name[0] != '\0' ? pw->pw_name : "Unknown";
}

std::string HostName() {
    char name[HOST_NAME_MAX + 1] = {};
    if (gethostname(name, sizeof name) != 0) return "Unknown";
    name[HOST_NAME_MAX] = '\0';  // a cut name need not be terminated
    return name[0] != '\0' ? name : "Unknown";
}
