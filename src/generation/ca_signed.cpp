#include "generation/ca_signed.h"

// Placeholder until the CA-signed flows are built; it must never report success.
bool GenerateCaSignedBranch(const GenerationArgs& /*args*/, CONF* /*conf*/, std::string& err) {
    return FailGeneration(err, "CA-signed generation is not available in this build");
}
