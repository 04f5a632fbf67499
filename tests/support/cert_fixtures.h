#pragma once

#include <string>
#include <vector>

// Certificates and keys made with the openssl command-line tool, the tests' independent oracle.
namespace certfix {

// OpensslOrThrow (support/oracle.h): the output, or std::runtime_error with the command and its output.
std::string RunOpenssl(const std::string& args);

// Key files: "rsa" (2048 bits), "ec384" (secp384r1), "ed25519".
void MakeKey(const std::string& path, const std::string& type);

// A self-signed certificate over keyPath, PEM; extraArgs go to `openssl req -x509` (subject, digest,
// -sigopt, -addext, -config ...). Valid for 30 days from now.
void MakeSelfSigned(const std::string& certPath, const std::string& keyPath, const std::string& subject,
                    const std::string& extraArgs = "");

// The PEM certificate at pemPath as DER bytes, converted by openssl.
std::vector<unsigned char> ToDer(const std::string& pemPath, const std::string& derPath);

std::vector<unsigned char> ReadBytes(const std::string& path);
void WriteBytes(const std::string& path, const std::vector<unsigned char>& bytes);

}  // namespace certfix
