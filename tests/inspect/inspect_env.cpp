// Both providers loaded, as start-up leaves them: legacy PKCS#12 files need the legacy one.
#include <gtest/gtest.h>

#include <string>

#include "app/startup.h"

namespace {

class InspectEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        std::string err;
        ASSERT_TRUE(LoadProviders(err)) << err;
    }
};

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new InspectEnvironment);

}  // namespace
