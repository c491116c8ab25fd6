// The Spotlight gesture's replacement: the Dock's two gesture preferences
// in the user's stored domain, the Dock's restart through a recording
// `killall`, the window-server calls over a recording gesture service
// whose port is an eventfd, and the recogniser in virtual time.

#include <sys/eventfd.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "AppKit/NSWindow.hpp"
#include "ApplicationServices/CGSGestures.hpp"
#include "CoreFoundation/CFPreferences.hpp"
#include "SharingHandlersFixture.hpp"
#include "SimulatedDesktop/SimulatedGestureEvents.hpp"
#include "SimulatedDesktop/WorldDock.hpp"
#include "SimulatedDesktop/WorldGestures.hpp"
#include "SimulatedDesktop/WorldRequests.hpp"
#include "SimulatedDesktopTesting/FakeTool.hpp"
#include "TolvaneDesktopApp/AppWindowHandlers/AppWindowHandlers+Services.hpp"
#include "TolvaneDesktopApp/SystemHandlers/SpotlightGesture.hpp"
#include "TolvaneDesktopApp/SystemHandlers/SystemServices.hpp"
#include "TolvaneKitTesting/Blocking.hpp"
#include "TolvaneKitTesting/ScopedEnvironment.hpp"

namespace tolvane::testing {
namespace {

namespace AS = ApplicationServices;
using SpotlightError = SystemHandlers::SpotlightGesture::Error;

// A window server's gesture side: connections with their masks and event
// queues, each port an eventfd that is readable while events wait. Every
// call is recorded without its connection number; a test makes the next
// call of a name fail. Main thread (the test's and the source's).
class RecordingGestureServer final : public AS::GestureEventService {
 public:
  ~RecordingGestureServer() override {
    for (auto& [id, connection] : connections_) ::close(connection.port);
  }

  // A prepared failure leaves `connection` untouched. Numbers count up from nextID_ and so differ
  // from 0, which the fixture reads as no connection. The eventfd starts at 0, which is not
  // readable, and is non-blocking so that a read with nothing in it cannot hang the loop.
  AS::CGError newConnection(AS::CGSConnectionID& connection) override {
    if (auto failure = take("newConnection")) return *failure;
    connection = nextID_++;
    connections_[connection].port = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    return AS::kCGErrorSuccess;
  }
  // An unknown connection is an error and leaves `port` as it was.
  AS::CGError eventPort(AS::CGSConnectionID connection, AS::CGSEventPort& port) override {
    if (auto failure = take("eventPort")) return *failure;
    auto found = connections_.find(connection);
    if (found == connections_.end()) return AS::kCGErrorIllegalArgument;
    port = found->second.port;
    return AS::kCGErrorSuccess;
  }
  // The mask is part of the recorded name, so a prepared failure applies to one value:
  // "setBackgroundEventMask ffc01cfe" fails hooking and "setBackgroundEventMask 0" unhooking. An
  // unknown connection throws from at().
  AS::CGError setBackgroundEventMask(AS::CGSConnectionID connection, std::uint32_t mask) override {
    if (auto failure = take("setBackgroundEventMask " + hex(mask))) return *failure;
    connections_.at(connection).background = mask;
    return AS::kCGErrorSuccess;
  }
  AS::CGError setGestureEventSubmask(AS::CGSConnectionID connection, std::uint32_t submask) override {
    if (auto failure = take("setGestureEventSubmask " + hex(submask))) return *failure;
    connections_.at(connection).gestures = submask;
    return AS::kCGErrorSuccess;
  }
  // The port is drained when the last event leaves, not at each event. After two sends the counter
  // is 2; the first call leaves it so, and the second reads it back to 0. A reader that stops
  // halfway is therefore woken again.
  AS::CGEventRef nextEvent(AS::CGSConnectionID connection) override {
    ++taken_;
    auto found = connections_.find(connection);
    if (found == connections_.end() || found->second.queue.empty()) return nullptr;
    auto event = found->second.queue.front();
    found->second.queue.pop_front();
    if (found->second.queue.empty()) {
      std::uint64_t count = 0;
      static_cast<void>(::read(found->second.port, &count, sizeof count));
    }
    return event;
  }

  // Queues `event` for the connection when its gestures are hooked, as the
  // window server sends gesture events only to connections that ask.
  void send(AS::CGSConnectionID connection, AS::CGEventRef event) {
    auto& target = connections_.at(connection);
    if (target.gestures == 0) return;
    // The event is queued before the port becomes readable, so a woken reader finds it.
    target.queue.push_back(std::move(event));
    std::uint64_t one = 1;
    static_cast<void>(::write(target.port, &one, sizeof one));
  }
  // An unknown connection has nothing queued, so the idle check can ask without knowing who made
  // it.
  std::size_t queued(AS::CGSConnectionID connection) const {
    auto found = connections_.find(connection);
    return found == connections_.end() ? 0 : found->second.queue.size();
  }
  std::uint32_t gestureSubmask(AS::CGSConnectionID connection) const { return connections_.at(connection).gestures; }
  std::uint32_t backgroundMask(AS::CGSConnectionID connection) const { return connections_.at(connection).background; }

  // The next call recorded as `call` fails with `code`.
  void failNext(std::string call, AS::CGError code) { failures_[std::move(call)] = code; }
  // Hands over the calls and forgets them, so the next check sees just what came after this one.
  std::vector<std::string> takeCalls() { return std::exchange(calls_, {}); }
  std::size_t eventsTaken() const { return taken_; }

 private:
  struct Connection {
    int port = -1;
    std::uint32_t background = 0;
    std::uint32_t gestures = 0;
    std::deque<AS::CGEventRef> queue;
  };
  // Lower case without a prefix: 0xFFC01CFE becomes "ffc01cfe" and 0 becomes "0". Expected calls
  // and prepared failures must be spelt the same way.
  static std::string hex(std::uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%x", value);
    return text;
  }
  // Failing calls are recorded too. A failure is used up when it hits, so repeating the call
  // succeeds; one that is not hit stays prepared and can surface in a later test, as the server is
  // shared.
  std::optional<AS::CGError> take(const std::string& call) {
    calls_.push_back(call);
    auto found = failures_.find(call);
    if (found == failures_.end()) return std::nullopt;
    auto code = found->second;
    failures_.erase(found);
    return code;
  }

  std::map<AS::CGSConnectionID, Connection> connections_;
  AS::CGSConnectionID nextID_ = 7;
  std::map<std::string, AS::CGError> failures_;
  std::vector<std::string> calls_;
  std::size_t taken_ = 0;
};

// One server for the whole binary: the shared interceptor keeps its
// connection for the process's life, as the platform's does.
RecordingGestureServer& server() {
  // Allocated and not deleted, so it is still there for anything that reaches it during the exit
  // of the process.
  static auto* made = new RecordingGestureServer();
  return *made;
}

// The defaults make an event that triggers: a dock swipe of motion 3 that begins with progress
// -0.4, which opens the launcher. Each case changes just the fields it is about. Designated
// initialisers must keep the order of declaration, so moving a field here breaks the tests'
// braces.
struct Swipe {
  std::int64_t motion = 3;
  std::int64_t phase = AS::kCGSGesturePhaseBegan;
  double progress = -0.4;
  bool reversed = false;
  AS::CGEventType type = AS::kCGSEventGesture;
  std::int64_t hidType = AS::kCGSGestureHIDTypeDockSwipe;
};

// Builds the event through the same field setters the platform offers. The reversal travels in the
// flavour field as 1, otherwise 0.
AS::CGEventRef event(const Swipe& swipe) {
  auto made = AS::CGEventCreate(nullptr);
  AS::CGEventSetType(made, swipe.type);
  AS::CGEventSetIntegerValueField(made, AS::kCGSEventGestureHIDType, swipe.hidType);
  AS::CGEventSetIntegerValueField(made, AS::kCGSEventGestureSwipeMotion, swipe.motion);
  AS::CGEventSetIntegerValueField(made, AS::kCGSEventGesturePhase, swipe.phase);
  AS::CGEventSetIntegerValueField(made, AS::kCGSEventGestureFlavor, swipe.reversed ? 1 : 0);
  AS::CGEventSetDoubleValueField(made, AS::kCGSEventGestureSwipeProgress, swipe.progress);
  return made;
}

constexpr std::int64_t kEnded = AS::kCGSGesturePhaseEnded;
constexpr std::int64_t kCancelled = AS::kCGSGesturePhaseCancelled;

// The window controller as the gesture's action reaches it: the launcher's
// window and the pages opened and closed.
class GestureWindowController final : public WindowControllerInterface {
 public:
  // Null stands for a launcher that is not there; a test sets it to a window and orders that to
  // the front to have one showing.
  std::shared_ptr<AppKit::NSWindow> launcher;
  std::vector<std::string> actions;

  // Just the main page has a window, so an action that asked for another page would see it as
  // closed.
  std::shared_ptr<AppKit::NSWindow> window(FrontendIdentifier page) const override {
    return page == FrontendIdentifier::main ? launcher : nullptr;
  }
  bool hasReplacementMain() const override { return false; }
  std::shared_ptr<PageWindowInterface> pageWindow(PageWindow /*window*/) const override { return nullptr; }
  void setPageWindow(PageWindow /*window*/, std::shared_ptr<PageWindowInterface> /*page*/) override {}
  std::shared_ptr<PageWindowInterface> makeCachedWindow(PageWindow /*window*/,
                                                        MainWindowInterface::ScreenIdentifier /*screen*/,
                                                        std::optional<double> /*uiZoom*/) override {
    return nullptr;
  }
  // A payload changes the recorded text, so expecting plain "open main" also checks that the
  // gesture passes none.
  Async<void> open(FrontendIdentifier page, WindowOpenPayload payload) override {
    actions.push_back(std::string("open ") + std::string(rawValue(page)) +
                      (std::holds_alternative<std::monostate>(payload) ? "" : " with payload"));
    co_return;
  }
  // Recorded, as toggleMain is, so that a gesture which toggled instead of opening or closing
  // would show up in the compared list.
  Async<void> toggle(FrontendIdentifier page, WindowOpenPayload /*payload*/) override {
    actions.push_back("toggle " + std::string(rawValue(page)));
    co_return;
  }
  Async<void> close(FrontendIdentifier page) override {
    actions.push_back("close " + std::string(rawValue(page)));
    co_return;
  }
  void toggleMain() override { actions.emplace_back("toggleMain"); }
  Async<void> toggleFeedback() override { co_return; }
  Async<void> openSettings() override { co_return; }
  Async<void> openWelcome() override { co_return; }
  Async<void> openMainFromWelcome() override { co_return; }
  Async<void> closeAll() override { co_return; }
  void applyActivationBehavior(ActivationBehavior /*behavior*/) override {}
  Async<void> refreshThemeBackgroundColors(SettingsGetGeneralSettingsRequestOutput /*settings*/) override { co_return; }
  bool isCachingWindows() const override { return false; }
  void setCachingWindows(bool /*caching*/) override {}
};

// Puts the recording server, a fake `killall`, virtual time and a recording window controller
// around the gesture code. The shared interceptor lives as long as the process, so each test has
// to leave it unhooked; a test that needs one with no history uses fresh().
class SpotlightGestureTest : public SharingHandlersFixture {
 protected:
  SpotlightGestureTest() {
    // The deleter does nothing, because the server is not owned by whoever installs it and must
    // survive the pointer's release.
    AS::installGestureEventService(std::shared_ptr<AS::GestureEventService>(&server(), [](auto*) {}));
    // Drops calls left over from earlier tests, including those of their teardown.
    server().takeCalls();
    SystemHandlers::Services services;
    // The recogniser measures the gap between triggers on this clock, so a test passes 0.3 seconds
    // by advancing time, not by sleeping.
    services.clock = time().continuous();
    SystemHandlers::setServices(std::move(services));
    // Without this a change of the preferences would run the system's own `killall`.
    SystemHandlers::SpotlightGesture::setKillallTool(Foundation::URL::fileURL(killall_.path().string()));
    AppWindowHandlers::Services windowServices;
    windowServices.windows = controller_;
    AppWindowHandlers::setServices(std::move(windowServices));
    // The port's readiness is the loop's work until the events are taken.
    addQuiescenceSource("gestures", "queued gesture events", [this] {
      // The shared interceptor keeps its connection after unhooking, so a number other than 0 is
      // not enough. An interceptor counts just while hooked; otherwise events that nobody reads
      // any more would keep the test from becoming idle. The queue is asked through queued_, so
      // that a derived fixture can put another service behind it.
      auto id = SystemHandlers::SpotlightGestureInterceptor::shared().connectionID();
      return (id != 0 && SystemHandlers::SpotlightGestureInterceptor::shared().isHooked() ? queued_(id) : 0) +
             (local_ && local_->isHooked() ? queued_(local_->connectionID()) : 0);
    });
  }
  ~SpotlightGestureTest() override {
    // The read sources belong to this test's main loop: none outlives it.
    onMain([this] {
      try {
        // Needs the service still installed, so it comes before everything below. An error is
        // reported as a test failure, since an exception leaving a destructor would end the whole
        // program.
        SystemHandlers::SpotlightGestureInterceptor::shared().unhook();
      } catch (const std::exception& error) {
        ADD_FAILURE() << error.what();
      }
      local_.reset();
    });
    runUntilIdle();
    AppWindowHandlers::setServices({});
    SystemHandlers::SpotlightGesture::setKillallTool(Foundation::URL::fileURL("/usr/bin/killall"));
    SystemHandlers::setServices({});
    // Goes last, after both interceptors have made their final calls through the service.
    AS::installGestureEventService(nullptr);
  }

  // A stored value of a Dock gesture key (none: missing).
  void storeDockKey(std::string_view key, std::optional<CoreFoundation::PropertyList> value) {
    // An empty value removes the key, which is how a test gets back to a Dock that was never
    // configured.
    CoreFoundation::CFPreferencesSetAppValue(key, std::move(value), SystemHandlers::kDockPreferencesDomain);
    ASSERT_TRUE(CoreFoundation::CFPreferencesAppSynchronize(SystemHandlers::kDockPreferencesDomain));
  }
  std::optional<CoreFoundation::PropertyList> dockKey(std::string_view key) {
    // Synchronised first, so that the value comes from the store and not from an older read. Empty
    // means the key is missing, which is not the same as false.
    static_cast<void>(CoreFoundation::CFPreferencesAppSynchronize(SystemHandlers::kDockPreferencesDomain));
    return CoreFoundation::CFPreferencesCopyAppValue(key, SystemHandlers::kDockPreferencesDomain);
  }

  // The request, letting virtual time pass in small steps: the Dock's
  // restart is a process of its own, which the idle check does not see.
  Reply replace(bool enabled) {
    auto entry = table().at("system.replaceSpotlightGesture");
    std::string data = enabled ? R"({"enabled": true})" : R"({"enabled": false})";
    auto task = startTask([entry, data]() -> Async<RequestHandlerResult> {
      auto result = co_await entry(data, IPCComponent::backend(), RequestOptions{});
      co_return result;
    });
    // A restart that hangs becomes an error text, so a test expecting no error or a certain one
    // fails with a readable message.
    if (!settle([&task] { return task.isFinished(); })) return {std::nullopt, "<not finished>"};
    try {
      auto result = waitForValue(task);
      if (!result) return {"<none>", std::nullopt};
      return {JSON::encoder().encodeRef(result->ref()), std::nullopt};
    } catch (const RequestHandlerError& error) {
      return {std::nullopt, replyMessage(error)};
    }
  }
  // Each poll advances virtual time by 5 milliseconds, so the clock has moved by an unknown amount
  // afterwards. Tests of the exact 0.3 second gap therefore call the recogniser directly.
  bool settle(const std::function<bool()>& done) {
    return waitUntil([&] {
      runFor(std::chrono::milliseconds(5));
      return done();
    });
  }

  // An interceptor of the test's own, with no connection yet.
  SystemHandlers::SpotlightGestureInterceptor& fresh() {
    // Made at the first call and the same one until local_ is reset, so a hook and the unhook
    // after it act on one interceptor. A case that needs a clean start resets local_ first.
    if (!local_) local_ = std::make_unique<SystemHandlers::SpotlightGestureInterceptor>();
    return *local_;
  }

  // What `body` throws, as the gesture's error; fails when it throws none.
  template <class F>
  std::optional<SpotlightError> thrown(F body) {
    // Runs on the main thread, where the interceptor belongs. An empty result means that `body`
    // went through; an exception of another type is not caught here.
    return onMain([body]() -> std::optional<SpotlightError> {
      try {
        body();
      } catch (const SpotlightError& error) {
        return error;
      }
      return std::nullopt;
    });
  }

  SimulatedDesktop::testing::FakeTool killall_{"killall"};
  std::shared_ptr<GestureWindowController> controller_ = std::make_shared<GestureWindowController>();
  std::unique_ptr<SystemHandlers::SpotlightGestureInterceptor> local_;
  // The events waiting for a connection of the installed service.
  std::function<std::size_t(AS::CGSConnectionID)> queued_ = [](AS::CGSConnectionID id) { return server().queued(id); };
};

TEST_F(SpotlightGestureTest, EnablingTwiceRestartsTheDockOnceAndHooksOnce) {
  EXPECT_EQ(replace(true).error, std::nullopt);
  EXPECT_EQ(killall_.runs(), 1U);
  EXPECT_EQ(killall_.arguments(), std::vector<std::string>{"Dock"});
  EXPECT_EQ(dockKey(SystemHandlers::kDockShowSpotlightGestureKey), CoreFoundation::PropertyList(false));
  EXPECT_EQ(dockKey(SystemHandlers::kDockShowDesktopGestureKey), CoreFoundation::PropertyList(false));
  auto calls = server().takeCalls();
  // The shared interceptor may have got its connection in an earlier test. Run first, this test
  // sees newConnection and eventPort before the two masks, later just the masks, so the last two
  // calls are compared. The size check keeps end() - 2 within the list.
  ASSERT_GE(calls.size(), 2U);
  EXPECT_EQ((std::vector<std::string>(calls.end() - 2, calls.end())),
            (std::vector<std::string>{"setBackgroundEventMask ffc01cfe", "setGestureEventSubmask ffffffff"}));
  auto& shared = SystemHandlers::SpotlightGestureInterceptor::shared();
  EXPECT_TRUE(shared.isHooked());
  EXPECT_EQ(server().gestureSubmask(shared.connectionID()), 0xFFFFFFFFU);

  // Both keys already read as off and the interceptor is hooked, so there is nothing to write, to
  // restart or to call.
  EXPECT_EQ(replace(true).error, std::nullopt);
  EXPECT_EQ(killall_.runs(), 1U);
  EXPECT_TRUE(server().takeCalls().empty());

  // Off again: unhooked, the gestures back on, the Dock restarted for it.
  EXPECT_EQ(replace(false).error, std::nullopt);
  EXPECT_FALSE(shared.isHooked());
  // The masks are cleared in the reverse order of hooking: the gesture submask first, then the
  // background mask.
  EXPECT_EQ(server().takeCalls(), (std::vector<std::string>{"setGestureEventSubmask 0", "setBackgroundEventMask 0"}));
  EXPECT_EQ(killall_.runs(), 2U);
  EXPECT_EQ(dockKey(SystemHandlers::kDockShowSpotlightGestureKey), CoreFoundation::PropertyList(true));
  EXPECT_EQ(dockKey(SystemHandlers::kDockShowDesktopGestureKey), CoreFoundation::PropertyList(true));
}

TEST_F(SpotlightGestureTest, TheConnectionIsKeptOnceMade) {
  ASSERT_EQ(replace(true).error, std::nullopt);
  auto first = SystemHandlers::SpotlightGestureInterceptor::shared().connectionID();
  ASSERT_EQ(replace(false).error, std::nullopt);
  // Forgets the calls of the first round, where a new connection may rightly have been asked for.
  server().takeCalls();
  ASSERT_EQ(replace(true).error, std::nullopt);
  // Turning the replacement off stops the events but keeps the connection, which the second round
  // takes up again.
  EXPECT_EQ(SystemHandlers::SpotlightGestureInterceptor::shared().connectionID(), first);
  for (const auto& made : server().takeCalls()) EXPECT_NE(made, "newConnection");
}

TEST_F(SpotlightGestureTest, DisablingWhenNeverOnMakesNoWindowServerCall) {
  // Uses an interceptor of its own, as the shared one may have a connection from an earlier test
  // and would not show this case.
  auto error = thrown([this] { fresh().unhook(); });
  EXPECT_FALSE(error);
  EXPECT_TRUE(server().takeCalls().empty());
}

TEST_F(SpotlightGestureTest, AStoredStateDecidesWhetherTheDockRestarts) {
  // Keys never stored count as on: turning the replacement off changes
  // nothing and restarts nothing.
  EXPECT_EQ(replace(false).error, std::nullopt);
  EXPECT_FALSE(killall_.ran());
  // Still missing, not stored as true: the default is read as on without being written.
  EXPECT_FALSE(dockKey(SystemHandlers::kDockShowSpotlightGestureKey));
  // One key off is enough for a change and one restart.
  storeDockKey(SystemHandlers::kDockShowDesktopGestureKey, CoreFoundation::PropertyList(false));
  // The Spotlight key is missing and so on, the desktop key is false. One difference is enough for
  // a write and a single restart.
  EXPECT_EQ(replace(false).error, std::nullopt);
  EXPECT_EQ(killall_.runs(), 1U);
  EXPECT_EQ(dockKey(SystemHandlers::kDockShowDesktopGestureKey), CoreFoundation::PropertyList(true));
}

TEST_F(SpotlightGestureTest, AStoredValueCountsAsOnUnlessItIsAFalseBooleanOrZero) {
  // `on` is how the stored value must be read when the gesture code compares it with the wanted
  // state.
  struct Case {
    const char* name;
    std::optional<CoreFoundation::PropertyList> stored;
    bool on;
  };
  // The text "NO" and a date of zero seconds count as on: neither is a boolean or a number,
  // whatever it looks like.
  const std::vector<Case> cases = {
      {"missing", std::nullopt, true},
      {"true", CoreFoundation::PropertyList(true), true},
      {"false", CoreFoundation::PropertyList(false), false},
      {"zero", CoreFoundation::PropertyList(CoreFoundation::Number::int64(0)), false},
      {"one", CoreFoundation::PropertyList(CoreFoundation::Number::int64(1)), true},
      {"zero point zero", CoreFoundation::PropertyList(CoreFoundation::Number::float64(0.0)), false},
      {"text", CoreFoundation::PropertyList(std::string("NO")), true},
      {"date", CoreFoundation::PropertyList(Foundation::Date::fromTimeIntervalSinceReferenceDate(0)), true},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    storeDockKey(SystemHandlers::kDockShowSpotlightGestureKey, testCase.stored);
    // The other key already has the wanted value, so the result depends on the key under test
    // alone.
    storeDockKey(SystemHandlers::kDockShowDesktopGestureKey, CoreFoundation::PropertyList(true));
    // Wanting both on changes something only when the key reads as off.
    auto changed = onMain([] { return SystemHandlers::SpotlightGesture::setDockGesturePreferences(true, true); });
    // With 0 stored the key reads as off, wanting it on is a change, and the call returns true.
    // With 1 stored nothing differs and it returns false.
    EXPECT_EQ(changed, !testCase.on);
  }
}

TEST_F(SpotlightGestureTest, AWriteThatDoesNotReachTheStoreIsItsError) {
  // A file where the domain's folder belongs: nothing can be stored.
  std::ofstream(config_ / std::string(SystemHandlers::kDockPreferencesDomain)) << "not a folder";
  // Missing keys count as on, so asking for off is a change and a write is really attempted.
  auto error = thrown([] { SystemHandlers::SpotlightGesture::setDockGesturePreferences(false, false); });
  ASSERT_TRUE(error);
  EXPECT_EQ(error->kind(), SpotlightError::Case::unableToSynchronizeDockPreferences);
  EXPECT_EQ(replace(true).error, "Unable to synchronize the Dock preferences");
  // Writing comes before restarting, and restarting before hooking; the first failure stops the
  // rest.
  EXPECT_FALSE(killall_.ran());
  EXPECT_FALSE(SystemHandlers::SpotlightGestureInterceptor::shared().isHooked());
}

TEST_F(SpotlightGestureTest, AFailingRestartWhileEnablingIsTheReplyAndNothingIsHooked) {
  struct Case {
    const char* name;
    std::string body;
    std::string reply;
  };
  // The first tool ends by itself with status 3. In the second, $$ is the shell's own process
  // number, so it kills itself and ends by signal 9. The reply must tell the two apart.
  const std::vector<Case> cases = {
      {"status 3", "exit 3", "Unable to restart the Dock: exited(3)"},
      {"signal", "kill -9 $$", "Unable to restart the Dock: signaled(9)"},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    // Both keys are removed again in each round. The round before left them false, and with
    // nothing to change no restart would be tried.
    storeDockKey(SystemHandlers::kDockShowSpotlightGestureKey, std::nullopt);
    storeDockKey(SystemHandlers::kDockShowDesktopGestureKey, std::nullopt);
    SimulatedDesktop::testing::FakeTool failing("killall", testCase.body);
    SystemHandlers::SpotlightGesture::setKillallTool(Foundation::URL::fileURL(failing.path().string()));
    server().takeCalls();
    EXPECT_EQ(replace(true).error, testCase.reply);
    EXPECT_EQ(failing.runs(), 1U);
    EXPECT_FALSE(SystemHandlers::SpotlightGestureInterceptor::shared().isHooked());
    // Hooking waits for the restart to succeed, so after a failure the window server has not been
    // asked for anything.
    EXPECT_TRUE(server().takeCalls().empty());
    // The preferences written before the restart stay written.
    EXPECT_EQ(dockKey(SystemHandlers::kDockShowSpotlightGestureKey), CoreFoundation::PropertyList(false));
  }
}

TEST_F(SpotlightGestureTest, ARestartToolThatDoesNotStartIsItsOwnCase) {
  // A path with no file, so the process cannot be started at all, unlike a tool that starts and
  // then fails.
  SystemHandlers::SpotlightGesture::setKillallTool(Foundation::URL::fileURL((rootFolder() / "no-killall").string()));
  // The call and the wait are both inside the try block, so the error is caught whether it is
  // thrown when the restart is asked for or when it is awaited.
  auto restart = startTask([]() -> Async<std::optional<SpotlightError>> {
    try {
      auto running = SystemHandlers::SpotlightGesture::restartDock();
      co_await std::move(running);
    } catch (const SpotlightError& error) {
      co_return error;
    }
    co_return std::nullopt;
  });
  auto error = runUntilDone(restart, std::chrono::seconds(5));
  ASSERT_TRUE(error);
  EXPECT_EQ(error->kind(), SpotlightError::Case::unableToStartDockRestart);
  // The reason for the failed start is kept inside the error.
  EXPECT_TRUE(error->underlying());
}

TEST_F(SpotlightGestureTest, TheTerminationTextNamesHowTheToolEnded) {
  // The first argument is the status or signal, the second tells how the tool ended: 1 gives
  // "exited", 2 gives "signaled".
  EXPECT_EQ(SystemHandlers::SpotlightGesture::terminationText(1, 1), "exited(1)");
  EXPECT_EQ(SystemHandlers::SpotlightGesture::terminationText(255, 1), "exited(255)");
  EXPECT_EQ(SystemHandlers::SpotlightGesture::terminationText(15, 2), "signaled(15)");
}

TEST_F(SpotlightGestureTest, EachWindowServerFailureIsItsCase) {
  struct Case {
    const char* name;
    std::string failing;
    SpotlightError::Case kind;
  };
  // The rows follow the order in which hooking makes its calls. The names must match the recorded
  // text exactly, masks included, or the failure would not be hit.
  const std::vector<Case> cases = {
      {"connection", "newConnection", SpotlightError::Case::unableToCreateWindowServerConnection},
      {"port", "eventPort", SpotlightError::Case::unableToGetGestureEventPort},
      {"background mask", "setBackgroundEventMask ffc01cfe", SpotlightError::Case::unableToSetBackgroundEventMask},
      {"gesture submask", "setGestureEventSubmask ffffffff", SpotlightError::Case::unableToHookGesture},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    // A new interceptor in each round has to ask for a connection again. One that kept its
    // connection would skip newConnection, and the failure prepared for it would stay behind.
    local_.reset();
    server().failNext(testCase.failing, 1010);
    auto error = thrown([this] { fresh().hook(); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), testCase.kind);
    EXPECT_EQ(error->windowServerCode(), 1010);
    // Holds for the last row too, where all but the final call had succeeded: hooked means that
    // every step went through.
    EXPECT_FALSE(fresh().isHooked());
    server().takeCalls();
  }
}

TEST_F(SpotlightGestureTest, AConnectionIsStoredOnlyWithItsPort) {
  server().failNext("eventPort", 1001);
  ASSERT_TRUE(thrown([this] { fresh().hook(); }));
  // The server did make a connection, but with no port it is of no use. The number stays 0, so the
  // next hook starts again with newConnection instead of taking up half a connection.
  EXPECT_EQ(fresh().connectionID(), 0);
  server().takeCalls();
  EXPECT_FALSE(thrown([this] { fresh().hook(); }));
  EXPECT_EQ(server().takeCalls().front(), "newConnection");
  EXPECT_NE(fresh().connectionID(), 0);
  EXPECT_TRUE(fresh().isHooked());
}

TEST_F(SpotlightGestureTest, AFailedUnhookLeavesTheSourceRunning) {
  struct Case {
    const char* name;
    std::string failing;
    SpotlightError::Case kind;
  };
  // The rows follow the two calls of unhooking, the gesture submask first and the background mask
  // second.
  const std::vector<Case> cases = {
      {"gesture submask", "setGestureEventSubmask 0", SpotlightError::Case::unableToUnhookGesture},
      {"background mask", "setBackgroundEventMask 0", SpotlightError::Case::unableToSetBackgroundEventMask},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    ASSERT_FALSE(thrown([this] { fresh().hook(); }));
    server().failNext(testCase.failing, 1000);
    auto error = thrown([this] { fresh().unhook(); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), testCase.kind);
    // After a failure the interceptor still counts as hooked, so the caller can try again.
    EXPECT_TRUE(fresh().isHooked());
    // Events still arrive and are taken.
    server().send(fresh().connectionID(), event({}));
    runUntilIdle();
    EXPECT_EQ(server().queued(fresh().connectionID()), 0U);
    // The prepared failure was used up by the first try, so this one succeeds and the next round
    // can hook again on the same interceptor.
    EXPECT_FALSE(thrown([this] { fresh().unhook(); }));
    EXPECT_FALSE(fresh().isHooked());
  }
}

TEST_F(SpotlightGestureTest, TheSwipeShowsAndHidesTheLauncherThroughThePort) {
  ASSERT_EQ(replace(true).error, std::nullopt);
  auto connection = SystemHandlers::SpotlightGestureInterceptor::shared().connectionID();
  // Negative progress: the launcher opens.
  server().send(connection, event({.phase = AS::kCGSGesturePhaseBegan, .progress = -0.4}));
  // Ends the gesture without acting, although its progress is larger. It is needed here, because
  // while a gesture is in flight the next beginning would be ignored.
  server().send(connection, event({.phase = kEnded, .progress = -0.9}));
  runUntilIdle();
  EXPECT_EQ(controller_->actions, std::vector<std::string>{"open main"});
  // Positive progress while the launcher shows: it closes.
  controller_->launcher = onMain([] {
    return std::make_shared<AppKit::NSWindow>(Foundation::CGRect{{0, 0}, {750, 475}}, "Launcher");
  });
  // The window has to be in front and not just exist, since the closing direction acts on a
  // launcher that shows.
  onMain([this] { controller_->launcher->orderFront(); });
  // The least gap between two triggers; with less the closing swipe would be dropped.
  time().advance(std::chrono::milliseconds(300));
  server().send(connection, event({.phase = AS::kCGSGesturePhaseBegan, .progress = 0.4}));
  runUntilIdle();
  // The list grows by one action for two begun swipes, one in each direction, and the ended event
  // adds none.
  EXPECT_EQ(controller_->actions, (std::vector<std::string>{"open main", "close main"}));
  // Unhooked: the window server sends nothing more.
  ASSERT_EQ(replace(false).error, std::nullopt);
  server().send(connection, event({.phase = kEnded}));
  // Unhooking set the connection's submask to 0, so the server drops the event instead of queueing
  // it.
  EXPECT_EQ(server().queued(connection), 0U);
}

TEST_F(SpotlightGestureTest, WithTheLauncherHiddenTheClosingDirectionDoesNothing) {
  auto direction = onMain([this] { return fresh().recognise(event({.progress = 0.5})); });
  // The gesture is still recognised: true is the closing direction. It is the action that finds no
  // window to close.
  EXPECT_EQ(direction, true);
  runUntilIdle();
  EXPECT_TRUE(controller_->actions.empty());
  // Without a window controller there is nothing to act on.
  AppWindowHandlers::setServices({});
  // Gets past the gap between triggers, so that the swipe below is not held back for that reason.
  time().advance(std::chrono::seconds(1));
  onMain([this] {
    // Ends the gesture from above, which is still in flight and would otherwise hide the next
    // beginning.
    static_cast<void>(fresh().recognise(event({.phase = kEnded})));
    return fresh().recognise(event({.progress = -0.5}));
  });
  runUntilIdle();
  EXPECT_TRUE(controller_->actions.empty());
}

TEST_F(SpotlightGestureTest, OneGestureTriggersOnceAndTriggersAreSpacedApart) {
  auto& interceptor = fresh();
  // Returns what the recogniser decided: false for opening, true for closing, empty when the event
  // triggers nothing.
  auto recognise = [this, &interceptor](Swipe swipe) {
    return onMain([&interceptor, swipe] { return interceptor.recognise(event(swipe)); });
  };
  EXPECT_EQ(recognise({}), false);
  EXPECT_TRUE(interceptor.isSpotlightGestureInFlight());
  // A second began event of the same gesture does nothing.
  EXPECT_EQ(recognise({}), std::nullopt);
  EXPECT_EQ(recognise({.phase = kEnded}), std::nullopt);
  EXPECT_FALSE(interceptor.isSpotlightGestureInFlight());
  // Begin, end, begin within 0.3 seconds: the second does not trigger and
  // leaves nothing in flight.
  time().advance(std::chrono::milliseconds(299));
  // 299 milliseconds after the first trigger, one short of the gap.
  EXPECT_EQ(recognise({}), std::nullopt);
  // The refused beginning is not in flight, so the next one needs no ended event before it.
  EXPECT_FALSE(interceptor.isSpotlightGestureInFlight());
  // At 0.3 seconds it does.
  time().advance(std::chrono::milliseconds(1));
  // 300 milliseconds after the first trigger but 1 after the refused one. It triggers, so the gap
  // is counted from the last trigger and a refused beginning does not extend it.
  EXPECT_EQ(recognise({}), false);
  runUntilIdle();
  EXPECT_EQ(controller_->actions, (std::vector<std::string>{"open main", "open main"}));
}

TEST_F(SpotlightGestureTest, AnEndOfAnyMotionClearsTheFlight) {
  struct Case {
    const char* name;
    Swipe ending;
    bool clears;
  };
  // A gesture ends with an ended or cancelled dock swipe of whatever motion, as the rows with
  // motion 1 and 2 show. An ended phase in an event of another kind does not count, nor does a
  // beginning or a change.
  const std::vector<Case> cases = {
      {"same motion ended", {.phase = kEnded}, true},
      {"same motion cancelled", {.phase = kCancelled}, true},
      {"another motion ended", {.motion = 1, .phase = kEnded}, true},
      {"another motion cancelled", {.motion = 2, .phase = kCancelled}, true},
      {"another motion began", {.motion = 1}, false},
      {"a changed phase", {.phase = 2}, false},
      {"not a dock swipe", {.phase = kEnded, .hidType = 22}, false},
      {"not a gesture event", {.phase = kEnded, .type = AS::kCGEventKeyDown}, false},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    // Each case starts with nothing in flight and well past the gap, so the first event below
    // triggers and puts a gesture in flight.
    local_.reset();
    time().advance(std::chrono::seconds(1));
    auto& interceptor = fresh();
    onMain([&interceptor, testCase] {
      static_cast<void>(interceptor.recognise(event({})));
      static_cast<void>(interceptor.recognise(event(testCase.ending)));
    });
    EXPECT_EQ(!interceptor.isSpotlightGestureInFlight(), testCase.clears);
  }
  runUntilIdle();
}

TEST_F(SpotlightGestureTest, TheDirectionFollowsTheProgressAndTheReversal) {
  struct Case {
    const char* name;
    Swipe swipe;
    std::optional<bool> direction;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double infinity = std::numeric_limits<double>::infinity();
  // The rows fit the rule (progress > 0) != reversed, with true for closing. Progress -0.4
  // reversed gives false != true, so true; zero is not above zero and opens. The motion is taken
  // from the low 16 bits: 0x10003 has 3 there and matches, 0x10002 has 2 and does not. Progress
  // that is no finite number is ignored.
  const std::vector<Case> cases = {
      {"negative", {.progress = -0.4}, false},
      {"positive", {.progress = 0.4}, true},
      {"zero", {.progress = 0.0}, false},
      {"negative reversed", {.progress = -0.4, .reversed = true}, true},
      {"positive reversed", {.progress = 0.4, .reversed = true}, false},
      {"motion in the low 16 bits", {.motion = 0x10003, .progress = 0.4}, true},
      {"another motion", {.motion = 0x10002, .progress = 0.4}, std::nullopt},
      {"not a beginning", {.phase = 2, .progress = 0.4}, std::nullopt},
      {"not a number", {.progress = nan}, std::nullopt},
      {"infinite", {.progress = infinity}, std::nullopt},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    local_.reset();
    time().advance(std::chrono::seconds(1));
    auto swipe = testCase.swipe;
    auto direction = onMain([this, swipe] { return fresh().recognise(event(swipe)); });
    EXPECT_EQ(direction, testCase.direction);
    // An event that gives no direction must not leave a gesture in flight, or the next real
    // beginning would be lost.
    EXPECT_EQ(fresh().isSpotlightGestureInFlight(), testCase.direction.has_value());
  }
  local_.reset();
  // Lets the actions started by the triggering cases finish while the window controller is still
  // installed.
  runUntilIdle();
}

TEST_F(SpotlightGestureTest, BadInputIsRefusedAndChangesNothing) {
  // The flag must be a JSON boolean: 1 is refused like "yes", not converted.
  for (const char* data : {"{}", R"({"enabled": "yes"})", R"({"enabled": 1})", "null", "[true]"}) {
    SCOPED_TRACE(data);
    EXPECT_EQ(call("system.replaceSpotlightGesture", data).error, "Failed to decode request");
  }
  EXPECT_FALSE(killall_.ran());
  EXPECT_TRUE(server().takeCalls().empty());
  // The key is still missing, so the request failed before the preferences were touched.
  EXPECT_FALSE(dockKey(SystemHandlers::kDockShowSpotlightGestureKey));
}

TEST_F(SpotlightGestureTest, HarmonisationsServiceActsOnTheSharedInterceptor) {
  ASSERT_EQ(replace(true).error, std::nullopt);
  SystemHandlers::SpotlightGestureService service;
  // The service has no interceptor of its own, so the one hooked by the request above is unhooked
  // by this call.
  EXPECT_FALSE(thrown([&service] { service.unhookInterceptor(); }));
  EXPECT_FALSE(SystemHandlers::SpotlightGestureInterceptor::shared().isHooked());
  // The request stored both keys as false, so wanting them on is a change. This call writes
  // without restarting the Dock; that is the separate step below.
  auto changed = onMain([&service] { return service.setDockGesturePreferences(true, true); });
  EXPECT_TRUE(changed);
  auto restart = startTask([&service]() -> Async<void> {
    auto running = service.restartDock();
    co_await std::move(running);
  });
  // The restart runs a process, so it is polled with passing time before its value is taken.
  ASSERT_TRUE(settle([&restart] { return restart.isFinished(); }));
  waitForValue(restart);
  // One run belongs to the request at the start, the other to restartDock.
  EXPECT_EQ(killall_.runs(), 2U);
}

// On the world's own window server: its connections keep their masks, its
// trackpad swipes reach a hooked connection, and the stand-in of `killall`
// restarts its Dock.
class SpotlightGestureDesktopTest : public SpotlightGestureTest {
 protected:
  SpotlightGestureDesktopTest() {
    // Replaces the recording server that the base constructor installed. The queue lookup has to
    // change with it, or the idle check would ask the wrong server for waiting events.
    AS::installGestureEventService(simulated_);
    queued_ = [simulated = simulated_](AS::CGSConnectionID id) { return simulated->queued(id); };
  }
  ~SpotlightGestureDesktopTest() override {
    // The test's own interceptor goes with the world's service; the shared
    // one's connection is the recording server's.
    onMain([this] { local_.reset(); });
    // The base destructor still unhooks the shared interceptor, so the server that knows its
    // connection must be back before it runs.
    AS::installGestureEventService(std::shared_ptr<AS::GestureEventService>(&server(), [](auto*) {}));
    queued_ = [](AS::CGSConnectionID id) { return server().queued(id); };
  }
  // Applies one step, given as JSON, to the world. Empty means it was applied; otherwise the
  // result is the reason for refusing it.
  std::optional<std::string> step(const std::string& json) {
    return sharedLink()->query(SimulatedDesktop::ApplyWorldStep{json, "(test)", selfPid(), std::nullopt, std::nullopt});
  }

  std::shared_ptr<SimulatedDesktop::SimulatedGestureEvents> simulated_ =
      std::make_shared<SimulatedDesktop::SimulatedGestureEvents>(sharedLink(), selfPid());
};

TEST_F(SpotlightGestureDesktopTest, TheWorldsSwipeReachesAHookedConnectionOnly) {
  ASSERT_FALSE(thrown([this] { fresh().hook(); }));
  auto connection = std::to_string(fresh().connectionID());
  EXPECT_EQ(journaled("gestureHooked"), std::vector<std::string>{"connection=" + connection});
  // Read from the world itself, so this shows that the masks got through to it and not just that
  // the calls returned success.
  auto masks = query("masks", [id = fresh().connectionID()](SimulatedDesktop::World& world) {
    return std::pair(world.dock().gestures().backgroundEventMask(id), world.dock().gestures().gestureEventSubmask(id));
  });
  EXPECT_EQ(masks, std::pair(0xFFC01CFEU, 0xFFFFFFFFU));

  ASSERT_EQ(step(R"({"step": "trackpadSwipe", "motion": 3, "progress": -0.4, "phases": ["began", "ended"],)"
                 R"( "reversed": false})"),
            std::nullopt);
  // The swipe travels through the world and the port to the interceptor, so the test waits for the
  // action and not just for the step.
  EXPECT_TRUE(settle([this] { return !controller_->actions.empty(); }));
  EXPECT_EQ(controller_->actions, std::vector<std::string>{"open main"});
  // The step's second phase, "ended", must have arrived as well, or the gesture would still be in
  // flight.
  EXPECT_FALSE(fresh().isSpotlightGestureInFlight());
  EXPECT_EQ(journaled("trackpadSwipe"), std::vector<std::string>{"connections=1 motion=3 phases=2"});

  ASSERT_FALSE(thrown([this] { fresh().unhook(); }));
  EXPECT_EQ(journaled("gestureUnhooked"), std::vector<std::string>{"connection=" + connection});
  // Past the gap between triggers, so a missing second action can have no other cause than the
  // unhooking.
  time().advance(std::chrono::seconds(1));
  ASSERT_EQ(step(R"({"step": "trackpadSwipe", "progress": -0.4})"), std::nullopt);
  runUntilIdle();
  // The step is still applied, but to no connection. It named neither motion nor phases, so the
  // journal also shows their defaults, motion 3 and two phases.
  EXPECT_EQ(journaled("trackpadSwipe").back(), "connections=0 motion=3 phases=2");
  EXPECT_EQ(controller_->actions.size(), 1U);
}

TEST_F(SpotlightGestureDesktopTest, AnUnknownConnectionIsRefusedByTheWorld) {
  // No connection has this number. The world answers with an error, unlike the recording server,
  // whose mask calls throw for an unknown one.
  EXPECT_EQ(AS::CGSSetGestureEventSubmask(9999, 0xFFFFFFFF), AS::kCGErrorIllegalArgument);
  EXPECT_EQ(AS::CGSSetBackgroundEventMask(9999, 0), AS::kCGErrorIllegalArgument);
  AS::CGSEventPort port = -1;
  EXPECT_EQ(AS::CGSGetEventPort(9999, &port), AS::kCGErrorIllegalArgument);
  // The refused call has not written to its result.
  EXPECT_EQ(port, -1);
  EXPECT_TRUE(journaled("gestureHooked").empty());
}

TEST_F(SpotlightGestureDesktopTest, BadSwipeStepsAreRefused) {
  // In order: progress missing or no number, no phases, an unknown phase, a motion just above and
  // just below the 16-bit range, an unknown field, and a number too large for a double.
  for (const char* json : {
           R"({"step": "trackpadSwipe"})",
           R"({"step": "trackpadSwipe", "progress": "far"})",
           R"({"step": "trackpadSwipe", "progress": 0.5, "phases": []})",
           R"({"step": "trackpadSwipe", "progress": 0.5, "phases": ["began", "lifted"]})",
           R"({"step": "trackpadSwipe", "progress": 0.5, "motion": 65536})",
           R"({"step": "trackpadSwipe", "progress": 0.5, "motion": -1})",
           R"({"step": "trackpadSwipe", "progress": 0.5, "speed": 2})",
           R"({"step": "trackpadSwipe", "progress": 1e400})",
       }) {
    SCOPED_TRACE(json);
    EXPECT_NE(step(json), std::nullopt);
  }
  // Sixteen phases are a swipe; seventeen are not.
  std::string phases = R"("began")";
  // One "began" and fifteen "changed" make the sixteen phases that are still accepted; the step
  // after it adds "ended" as the seventeenth.
  for (int index = 1; index < 16; ++index) phases += R"(, "changed")";
  EXPECT_EQ(step(R"({"step": "trackpadSwipe", "progress": 0.5, "phases": [)" + phases + "]}"), std::nullopt);
  EXPECT_NE(step(R"({"step": "trackpadSwipe", "progress": 0.5, "phases": [)" + phases + R"(, "ended"]})"),
            std::nullopt);
  // The largest motion that fits into 16 bits, one below the refused 65536.
  EXPECT_EQ(step(R"({"step": "trackpadSwipe", "progress": 0.5, "motion": 65535})"), std::nullopt);
}

TEST_F(SpotlightGestureDesktopTest, TheKillallStandInRestartsTheWorldsDock) {
  const std::filesystem::path tool = KILLALL_PROGRAM;
  // The tool is a process of its own and cannot use the test's link, so the world is served on a
  // socket. The variable below tells the tool where to find it, and both must stay in scope until
  // the restarts are done.
  auto socket = serveWorld({tool.parent_path()});
  ScopedEnvironment desktop("TOLVANE_SIMULATED_DESKTOP", socket.c_str());
  SystemHandlers::SpotlightGesture::setKillallTool(Foundation::URL::fileURL(tool.string()));
  // Throws out of waitForValue when the tool fails, so a restart that did not work is not mistaken
  // for a missing journal entry.
  auto restart = [this] {
    auto task = startTask([]() -> Async<void> {
      auto running = SystemHandlers::SpotlightGesture::restartDock();
      co_await std::move(running);
    });
    EXPECT_TRUE(settle([&task] { return task.isFinished(); }));
    waitForValue(task);
  };
  restart();
  restart();
  auto restarts = journaled("dockRestarted");
  ASSERT_EQ(restarts.size(), 2U);
  // The world counts its Dock's restarts, so the second entry shows that both runs reached the
  // same Dock.
  EXPECT_EQ(restarts[1], "count=2");
}

}  // namespace
}  // namespace tolvane::testing
