#include "morvek_auth/auth/morvek_auth.h"

#include <gtest/gtest.h>

namespace morvek_auth {
namespace {

// Its own program: any other test may have initialised the client already.
TEST(MorvekAuthInstanceTest, IsAStateErrorBeforeInitialize) {
    try {
        MorvekAuth::instance();
        ADD_FAILURE() << "no failure";
    } catch (const foundation::StateError& error) {
        EXPECT_EQ(error.toString(), "Bad state: MorvekAuth.initialize() must be called first.");
    }
}

}  // namespace
}  // namespace morvek_auth
