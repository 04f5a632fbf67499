// The entry of the generation pipeline: starts a run and hands it to the self-signed branch (pipeline.h) or
// the CA branch (ca_signed.h). Reports: the status line.
#pragma once

#include <string>

#include "generation/pipeline.h"

// True when the flow ended as a success; err holds the reason otherwise (for DH, the report of what was
// written). Every failure also puts err into the status line at level 2.
bool GenerateKeysAndCertificates(std::string keyFile, std::string caKeyFile, std::string pubKeyFile,
                                 std::string caPubKeyFile, std::string certFile, std::string caCertFile,
                                 std::string subject, std::string caSubject, int rsaBits, int certDays, int caDays,
                                 std::string pfxFile, std::string pfxPassword, std::string section, std::string& err);

// The arguments the runner passes for the form's fields (section as given), with what the start of a run works
// out from them.
GenerationArgs FormGenerationArgs(const std::string& section);
