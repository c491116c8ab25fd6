#include <gtest/gtest.h>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "Foundation/Error.hpp"
#include "Foundation/NSPipe.hpp"
#include "TolvaneKit/Concurrency/Task.hpp"
#include "TolvaneKitTesting/Blocking.hpp"
#include "TolvaneKitTesting/ScopedEnvironment.hpp"
#include "TolvaneKitTesting/TemporaryFolder.hpp"
#include "TolvaneLog/ErrorReports.hpp"
#include "TolvaneMacOSUtils/Process/NSPipe+AsyncBytes.hpp"
#include "TolvaneMacOSUtils/Process/Process.hpp"

using namespace tolvane;
using CoreFoundation::PropertyList;

namespace {

Foundation::URL shell() { return Foundation::URL::fileURL("/bin/sh"); }

// Runs the shell script and waits for its outcome.
NSTask::Outcome runScript(const std::string& script, std::vector<std::string> more = {}) {
  std::vector<std::string> arguments{"-c", script, "sh"};
  arguments.insert(arguments.end(), more.begin(), more.end());
  return tolvane::testing::runBlocking(
      [arguments]() -> Async<NSTask::Outcome> { co_return co_await NSTask::run(shell(), arguments); });
}

// Runs the shell script and returns the run's error (the test fails when
// the run succeeds).
NSTask::Error failingScript(const std::string& script) {
  try {
    runScript(script);
  } catch (const NSTask::Error& error) {
    return error;
  }
  ADD_FAILURE() << "the run did not fail";
  return NSTask::Error(NSTask::UnableToStart{}, {}, {});
}

TEST(ProcessRunTest, CollectsBothStreams) {
  auto outcome = runScript("printf a; printf b >&2");
  EXPECT_EQ(outcome.stdout(), "a");
  EXPECT_EQ(outcome.stderr(), "b");
}

TEST(ProcessRunTest, AFailedRunSaysHowTheChildEnded) {
  struct Case {
    std::string script;
    std::int32_t status;
    std::int64_t reason;
    std::string out;
  };
  const std::vector<Case> cases{
      {"printf partial; printf oops >&2; exit 3", 3, 1, "partial"},
      {"printf before; kill -9 $$", 9, 2, "before"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.script);
    auto error = failingScript(test.script);
    ASSERT_TRUE(error.termination());
    EXPECT_EQ(error.termination()->first, test.status);
    EXPECT_EQ(error.termination()->second, test.reason);
    EXPECT_EQ(error.stdout().toString(), test.out);
    EXPECT_EQ(error.failureReasonMessage().unredacted(), "Child process terminated in non-zero status");
    ASSERT_TRUE(error.helpAnchorMessage());
    EXPECT_EQ(error.helpAnchorMessage()->unredacted(), "Termination status '" + std::to_string(test.status) +
                                                           "' and reason: '" + std::to_string(test.reason) + "'");
    EXPECT_FALSE(error.recoverySuggestionMessage());
    EXPECT_FALSE(error.underlyingError());
  }
}

TEST(ProcessRunTest, ANonZeroStatusIsReportedEvenWhenRedacting) {
  auto error = failingScript("printf oops >&2; exit 3");
  EXPECT_EQ(error.stderr().toString(), "oops");
  for (bool redact : {false, true}) {
    // The error's report form, not the generic one of a metadata value.
    auto report = Log::serializeForLogMetadata(static_cast<const TolvaneError&>(error), redact);
    EXPECT_EQ(report.at("Termination status"), PropertyList(CoreFoundation::Number::int32(3)));
    EXPECT_EQ(report.at("Termination reason"), PropertyList(CoreFoundation::Number::int64(1)));
    EXPECT_EQ(report.at("Reason"), PropertyList(std::string("Child process terminated in non-zero status")));
  }
  EXPECT_EQ(error.errorDomain(), Log::currentBundleIdentifier() + ".macos-utils.error");
}

TEST(ProcessRunTest, AMissingToolFailsToStart) {
  tolvane::testing::TemporaryFolder folder;
  auto missing = Foundation::URL::fileURL((folder / "no-such-tool").string());
  try {
    tolvane::testing::runBlocking(
        [missing]() -> Async<NSTask::Outcome> { co_return co_await NSTask::run(missing, {}); });
    FAIL() << "the run did not fail";
  } catch (const NSTask::Error& error) {
    EXPECT_TRUE(std::holds_alternative<NSTask::UnableToStart>(error.stage()));
    EXPECT_EQ(error.failureReasonMessage().unredacted(), "Child process couldn't be run");
    EXPECT_FALSE(error.helpAnchorMessage());
    EXPECT_FALSE(error.termination());
    EXPECT_TRUE(error.stdout().empty());
    auto underlying = std::dynamic_pointer_cast<const Foundation::NSError>(error.underlyingError());
    ASSERT_TRUE(underlying);
    EXPECT_EQ(underlying->domain(), "NSPOSIXErrorDomain");
    EXPECT_EQ(underlying->code(), ENOENT);
  }
}

TEST(ProcessRunTest, DrainsLargeOutputOnBothStreamsAtOnce) {
  // 8 MiB each, far beyond a pipe's buffer: a run that read one stream
  // after the other would leave the tool blocked on the other.
  constexpr std::size_t kSize = std::size_t{8} * 1024 * 1024;
  auto outcome = runScript("yes out | head -c 8388608 & yes err | head -c 8388608 >&2; wait");
  ASSERT_EQ(outcome.stdoutData.size(), kSize);
  ASSERT_EQ(outcome.stderrData.size(), kSize);
  std::string expectedOut;
  std::string expectedErr;
  while (expectedOut.size() < kSize) expectedOut += "out\n";
  while (expectedErr.size() < kSize) expectedErr += "err\n";
  EXPECT_TRUE(outcome.stdoutData.toString() == expectedOut.substr(0, kSize));
  EXPECT_TRUE(outcome.stderrData.toString() == expectedErr.substr(0, kSize));
}

TEST(ProcessRunTest, TheEnvironmentIsTheCallersOrExactlyTheOneGiven) {
  tolvane::testing::ScopedEnvironment marker("TOLVANE_RUN_MARKER", "inherited");
  auto env = Foundation::URL::fileURL("/usr/bin/env");
  auto whole =
      tolvane::testing::runBlocking([env]() -> Async<NSTask::Outcome> { co_return co_await NSTask::run(env, {}); });
  EXPECT_NE(whole.stdout().find("TOLVANE_RUN_MARKER=inherited\n"), std::string::npos);
  EXPECT_NE(whole.stdout().find("PATH="), std::string::npos);

  std::map<std::string, std::string> one{{"ONLY", "this"}};
  auto only = tolvane::testing::runBlocking(
      [env, one]() -> Async<NSTask::Outcome> { co_return co_await NSTask::run(env, {}, std::nullopt, one); });
  EXPECT_EQ(only.stdout(), "ONLY=this\n");
}

TEST(ProcessRunTest, RunsInTheGivenFolderOrInTheCallers) {
  tolvane::testing::TemporaryFolder folder;
  auto pwd = Foundation::URL::fileURL("/bin/pwd");
  auto directory = Foundation::URL::fileURL(folder.path().string(), true);
  std::vector<std::string> physical{"-P"};
  auto inFolder = tolvane::testing::runBlocking([pwd, physical, directory]() -> Async<NSTask::Outcome> {
    co_return co_await NSTask::run(pwd, physical, directory);
  });
  EXPECT_EQ(inFolder.stdout(), std::filesystem::canonical(folder.path()).string() + "\n");
  auto inherited = tolvane::testing::runBlocking(
      [pwd, physical]() -> Async<NSTask::Outcome> { co_return co_await NSTask::run(pwd, physical); });
  EXPECT_EQ(inherited.stdout(), std::filesystem::canonical(std::filesystem::current_path()).string() + "\n");
}

TEST(ProcessRunTest, ArgumentsReachTheToolAsTheyAre) {
  // No shell sees them: quotes, spaces and substitutions stay text.
  auto outcome = runScript("printf '%s|' \"$@\"", {"a b", "$(touch x)", "'q'", ""});
  EXPECT_EQ(outcome.stdout(), "a b|$(touch x)|'q'||");
}

TEST(ProcessRunTest, InvalidUTF8StaysRawInTheBytesAndIsRepairedInTheText) {
  auto outcome = runScript("printf 'a\\377b'; printf '\\300' >&2");
  EXPECT_EQ(outcome.stdoutData, Foundation::Data({'a', 0xFF, 'b'}));
  EXPECT_EQ(outcome.stdout(),
            "a\xEF\xBF\xBD"
            "b");
  EXPECT_EQ(outcome.stderr(), "\xEF\xBF\xBD");
}

TEST(ProcessRunTest, CancellingDuringARunEndsOnlyAfterTheChildHasExited) {
  tolvane::testing::TemporaryFolder folder;
  // The tool reports its start, then exits 0 on the termination request,
  // leaving a mark just before it does.
  std::string script =
      "trap 'kill $pid; touch \"$1/ended\"; exit 0' TERM; sleep 5 >/dev/null 2>&1 & pid=$!; touch \"$1/started\"; "
      "wait";
  std::vector<std::string> arguments{"-c", script, "sh", folder.path().string()};
  auto task =
      startTask([arguments]() -> Async<NSTask::Outcome> { co_return co_await NSTask::run(shell(), arguments); });
  ASSERT_TRUE(tolvane::testing::waitUntil([&] { return std::filesystem::exists(folder / "started"); }));
  task.cancel();
  EXPECT_THROW(tolvane::testing::waitForValue(task), Foundation::CancellationError);
  EXPECT_TRUE(std::filesystem::exists(folder / "ended"));
}

TEST(ProcessRunTest, ACancelledTaskStartsNothing) {
  tolvane::testing::TemporaryFolder folder;
  auto marker = (folder / "ran").string();
  boost::asio::io_context context;
  auto task = startTask(
      [marker]() -> Async<NSTask::Outcome> {
        std::vector<std::string> arguments{marker};
        co_return co_await NSTask::run(Foundation::URL::fileURL("/usr/bin/touch"), arguments);
      },
      TaskOptions{std::nullopt, std::nullopt, context.get_executor()});
  task.cancel();
  std::thread runner([&context] { context.run(); });
  EXPECT_THROW(tolvane::testing::waitForValue(task), Foundation::CancellationError);
  runner.join();
  EXPECT_FALSE(std::filesystem::exists(marker));
}

TEST(ProcessRunTest, UntarExtractsWithTheToolsDefaults) {
  tolvane::testing::TemporaryFolder folder;
  std::filesystem::create_directories(folder / "source" / "inner");
  std::ofstream(folder / "source" / "inner" / "file.txt") << "contents";
  std::filesystem::create_directories(folder / "destination");
  auto archive = (folder / "archive.tar").string();
  auto source = (folder / "source").string();
  runScript("cd \"$1\" && tar -cf \"$2\" inner", {source, archive});

  auto archiveURL = Foundation::URL::fileURL(archive);
  auto destination = Foundation::URL::fileURL((folder / "destination").string(), true);
  auto outcome = tolvane::testing::runBlocking([archiveURL, destination]() -> Async<NSTask::Outcome> {
    co_return co_await NSTask::untar(archiveURL, destination);
  });
  // -v lists the extracted entries.
  EXPECT_NE(outcome.stdout().find("inner/file.txt"), std::string::npos);
  std::ifstream extracted(folder / "destination" / "inner" / "file.txt");
  std::string text((std::istreambuf_iterator<char>(extracted)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "contents");

  // Nothing is checked first: the tool itself fails on a missing archive.
  auto missing = Foundation::URL::fileURL((folder / "missing.tar").string());
  try {
    tolvane::testing::runBlocking(
        [missing, destination]() -> Async<NSTask::Outcome> { co_return co_await NSTask::untar(missing, destination); });
    FAIL() << "the run did not fail";
  } catch (const NSTask::Error& error) {
    ASSERT_TRUE(error.termination());
    EXPECT_NE(error.termination()->first, 0);
    EXPECT_FALSE(error.stderr().empty());
  }
}

TEST(ProcessRunTest, QualityOfServiceFollowsThePriority) {
  using QoS = Foundation::NSTask::QualityOfService;
  const std::vector<std::pair<TaskPriority, QoS>> cases{
      {TaskPriority::background, QoS::utility},       {TaskPriority::utility, QoS::utility},
      {TaskPriority::medium, QoS::default_},          {TaskPriority::high, QoS::userInteractive},
      {static_cast<TaskPriority>(23), QoS::default_}, {static_cast<TaskPriority>(30), QoS::userInteractive},
  };
  for (const auto& [priority, qos] : cases) EXPECT_EQ(NSTask::qualityOfService(priority), qos);
}

TEST(PipeBytesTest, YieldsEachByteThenEnds) {
  auto pipe = Foundation::NSPipe::make();
  auto sequence = NSPipe::bytes(pipe);
  auto received = tolvane::testing::runBlocking([sequence, pipe]() -> Async<std::vector<int>> {
    auto iterator = sequence.makeAsyncIterator();
    pipe->fileHandleForWriting()->write(Foundation::Data({97, 98}));
    pipe->fileHandleForWriting()->close();
    std::vector<int> bytes;
    while (auto byte = co_await iterator.next()) bytes.push_back(*byte);
    co_return bytes;
  });
  EXPECT_EQ(received, (std::vector<int>{97, 98}));
}

}  // namespace
