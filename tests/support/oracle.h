// The tests' one way to run outside tools (the openssl tool as oracle, date, shells), and small file helpers.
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
// The command in a subshell, stdin from /dev/null, stdout and stderr together.
CommandOutput Shell(const std::string& command);
// "openssl ARGS" with stdin closed, stderr folded into out; the exit status.
int Openssl(const std::string& args, std::string* out = nullptr);
// The same, output only.
std::string OpensslOut(const std::string& args);
// The same, throwing std::runtime_error with the command and its output when openssl fails.
std::string OpensslOrThrow(const std::string& args);
// The text without its trailing line ends.
std::string Chomp(std::string text);

void WriteBytes(const std::string& path, const std::vector<unsigned char>& bytes);

// A P-256 self-signed certificate made by the openssl tool in dir (cert.pem, key beside it as key.pem), valid
// for the given days from now; gives the certificate's path, "" on failure.
std::string MakeSelfSignedCert(const TempDir& dir, int days = 30);
