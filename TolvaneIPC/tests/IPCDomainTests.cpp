#include <gtest/gtest.h>

#include "TolvaneIPC/Log+IPC.hpp"
#include "TolvaneLog/Log.hpp"

namespace {

using namespace tolvane::Log;

TEST(IPCDomainTest, FilesRecordsUnderMacosIPC) {
  Domains::IPC domain;
  const Domain& asDomain = domain;
  EXPECT_EQ(asDomain.id(), "macos-ipc");
  EXPECT_EQ(Domains::IPC::staticId(), "macos-ipc");
  // The application's own domain has the same base code; the id differs.
  EXPECT_EQ(asDomain.baseCode(), 150000);
  EXPECT_EQ(asDomain.emoji(), "\U0001F6F0\uFE0F");
  EXPECT_EQ(asDomain.logger().category, "macos-ipc");
  EXPECT_EQ(asDomain.logger().subsystem, currentBundleIdentifier());
  EXPECT_EQ(&asDomain.logger(), &Domains::IPC().logger());
}

}  // namespace
