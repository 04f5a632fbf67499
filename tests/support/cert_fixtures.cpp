#include "support/cert_fixtures.h"

#include <fstream>
#include <iterator>
#include <stdexcept>

#include "support/oracle.h"
#include "support/temp_dir.h"

namespace certfix {

std::string RunOpenssl(const std::string& args) { return OpensslOrThrow(args); }

void MakeKey(const std::string& path, const std::string& type) {
    std::string algo;
    if (type == "rsa")
        algo = "-algorithm RSA -pkeyopt rsa_keygen_bits:2048";
    else if (type == "ec384")
        algo = "-algorithm EC -pkeyopt ec_paramgen_curve:secp384r1";
    else if (type == "ed25519")
        algo = "-algorithm ED25519";
    else
        throw std::runtime_error("unknown key type " + type);
    RunOpenssl("genpkey " + algo + " -out " + ShellQuote(path));
}

void MakeSelfSigned(const std::string& certPath, const std::string& keyPath, const std::string& subject,
                    const std::string& extraArgs) {
    RunOpenssl("req -x509 -new -key " + ShellQuote(keyPath) + " -subj " + ShellQuote(subject) + " -days 30 " +
               extraArgs + " -out " + ShellQuote(certPath));
}

std::vector<unsigned char> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WriteBytes(const std::string& path, const std::vector<unsigned char>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<unsigned char> ToDer(const std::string& pemPath, const std::string& derPath) {
    RunOpenssl("x509 -in " + ShellQuote(pemPath) + " -outform DER -out " + ShellQuote(derPath));
    return ReadBytes(derPath);
}

}  // namespace certfix
