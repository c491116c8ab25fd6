// The copy of WebKit's log lines on the simulated desktop's unified log:
// only with the switch, only WebKit's lines of this process, none while a
// window of ours is key, and a log that cannot be read.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "SimulatedDesktop/SimulatedUnifiedLog.hpp"
#include "SimulatedDesktop/World.hpp"
#include "SimulatedDesktop/WorldUnifiedLog.hpp"
#include "SimulatedDesktopTesting/DesktopFixture.hpp"
#include "TolvaneDesktopApp/ApplicationObservers/SystemChangeObservers.hpp"
#include "TolvaneLog/SentrySettings.hpp"
#include "TolvaneLog/SystemLog.hpp"
#include "TolvaneLogTesting/RecordingSystemLog.hpp"

namespace tolvane::testing {
namespace {

using SimulatedDesktop::UnifiedLogEntry;
using SimulatedDesktop::World;

// A system log whose library cannot be loaded.
class UnreadableLog final : public CoreServices::LoggingSupport {
 public:
  std::string path() const override { return "/nowhere/LoggingSupport"; }
  bool exists() const override { return true; }
  // The log claims to exist and to have its classes and methods, so the refusal comes at loading
  // and not at an earlier check.
  bool load() override { return false; }
  bool hasClass(const std::string&) const override { return true; }
  bool respondsTo(const std::string&, const std::string&) const override { return true; }
  std::shared_ptr<CoreServices::OSLogEventLiveStream> allocateLiveStream() override { return nullptr; }
  bool initWithLiveSource(const std::shared_ptr<CoreServices::OSLogEventLiveStream>&) override { return false; }
};

class WebKitLogsObserverTest : public SimulatedDesktop::testing::DesktopFixture {
 protected:
  WebKitLogsObserverTest() { Log::setSystemLogs(Log::SystemSettings(false, false)); }
  // Ends the observer's task while enabled_ and keyWindow_, which its environment reads through
  // the fixture, still exist.
  ~WebKitLogsObserverTest() override {
    observers_.reset();
    runUntilIdle();
  }

  // Without an argument the simulated unified log is read. enabled_ must be set before the call,
  // because the set-up decides by it whether to start a task; keyWindow_ may change later.
  void start(std::shared_ptr<CoreServices::LoggingSupport> support = nullptr) {
    SystemChangeObservers::Environment environment;
    environment.webKitLoggingEnabled = [this] { return enabled_; };
    environment.logSupport =
        support ? std::move(support) : std::make_shared<SimulatedDesktop::SimulatedUnifiedLog>(sharedLink());
    // Matches the process name in the entries the tests write, so an entry with another name, such
    // as "Safari", counts as foreign.
    environment.processName = "Tolvane";
    environment.hasKeyWindow = [this] { return keyWindow_; };
    observers_ = SystemChangeObservers::make(std::move(environment));
    onMain([this] {
      observers_->setUpWebKitLogging();
      return 0;
    });
    runUntilIdle();
  }
  // Runs until idle after writing, so an entry that is going to be copied has been copied when
  // this returns.
  void write(UnifiedLogEntry entry) {
    query("log", [entry](World& world) { world.unifiedLog().write(entry); });
    runUntilIdle();
  }
  // The number of open readers of the simulated log, which shows whether a set-up opened it and
  // how often.
  std::size_t readers() {
    return query("readers", [](World& world) { return world.unifiedLog().readers(); });
  }
  // The lines of "macos-webkit", with their level.
  std::vector<std::string> webKitLines() const {
    std::vector<std::string> found;
    for (const auto& record : logging_.systemLog().records()) {
      if (record.logger.category != "macos-webkit") continue;
      // The level is put in front of the text so that one string comparison can check both.
      found.push_back((record.type == Log::SystemLogType::debug ? "debug " : "other ") + record.text);
    }
    return found;
  }

  LoggingScope logging_;
  bool enabled_ = true;
  bool keyWindow_ = false;
  std::shared_ptr<SystemChangeObservers> observers_;
};

TEST_F(WebKitLogsObserverTest, WithoutTheSwitchNoLogIsOpened) {
  enabled_ = false;
  start();
  EXPECT_FALSE(observers_->webKitLogsObserver());
  // The switch is tested before the log is touched: there is no reader at all, rather than one
  // whose lines are thrown away.
  EXPECT_EQ(readers(), 0U);
  write({"com.apple.WebKit", "Tolvane", "Loading", "a line"});
  EXPECT_TRUE(webKitLines().empty());
}

TEST_F(WebKitLogsObserverTest, OnlyWebKitsLinesOfThisProcessAreCopiedOnceByOneTask) {
  start();
  const auto task = *observers_->webKitLogsObserver();
  onMain([this] {
    observers_->setUpWebKitLogging();
    return 0;
  });
  EXPECT_EQ(*observers_->webKitLogsObserver(), task);
  EXPECT_EQ(task.name(), std::optional<std::string>("WebKit Logs Observer"));
  // Two set-ups and one reader: a second reader would copy each line twice.
  EXPECT_EQ(readers(), 1U);
  // Of the four entries the first and the last pass, as both subsystem and process must match. The
  // last one's "Process" in place of "Loading" makes no difference.
  write({"com.apple.WebKit", "Tolvane", "Loading", "first"});
  write({"com.apple.WebKit", "Safari", "Loading", "another process"});
  write({"com.tolvane.other", "Tolvane", "Loading", "another subsystem"});
  write({"com.apple.WebKit", "Tolvane", "Process", "second"});
  // Stops the test on a wrong size, since the checks below index into the list.
  ASSERT_EQ(webKitLines().size(), 2U);
  EXPECT_NE(webKitLines()[0].find("first"), std::string::npos);
  // A search that may match at position 0 alone, so this asks whether the line starts with "debug
  // ".
  EXPECT_EQ(webKitLines()[0].rfind("debug ", 0), 0U);
  EXPECT_NE(webKitLines()[1].find("second"), std::string::npos);
}

TEST_F(WebKitLogsObserverTest, LinesWhileAWindowOfOursIsKeyAreDropped) {
  start();
  // Set after the start, so it takes effect just because the observer asks for a key window again
  // while it runs.
  keyWindow_ = true;
  write({"com.apple.WebKit", "Tolvane", "Loading", "while key"});
  EXPECT_TRUE(webKitLines().empty());
  // Dropped, not held back: the key window's end brings none of them.
  keyWindow_ = false;
  write({"com.apple.WebKit", "Tolvane", "Loading", "after"});
  ASSERT_EQ(webKitLines().size(), 1U);
  EXPECT_NE(webKitLines()[0].find("after"), std::string::npos);
}

TEST_F(WebKitLogsObserverTest, ALogThatCannotBeOpenedIsAnErrorAndTheTaskEnds) {
  // Crash reporting has to be configured for the error to be captured, as the count of captures
  // below expects.
  Log::setSentryLogs(Log::SentrySettings("https://key@example.invalid/1", "tester", "1.0", "development", std::nullopt,
                                         std::nullopt, false, 1, 1, true, true, {}, false, false));
  start(std::make_shared<UnreadableLog>());
  // These settings are global and would carry over into later tests. They are cleared before the
  // first ASSERT, which could leave the test early; start has already run until idle, so the error
  // was submitted by then.
  Log::setSentryLogs(std::nullopt);
  ASSERT_TRUE(observers_->webKitLogsObserver());
  // The task object remains after its end, so the observer still holds one and a later set-up
  // finds it.
  EXPECT_TRUE(observers_->webKitLogsObserver()->isFinished());
  const auto lines = webKitLines();
  // One failure gives one line: opening the log is not tried again.
  ASSERT_EQ(lines.size(), 1U);
  EXPECT_NE(lines[0].find("Unable to create OSLogStream for WebKit logs"), std::string::npos);
  // The error keeps the default submission: the crash reporter has it.
  EXPECT_EQ(logging_.crashReporter().captures().size(), 1U);
  // A finished task is not started again.
  onMain([this] {
    observers_->setUpWebKitLogging();
    return 0;
  });
  // A newly started task would have replaced the finished one here.
  EXPECT_TRUE(observers_->webKitLogsObserver()->isFinished());
}

}  // namespace
}  // namespace tolvane::testing
