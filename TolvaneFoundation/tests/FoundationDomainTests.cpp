/*
 * Checks the id, base code, emoji and logger of one log domain as seen through a `Domain`
 * reference.
 */
#include <gtest/gtest.h>

#include "TolvaneFoundation/Log+Foundation.hpp"
#include "TolvaneLog/Log.hpp"

namespace {

using namespace tolvane::Log;

TEST(FoundationDomainTest, FilesRecordsUnderKitFoundation) {
  Domains::Foundation domain;
  const Domain& asDomain = domain;
  EXPECT_EQ(asDomain.id(), "kit-foundation");
  EXPECT_EQ(Domains::Foundation::staticId(), "kit-foundation");
  EXPECT_EQ(asDomain.baseCode(), 30000);
  EXPECT_EQ(asDomain.emoji(), "\U0001F9F1");
  EXPECT_EQ(asDomain.logger().category, "kit-foundation");
  EXPECT_EQ(asDomain.logger().subsystem, currentBundleIdentifier());
  // Comparing addresses shows that separate instances hand out one shared logger object, not equal
  // copies.
  EXPECT_EQ(&asDomain.logger(), &Domains::Foundation().logger());
}

}  // namespace
