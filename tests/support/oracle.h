// Small helpers for tests that check against outside tools (openssl, date).
#pragma once

#include <string>
#include <vector>

#include "support/temp_dir.h"

struct CommandOutput {
    int exitCode = -1;
    std::string output;  // standard output
};
// RunCommand with the output kept beside the exit status.
CommandOutput Capture(const std::string& commandLine);
// The text without its trailing line ends.
std::string Chomp(std::string text);

void WriteBytes(const std::string& path, const std::vector<unsigned char>& bytes);

// A P-256 self-signed certificate made by the openssl tool in dir (cert.pem, key beside it as key.pem), valid
// for the given days from now; gives the certificate's path, "" on failure.
std::string MakeSelfSignedCert(const TempDir& dir, int days = 30);
