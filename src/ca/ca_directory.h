// Reports: failures (and the workspace check) go to the status line.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>

// Checks or creates "demoCA" once at start-up: sets pkiReady, or reports "demoCA dir Error!".
void InitCaWorkspace();
// Creates the OpenSSL-style CA layout under baseDir, stopping at the first failure (earlier creations stay).
bool InitCaDirectory(const std::string& baseDir);
// True when path is a directory afterwards; creates it (and missing parents) only when nothing is there.
bool EnsureDirectory(const std::filesystem::path& path, mode_t mode = 0777);
// True when path is a regular file afterwards; writes content only when nothing is there.
bool CreateFileIfMissing(const std::filesystem::path& path, const std::string& content);
// Its create step, once the check found nothing: a file that another process made since counts as present (and
// is left as it is), anything else there as in the check.
bool CreateMissingFile(const std::filesystem::path& path, const std::string& content);
