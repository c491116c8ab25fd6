/*
 * Runs the keystroke monitor, and further down the director that owns one, against a fake platform
 * whose event monitors, lease folder, notification centre and clocks the test controls. The
 * environment's closures and the tests share one `FakePlatform`: the monitor registers handlers in
 * it, the tests type through the recorded global handler, and results come back as curated events,
 * states, counters and log lines. Monitor and director state is read on the snippet actor through
 * `onActor`, while `pumpUntil` polls the main loop so that work queued there can run. A test waits
 * for the active state before it types, because text typed with no global handler recorded is
 * dropped.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "AppKit/NSWorkspace+Termination.hpp"
#include "AppKit/NSWorkspace.hpp"
#include "TolvaneDesktopApp/Records/Log+App.hpp"
#include "TolvaneDesktopApp/Snippets/SnippetActor+Director.hpp"
#include "TolvaneDesktopApp/Snippets/SnippetActor+Monitor.hpp"
#include "TolvaneDesktopApp/Snippets/SnippetActor.hpp"
#include "TolvaneKitTesting/Blocking.hpp"
#include "TolvaneKitTesting/DrivenMainLoop.hpp"
#include "TolvaneKitTesting/ManualClock.hpp"
#include "TolvaneKitTesting/TemporaryFolder.hpp"
#include "TolvaneLog/CommonError.hpp"
#include "TolvaneLog/SystemLog.hpp"
#include "TolvaneLogTesting/RecordingSystemLog.hpp"

namespace tolvane {
namespace {

using SnippetActor::Configuration;
using SnippetActor::CuratedEvent;
using SnippetActor::InputSource;
using SnippetActor::Monitor::KeystrokeMonitor;
using SnippetActor::Monitor::Runtime;
using SnippetActor::Monitor::RuntimeEnvironment;
using Lease = SnippetExpansionLease;
using namespace std::chrono_literals;

// Given to the monitor as the bundle identifier of its own application, and used as the identity
// under which the fake platform takes the lease.
constexpr const char* kLocal = "com.tolvane-m.macos";

// The platform the runtime sees: monitors that record their handlers (and
// fail when told), a lease in a temporary folder, the workspace's centre,
// the secure-input stream and two manual clocks. Shared with the fakes.
struct FakePlatform {
  using EventMonitor = RuntimeEnvironment::EventMonitor;

  // Held by the environment's closures and the counting helpers, which can run on different
  // threads. It is not recursive, so no handler may be called while it is held.
  std::mutex mutex;
  // One sequence numbers both kinds of monitor, so an id stands in at most one of the two maps and
  // removal need not know the kind.
  std::uint64_t nextId = 0;
  std::map<std::uint64_t, AppKit::NSApplication::GlobalMonitorHandler> globals;
  std::map<std::uint64_t, AppKit::NSApplication::LocalMonitorHandler> locals;
  // How many of the coming adds return null. A failed add takes one off, so with 2 here the first
  // two adds fail and the third succeeds.
  int globalFailures = 0;
  int localFailures = 0;
  // Counts attempts, failed ones included: two failures followed by a success leave 3 here and one
  // handler in the map.
  int globalAdds = 0;
  int localAdds = 0;
  // Raised before the refusal is thrown, so a refused try counts as well.
  int acquisitions = 0;
  // Thrown by the next acquisitions, while set.
  std::optional<Lease::Unavailable> unavailable;
  std::string folder;
  std::shared_ptr<Foundation::NotificationCenter> center = std::make_shared<Foundation::NotificationCenter>();
  // Empty until the runtime asks for the stream, so tests use it only once the monitor is active.
  // A later request replaces the continuation.
  std::optional<AsyncStream<bool>::Continuation> secureInput;
  std::optional<std::string> frontmost = std::string("com.apple.TextEdit");
  // Monitor renewals sleep on this clock, while the retry for the lease sleeps on `continuous`.
  // Neither moves unless a test advances it, and a test that needs both has to advance both.
  std::shared_ptr<testing::ManualClock> suspending = std::make_shared<testing::ManualClock>(ClockInstant{1000s});
  std::shared_ptr<testing::ManualClock> continuous = std::make_shared<testing::ManualClock>(ClockInstant{1000s});

  // The closures hold the platform by shared pointer, so it stays alive as long as a runtime keeps
  // its environment, even past the end of the test body.
  static RuntimeEnvironment environment(const std::shared_ptr<FakePlatform>& platform) {
    RuntimeEnvironment environment;
    environment.acquireLease = [platform]() {
      std::lock_guard lock(platform->mutex);
      ++platform->acquisitions;
      if (platform->unavailable) throw *platform->unavailable;
      // A real lease, taken in the test's temporary folder. That is what lets `leaseIsFree` find
      // out from outside whether the runtime still holds it.
      return Lease::acquire(Lease::Identity{Lease::Level::production, kLocal, BuildFlavor::production},
                            platform->folder);
    };
    environment.addGlobalMonitor =
        [platform](RuntimeEnvironment::Mask,
                   AppKit::NSApplication::GlobalMonitorHandler handler) -> std::shared_ptr<EventMonitor> {
      std::lock_guard lock(platform->mutex);
      ++platform->globalAdds;
      if (platform->globalFailures > 0) {
        --platform->globalFailures;
        return nullptr;
      }
      auto id = ++platform->nextId;
      platform->globals[id] = std::move(handler);
      return std::make_shared<EventMonitor>(id);
    };
    environment.addLocalMonitor =
        [platform](RuntimeEnvironment::Mask,
                   AppKit::NSApplication::LocalMonitorHandler handler) -> std::shared_ptr<EventMonitor> {
      std::lock_guard lock(platform->mutex);
      ++platform->localAdds;
      if (platform->localFailures > 0) {
        --platform->localFailures;
        return nullptr;
      }
      auto id = ++platform->nextId;
      platform->locals[id] = std::move(handler);
      return std::make_shared<EventMonitor>(id);
    };
    // Erasing from both maps is enough, since the id is missing from one of them and erasing a
    // missing key does nothing.
    environment.removeMonitor = [platform](const std::shared_ptr<EventMonitor>& monitor) {
      if (!monitor) return;
      std::lock_guard lock(platform->mutex);
      platform->globals.erase(monitor->id());
      platform->locals.erase(monitor->id());
    };
    environment.frontmost = [platform]() {
      std::lock_guard lock(platform->mutex);
      return platform->frontmost;
    };
    environment.workspaceCenter = [platform] { return platform->center; };
    environment.secureInput = [platform] {
      auto [stream, continuation] = AsyncStream<bool>::makeStream();
      std::lock_guard lock(platform->mutex);
      platform->secureInput = continuation;
      return stream;
    };
    environment.suspending = platform->suspending;
    environment.continuous = platform->continuous;
    return environment;
  }

  // An active monitor shows 2 here, one global and one local; 0 means that the teardown has
  // finished.
  std::size_t monitorCount() {
    std::lock_guard lock(mutex);
    return globals.size() + locals.size();
  }
  int adds(bool global) {
    std::lock_guard lock(mutex);
    return global ? globalAdds : localAdds;
  }
  int acquired() {
    std::lock_guard lock(mutex);
    return acquisitions;
  }
  // Main thread: the global monitor sees a key typed into another application.
  void typeElsewhere(const std::string& text, double timestamp = 1, Foundation::CGPoint location = {}) {
    // The handler is copied under the lock and called after its release. Called with the lock
    // held, it would deadlock as soon as it reached a closure such as `frontmost`, which takes the
    // same mutex.
    AppKit::NSApplication::GlobalMonitorHandler handler;
    {
      std::lock_guard lock(mutex);
      if (globals.empty()) return;
      // The lowest id is the oldest monitor still recorded. During a renewal that can be the one
      // about to be removed, so a test waits for the count to return to 2 before typing again.
      handler = globals.begin()->second;
    }
    auto event = AppKit::NSEvent::keyDown(text, AppKit::NSEvent::ModifierFlags{0}, 1);
    event.timestamp = timestamp;
    event.locationInWindow = location;
    handler(event);
  }
};

class SnippetKeystrokeMonitorTest : public ::testing::Test {
  // Public: the tests read the fixture's fakes and records directly.
 public:
  SnippetKeystrokeMonitorTest() {
    Log::setSystemLogs(Log::SystemSettings(false, false));
    platform->folder = temporary.path().string();
  }
  // The monitor is released on its actor, then the main loop is polled until the recorded monitors
  // are gone, because their removal is queued there. The wait must come before the members die, as
  // it needs both the loop and the platform.
  ~SnippetKeystrokeMonitorTest() override {
    onActor([&] { monitor.reset(); });
    pumpUntil([&] { return platform->monitorCount() == 0; });
  }

  template <class F>
  static void onActor(F body) {
    // Blocks until the body has run on the actor, which is why callers can capture their locals by
    // reference and read the results right after.
    testing::runBlocking(
        [&body]() -> Async<void> {
          body();
          co_return;
        },
        SnippetActor::shared().executor());
  }
  // Polls the main loop before each check, so a condition may depend on work queued there. A false
  // result means that the condition was not met, and callers assert on it.
  bool pumpUntil(const std::function<bool()>& condition) {
    return testing::waitUntil([&] {
      loop.poll();
      return condition();
    });
  }
  // Returns without waiting for the monitor to become active; tests that need it running follow
  // with `becomes`.
  void make(std::vector<KeywordSnippet> snippets, Configuration configuration = {},
            std::vector<SystemSnippet> system = {}) {
    onActor([&] {
      monitor = KeystrokeMonitor::make(configuration, snippets, system, kLocal, FakePlatform::environment(platform));
    });
  }
  KeystrokeMonitor::State state() {
    KeystrokeMonitor::State value{};
    onActor([&] { value = monitor->state(); });
    return value;
  }
  // The state is sampled between polls, so this suits states that last. One that comes and goes
  // between two samples can be missed.
  bool becomes(KeystrokeMonitor::State wanted) {
    return pumpUntil([&] { return state() == wanted; });
  }
  std::string buffer() {
    std::string value;
    // The marker keeps a missing runtime apart from a runtime whose buffer is empty.
    onActor([&] { value = monitor->runtime() ? monitor->runtime()->context().buffer() : "<none>"; });
    return value;
  }
  std::shared_ptr<Runtime> runtime() {
    std::shared_ptr<Runtime> value;
    onActor([&] { value = monitor->runtime(); });
    return value;
  }
  // Tries to take the same lease under another bundle identifier. A lease obtained here is a local
  // and is given up on return, so the monitor under test can take it again afterwards.
  bool leaseIsFree() {
    try {
      auto lease =
          Lease::acquire(Lease::Identity{Lease::Level::production, "x", BuildFlavor::production}, platform->folder);
      return true;
    } catch (const Lease::Unavailable&) {
      return false;
    }
  }
  bool hasLog(const std::string& text) const {
    for (const auto& line : logging.systemLog().texts()) {
      if (line.find(text) != std::string::npos) return true;
    }
    return false;
  }
  // The next curated event, taken in a task on the snippet actor.
  std::optional<CuratedEvent> nextEvent() {
    auto iterator = monitor->sharedIterator();
    auto task = startTask([iterator]() -> Async<std::optional<CuratedEvent>> { co_return co_await iterator->next(); },
                          TaskOptions{std::nullopt, std::nullopt, SnippetActor::shared().executor()});
    // Polling goes on while the task waits. If no event arrives in time the result is empty, which
    // callers see as a failed `has_value`.
    if (!pumpUntil([&] { return task.isFinished(); })) return std::nullopt;
    return testing::waitForValue(task);
  }
  // Builds the notification in the shape the workspace uses, with the application stored in the
  // user info under the workspace's key.
  void post(std::string_view name, pid_t pid, std::optional<std::string> bundle) {
    AppKit::NSRunningApplication application;
    application.processIdentifier = pid;
    application.bundleIdentifier = std::move(bundle);
    platform->center->post(Foundation::Notification(
        std::string(name),
        Foundation::Notification::UserInfo{{std::string(AppKit::NSWorkspaceApplicationKey), application}}));
  }

  // Members are destroyed in reverse order: the monitor goes first, and the log scope goes last,
  // so whatever the others log on their way out is still recorded.
  testing::LoggingScope logging;
  testing::DrivenMainLoop loop;
  testing::TemporaryFolder temporary;
  std::shared_ptr<FakePlatform> platform = std::make_shared<FakePlatform>();
  std::shared_ptr<KeystrokeMonitor> monitor;
};

TEST_F(SnippetKeystrokeMonitorTest, WithoutKeywordsTheMonitorStaysIdleWithoutLeaseOrMonitors) {
  // An empty keyword does not count as one, so this snippet gives the monitor nothing to watch
  // for.
  make({{"1", ""}});
  EXPECT_EQ(state(), KeystrokeMonitor::State::idle);
  Configuration delimited;
  delimited.expansion.kind = Configuration::Expansion::Kind::afterDelimiter;
  onActor([&] { monitor.reset(); });
  // Expanding after a delimiter, the only keyword "omw" is also that of a system snippet, which
  // again leaves nothing to watch. Zero acquisitions below show that the lease was not even tried
  // in either case.
  make({{"1", "omw"}}, delimited, {{"omw", false}});
  EXPECT_EQ(state(), KeystrokeMonitor::State::idle);
  EXPECT_EQ(platform->acquired(), 0);
  EXPECT_EQ(platform->monitorCount(), 0u);
}

TEST_F(SnippetKeystrokeMonitorTest, KeysTypedElsewhereBecomeCuratedEventsAndTheKeywordNamesItsFirstSnippet) {
  // Snippets 1 and 2 share the keyword "sig". The events for "s" and "i" are plain text, and the
  // "g" completes the match, which must name snippet 1 because it comes first in the list.
  make({{"1", "sig"}, {"2", "sig"}, {"3", "addr"}});
  ASSERT_TRUE(becomes(KeystrokeMonitor::State::active));
  EXPECT_EQ(platform->monitorCount(), 2u);
  EXPECT_FALSE(leaseIsFree());
  platform->typeElsewhere("s");
  auto first = nextEvent();
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->buffer, "s");
  EXPECT_EQ(first->bundleId, std::optional<std::string>("com.apple.TextEdit"));
  EXPECT_TRUE(std::holds_alternative<CuratedEvent::Text>(first->target));
  platform->typeElsewhere("i");
  nextEvent();
  // The unusual timestamp shows that the event's own time is carried through to the curated event.
  platform->typeElsewhere("g", 7.5);
  auto match = nextEvent();
  ASSERT_TRUE(match.has_value());
  EXPECT_EQ(match->timestamp, 7.5);
  ASSERT_TRUE(std::holds_alternative<CuratedEvent::Snippet>(match->target));
  EXPECT_EQ(std::get<CuratedEvent::Snippet>(match->target).snippet, (KeywordSnippet{"1", "sig"}));
}

TEST_F(SnippetKeystrokeMonitorTest, KeysTheHelperPostsNeverReachTheParser) {
  make({{"1", "sig"}});
  ASSERT_TRUE(becomes(KeystrokeMonitor::State::active));
  // Events are told apart by their x location, with a small tolerance: -27404 and a value 0.0005
  // away are dropped, while one 0.01 away is taken as ordinary typing. Had "s" or "x" reached the
  // parser, the first event's buffer would not be just "i".
  platform->typeElsewhere("s", 1, Foundation::CGPoint{-27404, 0});
  platform->typeElsewhere("x", 1, Foundation::CGPoint{-27404.0005, 0});
  platform->typeElsewhere("i", 1, Foundation::CGPoint{-27403.99, 0});
  auto event = nextEvent();
  ASSERT_TRUE(event.has_value());
  EXPECT_EQ(event->buffer, "i");
}

TEST_F(SnippetKeystrokeMonitorTest, AReloadWhileActiveKeepsTheRuntimeAndTheBuffer) {
  make({{"1", "sig"}});
  ASSERT_TRUE(becomes(KeystrokeMonitor::State::active));
  auto before = runtime();
  platform->typeElsewhere("s");
  nextEvent();
  // The new keyword "so" begins with the "s" already typed. The "o" below can complete it only if
  // the reload kept the buffer and gave the same runtime the new keywords.
  onActor([&] { monitor->reload(std::nullopt, std::vector<KeywordSnippet>{{"1", "sig"}, {"2", "so"}}); });
  EXPECT_EQ(runtime(), before);
  EXPECT_EQ(buffer(), "s");
  platform->typeElsewhere("o");
  auto event = nextEvent();
  ASSERT_TRUE(event.has_value());
  EXPECT_TRUE(std::holds_alternative<CuratedEvent::Snippet>(event->target));
  // Still one acquisition: the reload neither released the lease nor took it again.
  EXPECT_EQ(platform->acquired(), 1);
}

TEST_F(SnippetKeystrokeMonitorTest, RemovingTheLastKeywordTearsTheRuntimeDownAndFreesTheLease) {
  make({{"1", "sig"}});
  ASSERT_TRUE(becomes(KeystrokeMonitor::State::active));
  // An empty list ends monitoring. The state is idle at once, but the event monitors leave only
  // when the main loop is polled, hence the wait before the lease is probed.
  onActor([&] { monitor->reload(std::nullopt, std::vector<KeywordSnippet>{}); });
  EXPECT_EQ(state(), KeystrokeMonitor::State::idle);
  ASSERT_TRUE(pumpUntil([&] { return platform->monitorCount() == 0; }));
  EXPECT_TRUE(leaseIsFree());
  onActor([&] { monitor->reload(std::nullopt, std::vector<KeywordSnippet>{{"1", "sig"}}); });
  ASSERT_TRUE(becomes(KeystrokeMonitor::State::active));
  // The restart builds a new runtime, so nothing typed before the teardown can become part of a
  // keyword.
  EXPECT_EQ(buffer(), "");
}

TEST_F(SnippetKeystrokeMonitorTest, AHeldLeaseWaitsForTheHolderToGo) {
  // The refusal names its holder, process 4242, and the wait that follows is for that process.
  platform->unavailable = Lease::Unavailable(Lease::Holder{4242, "com.tolvane.macos", "Production", 1});
  make({{"1", "sig"}});
  ASSERT_TRUE(becomes(KeystrokeMonitor::State::waitingForLease));
  EXPECT_TRUE(hasLog("Snippet monitoring waiting for expansion lease"));
  EXPECT_TRUE(hasLog("4242"));
  EXPECT_EQ(platform->monitorCount(), 0u);
  // Another application going changes nothing.
  post(AppKit::NSWorkspaceDidDeactivateApplicationNotification, 5000, "com.apple.TextEdit");
  // This one really ends and even carries the monitor's own bundle identifier, but process 5001 is
  // not the holder.
  post(AppKit::NSWorkspaceDidTerminateApplicationNotification, 5001, "com.tolvane-m.macos");
  // The wait task has taken both by the time two later jobs of its actor ran.
  onActor([] {});
  onActor([] {});
  // A retry begins as a sleep on this clock, so no sleepers means that no retry was scheduled.
  EXPECT_EQ(platform->continuous->sleeperCount(), 0u);
  // The holder deactivating: a new try 0.25 s later.
  platform->unavailable.reset();
  // Deactivation is enough to cause a retry; the holder does not have to terminate. The refusal
  // was cleared first, so the retry after the delay succeeds.
  post(AppKit::NSWorkspaceDidDeactivateApplicationNotification, 4242, "com.tolvane.macos");
  ASSERT_TRUE(pumpUntil([&] { return platform->continuous->sleeperCount() == 1; }));
  EXPECT_EQ(*platform->continuous->nextDeadline() - platform->continuous->now(), 250ms);
  // Only the refused first try has been counted. The second comes after the 250 ms have passed,
  // not when the notification arrives.
  EXPECT_EQ(platform->acquired(), 1);
  platform->continuous->advance(250ms);
  ASSERT_TRUE(becomes(KeystrokeMonitor::State::active));
  EXPECT_EQ(platform->acquired(), 2);
}

TEST_F(SnippetKeystrokeMonitorTest, ThreeMonitorFailuresLeaveTheMonitorIdleAndTheLeaseFree) {
  // Failures are counted over both kinds together: one global and two local make three, and the
  // start is given up. The two global adds are one failure and one success, so a monitor that was
  // made is not added again while the other kind is retried.
  platform->globalFailures = 1;
  platform->localFailures = 2;
  make({{"1", "sig"}});
  ASSERT_TRUE(becomes(KeystrokeMonitor::State::idle));
  EXPECT_TRUE(hasLog("Failed to create Snippet Actor Monitor Runtime"));
  EXPECT_TRUE(hasLog("Local NSEvent monitor couldn't be created"));
  EXPECT_EQ(platform->adds(true), 2);
  EXPECT_EQ(platform->adds(false), 2);
  // The one global monitor that was created has to be removed as well, or it would go on receiving
  // keys with no runtime behind it.
  ASSERT_TRUE(pumpUntil([&] { return platform->monitorCount() == 0; }));
  EXPECT_TRUE(leaseIsFree());
}

TEST_F(SnippetKeystrokeMonitorTest, TwoMonitorFailuresStillStart) {
  // Two failures stay below the limit of three: the third global add succeeds and the local one
  // works at its first try, giving 3 and 1.
  platform->globalFailures = 2;
  make({{"1", "sig"}});
  ASSERT_TRUE(becomes(KeystrokeMonitor::State::active));
  EXPECT_EQ(platform->adds(true), 3);
  EXPECT_EQ(platform->adds(false), 1);
}

TEST_F(SnippetKeystrokeMonitorTest, AnActivationResetsTheBufferAndSwitchesTheSource) {
  make({{"1", "sig"}});
  ASSERT_TRUE(becomes(KeystrokeMonitor::State::active));
  platform->typeElsewhere("s");
  nextEvent();
  // The platform's `frontmost` still answers TextEdit, so the Notes identifier in the event can
  // only have come from the notification.
  post(AppKit::NSWorkspaceDidActivateApplicationNotification, 300, "com.apple.Notes");
  auto event = nextEvent();
  ASSERT_TRUE(event.has_value());
  EXPECT_EQ(event->bundleId, std::optional<std::string>("com.apple.Notes"));
  EXPECT_EQ(event->buffer, "");
  EXPECT_EQ(buffer(), "");
}

TEST_F(SnippetKeystrokeMonitorTest, SecureInputChangesResetTheBufferButNotItsFirstState) {
  make({{"1", "sig"}});
  ASSERT_TRUE(becomes(KeystrokeMonitor::State::active));
  // Reads the event of each key before going on, so the buffer is up to date when it is checked.
  auto typeAndRead = [&](const std::string& key) {
    platform->typeElsewhere(key);
    nextEvent();
  };
  typeAndRead("s");
  // The first value only sets the starting state, so "s" survives it and the buffer reaches "si".
  // The later true and false are changes, and each one empties the buffer.
  platform->secureInput->yield(false);
  typeAndRead("i");
  EXPECT_EQ(buffer(), "si");
  platform->secureInput->yield(true);
  ASSERT_TRUE(pumpUntil([&] { return buffer().empty(); }));
  // Puts something into the buffer again; without it the last check would pass even if the second
  // change did nothing.
  typeAndRead("g");
  platform->secureInput->yield(false);
  ASSERT_TRUE(pumpUntil([&] { return buffer().empty(); }));
}

TEST_F(SnippetKeystrokeMonitorTest, QuietMonitorsAreRenewedEveryPeriod) {
  make({{"1", "sig"}});
  ASSERT_TRUE(becomes(KeystrokeMonitor::State::active));
  // Both renewal sleeps must be in place before the clock moves. A sleep begun after the advance
  // would count its period from the later time and not wake when expected.
  ASSERT_TRUE(pumpUntil([&] { return platform->suspending->sleeperCount() == 2; }));
  EXPECT_EQ(platform->suspending->lastTolerance(), std::optional<Duration>(60s));
  // At 480 s the global monitor has been quiet for its whole period.
  platform->continuous->advance(480s);
  // The continuous clock is moved first, so the woken task already finds the full 480 s of quiet
  // when it measures them.
  platform->suspending->advance(480s);
  ASSERT_TRUE(pumpUntil([&] { return platform->adds(true) == 2; }));
  // The local monitor has a longer period and is left alone here; its turn comes at 1200 s.
  EXPECT_EQ(platform->adds(false), 1);
  EXPECT_TRUE(hasLog("Regenerating global NSEvent monitor"));
  // The old one is removed on the main thread.
  EXPECT_TRUE(pumpUntil([&] { return platform->monitorCount() == 2; }));
  // A key through the global monitor keeps it from the next renewal.
  ASSERT_TRUE(pumpUntil([&] { return platform->suspending->sleeperCount() == 2; }));
  platform->continuous->advance(240s);
  // The key arrives with the continuous clock at 720 s and the suspending one still at 480 s. When
  // the sleeper wakes at 960 s, the quiet time by the continuous clock is 240 s, less than the
  // period of 480 s, so the global adds stay at 2.
  platform->typeElsewhere("s");
  nextEvent();
  platform->continuous->advance(240s);
  platform->suspending->advance(480s);
  ASSERT_TRUE(pumpUntil([&] { return platform->suspending->sleeperCount() == 2; }));
  EXPECT_EQ(platform->adds(true), 2);
  // At 1200 s the local one is renewed too.
  platform->continuous->advance(240s);
  platform->suspending->advance(240s);
  ASSERT_TRUE(pumpUntil([&] { return platform->adds(false) == 2; }));
  EXPECT_TRUE(hasLog("Regenerating local NSEvent monitor"));
}

}  // namespace
}  // namespace tolvane

namespace tolvane {
namespace {

using SnippetActor::Director;
using SnippetActor::InjectionEnvironment;

// The director over the fake platform, a fake helper that always succeeds
// and recorded metrics.
class SnippetDirectorTest : public SnippetKeystrokeMonitorTest {
 protected:
  // Held by shared pointer in the closures, so an update still running can record its call after
  // the fixture has let go.
  struct Metrics {
    std::mutex mutex;
    std::vector<std::string> calls;
    bool failAccessedAt = false;
    bool trusted = true;
    int trustReads = 0;
    // One entry for each injection, written as the text to replace, an arrow and the plain text
    // put in its place.
    std::vector<std::string> payloads;
  };

  Director::Environment environment() {
    Director::Environment environment;
    auto metrics = metrics_;
    environment.isProcessTrusted = [metrics] {
      std::lock_guard lock(metrics->mutex);
      ++metrics->trustReads;
      return metrics->trusted;
    };
    // Reading the system's text replacements fails in all of these tests, so each of them also
    // shows that monitoring works without them.
    environment.readSystemSnippets = []() -> std::vector<SystemSnippet> {
      throw CommonError(Log::Domains::App{}, "Nothing was received from the global persistent domain");
    };
    environment.workspaceCenter = [platform = platform] { return platform->center; };
    environment.updateAccessedAt = [metrics](std::string id) -> Async<void> {
      bool fail = false;
      {
        std::lock_guard lock(metrics->mutex);
        // Recorded before the failure is raised, so a failed update still appears in `calls`.
        metrics->calls.push_back("snippets.updateAccessedAt " + id);
        fail = metrics->failAccessedAt;
      }
      if (fail) throw CommonError(Log::Domains::App{}, "backend down");
      co_return;
    };
    environment.updateCopyCount = [metrics](std::string id) -> Async<void> {
      std::lock_guard lock(metrics->mutex);
      metrics->calls.push_back("snippets.updateCopyCount " + id);
      co_return;
    };
    environment.localBundleId = kLocal;
    // The same platform serves the monitor the director makes, so the typing, notification and
    // counting helpers of the base fixture work here unchanged.
    environment.monitor = FakePlatform::environment(platform);
    InjectionEnvironment injection;
    injection.expandSnippet = [](SnippetExpandInput) -> Async<SnippetExpandOutput> {
      co_return SnippetExpandOutput{false, std::string("Best regards"), std::nullopt, false, false};
    };
    injection.inject = [metrics](std::string,
                                 InjectionEnvironment::Payload payload) -> Async<InjectionEnvironment::Reply> {
      {
        std::lock_guard lock(metrics->mutex);
        metrics->payloads.push_back(payload.replacementText + "->" + payload.plainText);
      }
      InjectionEnvironment::Reply reply;
      reply.status = InjectionEnvironment::Reply::Status::succeeded;
      co_return reply;
    };
    injection.typingFocusApplication = [] { return std::optional<AppKit::NSRunningApplication>(); };
    injection.playSound = [](const std::string&) {};
    injection.operationId = [] { return std::string("op"); };
    injection.continuous = platform->continuous;
    environment.injection = std::move(injection);
    return environment;
  }

  void start(std::vector<KeywordSnippet> snippets, Configuration configuration = {}) {
    auto director = director_;
    testing::runBlocking(
        [director, snippets, configuration]() -> Async<void> {
          auto starting = director->start(configuration, snippets);
          co_await std::move(starting);
        },
        SnippetActor::shared().executor());
  }
  // `start` with the main loop polled meanwhile (the permission is read on it).
  void startPumping(std::vector<KeywordSnippet> snippets, Configuration configuration = {}) {
    auto director = director_;
    auto task = startTask(
        [director, snippets, configuration]() -> Async<void> {
          auto starting = director->start(configuration, snippets);
          co_await std::move(starting);
        },
        TaskOptions{std::nullopt, std::nullopt, SnippetActor::shared().executor()});
    // A failed assertion leaves only this helper, not the test that called it.
    ASSERT_TRUE(pumpUntil([&] { return task.isFinished(); }));
  }
  // Null before monitoring has started, while the permission is missing and after a stop.
  std::shared_ptr<KeystrokeMonitor> directorMonitor() {
    std::shared_ptr<KeystrokeMonitor> value;
    onActor([&] { value = director_->monitor(); });
    return value;
  }
  std::vector<std::string> calls() {
    std::lock_guard lock(metrics_->mutex);
    return metrics_->calls;
  }
  // Counts log lines, not occurrences: a line that holds the text twice adds one.
  int logCount(const std::string& text) const {
    int count = 0;
    for (const auto& line : logging.systemLog().texts()) count += line.find(text) != std::string::npos ? 1 : 0;
    return count;
  }

  // Stops the director on its actor and waits for its event monitors to go while the members they
  // use still exist. The base fixture's own `monitor` stays null in these tests, so its destructor
  // has nothing to release.
  void TearDown() override {
    onActor([&] { director_->stop(); });
    pumpUntil([&] { return platform->monitorCount() == 0; });
  }

  std::shared_ptr<Metrics> metrics_ = std::make_shared<Metrics>();
  // Must stay below `metrics_`: members are initialized in order of declaration, and
  // `environment()` copies that pointer while this one is being built.
  std::shared_ptr<Director> director_ = Director::make(environment());
};

TEST_F(SnippetDirectorTest, StartingTwiceReloadsTheSameRuntime) {
  startPumping({{"snippet-1", "sig"}});
  auto first = directorMonitor();
  ASSERT_NE(first, nullptr);
  startPumping({{"snippet-1", "sig"}, {"snippet-2", "addr"}});
  // The second start keeps the same monitor object and only reloads it, as the single "Starting"
  // line confirms.
  EXPECT_EQ(directorMonitor(), first);
  EXPECT_EQ(logCount("Starting snippet monitoring"), 1);
  EXPECT_EQ(logCount("Reloading snippet monitoring"), 1);
  // The text replacements could not be read: logged, monitoring goes on.
  EXPECT_EQ(logCount("Unable to retrieve system snippets"), 2);
}

TEST_F(SnippetDirectorTest, ATypedKeywordExpandsAndReportsItsUseInOrder) {
  startPumping({{"snippet-1", "sig"}});
  auto monitor = directorMonitor();
  ASSERT_TRUE(pumpUntil([&] {
    KeystrokeMonitor::State value{};
    onActor([&] { value = monitor->state(); });
    return value == KeystrokeMonitor::State::active;
  }));
  // The events are not read here, because the director takes them itself and a second reader would
  // steal them.
  for (auto key : {"s", "i", "g"}) platform->typeElsewhere(key);
  ASSERT_TRUE(pumpUntil([&] { return calls().size() == 2; }));
  EXPECT_EQ(calls(),
            (std::vector<std::string>{"snippets.updateAccessedAt snippet-1", "snippets.updateCopyCount snippet-1"}));
  {
    std::lock_guard lock(metrics_->mutex);
    // The keyword that was typed is what gets replaced, and the text comes from the fake
    // expansion.
    EXPECT_EQ(metrics_->payloads, (std::vector<std::string>{"sig->Best regards"}));
  }
  std::string buffer;
  onActor([&] { buffer = monitor->runtime()->context().buffer(); });
  // After the injection the buffer holds the expansion in place of "sig", so it matches what now
  // stands in the document.
  EXPECT_EQ(buffer, "Best regards");
}

TEST_F(SnippetDirectorTest, AFailedFirstMetricSkipsTheSecond) {
  metrics_->failAccessedAt = true;
  startPumping({{"snippet-1", "sig"}});
  auto monitor = directorMonitor();
  ASSERT_TRUE(pumpUntil([&] {
    KeystrokeMonitor::State value{};
    onActor([&] { value = monitor->state(); });
    return value == KeystrokeMonitor::State::active;
  }));
  for (auto key : {"s", "i", "g"}) platform->typeElsewhere(key);
  // The log line marks the end of the failed update. The call list then holds the first metric
  // alone, so the second was not attempted.
  ASSERT_TRUE(pumpUntil([&] { return logCount("Failed to update snippet metrics") == 1; }));
  EXPECT_EQ(calls(), (std::vector<std::string>{"snippets.updateAccessedAt snippet-1"}));
}

TEST_F(SnippetDirectorTest, WithoutThePermissionNothingRunsUntilSystemSettingsIsLeftWithIt) {
  // Set before the start, since the permission is read during it. Without it the director makes no
  // monitor and watches for System Settings being left.
  metrics_->trusted = false;
  startPumping({{"snippet-1", "sig"}});
  EXPECT_EQ(directorMonitor(), nullptr);
  EXPECT_EQ(logCount("Unable to monitor snippets (process is not trusted)"), 1);
  // A later start with newer snippets leaves the observer in place.
  startPumping({{"snippet-1", "sig"}, {"snippet-2", "addr"}});
  metrics_->trusted = true;
  // The permission is already granted, but leaving TextEdit must not cause a new check. The two
  // empty jobs below give the observer time to have handled the notification.
  post(AppKit::NSWorkspaceDidDeactivateApplicationNotification, 900, "com.apple.TextEdit");
  onActor([] {});
  onActor([] {});
  EXPECT_EQ(directorMonitor(), nullptr);
  // Leaving System Settings is the event that counts: the permission is read again, found granted,
  // and monitoring starts.
  post(AppKit::NSWorkspaceDidDeactivateApplicationNotification, 901, "com.apple.systempreferences");
  ASSERT_TRUE(pumpUntil([&] { return directorMonitor() != nullptr; }));
  auto monitor = directorMonitor();
  ASSERT_TRUE(pumpUntil([&] {
    KeystrokeMonitor::State value{};
    onActor([&] { value = monitor->state(); });
    return value == KeystrokeMonitor::State::active;
  }));
  // The latest start's snippets: "addr" is known.
  std::set<std::string> keywords;
  // The set is sorted, which is why "addr" comes first. Its presence shows that the second start,
  // though it could not run, replaced the snippets of the first.
  onActor([&] { keywords = monitor->runtime()->context().parser().keywords(); });
  EXPECT_EQ(keywords, (std::set<std::string>{"addr", "sig"}));
}

TEST_F(SnippetDirectorTest, StoppingEndsMonitoringAndTheNextStartMakesItAnew) {
  startPumping({{"snippet-1", "sig"}});
  // Stopping drops the monitor and the System Settings observer together, so a later change of
  // application cannot bring monitoring back.
  onActor([&] { director_->stop(); });
  bool observing = true;
  onActor([&] { observing = director_->hasSystemSettingsObserver(); });
  EXPECT_FALSE(observing);
  EXPECT_EQ(directorMonitor(), nullptr);
  ASSERT_TRUE(pumpUntil([&] { return platform->monitorCount() == 0; }));
  startPumping({{"snippet-1", "sig"}});
  // Two "Starting" lines: after a stop the next start builds a new monitor instead of reloading.
  EXPECT_EQ(logCount("Starting snippet monitoring"), 2);
}

}  // namespace
}  // namespace tolvane
