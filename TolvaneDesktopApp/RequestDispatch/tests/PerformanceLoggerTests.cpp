/*
 * Checks the performance logger through the files it writes: a test makes a logger in a temporary
 * folder, logs through it, flushes, and reads the file back as text. A manual clock makes
 * durations exact, while the time at the head of a line is matched by shape or cut off unless the
 * test supplied it. The file opens with an initialization line, so a test's own lines start at
 * index 1. The last two tests run coroutines to completion and show that timing changes neither
 * results nor errors.
 */
#include "TolvaneDesktopApp/RequestDispatch/PerformanceLogger.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

#include "Foundation/Error.hpp"
#include "TolvaneKitTesting/Blocking.hpp"
#include "TolvaneKitTesting/ManualClock.hpp"
#include "TolvaneKitTesting/TemporaryFolder.hpp"
#include "TolvaneLog/Buffer.hpp"
#include "TolvaneLog/LogFile.hpp"
#include "TolvaneLogTesting/RecordingSystemLog.hpp"

namespace tolvane {
namespace {

using namespace std::chrono_literals;

// The lines of the log after its header: those that begin with "[".
std::vector<std::string> logLines(const PerformanceLogger& logger) {
  // Lines may still be pending in the logger; reading before this flush could miss the last ones.
  logger.flush();
  std::ifstream stream(logger.url().path());
  std::vector<std::string> lines;
  for (std::string line; std::getline(stream, line);) {
    if (line.starts_with("[")) lines.push_back(line);
  }
  return lines;
}

// The text of a line after its "[time] " part.
std::string afterTime(const std::string& line) { return line.substr(line.find("] ") + 2); }

class PerformanceLoggerTest : public ::testing::Test {
 protected:
  std::shared_ptr<PerformanceLogger> make() {
    auto logger = PerformanceLogger::make(Foundation::Date::now(), true,
                                          Foundation::URL::fileURL((folder_ / "logs").string(), true), clock_);
    // GoogleTest's ASSERT macros need a function returning void, so a missing logger is thrown
    // instead and ends the calling test.
    if (!logger) throw std::runtime_error("no performance logger");
    return logger;
  }

  tolvane::testing::TemporaryFolder folder_;
  std::shared_ptr<tolvane::testing::ManualClock> clock_ = std::make_shared<tolvane::testing::ManualClock>();
};

TEST_F(PerformanceLoggerTest, WithTheFlagOffThereIsNoLoggerAndNoFile) {
  auto logger = PerformanceLogger::make(Foundation::Date::now(), false,
                                        Foundation::URL::fileURL((folder_ / "logs").string(), true), clock_);
  EXPECT_EQ(logger, nullptr);
  // Even the folder must be absent: make with the flag off may not touch the disk before it
  // returns null.
  EXPECT_FALSE(std::filesystem::exists(folder_ / "logs"));
}

TEST_F(PerformanceLoggerTest, TheFileIsPrivateAndNamedAfterTheStartAndBeginsWithTheInitializationLine) {
  auto start = Foundation::Date::now();
  auto logger =
      PerformanceLogger::make(start, true, Foundation::URL::fileURL((folder_ / "logs").string(), true), clock_);
  ASSERT_NE(logger, nullptr);
  auto lines = logLines(*logger);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(std::regex_match(lines[0], std::regex(R"(\[\d\d:\d\d:\d\d\.\d\d\d\] \[host\] --- Initialization)")))
      << lines[0];

  std::filesystem::path path = logger->url().path();
  EXPECT_EQ(path.filename().string(), Log::File::fileName("tolvane-m-performance", start));
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  // The mask drops the file type bits. Read and write for the owner alone; the folder below also
  // needs the owner's execute bit, or nothing in it could be opened.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(path.parent_path().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST_F(PerformanceLoggerTest, AFileThatCannotBeMadeGivesNoLoggerAndOneErrorRecord) {
  tolvane::testing::LoggingScope logging;
  Log::setBufferLogs(Log::BufferSettings{10});
  // A plain file now holds the path that make needs as a folder. The unnamed stream closes at the
  // end of the statement, so the file is complete before make runs.
  std::ofstream(folder_ / "taken") << "a file where the folder should be";
  auto logger = PerformanceLogger::make(Foundation::Date::now(), true,
                                        Foundation::URL::fileURL((folder_ / "taken").string(), true), clock_);
  EXPECT_EQ(logger, nullptr);
  auto entries = Log::gatherBufferedLogs();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].level, Log::Level::error);
  EXPECT_EQ(entries[0].domain->id(), "macos-app");
  EXPECT_NE(entries[0].message.find("\U0001F525 Performance logging couldn't be set up."), std::string::npos);
}

TEST_F(PerformanceLoggerTest, DurationsHaveTwoDecimalsAndNoBlankBeforeTheUnit) {
  struct Case {
    bool succeeded;
    Duration elapsed;
    std::string text;
  };
  // 12345600 ns is 12.3456 ms, which rounds to 12.35 where cutting would give 12.34. The last
  // case, 1234.567891 ms, stays in milliseconds and gets no thousands separator.
  const std::vector<Case> cases = {
      {true, 12345600ns, "ipc.request backend.settings.getGeneralSettings took 12.35ms"},
      {false, 3050000ns, "ipc.request backend.settings.getGeneralSettings failed in 3.05ms"},
      {true, 0ns, "ipc.request backend.settings.getGeneralSettings took 0.00ms"},
      {true, 1234567891ns, "ipc.request backend.settings.getGeneralSettings took 1234.57ms"},
  };
  auto logger = make();
  for (const auto& item : cases) {
    auto start = logger->now();
    // Advancing between reading the start and logging makes the elapsed time exactly this case's
    // value.
    clock_->advance(item.elapsed);
    logger->logDuration("ipc.request backend.settings.getGeneralSettings", item.succeeded, start);
  }
  auto lines = logLines(*logger);
  ASSERT_EQ(lines.size(), cases.size() + 1);
  for (std::size_t index = 0; index < cases.size(); ++index) {
    EXPECT_EQ(afterTime(lines[index + 1]), "[host] " + cases[index].text);
  }
}

TEST_F(PerformanceLoggerTest, LinesWithTheirOwnTimestampKeepIt) {
  auto logger = make();
  logger->log("main", "first paint", "09:15:01.250");
  // A caller's timestamp goes between the brackets as it stands; this one is no time at all, so it
  // can't have been parsed or reformatted.
  logger->log("backend", "index ready", "whatever the backend says");
  logger->log("notes", "opened");
  auto lines = logLines(*logger);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[1], "[09:15:01.250] [main] first paint");
  EXPECT_EQ(lines[2], "[whatever the backend says] [backend] index ready");
  EXPECT_TRUE(std::regex_match(lines[3], std::regex(R"(\[\d\d:\d\d:\d\d\.\d\d\d\] \[notes\] opened)"))) << lines[3];
}

TEST_F(PerformanceLoggerTest, MeasureTimesTheOperationAndPassesItsResultOrErrorThrough) {
  auto logger = make();
  auto clock = clock_;
  auto value = tolvane::testing::runBlocking([logger, clock]() -> Async<int> {
    auto operation = [clock]() -> Async<int> {
      // The operation itself moves the clock, so the 12.3456 ms fall inside the span that measure
      // times.
      clock->advance(Duration(12345600));
      co_return 7;
    };
    co_return co_await logger->measure("backend", "auth.getUser", operation);
  });
  EXPECT_EQ(value, 7);

  try {
    tolvane::testing::runBlocking([logger, clock]() -> Async<void> {
      auto operation = [clock]() -> Async<void> {
        clock->advance(Duration(3050000));
        throw Foundation::CancellationError();
        // Never reached, but it makes the lambda a coroutine. Without it the throw would leave the
        // call itself instead of travelling through the Async that measure awaits.
        co_return;
      };
      co_await logger->measure("frontend:main", "general.updateWindowFocus", operation);
    });
    FAIL() << "the error was not passed on";
  } catch (const Foundation::CancellationError&) {
  }
  auto lines = logLines(*logger);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(afterTime(lines[1]), "[host] ipc.request backend.auth.getUser took 12.35ms");
  EXPECT_EQ(afterTime(lines[2]), "[host] ipc.request frontend:main.general.updateWindowFocus failed in 3.05ms");
}

TEST_F(PerformanceLoggerTest, RunTimedRequestWithoutLoggerRunsTheOperationUntimed) {
  auto clock = clock_;
  auto value = tolvane::testing::runBlocking([]() -> Async<std::string> {
    auto operation = []() -> Async<std::string> { co_return "reply"; };
    // A null logger is a valid argument: the operation still runs and its result comes back, with
    // nowhere to write a line.
    co_return co_await runTimedRequest(nullptr, "backend", "auth.getUser", operation);
  });
  EXPECT_EQ(value, "reply");

  auto logger = make();
  tolvane::testing::runBlocking([logger, clock]() -> Async<void> {
    auto operation = [clock]() -> Async<void> {
      clock->advance(Duration(1000000));
      co_return;
    };
    co_await runTimedRequest(logger, "frontend:ai", "ai.openChat", operation);
  });
  auto lines = logLines(*logger);
  ASSERT_EQ(lines.size(), 2u);
  // The label is component, dot, method: "frontend:ai" and "ai.openChat" give the doubled "ai.ai".
  EXPECT_EQ(afterTime(lines[1]), "[host] ipc.request frontend:ai.ai.openChat took 1.00ms");
}

}  // namespace
}  // namespace tolvane
