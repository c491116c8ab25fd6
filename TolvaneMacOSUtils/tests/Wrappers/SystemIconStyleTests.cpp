/*
 * Checks the asynchronous sequence of icon themes against a simulated SkyLight framework. Changing
 * the setting in the world posts a notification, on which the sequence reads the setting again and
 * yields a theme; a helper task collects the descriptions for the tests to compare. Tests drive
 * the main loop by hand, so a result may be checked only after the loop has been drained. The
 * fixture's framework path, symbol source, class image and Sentry settings are process-wide and
 * must be undone after each test.
 */
#include "TolvaneMacOSUtils/Wrappers/SystemIconStyle.hpp"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "Foundation/NotificationCenter.hpp"
#include "Foundation/RuntimeObject.h"
#include "Foundation/SymbolSource.hpp"
#include "SimulatedDesktop/SimulatedSystemSymbols.hpp"
#include "SimulatedDesktop/SkyLightConnection.hpp"
#include "SimulatedDesktop/World.hpp"
#include "SimulatedDesktop/WorldApplicationLayer.hpp"
#include "SimulatedDesktop/WorldStep.hpp"
#include "SimulatedDesktopTesting/DesktopFixture.hpp"
#include "TolvaneKit/Concurrency/MainActor+Task.hpp"
#include "TolvaneKit/Concurrency/Task.hpp"
#include "TolvaneLog/SentrySettings.hpp"
#include "TolvaneLog/SystemLog.hpp"
#include "TolvaneLogTesting/RecordingSystemLog.hpp"

using namespace tolvane;
using SimulatedDesktop::World;
using Theme = SystemIconStyle::Theme;

namespace {

// Filled by the iterating task and read by the test; both hold it through a shared pointer, so it
// outlives whichever finishes first.
struct CollectedThemes {
  std::vector<std::string> descriptions;
  // Tells a sequence that has ended from one that is merely waiting for the next change.
  bool ended = false;
};

// The process's coordinated centre, as the stand-in framework hands it out.
std::shared_ptr<Foundation::NotificationCenter> coordinatedCenter() {
  // With RTLD_NOLOAD the call succeeds just when the library is already loaded, so this looks at
  // the copy in use and never loads one itself.
  void* handle = ::dlopen(SKYLIGHT_FRAMEWORK, RTLD_NOW | RTLD_NOLOAD);
  if (!handle) return nullptr;
  // The handle may be closed before the symbol is used: the open above succeeded because another
  // reference holds the library, and closing drops just the one added here.
  auto* function = ::dlsym(handle, "SLSCoordinatedLocalNotificationCenter");
  ::dlclose(handle);
  if (!function) return nullptr;
  const auto* object = reinterpret_cast<const TolvaneRuntimeObject* (*)()>(function)();
  if (!object) return nullptr;
  // The storage points to a shared pointer. Returning a copy makes the caller a co-owner of the
  // centre.
  return *static_cast<const std::shared_ptr<Foundation::NotificationCenter>*>(object->storage);
}

class SystemIconStyleTest : public SimulatedDesktop::testing::DesktopFixture {
 protected:
  SystemIconStyleTest() {
    Log::setSystemLogs(Log::SystemSettings(false, false));
    // Sentry reporting is set up because the test of the missing pieces counts the captures and
    // compares their fingerprints.
    Log::setSentryLogs(Log::SentrySettings("https://key@reports.example/1", "user-1", "1.2.3", "production",
                                           std::nullopt, std::nullopt, false, 1, 1, true, true, {}, false, false));
    connection_ = SimulatedDesktop::connectSkyLight(SKYLIGHT_FRAMEWORK, sharedLink());
    // Makes the configuration class available; one test removes this image to see what happens
    // without it.
    SimulatedDesktop::addClassImage(SKYLIGHT_FRAMEWORK);
    Foundation::installSymbolSource(
        std::make_shared<SimulatedDesktop::SimulatedSystemSymbols>(sharedLink(), ::getpid()));
    SystemIconStyle::setFrameworkPath(SKYLIGHT_FRAMEWORK);
  }
  // Undoes the constructor's steps in reverse order, so the path stops pointing at the framework
  // before its symbols, class and connection go.
  ~SystemIconStyleTest() override {
    SystemIconStyle::setFrameworkPath(std::nullopt);
    Foundation::installSymbolSource(nullptr);
    SimulatedDesktop::removeClassImage(SKYLIGHT_FRAMEWORK);
    connection_.disconnect();
    Log::setSentryLogs(std::nullopt);
  }

  // Iterates a new sequence (buffering every element) on the main actor.
  Task<void> iterate(const std::shared_ptr<CollectedThemes>& into) {
    return MainActor::startTask([into]() -> Async<void> {
      SystemIconStyle style(AsyncStreamBufferingPolicy::unbounded());
      // The iterator belongs to the loop and is destroyed when the loop is left, before the end is
      // noted. A test that sees the end can therefore rely on the iterator being gone.
      for (auto stream = style.makeAsyncIterator();;) {
        auto theme = co_await stream.next();
        // An empty element means the end, whether the sequence finished by itself or the task was
        // cancelled.
        if (!theme) break;
        into->descriptions.push_back(theme->description());
      }
      into->ended = true;
    });
  }

  // Changes the setting and drains the main loop, so that callers can check the collected themes
  // right away. No value stands for a setting that cannot be read.
  void setIconAppearance(std::optional<std::int64_t> raw) {
    query("setIconAppearance", [raw](World& world) { world.applicationLayer().setIconAppearance(raw); });
    runUntilIdle();
  }
  // Works on a copy of the records, so filtering leaves the log itself untouched.
  std::vector<tolvane::testing::RecordingSystemLog::Record> errors() const {
    auto records = logging_.systemLog().records();
    std::erase_if(records, [](const auto& record) { return record.type != Log::SystemLogType::error; });
    return records;
  }

  // As a member it exists before the constructor's body changes the log settings and outlasts the
  // destructor's body.
  tolvane::testing::LoggingScope logging_;
  SimulatedDesktop::SkyLightConnection connection_;
};

// Needs no desktop: the mapping from number to theme is a pure function.
TEST(SystemIconStyleThemeTest, EachRawSettingIsItsThemeAndAnyOtherIsUnknown) {
  struct Row {
    std::int64_t raw;
    Theme theme;
    std::string description;
  };
  // The numbers do not follow the grouping of the cases: 0 and 2 are both Dark, with Default at 1
  // between them. Numbers outside 0 to 8 keep their value in Unknown.
  const std::vector<Row> rows{
      {0, {Theme::Dark{Theme::DarkMode::auto_}}, "Dark (Auto)"},
      {1, {Theme::Default{}}, "Default"},
      {2, {Theme::Dark{Theme::DarkMode::always}}, "Dark (Always)"},
      {3, {Theme::Clear{Theme::VariantMode::auto_}}, "Clear (Auto)"},
      {4, {Theme::Clear{Theme::VariantMode::light}}, "Clear (Light)"},
      {5, {Theme::Clear{Theme::VariantMode::dark}}, "Clear (Dark)"},
      {6, {Theme::Tinted{Theme::VariantMode::auto_}}, "Tinted (Auto)"},
      {7, {Theme::Tinted{Theme::VariantMode::light}}, "Tinted (Light)"},
      {8, {Theme::Tinted{Theme::VariantMode::dark}}, "Tinted (Dark)"},
      {9, {Theme::Unknown{9}}, "Unknown (9)"},
      {-1, {Theme::Unknown{-1}}, "Unknown (-1)"},
  };
  std::unordered_set<Theme> distinct;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.raw);
    EXPECT_EQ(Theme::fromRawValue(row.raw), row.theme);
    EXPECT_EQ(row.theme.description(), row.description);
    // The insertion must succeed for each row, so no two themes of the table compare equal.
    EXPECT_TRUE(distinct.insert(row.theme).second);
  }
  // Same case, other payload: different themes.
  EXPECT_NE(Theme::fromRawValue(4), Theme::fromRawValue(7));
  // 9 and 10 share the Unknown case and differ in the number; 4 and 7 share the light mode and
  // differ in the case.
  EXPECT_NE(Theme::fromRawValue(9), Theme::fromRawValue(10));
  // Found through a newly made value, which works only if equal themes have equal hashes.
  EXPECT_EQ(distinct.count(Theme::fromRawValue(9)), 1U);
}

TEST_F(SystemIconStyleTest, TheCurrentThemeComesFirstThenEveryChangeEqualOnesIncluded) {
  // Set before the iteration starts, so it can reach the sequence just as the current theme, not
  // as a change.
  setIconAppearance(4);
  auto collected = std::make_shared<CollectedThemes>();
  auto task = iterate(collected);
  runUntilIdle();
  EXPECT_EQ(collected->descriptions, std::vector<std::string>{"Clear (Light)"});
  setIconAppearance(2);
  // The same value again must give a second element: the sequence does not filter out repeats.
  setIconAppearance(2);
  // Through the world's step, as a developer types it into a running demo.
  query("step", [](World& world) {
    SimulatedDesktop::applyWorldStep(
        world, SimulatedDesktop::decodeWorldStep(R"({"step": "setIconAppearance", "raw": -1})", "(test)"),
        SimulatedDesktop::SelfProcess{::getpid(), std::nullopt, std::nullopt}, "(test)");
  });
  // The step was applied through a plain query, so the loop has to be drained here;
  // setIconAppearance does that itself.
  runUntilIdle();
  EXPECT_EQ(collected->descriptions,
            (std::vector<std::string>{"Clear (Light)", "Dark (Always)", "Dark (Always)", "Unknown (-1)"}));
  // After four themes the sequence is still waiting. It ends here because of the cancellation
  // below.
  EXPECT_FALSE(collected->ended);
  EXPECT_TRUE(errors().empty());
  task.cancel();
  runUntilIdle();
  EXPECT_TRUE(collected->ended);
}

TEST_F(SystemIconStyleTest, AnUnreadableSettingIsNotYieldedUntilAChangeCanBeRead) {
  setIconAppearance(std::nullopt);
  auto collected = std::make_shared<CollectedThemes>();
  auto task = iterate(collected);
  runUntilIdle();
  EXPECT_TRUE(collected->descriptions.empty());
  // Still unreadable: the change prompts another read, which again yields nothing and logs no
  // error.
  setIconAppearance(std::nullopt);
  EXPECT_TRUE(collected->descriptions.empty());
  // The first readable value, 1, becomes the first element; the two failed reads leave no gap or
  // placeholder.
  setIconAppearance(1);
  EXPECT_EQ(collected->descriptions, std::vector<std::string>{"Default"});
  EXPECT_TRUE(errors().empty());
  task.cancel();
  runUntilIdle();
}

TEST_F(SystemIconStyleTest, WithoutTheConfigurationClassNothingIsYieldedAndTheSequenceStaysOpen) {
  // Must happen before the iteration starts, so that the sequence never finds the class.
  SimulatedDesktop::removeClassImage(SKYLIGHT_FRAMEWORK);
  auto collected = std::make_shared<CollectedThemes>();
  auto task = iterate(collected);
  runUntilIdle();
  setIconAppearance(5);
  EXPECT_TRUE(collected->descriptions.empty());
  // Unlike a framework that cannot be loaded, a missing class neither ends the sequence nor logs
  // an error.
  EXPECT_FALSE(collected->ended);
  EXPECT_TRUE(errors().empty());
  task.cancel();
  runUntilIdle();
}

TEST_F(SystemIconStyleTest, EndingTheIterationRemovesTheObserverAndClosesTheFramework) {
  auto collected = std::make_shared<CollectedThemes>();
  auto task = iterate(collected);
  runUntilIdle();
  EXPECT_EQ(collected->descriptions, std::vector<std::string>{"Default"});
  // Fetched while the iteration runs, since the helper gives null when the framework is not
  // loaded. The pointer held here also keeps the centre for the count after the cancellation.
  auto center = coordinatedCenter();
  ASSERT_TRUE(center);
  // Compared as a difference, because the centre may have other observers than this sequence.
  auto observing = center->observerCount();
  EXPECT_GE(observing, 1U);
  task.cancel();
  runUntilIdle();
  EXPECT_TRUE(collected->ended);
  EXPECT_EQ(center->observerCount(), observing - 1);
  // A change after the end must not reach the collector.
  setIconAppearance(8);
  EXPECT_EQ(collected->descriptions, std::vector<std::string>{"Default"});
}

TEST_F(SystemIconStyleTest, EachMissingPieceIsOneErrorRecordWithItsFingerprintAndTheSequenceEnds) {
  struct Row {
    const char* path;
    std::string message;
    std::vector<std::string> fingerprint;
  };
  // The rows fail one stage after another: opening the library, finding the centre, finding the
  // notification's name, and casting the object to a centre.
  const std::vector<Row> rows{
      {"/nonexistent/SkyLight", "Failed to load SL framework", {"failed", "dlopen", "SL"}},
      {SKYLIGHT_WITHOUT_NOTIFICATION_CENTER,
       "Failed to load SL NotificationCenter",
       {"failed", "load", "SL", "NotificationCenter"}},
      {SKYLIGHT_WITHOUT_ICON_APPEARANCE_NAME,
       "Failed to load kSLSCoordinatedIconAppearanceConfigurationChangeNotificationName",
       {"failed", "load", "SL", "kSLSCoordinatedIconAppearanceConfigurationChangeNotificationName"}},
      {SKYLIGHT_FOREIGN_NOTIFICATION_CENTER,
       "Failed to cast SL NotificationCenter",
       {"failed", "cast", "SL", "NotificationCenter"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.message);
    // Set before the sequence is made, as the row's path has to be in place when the framework is
    // opened.
    SystemIconStyle::setFrameworkPath(row.path);
    // Records and captures pile up over the rows, so each row looks at the increase by one.
    auto before = errors().size();
    auto capturesBefore = logging_.crashReporter().captures().size();
    auto collected = std::make_shared<CollectedThemes>();
    auto task = iterate(collected);
    // No cancellation is needed here: the sequence has to end by itself.
    runUntilDone(task);
    EXPECT_TRUE(collected->ended);
    EXPECT_TRUE(collected->descriptions.empty());
    auto logged = errors();
    ASSERT_EQ(logged.size(), before + 1);
    EXPECT_NE(logged.back().text.find(row.message), std::string::npos) << logged.back().text;
    auto captures = logging_.crashReporter().captures();
    ASSERT_EQ(captures.size(), capturesBefore + 1);
    EXPECT_EQ(captures.back().event.fingerprint, row.fingerprint);
  }
}

TEST_F(SystemIconStyleTest, TheSharedStyleKeepsOnlyTheNewestUnreadTheme) {
  auto* shared = onMain([] { return &SystemIconStyle::shared(); });
  // Lets the shared sequence start and buffer its current theme before the changes arrive.
  runUntilIdle();
  setIconAppearance(3);
  // Nobody has read anything yet, so 6 must push out the 3 buffered before it; the first read then
  // gives Tinted (Auto).
  setIconAppearance(6);
  auto first = runUntilDone(MainActor::startTask(
      [shared]() -> Async<std::optional<Theme>> { co_return co_await shared->makeAsyncIterator().next(); }));
  EXPECT_EQ(first, Theme::fromRawValue(6));
}

}  // namespace
