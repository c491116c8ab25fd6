#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "TolvaneKitTesting/TemporaryFolder.hpp"
#include "TolvaneMacOSUtils/XPC/XPCSession+Messages.hpp"
#include "Updater/ReplaceDaemon.hpp"

namespace tolvane::Updater {
namespace {

class ReplaceDaemonTest : public ::testing::Test {
 protected:
  ReplaceDaemonTest() {
    bundle(installed(), "old");
    bundle(staged(), "new");
  }

  std::filesystem::path installed() const { return folder_.path() / "Applications" / "Tolvane.app"; }
  std::filesystem::path staged() const { return folder_.path() / "agent" / "UUID" / "Tolvane.app"; }
  static void bundle(const std::filesystem::path& where, const std::string& marker) {
    std::filesystem::create_directories(where / "Contents");
    std::ofstream(where / "Contents" / marker) << marker;
  }
  static Foundation::URL url(const std::filesystem::path& path) {
    return Foundation::URL::fileURL(path.string(), true);
  }

  Announcement::Replace ask(const std::filesystem::path& source, const std::filesystem::path& target,
                            std::optional<std::filesystem::path> cleanup = std::nullopt) const {
    std::optional<Foundation::URL> cleanupURL;
    if (cleanup) cleanupURL = url(*cleanup);
    return daemon_.handle(XPC::messageEncoder().encode(Request::Replace(url(source), url(target), cleanupURL)));
  }

  tolvane::testing::TemporaryFolder folder_{"updater-daemon"};
  ReplaceDaemon daemon_{
      {(folder_.path() / "Applications" / "Tolvane.app").string(), (folder_.path() / "agent").string()}};
};

TEST_F(ReplaceDaemonTest, AStagedBundleReplacesTheInstalledOneAndTheCleanUpGoes) {
  bundle(folder_.path() / "Applications" / "Tolvane Beta.app", "beta");
  auto reply = ask(staged(), installed(), folder_.path() / "Applications" / "Tolvane Beta.app");
  EXPECT_EQ(reply.step, ReplaceStep(ReplaceStep::Kind::finished));
  EXPECT_TRUE(std::filesystem::exists(installed() / "Contents" / "new"));
  EXPECT_FALSE(std::filesystem::exists(folder_.path() / "Applications" / "Tolvane Beta.app"));
}

TEST_F(ReplaceDaemonTest, RequestsOutsideWhatItServesAreRefusedAndChangeNothing) {
  bundle(folder_.path() / "Elsewhere" / "Tolvane.app", "other");
  bundle(folder_.path() / "Outside.app", "outside");
  std::filesystem::create_directories(folder_.path() / "agent" / "link");
  std::filesystem::create_symlink(folder_.path() / "Outside.app", folder_.path() / "agent" / "link" / "Tolvane.app");
  struct Row {
    std::filesystem::path source, target;
    std::optional<std::filesystem::path> cleanup;
    std::string reason;
  };
  for (const auto& row : {
           Row{staged(), folder_.path() / "Elsewhere" / "Tolvane.app", std::nullopt,
               "The target is not the installed application."},
           Row{staged(), folder_.path() / "Applications" / ".." / "Elsewhere" / "Tolvane.app", std::nullopt,
               "The target is not the installed application."},
           Row{folder_.path() / "Outside.app", installed(), std::nullopt,
               "The source is not a staged update of the agent."},
           Row{folder_.path() / "agent" / "link" / "Tolvane.app", installed(), std::nullopt,
               "The source is not a staged update of the agent."},
           Row{staged(), installed(), folder_.path() / "Elsewhere" / "Tolvane.app",
               "The clean-up bundle is not beside the installed application."},
           Row{staged(), installed(), installed(), "The clean-up bundle is not beside the installed application."},
       }) {
    SCOPED_TRACE(row.reason);
    auto reply = ask(row.source, row.target, row.cleanup);
    EXPECT_EQ(reply.step, ReplaceStep::failed(row.reason));
  }
  EXPECT_TRUE(std::filesystem::exists(installed() / "Contents" / "old"));
  EXPECT_TRUE(std::filesystem::exists(folder_.path() / "Elsewhere" / "Tolvane.app" / "Contents" / "other"));
  EXPECT_TRUE(std::filesystem::exists(folder_.path() / "Outside.app" / "Contents" / "outside"));
  EXPECT_EQ(daemon_.handle(R"({"id":"Update"})").step, ReplaceStep::failed("The request is not a replacement."));
}

}  // namespace
}  // namespace tolvane::Updater
