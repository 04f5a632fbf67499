/*
 * Checks that the derived key and certificate flags in AppState are set from keyType and certType
 * only when the Recompute functions run, and that each index gets the expected flags.
 */
#include <gtest/gtest.h>

#include "settings/app_state.h"

TEST(DerivedFlags, KeyTypes) {
    struct Case {
        int keyType;
        bool modern, keyAgreement, ed;
    };
    const Case cases[] = {
        {0, false, false, false}, {1, false, false, false}, {2, false, false, false}, {3, false, true, false},
        {4, true, true, false},   {5, true, true, false},   {6, true, false, true},   {7, true, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(keyTypeNames[c.keyType]);
        AppState s;
        s.keyType = c.keyType;
        RecomputeKeyFlags(s);
        EXPECT_EQ(s.isModernKey, c.modern);
        EXPECT_EQ(s.isKeyAgreementKey, c.keyAgreement);
        EXPECT_EQ(s.isEdKey, c.ed);
    }
}

TEST(DerivedFlags, CertTypes) {
    for (int t = 0; t < 7; ++t) {
        SCOPED_TRACE(certTypeNames[t]);
        AppState s;
        s.certType = t;
        RecomputeCertTypeFlags(s);
        EXPECT_EQ(s.isCaType, t >= 3 && t <= 5);
        EXPECT_EQ(s.isCsrType, t == 6);
    }
}

// The flags are stored, not computed on read: a fresh state reads false even with keyType 6, and
// after recomputing they keep type 6's values when keyType later changes to 0.
TEST(DerivedFlags, StayUntilRecomputed) {
    AppState s;
    s.keyType = 6;
    EXPECT_FALSE(s.isEdKey);
    RecomputeKeyFlags(s);
    s.keyType = 0;
    EXPECT_TRUE(s.isEdKey);
}
