/*
 * Drives the launch guard with made-up bundle locations and checks what a user and a log reader
 * would see: the exit status, the one alert and the log lines. A table of locations feeds a single
 * parameterised test, whose fixture puts a scripted alert presenter and log capture in place
 * before the guard is built. A separate test reads the real location of the running test program
 * instead.
 */
#include "TolvaneDesktopApp/Launch/TranslocationGuard.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "AppKit/NSAlert.hpp"
#include "AppKitTesting/ScriptedAlertPresenter.hpp"
#include "LaunchTestSupport.hpp"
#include "TolvaneLogTesting/RecordingSystemLog.hpp"

namespace tolvane {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Stands for the end of the process: the guard's exit throws it, so the
// test sees the status and that nothing ran after it.
struct ProcessEnded {
  int status;
};

constexpr const char* kReadOnlyMessage = "Tolvane can't run from a read-only volume";
constexpr const char* kReadOnlyText =
    "Tolvane is on a read-only disk, such as a disk image or a locked external or network drive. Copy it to the "
    "Applications folder on your Mac, then open it from there.";
constexpr const char* kLocationMessage = "Tolvane can't run from this location";
constexpr const char* kLocationText = "Move Tolvane to your Applications folder, then open it again.";

struct LocationCase {
  // Becomes the last part of the test's name, as in ".../DiskImage", so it must be unique in the
  // table and hold only letters, digits and underscores.
  const char* name;
  const char* bundlePath;
  bool translocated;
  // Empty stands for a state that could not be read; the "Undeterminable" row expects the
  // read-only alert for it, with a warning logged first.
  std::optional<bool> readOnly;
  // The alert's message, or nothing when the launch goes on.
  const char* message;
  // May be null only in a row whose message is null too, because it is compared as text once an
  // alert is expected; the same goes for flags.
  const char* informativeText;
  // Compared whole and in order, so an extra, missing or swapped line fails the case.
  std::vector<std::string> logged;
  // The error record's flags, when there is one.
  const char* flags;
};

class TranslocationGuardTest : public ::testing::TestWithParam<LocationCase> {
 protected:
  void SetUp() override { Log::setBufferLogs(Log::BufferSettings{100}); }

  ::tolvane::testing::LoggingScope logging_;
  ::tolvane::testing::InstalledAlertPresenter alerts_;
  // Initialised from alerts_, so it must stay declared after it.
  std::shared_ptr<AppKit::testing::ScriptedAlertPresenter> presenter_ = alerts_.presenter;
};

TEST_P(TranslocationGuardTest, RefusesUnsupportedLocationsWithTheirTexts) {
  const auto& param = GetParam();
  TranslocationGuard guard(TranslocationGuard::BundleLocation{Foundation::URL::fileURL(param.bundlePath, true),
                                                              param.translocated, param.readOnly},
                           [](int status) { throw ProcessEnded{status}; });

  // Stays empty when the guard returns normally, which keeps "went on" distinct from an exit with
  // status 0.
  std::optional<int> ended;
  try {
    guard.terminateIfRunningFromUnsupportedLocation();
  } catch (const ProcessEnded& end) {
    ended = end.status;
  }

  EXPECT_EQ(::tolvane::testing::loggedLines(), param.logged);
  auto shown = presenter_->shown();
  // Returning here also keeps the row's null texts away from the string matchers below.
  if (!param.message) {
    EXPECT_EQ(ended, std::nullopt);
    EXPECT_TRUE(shown.empty());
    return;
  }
  EXPECT_EQ(ended, 0);
  // Fatal, unlike the checks around it, because the next lines index the first alert.
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].messageText, param.message);
  EXPECT_EQ(shown[0].informativeText, param.informativeText);
  EXPECT_EQ(shown[0].alertStyle, AppKit::NSAlert::Style::warning);
  EXPECT_EQ(shown[0].icon, "icons/logo-small");
  EXPECT_THAT(shown[0].buttons, ElementsAre("Quit Tolvane"));
  auto records = ::tolvane::testing::loggedRecords();
  // The error is the last line in each refusing row, so the last record is the one with the flags,
  // even when a warning precedes it.
  EXPECT_THAT(records.back().text, HasSubstr(param.flags));
  // The added newline lets the path match when it ends the record, while the closing "\n" in the
  // pattern rejects a longer path that merely starts with the expected one.
  EXPECT_THAT(records.back().text + "\n", HasSubstr(std::string("\tBundlePath: ") + param.bundlePath + "\n"));
}

const std::string kWarning =
    "[macos-app] Couldn't determine the bundle volume's read-only state; treating as read-only";
const std::string kError = "[macos-app] Running from an unsupported location; terminating";

// The "Translocated" row is read-only as well yet expects the location text, which pins down that
// translocation takes precedence over the read-only state.
INSTANTIATE_TEST_SUITE_P(Locations, TranslocationGuardTest,
                         ::testing::Values(
                             LocationCase{
                                 "Writable", "/Applications/Tolvane.app", false, false, nullptr, nullptr, {}, nullptr},
                             LocationCase{"DiskImage",
                                          "/Volumes/Tolvane/Tolvane.app",
                                          false,
                                          true,
                                          kReadOnlyMessage,
                                          kReadOnlyText,
                                          {kError},
                                          "\tReadOnlyVolume: true"},
                             LocationCase{"Translocated",
                                          "/private/var/folders/x/AppTranslocation/1234/d/Tolvane.app",
                                          true,
                                          true,
                                          kLocationMessage,
                                          kLocationText,
                                          {kError},
                                          "\tTranslocated: true"},
                             LocationCase{"Undeterminable",
                                          "/Volumes/Gone/Tolvane.app",
                                          false,
                                          std::nullopt,
                                          kReadOnlyMessage,
                                          kReadOnlyText,
                                          {kWarning, kError},
                                          "\tReadOnlyVolume: true"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Depends on where the tests run: an undetermined volume state fails as well, since an empty
// optional does not equal false, and the path must contain the test program's name.
TEST(TranslocationGuardLocationTest, ReadsTheFactsOfTheRunningProgram) {
  auto location = TranslocationGuard::mainBundleLocation();
  EXPECT_FALSE(location.isAppTranslocated);
  // The build tree is on a writable volume.
  EXPECT_EQ(location.isOnReadOnlyVolume, false);
  EXPECT_THAT(location.bundleURL.path(), HasSubstr("TolvaneDesktopAppLaunchTests"));
}

}  // namespace
}  // namespace tolvane
