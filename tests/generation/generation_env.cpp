// The start-up state the generation workers rely on: both providers loaded, the "Default" PKCS#8 cipher.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "app/startup.h"
#include "settings/app_state.h"

namespace {

class GenerationEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        std::string err;
        ASSERT_TRUE(LoadProviders(err)) << err;
        app.pkcs8EvpCipher = EVP_aes_256_cbc();
        // Private files must be 0600 even where everything else is world-readable.
        ::umask(022);
    }
};

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new GenerationEnvironment);

}  // namespace
