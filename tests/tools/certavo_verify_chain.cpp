// Command-line probe of the chain verification, for side-by-side runs with `openssl verify`:
//   certavo_verify_chain CERT TRUST UNTRUSTED|- CRL|-
// A CRL other than "-" turns the revocation check on. Prints the verdict, then the chain lines; exits 0 on
// VALID and 1 otherwise.
#include <cstdio>
#include <string>
#include <vector>

#include "inspect/verify_chain.h"
#include "platform/startup.h"

int main(int argc, char** argv) {
    IgnoreBrokenPipes();
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s CERT TRUST UNTRUSTED|- CRL|-\n", argv[0]);
        return 2;
    }
    const std::string untrusted = std::string(argv[3]) == "-" ? "" : argv[3];
    const bool checkCrl = std::string(argv[4]) != "-";
    std::string verdict;
    std::vector<std::string> chain;
    const bool ok =
        VerifyCertificateChain(argv[1], argv[2], untrusted, checkCrl ? argv[4] : "", checkCrl, verdict, chain);
    std::printf("%s\n", verdict.c_str());
    for (const std::string& line : chain) std::printf("%s\n", line.c_str());
    return ok ? 0 : 1;
}
