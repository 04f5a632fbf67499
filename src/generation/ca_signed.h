// The CA branch of the generation pipeline (certificate types 3-5): a new CA, a new CA with an end entity,
// or an end entity under an existing CA.
// Reports: every failure goes to the status line too (FailWithStatus).
#pragma once

#include <openssl/conf.h>

#include <string>

#include "generation/pipeline.h"

// Runs after the start of GenerateKeysAndCertificates, with its loaded configuration. Same contract: true on
// success, err and a level-2 status on failure.
bool GenerateCaSignedBranch(const GenerationArgs& args, CONF* conf, std::string& err);

// The files of a CA-signed run of the form: what it writes, and the CA files no output may lead to.
RunFiles CaRunFiles(const GenerationArgs& args);
