#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "TolvaneDesktopApp/Snippets/SnippetActor+Injector.hpp"
#include "TolvaneDesktopApp/Snippets/SnippetActor.hpp"
#include "TolvaneKitTesting/Blocking.hpp"
#include "TolvaneKitTesting/DrivenMainLoop.hpp"
#include "TolvaneKitTesting/ManualClock.hpp"
#include "TolvaneLog/SystemLog.hpp"
#include "TolvaneLogTesting/RecordingSystemLog.hpp"

namespace tolvane {
namespace {

using SnippetActor::Configuration;
using SnippetActor::InjectionEnvironment;
using SnippetActor::Injector;
using SnippetActor::Outcome;
using Reply = InjectionEnvironment::Reply;
using Payload = InjectionEnvironment::Payload;
using Request = Injector::Request;
using namespace std::chrono_literals;

// A fake page and helper on the test's clock: the page answers after
// `contentDelay`, the helper after `injectDelay`, with `reply`.
class SnippetInjectionRequestTest : public ::testing::Test {
  // Public: the tests read the fixture's fakes and records directly.
 public:
  SnippetInjectionRequestTest() { Log::setSystemLogs(Log::SystemSettings(false, false)); }
  struct Sent {
    std::string operationId;
    Payload payload;
  };

  InjectionEnvironment environment() {
    InjectionEnvironment environment;
    auto self = recorder;
    environment.expandSnippet = [self](SnippetExpandInput input) -> Async<SnippetExpandOutput> {
      self->record(self->expanded, input.snippetId);
      if (self->contentDelay > 0s) co_await self->clock->sleep(self->clock->now() + self->contentDelay);
      co_return self->page;
    };
    environment.inject = [self](std::string operationId, Payload payload) -> Async<Reply> {
      {
        std::lock_guard lock(self->mutex);
        self->sent.push_back({operationId, payload});
      }
      auto reply = self->reply;
      if (self->injectDelay > 0s) {
        try {
          co_await self->clock->sleep(self->clock->now() + self->injectDelay);
        } catch (const Foundation::CancellationError&) {
          // The helper is told to cancel and still replies.
          self->record(self->cancelledOperations, operationId);
          reply.status = Reply::Status::cancelled;
        }
      }
      co_return reply;
    };
    environment.typingFocusApplication = [] {
      AppKit::NSRunningApplication application;
      application.processIdentifier = 77;
      application.bundleIdentifier = "com.apple.TextEdit";
      return std::optional(application);
    };
    environment.playSound = [self](const std::string& name) { self->record(self->sounds, name); };
    environment.operationId = [self] { return "op-" + std::to_string(++self->operations); };
    environment.continuous = self->clock;
    return environment;
  }

  std::shared_ptr<Request> make(Configuration::Expansion mode, std::string buffer, double timestamp,
                                std::shared_ptr<Request> previous = nullptr, std::string keyword = "sig") {
    std::shared_ptr<Request> request;
    auto self = recorder;
    onActor([&] {
      request = Request::make(
          keyword, KeywordSnippet{"snippet-1", keyword}, mode, Configuration::ResponseTime::quick, std::move(buffer),
          {"com.excluded"}, timestamp, std::move(previous), std::string("Glass"),
          [self](Outcome outcome) { self->record(self->outcomes, outcome); }, environment());
    });
    if (auto task = request->task()) tasks.emplace(request.get(), *task);
    return request;
  }

  template <class F>
  static void onActor(F body) {
    testing::runBlocking(
        [&body]() -> Async<void> {
          body();
          co_return;
        },
        SnippetActor::shared().executor());
  }

  bool pumpUntil(const std::function<bool()>& condition) {
    return testing::waitUntil([&] {
      loop.poll();
      return condition();
    });
  }
  // Runs until the request's task has ended and returns how it ended.
  std::string finish(const std::shared_ptr<Request>& request) {
    auto found = tasks.find(request.get());
    if (found == tasks.end()) return "no task";
    std::optional<Task<Outcome>> task = found->second;
    EXPECT_TRUE(pumpUntil([&] { return task->isFinished(); }));
    try {
      testing::waitForValue(*task);
      return "succeeded";
    } catch (const Foundation::CancellationError&) {
      return "cancelled";
    } catch (const Foundation::Error& error) {
      return error.errorDescription().value_or("error");
    }
  }
  double uptime() const { return std::chrono::duration<double>(clock->now().sinceOrigin).count(); }
  bool hasLog(const std::string& text) const {
    for (const auto& line : logging.systemLog().texts()) {
      if (line.find(text) != std::string::npos) return true;
    }
    return false;
  }
  std::vector<Sent> sentPayloads() {
    std::lock_guard lock(mutex);
    return sent;
  }
  // The recordings are written on other threads; read them with `read`.
  template <class T>
  std::vector<T> read(const std::vector<T>& list) {
    std::lock_guard lock(mutex);
    return list;
  }

  static Configuration::Expansion immediately(double delay) {
    Configuration::Expansion mode;
    mode.delay = delay;
    return mode;
  }
  static Configuration::Expansion afterDelimiter(bool keep) {
    Configuration::Expansion mode;
    mode.kind = Configuration::Expansion::Kind::afterDelimiter;
    mode.keepsDelimiter = keep;
    return mode;
  }

  // What the fakes touch; they hold it, so that a task that outlives a test
  // finds it.
  struct Recorder {
    std::shared_ptr<testing::ManualClock> clock = std::make_shared<testing::ManualClock>(ClockInstant{100s});
    SnippetExpandOutput page{false, std::string("0123456789"), std::nullopt, false, false};
    Reply reply = [] {
      Reply value;
      value.status = Reply::Status::succeeded;
      value.targetBundleId = "com.apple.TextEdit";
      return value;
    }();
    std::chrono::milliseconds contentDelay{0};
    std::chrono::milliseconds injectDelay{0};
    std::mutex mutex;
    std::vector<Sent> sent;
    std::vector<std::string> expanded;
    std::vector<std::string> cancelledOperations;
    std::vector<std::string> sounds;
    std::vector<Outcome> outcomes;
    std::atomic<int> operations = 0;
    template <class T>
    void record(std::vector<T>& list, T value) {
      std::lock_guard lock(mutex);
      list.push_back(std::move(value));
    }
  };

  testing::LoggingScope logging;
  testing::DrivenMainLoop loop;
  std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
  std::shared_ptr<testing::ManualClock>& clock = recorder->clock;
  SnippetExpandOutput& page = recorder->page;
  Reply& reply = recorder->reply;
  std::chrono::milliseconds& contentDelay = recorder->contentDelay;
  std::chrono::milliseconds& injectDelay = recorder->injectDelay;
  std::mutex& mutex = recorder->mutex;
  std::vector<Sent>& sent = recorder->sent;
  std::vector<std::string>& expanded = recorder->expanded;
  std::vector<std::string>& cancelledOperations = recorder->cancelledOperations;
  std::vector<std::string>& sounds = recorder->sounds;
  std::vector<Outcome>& outcomes = recorder->outcomes;
  // Each request's task, taken when it was made.
  std::map<const Request*, Task<Outcome>> tasks;
};

TEST_F(SnippetInjectionRequestTest, AnExpansionSendsOnePayloadAndReportsItsOutcomeBeforeTheUndoWindow) {
  auto request = make(immediately(0), "a sig", uptime());
  ASSERT_TRUE(pumpUntil([&] { return request->injection() == Request::Injection::injected; }));
  auto payloads = sentPayloads();
  ASSERT_EQ(payloads.size(), 1u);
  EXPECT_EQ(payloads[0].payload.plainText, "0123456789");
  EXPECT_EQ(payloads[0].payload.replacementText, "sig");
  EXPECT_EQ(payloads[0].payload.excludedBundleIds, (std::set<std::string>{"com.excluded"}));
  EXPECT_EQ(payloads[0].payload.targetProcessId, std::optional<std::int32_t>(77));
  EXPECT_EQ(payloads[0].payload.responseTime, XPC::Accessibility::Request::StartSnippetInjection::ResponseTime::quick);
  EXPECT_EQ(read(expanded), (std::vector<std::string>{"snippet-1"}));
  ASSERT_TRUE(pumpUntil([&] { return read(outcomes).size() == 1 && read(sounds).size() == 1; }));
  EXPECT_EQ(read(outcomes)[0], (Outcome{{std::string("snippet-1"), "sig"}, "sig", "0123456789", false}));
  EXPECT_EQ(read(sounds)[0], "Glass");
  // The undo window is still open: the task waits 0.8 s.
  EXPECT_TRUE(request->task().has_value());
  ASSERT_TRUE(pumpUntil([&] { return clock->sleeperCount() >= 1; }));
  clock->advance(800ms);
  EXPECT_EQ(finish(request), "succeeded");
  EXPECT_TRUE(hasLog("Snippet was injected"));
}

TEST_F(SnippetInjectionRequestTest, ADeleteWithinTheUndoWindowPutsTheMatchBack) {
  auto request = make(immediately(0), "sig", uptime());
  ASSERT_TRUE(pumpUntil([&] { return request->injection() == Request::Injection::injected; }));
  ASSERT_TRUE(pumpUntil([&] { return clock->sleeperCount() >= 1; }));
  clock->advance(300ms);
  bool answered = false;
  onActor([&] { answered = request->refresh("012345678", true); });
  EXPECT_TRUE(answered);
  EXPECT_EQ(finish(request), "cancelled");
  auto payloads = sentPayloads();
  ASSERT_EQ(payloads.size(), 2u);
  const auto& undo = payloads[1].payload;
  EXPECT_EQ(undo.plainText, "sig");
  ASSERT_TRUE(undo.replacementRangeAroundCursor.has_value());
  EXPECT_EQ(undo.replacementRangeAroundCursor->prefixLength, 9);
  EXPECT_EQ(undo.replacementRangeAroundCursor->suffixLength, 0);
  EXPECT_TRUE(undo.excludedBundleIds.empty());
  EXPECT_NE(payloads[0].operationId, payloads[1].operationId);
  EXPECT_TRUE(hasLog("Snippet expansion was cancelled after user typed ⌫"));
  EXPECT_FALSE(hasLog("Snippet injection failed"));
}

TEST_F(SnippetInjectionRequestTest, RefreshRows) {
  // No task: true, nothing changes.
  auto ended = make(immediately(0), "sig", uptime());
  ASSERT_TRUE(pumpUntil([&] { return ended->injection() == Request::Injection::injected; }));
  ASSERT_TRUE(pumpUntil([&] { return clock->sleeperCount() >= 1; }));
  clock->advance(800ms);
  finish(ended);
  bool answer = false;
  onActor([&] { answer = ended->refresh("x", true); });
  EXPECT_TRUE(answer);
  EXPECT_EQ(ended->input(), Request::Input::unregistered);

  // Awaiting the content: false, untouched.
  contentDelay = 1s;
  auto waiting = make(immediately(0), "sig", uptime());
  ASSERT_TRUE(pumpUntil([&] { return waiting->injection() == Request::Injection::awaitingContent; }));
  onActor([&] { answer = waiting->refresh("sigx", false); });
  EXPECT_FALSE(answer);
  EXPECT_EQ(waiting->input(), Request::Input::unregistered);
  waiting.reset();
  contentDelay = 0ms;

  // Unrestricted, before the hand-over: a key cancels.
  auto typedOn = make(immediately(0.25), "sig", uptime());
  onActor([&] { answer = typedOn->refresh("sigx", false); });
  EXPECT_TRUE(answer);
  EXPECT_EQ(typedOn->input(), Request::Input::cancelled);
  EXPECT_EQ(finish(typedOn), "cancelled");
  EXPECT_TRUE(hasLog("Snippet expansion was cancelled after user continued typing"));
  // Cancelled again: stays cancelled.
  onActor([&] { answer = typedOn->refresh("sigxy", false); });
  EXPECT_TRUE(answer);

  // After a delimiter: a key goes on, and later keys only refresh.
  auto delimited = make(afterDelimiter(true), "sig ", uptime());
  onActor([&] { answer = delimited->refresh("sig a", false); });
  EXPECT_TRUE(answer);
  EXPECT_EQ(delimited->input(), Request::Input::continued);
  EXPECT_TRUE(hasLog("Snippet expansion shall succeed"));
  onActor([&] { answer = delimited->refresh("sig a", true); });
  EXPECT_EQ(delimited->input(), Request::Input::continued);
  ASSERT_TRUE(pumpUntil([&] { return delimited->injection() == Request::Injection::injected; }));
  EXPECT_EQ(finish(delimited), "succeeded");
  auto payloads = sentPayloads();
  EXPECT_EQ(payloads.back().payload.replacementText, "sig a");
  EXPECT_EQ(payloads.back().payload.plainText, "0123456789 a");
  EXPECT_EQ(payloads.back().payload.cursorOffsetFromEnd, 1);

  // Unrestricted, once handed over: a key lets it finish.
  injectDelay = 200ms;
  auto handedOver = make(immediately(0), "sig", uptime());
  ASSERT_TRUE(pumpUntil([&] { return handedOver->injection() == Request::Injection::registered; }));
  onActor([&] { answer = handedOver->refresh("sigq", false); });
  EXPECT_EQ(handedOver->input(), Request::Input::continued);
  ASSERT_TRUE(pumpUntil([&] { return clock->sleeperCount() >= 1; }));
  clock->advance(200ms);
  EXPECT_EQ(finish(handedOver), "succeeded");
}

TEST_F(SnippetInjectionRequestTest, TheDelayIsMeasuredFromTheKeystrokeAndNeverLongerThanOneAndAHalfSeconds) {
  struct Case {
    double delay;
    double age;
    std::chrono::milliseconds expectedWait;
  };
  for (const auto& c : {Case{5, 0, 1500ms}, Case{0.25, 0, 250ms}, Case{0.25, 0.1, 150ms}, Case{0.25, 1, 0ms}}) {
    auto before = sentPayloads().size();
    auto start = clock->now();
    auto request = make(immediately(c.delay), "sig", uptime() - c.age);
    if (c.expectedWait > 0ms) {
      ASSERT_TRUE(pumpUntil([&] { return clock->sleeperCount() >= 1; }));
      ASSERT_TRUE(clock->nextDeadline().has_value());
      EXPECT_EQ(std::chrono::duration_cast<std::chrono::milliseconds>(*clock->nextDeadline() - start), c.expectedWait)
          << c.delay << " " << c.age;
      clock->advance(*clock->nextDeadline());
    }
    ASSERT_TRUE(pumpUntil([&] { return sentPayloads().size() == before + 1; })) << c.delay;
    ASSERT_TRUE(pumpUntil([&] { return clock->sleeperCount() >= 1; }));
    clock->advance(800ms);
    finish(request);
  }
}

TEST_F(SnippetInjectionRequestTest, ASecondMatchWaitsForTheFirstAndLogsItsSuccess) {
  auto first = make(immediately(0), "sig", uptime());
  auto second = make(immediately(0), "a sig addr", uptime(), first, "addr");
  ASSERT_TRUE(pumpUntil([&] { return first->injection() == Request::Injection::injected; }));
  EXPECT_EQ(sentPayloads().size(), 1u);
  ASSERT_TRUE(pumpUntil([&] { return clock->sleeperCount() >= 1; }));
  clock->advance(800ms);
  ASSERT_TRUE(pumpUntil([&] { return second->injection() == Request::Injection::injected; }));
  EXPECT_TRUE(hasLog("Previous request (linked to ongoing request) finished successfully"));
  EXPECT_EQ(sentPayloads().size(), 2u);
}

TEST_F(SnippetInjectionRequestTest, FailuresAreLoggedOnceWithTheirReason) {
  reply.status = Reply::Status::failed;
  reply.failureReason = Reply::FailureReason::mutationFailed;
  auto request = make(immediately(0), "sig", uptime());
  EXPECT_EQ(finish(request), "Snippet injection failed: mutationFailed");
  EXPECT_TRUE(hasLog("Snippet injection failed"));
  EXPECT_TRUE(hasLog("mutationFailed"));
  EXPECT_TRUE(read(sounds).empty());
  EXPECT_TRUE(read(outcomes).empty());
}

TEST_F(SnippetInjectionRequestTest, BadPageAnswersTypeNothing) {
  page.resolvedText.reset();
  auto empty = make(immediately(0), "sig", uptime());
  EXPECT_EQ(finish(empty), "Empty snippet resolved text");
  page.resolvedText = "x";
  page.cancelled = true;
  auto cancelled = make(immediately(0), "sig", uptime());
  EXPECT_EQ(finish(cancelled), "cancelled");
  EXPECT_TRUE(sentPayloads().empty());
}

TEST_F(SnippetInjectionRequestTest, AMebibyteOfTextIsInjectedWhole) {
  std::string large(std::size_t{1024} * 1024, 'x');
  large[0] = 'A';
  large.back() = 'Z';
  page.resolvedText = large;
  auto request = make(immediately(0), "sig", uptime());
  ASSERT_TRUE(pumpUntil([&] { return request->injection() == Request::Injection::injected; }));
  auto payloads = sentPayloads();
  ASSERT_EQ(payloads.size(), 1u);
  EXPECT_EQ(payloads[0].payload.plainText, large);
  EXPECT_EQ(payloads[0].payload.cursorOffsetFromEnd, 0);
}

TEST_F(SnippetInjectionRequestTest, ReleasingTheRequestWhileTheHelperWorksCancelsTheSameOperation) {
  injectDelay = 1s;
  auto request = make(immediately(0), "sig", uptime());
  ASSERT_TRUE(pumpUntil([&] { return request->injection() == Request::Injection::registered; }));
  ASSERT_TRUE(pumpUntil([&] { return clock->sleeperCount() >= 1; }));
  auto task = *request->task();
  request.reset();
  ASSERT_TRUE(pumpUntil([&] { return task.isFinished(); }));
  ASSERT_EQ(read(cancelledOperations).size(), 1u);
  EXPECT_EQ(read(cancelledOperations)[0], sentPayloads()[0].operationId);
  EXPECT_FALSE(hasLog("Snippet injection failed"));
}

TEST_F(SnippetInjectionRequestTest, AfterDelimiterWithoutADelimiterWarnsAndReplacesTheKeywordAlone) {
  auto request = make(afterDelimiter(false), "sig", uptime());
  ASSERT_TRUE(pumpUntil([&] { return request->injection() == Request::Injection::injected; }));
  EXPECT_TRUE(hasLog("No delimiter found on snippet expansion mode requiring delimiter"));
  EXPECT_EQ(sentPayloads()[0].payload.replacementText, "sig");
}

TEST_F(SnippetInjectionRequestTest, ADirectExpansionTypesTheTextWithoutExclusions) {
  Configuration configuration;
  configuration.excludedBundleIdentifiers = {"com.apple.TextEdit"};
  configuration.completionSound = "Pop";
  auto injector = std::make_shared<Injector>(configuration, environment());
  auto done = startTask([injector]() { return injector->expand("Hi {cursor}!", std::nullopt); },
                        TaskOptions{std::nullopt, std::nullopt, SnippetActor::shared().executor()});
  ASSERT_TRUE(pumpUntil([&] { return done.isFinished(); }));
  testing::waitForValue(done);
  auto payloads = sentPayloads();
  ASSERT_EQ(payloads.size(), 1u);
  EXPECT_EQ(payloads[0].payload.plainText, "Hi !");
  EXPECT_EQ(payloads[0].payload.cursorOffsetFromEnd, 1);
  EXPECT_EQ(payloads[0].payload.replacementText, "");
  EXPECT_TRUE(payloads[0].payload.excludedBundleIds.empty());
  ASSERT_TRUE(pumpUntil([&] { return read(sounds).size() == 1; }));
  EXPECT_EQ(read(sounds)[0], "Pop");
}

}  // namespace
}  // namespace tolvane
