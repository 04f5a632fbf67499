/*
 * Wraps RunCommand for the tests' outside tools: openssl with stderr folded in, shells, and small
 * text and file helpers.
 */
#include "support/oracle.h"

#include <fstream>
#include <stdexcept>

CommandOutput Capture(const std::string& commandLine) {
    CommandOutput r;
    r.exitCode = RunCommand(commandLine, &r.output);
    return r;
}

// The subshell makes 2>&1 cover the whole command, pipelines and lists included.
CommandOutput Shell(const std::string& command) { return Capture("( " + command + " ) 2>&1"); }

int Openssl(const std::string& args, std::string* out) { return RunCommand("openssl " + args + " 2>&1", out); }

std::string OpensslOut(const std::string& args) {
    std::string out;
    // The exit status is dropped; a failing openssl yields its error text.
    Openssl(args, &out);
    return out;
}

std::string OpensslOrThrow(const std::string& args) {
    std::string out;
    const int rc = Openssl(args, &out);
    if (rc != 0) throw std::runtime_error("openssl " + args + " failed (" + std::to_string(rc) + "):\n" + out);
    return out;
}

std::string Chomp(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

void WriteBytes(const std::string& path, const std::vector<unsigned char>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path);
}

std::string MakeSelfSignedCert(const TempDir& dir, int days) {
    const std::string cert = dir / "cert.pem";
    // -nodes leaves key.pem unencrypted, and stderr is discarded, so a failure shows only as an
    // empty path.
    const int rc = RunCommand(
        "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes"
        " -subj /CN=certavo-test -days " +
        std::to_string(days) + " -keyout " + ShellQuote(dir / "key.pem") + " -out " + ShellQuote(cert) +
        " 2>/dev/null");
    return rc == 0 ? cert : "";
}
