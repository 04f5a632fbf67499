// What the System Info tab reports about this machine, read from Linux (no GL here: the GPU values come
// through the window's GL seam). Pure queries: each failing one gives its fallback ("Unknown", 0), none throws.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The processor's brand text into buf: CPUID leaves 0x80000002-4 on x86-64, else "model name" of
// /proc/cpuinfo. Leaves buf as it was and returns false when neither is there.
bool QueryCpuBrand(char* buf, std::size_t size);
// The "model name" value of the first processor in a /proc/cpuinfo text; "" when there is none.
std::string CpuInfoModelName(const std::string& cpuinfo);

// uname's machine as the tab names it: "x64", "x86", "ARM64" or "Unknown".
std::string ProcessorArchitecture();
std::string ArchitectureName(const std::string& machine);
// "x64" for a 64-bit system (x86_64, aarch64), else "x86".
std::string OsArchitecture();
std::string OsArchitectureName(const std::string& machine);

unsigned long LogicalProcessorCount();  // processors online; 0 when unknown

struct MemoryStatus {
    std::uint64_t totalBytes = 0;
    std::uint64_t usedBytes = 0;  // MemTotal - MemAvailable: the page cache is free memory
};
MemoryStatus QueryMemoryStatus();
MemoryStatus ParseMemInfo(const std::string& meminfo);

std::uint64_t UptimeMilliseconds();  // since boot, suspend included
std::string UserName();              // the effective user's login name, else "Unknown"
std::string HostName();              // else "Unknown"
