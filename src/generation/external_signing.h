// An existing CA signs a request made elsewhere (the requester keeps the key). Reporting worker: the status
// line holds the success message or the error, which is also in err.
#pragma once

#include <cstdint>
#include <string>

struct RunFiles;

// The request gives the subject, the public key and the subjectAltName; the extension section of cnfPath gives
// the rest. A KeyUsage or Extended Key Usage the request asks for replaces the section's only when it is a
// subset of it; anything beyond refuses the request. The certificate (selectedFormat) is written to
// certOutPath and, with usePKI and pkiReady, registered in demoCA. Nothing is written before signing.
bool SignExternalCsr(const std::string& csrPath, const std::string& caCertPath, const std::string& caKeyPath,
                     const std::string& certOutPath, const std::string& section, const std::string& cnfPath,
                     int32_t days, std::string& err);

// The files of that run (generation/pipeline.h): the certificate and its registration, and the CA files (the
// workspace CA's and the signing CA's) it reads.
RunFiles ExternalSigningRunFiles(const std::string& certOutPath, const std::string& caCertPath,
                                 const std::string& caKeyPath);
