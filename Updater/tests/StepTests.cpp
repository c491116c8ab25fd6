#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "TolvaneKitTesting/Blocking.hpp"
#include "TolvaneKitTesting/DrivenMainLoop.hpp"
#include "TolvaneKitTesting/ManualClock.hpp"
#include "TolvaneKitTesting/TemporaryFolder.hpp"
#include "Updater/Work.hpp"
#include "UpdaterTesting.hpp"

namespace tolvane::Updater {
namespace {

// The step operations over a temporary folder.
class StepTest : public ::testing::Test {
 protected:
  StepTest() {
    std::filesystem::create_directories(folder_.path() / "tmp");
    Environment environment;
    environment.clock = clock_;
    environment.exit = [](int) {};
    environment.temporaryDirectory = (folder_.path() / "tmp").string();
    environment.wrapSession = [](const ::XPC::XPCSession& session) {
      return std::make_shared<testing::RecordingSession>(session);
    };
    service_ =
        Service::make(Service::kIdentifier, environment, [this](::XPC::XPCListener::IncomingSessionHandler gate) {
          gate_ = std::move(gate);
          return std::make_unique<testing::RecordingListener>(std::make_shared<int>(0));
        });
    work_ = testing::acceptClient(loop_, gate_, service_, request_);
  }
  ~StepTest() override {
    service_->tearDown(0);
    if (work_->session()) static_cast<testing::RecordingSession&>(*work_->session()).endPlatformSession();
    work_.reset();
    loop_.poll();
  }

  std::filesystem::path application(const std::filesystem::path& where, const std::string& identifier = "com.example") {
    std::filesystem::create_directories(where / "Contents" / "MacOS");
    std::ofstream(where / "Contents" / "Info.plist")
        << R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict>)"
        << (identifier.empty() ? std::string() : "<key>CFBundleIdentifier</key><string>" + identifier + "</string>")
        << R"(<key>CFBundlePackageType</key><string>APPL</string></dict></plist>)";
    std::ofstream(where / "Contents" / "MacOS" / "Example") << "binary";
    return where;
  }
  static Foundation::URL url(const std::filesystem::path& path, bool directory = false) {
    return Foundation::URL::fileURL(path.string(), directory);
  }
  template <class F>
  static std::string failureOf(F operation) {
    try {
      operation();
    } catch (const Foundation::Error& error) {
      return error.localizedDescription();
    }
    return {};
  }

  tolvane::testing::DrivenMainLoop loop_;
  testing::UpdaterLog log_;
  tolvane::testing::TemporaryFolder folder_{"updater-steps"};
  std::shared_ptr<tolvane::testing::ManualClock> clock_ = std::make_shared<tolvane::testing::ManualClock>();
  ::XPC::XPCListener::IncomingSessionHandler gate_;
  testing::SocketPairRequest request_;
  std::shared_ptr<Service> service_;
  std::shared_ptr<Work> work_;
};

TEST_F(StepTest, TheArchiveChecksStopAtTheFirstFailure) {
  std::ofstream(folder_.path() / "notes.txt") << "text";
  std::ofstream(folder_.path() / "odd.zzz") << "data";
  std::ofstream(folder_.path() / "Tolvane.dmg") << "image";
  std::filesystem::create_symlink(folder_.path() / "missing.dmg", folder_.path() / "dangling.dmg");
  struct Row {
    std::filesystem::path path;
    std::string text;
  };
  for (const auto& row : {Row{folder_.path() / "absent.dmg", "DMG archive doesn't exist on the given path."},
                          Row{folder_.path() / "dangling.dmg", "DMG archive doesn't exist on the given path."},
                          Row{folder_.path() / "notes.txt", "Provided archive file was not a DMG."},
                          Row{folder_.path() / "odd.zzz", "DMG content type couldn't be retrieved."},
                          Row{folder_.path() / "Tolvane.dmg", ""}}) {
    SCOPED_TRACE(row.path.string());
    EXPECT_EQ(failureOf([&] { work_->verifyArchive(url(row.path), row.path.string()); }), row.text);
  }
  EXPECT_EQ(failureOf([&] { work_->verifyArchive(url(folder_.path()), std::string("/tmp/a\0b", 8)); }),
            "DMG archive doesn't exist on the given path.");
}

TEST_F(StepTest, AnUnreadableArchiveIsRefused) {
  if (::geteuid() == 0) GTEST_SKIP() << "a privileged process reads every file";
  std::ofstream(folder_.path() / "Locked.dmg") << "image";
  std::filesystem::permissions(folder_.path() / "Locked.dmg", std::filesystem::perms::none);
  std::filesystem::create_symlink(folder_.path() / "Locked.dmg", folder_.path() / "Link.dmg");
  for (const char* name : {"Locked.dmg", "Link.dmg"}) {
    auto path = folder_.path() / name;
    EXPECT_EQ(failureOf([&] { work_->verifyArchive(url(path), path.string()); }),
              "XPC service doesn't have permission to read the DMG archive file.");
  }
}

TEST_F(StepTest, TheHostChecksCarryTheBundleLocation) {
  std::filesystem::create_directories(folder_.path() / "Plain");
  auto translocated = application(folder_.path() / "AppTranslocation" / "X" / "Tolvane.app");
  auto anonymous = application(folder_.path() / "Anonymous.app", "");
  auto installed = application(folder_.path() / "Tolvane.app");
  EXPECT_EQ(failureOf([&] { work_->verifyHost(url(folder_.path() / "Plain", true)); }),
            "Bundle doesn't represent an application.Bundle URL: " + url(folder_.path() / "Plain", true).path());
  EXPECT_EQ(failureOf([&] { work_->verifyHost(url(translocated, true)); }),
            "App is running translocated.Bundle URL: " + url(translocated, true).path());
  EXPECT_EQ(failureOf([&] { work_->verifyHost(url(anonymous, true)); }),
            "Couldn't retrieve bundle identifier.Bundle URL: " + url(anonymous, true).path());
  EXPECT_EQ(work_->verifyHost(url(installed, true)), "com.example");
}

TEST_F(StepTest, URLsThatNameNoLocalFileGetAClearError) {
  for (const auto& url :
       {*Foundation::URL::fromString("https://example.com/Tolvane.app"),
        *Foundation::URL::fromString("file:Tolvane.app"), Foundation::URL::fileURL(std::string("/tmp/a\0b.app", 12))}) {
    SCOPED_TRACE(url.absoluteString());
    EXPECT_FALSE(failureOf([&] { work_->verifyHost(url); }).empty());
    EXPECT_EQ(failureOf([&] { work_->verifyArchive(url, url.path()); }),
              "DMG archive doesn't exist on the given path.");
  }
}

TEST_F(StepTest, TheBackupIsACopyInAFolderOfItsOwn) {
  auto installed = application(folder_.path() / "Tolvane.app");
  auto backup = work_->makeBackup(url(installed, true));
  auto path = std::filesystem::path(backup.path());
  if (path.filename().empty()) path = path.parent_path();
  EXPECT_EQ(path.filename(), "Tolvane.app");
  EXPECT_EQ(path.parent_path().parent_path(), folder_.path() / "tmp");
  EXPECT_EQ(path.parent_path().filename().string().size(), 36U);
  EXPECT_TRUE(std::filesystem::exists(path / "Contents" / "MacOS" / "Example"));
  EXPECT_TRUE(std::filesystem::exists(installed / "Contents" / "MacOS" / "Example"));
}

TEST_F(StepTest, TheImagesApplicationMustLieAtItsTopLevel) {
  auto mount = folder_.path() / "mount";
  std::filesystem::create_directories(mount / "Extras");
  application(mount / "Extras" / "Tolvane.app");
  std::ofstream(mount / ".hidden") << "x";
  EXPECT_EQ(failureOf([&] { work_->verifyMountedDisk(url(mount, true)); }),
            "Invalid DMG archive. No app bundle was found inside");
  application(mount / "Tolvane.app");
  EXPECT_THAT(work_->verifyMountedDisk(url(mount, true)).path(), ::testing::HasSubstr("mount/Tolvane.app"));
}

}  // namespace
}  // namespace tolvane::Updater
