/*
 * Exercises the code that decides where work runs, along with file system mapping and exception
 * conversion. The executor tests send tasks, closures and isolated operations to a dispatch queue
 * and ask the queue itself whether they arrived there. The main actor tests start a loop on a
 * thread of its own, post work to it, and compare the order of events or the thread ids. Death
 * tests cover broken isolation, where the process stops instead of throwing. The firmlink tests
 * parse text into a table and map paths through it in both directions, and the last group turns
 * Objective-C style exceptions into errors.
 */
#include <gtest/gtest.h>

#include <boost/asio/post.hpp>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

#include "TolvaneFoundation/DispatchQueue+Executor.hpp"
#include "TolvaneFoundation/FileManager+Firmlink.hpp"
#include "TolvaneFoundation/MainActor+Run.hpp"
#include "TolvaneFoundation/NSException+Catch.hpp"
#include "TolvaneKitTesting/Blocking.hpp"
#include "TolvaneKitTesting/MainActorLoop.hpp"
#include "TolvaneKitTesting/TemporaryFolder.hpp"

using namespace tolvane;
using tolvane::testing::Event;
using tolvane::testing::MainActorLoop;
using tolvane::testing::runBlocking;
using tolvane::testing::waitForValue;

namespace {

TEST(DispatchQoSTest, FollowsTheTaskPriority) {
  EXPECT_EQ(dispatchQoS(TaskPriority::medium), Dispatch::DispatchQoS::default_);
  EXPECT_EQ(dispatchQoS(TaskPriority::userInitiated), Dispatch::DispatchQoS::userInitiated);
  EXPECT_EQ(dispatchQoS(TaskPriority::utility), Dispatch::DispatchQoS::utility);
  EXPECT_EQ(dispatchQoS(TaskPriority::background), Dispatch::DispatchQoS::background);
}

TEST(DispatchQueueExecutorTest, TasksOnItPassTheIsolationCheck) {
  DispatchQueueExecutor executor(ReverseDNS("com.tolvane-m.executor"), Dispatch::DispatchQoS::utility,
                                 Dispatch::DispatchQueue::AutoreleaseFrequency::workItem);
  EXPECT_EQ(executor.queue().label(), "com.tolvane-m.executor");
  // The task is started with the queue's executor in its options, so its body has to begin on the
  // queue; otherwise the check inside would stop the process before a value came back.
  auto task = startTask(
      [&executor]() -> Async<bool> {
        executor.checkIsolated();
        co_return executor.queue().isCurrent();
      },
      TaskOptions{std::nullopt, std::nullopt, executor.executor()});
  EXPECT_TRUE(waitForValue(task));
  Event ran;
  // A plain closure must land on the queue as well. The wait below also keeps `ran`, which is
  // captured by reference, alive until the closure has signalled.
  executor.enqueue([&] {
    executor.checkIsolated();
    ran.notify();
  });
  EXPECT_TRUE(ran.wait());
  auto queue = makeDispatchQueue(ReverseDNS("com.tolvane-m.made"), Dispatch::DispatchQoS::background, {},
                                 Dispatch::DispatchQueue::AutoreleaseFrequency::never, std::nullopt);
  EXPECT_EQ(queue.qos(), Dispatch::DispatchQoS::background);
  EXPECT_EQ(queue.label(), "com.tolvane-m.made");
}

// As the queue's actor, the executor hops callers onto its queue and back.
TEST(DispatchQueueExecutorTest, IsolatedOperationsRunOnTheQueue) {
  DispatchQueueExecutor executor(ReverseDNS("com.tolvane-m.actor"), Dispatch::DispatchQoS::utility,
                                 Dispatch::DispatchQueue::AutoreleaseFrequency::inherit);
  // Each flag starts at the value that fails the test, so an operation that did not run, or a
  // result that was not written, can't pass unnoticed.
  struct Seen {
    bool onQueue = false;
    bool callerOnQueue = true;
  };
  auto seen = runBlocking([&executor]() -> Async<Seen> {
    Seen seen;
    auto operation = [&executor, &seen]() -> Async<void> {
      executor.preconditionIsolated();
      executor.checkIsolated();
      seen.onQueue = executor.queue().isCurrent();
      co_return;
    };
    co_await executor.isolated(std::move(operation));
    // Read after the await, so it tells where the caller resumed and not where the operation ran.
    seen.callerOnQueue = executor.queue().isCurrent() || executor.isIsolated();
    co_return seen;
  });
  EXPECT_TRUE(seen.onQueue);
  EXPECT_FALSE(seen.callerOnQueue);
  Event ran;
  executor.enqueue([&] {
    executor.preconditionIsolated();
    ran.notify();
  });
  EXPECT_TRUE(ran.wait());
}

TEST(DispatchQueueExecutorDeathTest, IsolationCheckOffTheQueueStopsTheProcess) {
  // The threadsafe style starts the test binary afresh for the death statement. A plain fork would
  // copy only the calling thread, which is risky once queues have threads of their own.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  DispatchQueueExecutor executor(ReverseDNS("com.tolvane-m.off"), Dispatch::DispatchQoS::default_,
                                 Dispatch::DispatchQueue::AutoreleaseFrequency::inherit);
  // The expected text is a regular expression, so the brackets around the label are escaped to
  // match literally.
  EXPECT_DEATH(executor.checkIsolated(), "expected to execute on queue \\[com.tolvane-m.off\\]");
  EXPECT_DEATH(executor.preconditionIsolated(),
               "Incorrect actor executor assumption; Expected same executor as com.tolvane-m.off\\.");
}

// Firmlinks.

TEST(FirmlinkTest, ParsesLinesAndSkipsMalformedOnes) {
  // Lines may end in \n, \r\n or U+2028, which is the bytes E2 80 A8. A line counts only with
  // exactly two non-blank fields split by a tab, so the lines with one field, three fields or a
  // blank second field are dropped, as is the empty one. Spaces and outer slashes are trimmed
  // before the prefix is added: "Library/" and "/Users" become ".../Data/Library" and
  // ".../Data/Users", and "/Volumes/ " becomes "/Volumes".
  auto links = FileManager::parseFirmlinks(
      "/Applications\tApplications\n/Library\tLibrary/\r\n/Users\t/Users\xE2\x80\xA8"
      "/one-field\n/a\tb\tc\n/blank\t   \n\n/Volumes/ \tVolumes");
  EXPECT_EQ(links, (std::vector<FileManager::Firmlink>{
                       {"/Applications", "/System/Volumes/Data/Applications"},
                       {"/Library", "/System/Volumes/Data/Library"},
                       {"/Users", "/System/Volumes/Data/Users"},
                       {"/Volumes", "/System/Volumes/Data/Volumes"},
                   }));
}

// A lone "/" survives the trimming of slashes: the source stays "/" and the target is the data
// volume prefix with one closing slash.
TEST(FirmlinkTest, AFieldThatIsOnlyTheRootIsKept) {
  EXPECT_EQ(
      FileManager::parseFirmlinks("/\t/\n/Users\tUsers"),
      (std::vector<FileManager::Firmlink>{{"/", "/System/Volumes/Data/"}, {"/Users", "/System/Volumes/Data/Users"}}));
}

// One path with its expected result in each direction: `forward` adds the data volume prefix and
// `back` takes it off. A path that the table doesn't cover is expected back unchanged.
struct MappingCase {
  std::string path;
  std::string forward;
  std::string back;
};

class FirmlinkMappingTest : public ::testing::TestWithParam<MappingCase> {};

TEST_P(FirmlinkMappingTest, MapsWholeComponentPrefixes) {
  tolvane::testing::TemporaryFolder folder;
  auto path = folder / "firmlinks";
  {
    // The inner block closes the stream, which flushes it, before the table is loaded from the
    // same path. Without it the loader could read an empty file.
    std::ofstream file(path);
    file << "/Applications\tApplications\n/Users\tUsers\n";
  }
  auto table = FileManager::FirmlinkTable::load(path.string());
  EXPECT_EQ(table.firmlink(GetParam().path), GetParam().forward);
  EXPECT_EQ(table.resolvingFirmlink(GetParam().path), GetParam().back);
}

// Prefixes match whole path components, so "/ApplicationsExtra" isn't taken for something under
// "/Applications". Going back needs a table entry as well as the prefix: ".../Data/Users/me"
// becomes "/Users/me", but ".../Data/tmp" stays because no entry covers "/tmp".
INSTANTIATE_TEST_SUITE_P(
    Table, FirmlinkMappingTest,
    ::testing::Values(MappingCase{"/Applications/Safari.app", "/System/Volumes/Data/Applications/Safari.app",
                                  "/Applications/Safari.app"},
                      MappingCase{"/Applications", "/System/Volumes/Data/Applications", "/Applications"},
                      MappingCase{"/ApplicationsExtra", "/ApplicationsExtra", "/ApplicationsExtra"},
                      MappingCase{"/System/Volumes/Data/Users/me", "/System/Volumes/Data/Users/me", "/Users/me"},
                      MappingCase{"/System/Volumes/Data/tmp", "/System/Volumes/Data/tmp", "/System/Volumes/Data/tmp"}));

// Holds only on a host whose shared table is empty, so it fails on a machine that has firmlinks.
// With an empty table both directions return their input, and loading a path that doesn't exist
// gives an empty table instead of an error.
TEST(FirmlinkTest, ThisMachineHasNoFirmlinksAndMapsNothing) {
  EXPECT_TRUE(FileManager::firmlinks().firmlinks().empty());
  EXPECT_EQ(FileManager::firmlink("/Applications/X.app"), "/Applications/X.app");
  auto url = Foundation::URL::fileURL("/Users/me/a b.txt");
  EXPECT_EQ(FileManager::resolvingFirmlink(url), url);
  EXPECT_TRUE(FileManager::FirmlinkTable::load("/nonexistent/firmlinks").firmlinks().empty());
}

TEST(FirmlinkTest, MapsFileURLsAndLeavesOthers) {
  FileManager::FirmlinkTable table(
      std::vector<FileManager::Firmlink>{{"/Applications", "/System/Volumes/Data/Applications"}});
  // The second argument marks a directory, and its trailing slash has to survive the mapping. The
  // space must come back as a space, not percent-encoded.
  EXPECT_EQ(table.firmlink(Foundation::URL::fileURL("/Applications/A b.app", true)).path(),
            "/System/Volumes/Data/Applications/A b.app/");
  // The path of this URL matches the table entry exactly, so only its scheme can keep it from
  // being mapped.
  auto web = *Foundation::URL::fromString("https://example.com/Applications");
  EXPECT_EQ(table.firmlink(web), web);
}

TEST(FileExistenceTest, FollowsSymbolicLinksForFileURLsOnly) {
  tolvane::testing::TemporaryFolder temporary;
  const auto& folder = temporary.path();
  std::filesystem::create_directories(folder / "dir");
  std::filesystem::create_directory_symlink(folder / "dir", folder / "link");
  auto link = Foundation::URL::fileURL((folder / "link").string());
  EXPECT_TRUE(FileManager::fileExists(link));
  EXPECT_TRUE(FileManager::directoryExists(link));
  // The folder exists at this path, so the answer must come from the scheme and not from the path
  // alone.
  EXPECT_FALSE(
      FileManager::fileExists(*Foundation::URL::fromString("https://example.com" + (folder / "dir").string())));
  EXPECT_FALSE(FileManager::directoryExists(Foundation::URL::fileURL((folder / "missing").string())));
  // The expected side is made canonical as well, since the temporary folder itself may lie below a
  // symbolic link.
  EXPECT_EQ(FileManager::resolvingSymlinks((folder / "link").string()),
            std::filesystem::canonical(folder / "dir").string());
}

// Main actor.

TEST(MainActorRunTest, OnTheMainThreadRunsCurrentInlineAndNeverOrAsync) {
  MainActorLoop loop;
  std::promise<std::vector<std::string>> result;
  // Posting to the loop's context puts the body on the main thread. There `run` has to finish the
  // first closure before it returns, which the order "current", "returned" shows, and it must
  // leave the second closure alone.
  boost::asio::post(loop.context(), [&] {
    std::vector<std::string> events;
    MainActor::run([&] { events.push_back("current"); },
                   [&]() -> Async<void> {
                     events.push_back("async");
                     co_return;
                   });
    events.push_back("returned");
    result.set_value(events);
  });
  EXPECT_EQ(result.get_future().get(), (std::vector<std::string>{"current", "returned"}));
}

TEST(MainActorRunTest, FromAnotherThreadSchedulesOrAsyncOnTheMainThread) {
  MainActorLoop loop;
  std::atomic<bool> currentRan{false};
  Event ranOnMain;
  std::thread::id ranOn;
  // Block the main loop so that `run` demonstrably returns without waiting.
  Event release;
  boost::asio::post(loop.context(), [&] { release.wait(); });
  MainActor::run([&] { currentRan = true; },
                 [&]() -> Async<void> {
                   ranOn = std::this_thread::get_id();
                   ranOnMain.notify();
                   co_return;
                 });
  // The loop is still held by `release`, so nothing scheduled on it can have run yet. A set event
  // here would mean that the closure ran on the calling thread.
  EXPECT_FALSE(ranOnMain.isSet());
  release.notify();
  ASSERT_TRUE(ranOnMain.wait());
  EXPECT_EQ(ranOn, loop.threadId());
  EXPECT_FALSE(currentRan);
}

TEST(MainActorRunSyncTest, FromAWorkerThreadReturnsTheMainThreadsValueAndErrors) {
  MainActorLoop loop;
  auto task = startTask([]() -> Async<std::thread::id> {
    // The closure returns the id of the thread it ran on, so equality with the loop's id shows
    // both that it was carried to the main thread and that its value came back.
    co_return MainActor::runSync([] {
      MainActor::preconditionIsolated();
      return std::this_thread::get_id();
    });
  });
  EXPECT_EQ(waitForValue(task), loop.threadId());
  auto failing = startTask([]() -> Async<int> {
    // The template argument declares which error type may be thrown. An error of that type crosses
    // back to the task and leaves `waitForValue` with its type and domain intact.
    co_return MainActor::runSync<Foundation::NSError>([]() -> int { throw Foundation::NSError("Main", 5); });
  });
  try {
    waitForValue(failing);
    FAIL() << "no error";
  } catch (const Foundation::NSError& error) {
    EXPECT_EQ(error.domain(), "Main");
  }
}

TEST(MainActorRunSyncTest, OnTheMainThreadRunsInline) {
  MainActorLoop loop;
  std::promise<bool> inlineRun;
  // `ran` is read straight after the call, so the closure must have run inline. Queuing it behind
  // this handler and waiting for it would hang, because the loop can't move on until the handler
  // returns.
  boost::asio::post(loop.context(), [&] {
    bool ran = false;
    MainActor::runSync([&] { ran = true; });
    inlineRun.set_value(ran);
  });
  EXPECT_TRUE(inlineRun.get_future().get());
}

TEST(MainActorRunSyncDeathTest, UndeclaredErrorStopsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Throwing a type other than the declared one ends the process instead of reaching the caller.
  // As the loop is built inside the lambda, it starts only in the child process that runs the
  // death statement.
  auto undeclared = [] {
    MainActorLoop loop;
    MainActor::runSync<Foundation::NSError>([] { throw Foundation::CancellationError(); });
  };
  EXPECT_DEATH(undeclared(), "Unexpected raised error: CancellationError\\(\\)");
}

TEST(MainActorDeathTest, MainThreadOutsideTheLoopBreaksTheAssumption) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The context is bound but not run, so the calling thread isn't inside the loop. `run` must then
  // stop the process rather than choose either closure.
  auto outside = [] {
    boost::asio::io_context context;
    MainActor::bind(context);
    MainActor::run([] {}, []() -> Async<void> { co_return; });
  };
  EXPECT_DEATH(outside(), "Incorrect actor executor assumption; Expected same executor as MainActor.");
}

// Exceptions.

TEST(NSExceptionCatchTest, TurnsAnExceptionIntoAnError) {
  try {
    // The exception's name becomes the domain, with code 0, and its reason becomes the
    // description. The three entries in `userInfo` are that description, the call stack as an
    // array, and an opaque object under the underlying-error key.
    catchingNSException([]() -> int {
      throw Foundation::NSException("NSUnknownKeyException", "no key x", {"0 frame", "1 frame"});
    });
    FAIL() << "no error";
  } catch (const Foundation::NSError& error) {
    EXPECT_EQ(error.domain(), "NSUnknownKeyException");
    EXPECT_EQ(error.code(), 0);
    EXPECT_EQ(error.localizedDescription(), "no key x");
    EXPECT_EQ(error.userInfo().size(), 3u);
    auto symbols = error.userInfo().at("CallStackSymbols").array();
    ASSERT_TRUE(symbols);
    EXPECT_EQ(symbols->size(), 2u);
    EXPECT_TRUE(std::holds_alternative<Foundation::OpaqueUserInfoObject>(
        error.userInfo().at(Foundation::NSUnderlyingErrorKey).value));
  }
}

TEST(NSExceptionCatchTest, PassesOwnErrorsAndValuesThrough) {
  // Other error types leave with their own type and aren't wrapped. An empty optional is an
  // ordinary result and must not be taken for a failure.
  EXPECT_THROW(catchingNSException([] { throw Foundation::CancellationError(); }), Foundation::CancellationError);
  EXPECT_EQ(catchingNSException([] { return std::optional<int>(); }), std::nullopt);
  EXPECT_EQ(catchingNSException([] { return 3; }), 3);
  int calls = 0;
  catchingNSException([&] { ++calls; });
  EXPECT_EQ(calls, 1);
}

// With no reason given, the description key is left out of `userInfo` rather than stored as an
// empty text.
TEST(NSExceptionCatchTest, ExceptionWithoutReasonStillMakesAnError) {
  try {
    catchingNSException([] { Foundation::NSException::raise("Bare", std::nullopt); });
    FAIL() << "no error";
  } catch (const Foundation::NSError& error) {
    EXPECT_EQ(error.domain(), "Bare");
    EXPECT_FALSE(error.userInfo().contains(Foundation::NSLocalizedDescriptionKey));
  }
}

}  // namespace
