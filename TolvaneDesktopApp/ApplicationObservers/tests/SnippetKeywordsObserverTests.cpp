/*
 * Drives a snippet keywords observer from its set-up to the start of the director, with a scripted
 * backend in place of the real one. The environment and the test share one backend record: a fetch
 * takes the next scripted reply, may sleep on a manual clock, then returns or throws, and the
 * director notes the snippets it was given. A test scripts the backend first, calls the set-up
 * through the main loop, waits for the observer's task to finish, and then reads the director's
 * starts and the log lines.
 */
#include "TolvaneDesktopApp/ApplicationObservers/SnippetKeywordsObserver.hpp"

#include <gtest/gtest.h>

#include <boost/asio/post.hpp>

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "TolvaneDesktopApp/Records/Log+App.hpp"
#include "TolvaneKitTesting/Blocking.hpp"
#include "TolvaneKitTesting/DrivenMainLoop.hpp"
#include "TolvaneKitTesting/ManualClock.hpp"
#include "TolvaneLog/CommonError.hpp"
#include "TolvaneLog/SystemLog.hpp"
#include "TolvaneLogTesting/RecordingSystemLog.hpp"

namespace tolvane {
namespace {

using namespace std::chrono_literals;

// The backend answers each fetch after `delay` on the test's clock, with
// `reply` or, when `fail` is set, an error; the director records its starts.
struct KeywordBackend {
  // Held by the fetch and director closures and by starts(). The tests write the script fields
  // without it, so they must do so before setUp, while no task runs yet.
  std::mutex mutex;
  std::shared_ptr<testing::ManualClock> clock = std::make_shared<testing::ManualClock>();
  // Each fetch takes the front entry. Once the list is empty a fetch replies with no snippets,
  // which is what the empty reply test relies on.
  std::vector<std::vector<KeywordSnippetOutput>> replies;
  bool fail = false;
  std::chrono::milliseconds delay{0};
  std::vector<std::vector<KeywordSnippet>> starts;
};

class SnippetKeywordsObserverTest : public ::testing::Test {
  // Public: the tests read the fixture's fakes and records directly.
 public:
  SnippetKeywordsObserverTest() { Log::setSystemLogs(Log::SystemSettings(false, false)); }

  // The closures hold the backend by shared pointer, not the fixture, so a task that still runs
  // keeps the record it writes to alive.
  SnippetKeywordsObserver::Environment environment() {
    SnippetKeywordsObserver::Environment environment;
    auto backend = backend_;
    environment.fetchKeywordSnippets = [backend]() -> Async<std::vector<KeywordSnippetOutput>> {
      std::vector<KeywordSnippetOutput> reply;
      bool fail = false;
      std::chrono::milliseconds delay{};
      {
        // The lock ends with this block, before the co_await below: a mutex held across the
        // suspension would block other fetches and might be released on another thread.
        std::lock_guard lock(backend->mutex);
        if (!backend->replies.empty()) {
          // The reply is taken before the sleep, so a fetch cancelled while it waits has still
          // used up its entry.
          reply = backend->replies.front();
          backend->replies.erase(backend->replies.begin());
        }
        fail = backend->fail;
        delay = backend->delay;
      }
      if (delay > 0ms) co_await backend->clock->sleep(backend->clock->now() + delay);
      if (fail) throw CommonError(Log::Domains::App{}, "Unknown method: snippets.getAllKeywordSnippets");
      co_return reply;
    };
    environment.startDirector = [backend](SnippetActor::Configuration,
                                          std::vector<KeywordSnippet> snippets) -> Async<void> {
      std::lock_guard lock(backend->mutex);
      backend->starts.push_back(std::move(snippets));
      co_return;
    };
    return environment;
  }
  // Calls `setUp` inside the main loop, as the application object does.
  void setUp(SnippetKeywordsObserver& observer) {
    // The poll below runs the posted call before setUp returns, so the captured reference stays
    // valid and observer.task() can be read right afterwards.
    boost::asio::post(loop.executor(), [&observer] { observer.setUp({}); });
    loop.poll();
  }
  bool finished(const SnippetKeywordsObserver& observer) {
    auto task = observer.task();
    // An observer without a task gives false at once. Otherwise each check also polls the main
    // loop, since work queued there needs the poll to go on.
    return task && testing::waitUntil([&] {
             loop.poll();
             return task->isFinished();
           });
  }
  std::vector<std::vector<KeywordSnippet>> starts() {
    std::lock_guard lock(backend_->mutex);
    return backend_->starts;
  }
  int logCount(const std::string& text) const {
    int count = 0;
    for (const auto& line : logging.systemLog().texts()) count += line.find(text) != std::string::npos ? 1 : 0;
    return count;
  }

  testing::LoggingScope logging;
  testing::DrivenMainLoop loop;
  std::shared_ptr<KeywordBackend> backend_ = std::make_shared<KeywordBackend>();
};

TEST_F(SnippetKeywordsObserverTest, TheRepliedSnippetsStartTheDirectorInOrder) {
  backend_->replies = {{{"snippet-1", "sig"}, {"snippet-2", ""}, {"snippet-3", "sig"}}};
  SnippetKeywordsObserver observer(environment());
  setUp(observer);
  ASSERT_TRUE(finished(observer));
  EXPECT_EQ(
      starts(),
      (std::vector<std::vector<KeywordSnippet>>{{{"snippet-1", "sig"}, {"snippet-2", ""}, {"snippet-3", "sig"}}}));
  EXPECT_EQ(logCount("Starting snippets keyword observer"), 1);
  EXPECT_EQ(observer.task()->name(), std::optional<std::string>("Snippets Keywords Observer"));
}

TEST_F(SnippetKeywordsObserverTest, AnEmptyReplyStillStartsTheDirector) {
  SnippetKeywordsObserver observer(environment());
  setUp(observer);
  ASSERT_TRUE(finished(observer));
  EXPECT_EQ(starts().size(), 1u);
  EXPECT_TRUE(starts()[0].empty());
}

TEST_F(SnippetKeywordsObserverTest, OfTwoQuickCallsOnlyTheSecondReachesTheDirector) {
  // With a delay, both fetches stop at the clock: the first takes "old" and the second "new",
  // although "old" is never delivered.
  backend_->delay = 100ms;
  backend_->replies = {{{"old", "a"}}, {{"new", "b"}}};
  SnippetKeywordsObserver observer(environment());
  setUp(observer);
  // Keeps a handle to the first task, because after the second set-up observer.task() gives the
  // new one.
  auto first = *observer.task();
  ASSERT_TRUE(backend_->clock->waitForSleepers(1));
  setUp(observer);
  // The first is cancelled while it waits for its reply.
  ASSERT_TRUE(testing::waitUntil([&] { return first.isFinished(); }));
  // The second fetch must be asleep before the clock moves. If the clock advanced first, its
  // deadline would be 200 ms rather than 100 ms and the single advance below would not wake it.
  ASSERT_TRUE(backend_->clock->waitForSleepers(1));
  backend_->clock->advance(100ms);
  ASSERT_TRUE(finished(observer));
  EXPECT_EQ(starts(), (std::vector<std::vector<KeywordSnippet>>{{{"new", "b"}}}));
  EXPECT_EQ(logCount("Starting snippets keyword observer"), 1);
  // A cancelled start is not reported as a failed one.
  EXPECT_EQ(logCount("Unable to start snippets keyword observer"), 0);
}

TEST_F(SnippetKeywordsObserverTest, AFailedRequestLeavesTheDirectorAloneWithOneWarning) {
  backend_->fail = true;
  SnippetKeywordsObserver observer(environment());
  setUp(observer);
  ASSERT_TRUE(finished(observer));
  EXPECT_TRUE(starts().empty());
  EXPECT_EQ(logCount("Unable to start snippets keyword observer"), 1);
}

}  // namespace
}  // namespace tolvane
