/*
 * Lets focus tests run in virtual time without touching the real desktop. The doubles answer from
 * public fields that a test fills in and log the calls they receive, mostly as short strings.
 * FocusFixture puts them into one environment, builds the controller over it in makeFocus(), and
 * shares ownership of them, so a test can change an answer or read a log while the controller is
 * in use. After a call or a change of time, settle() or advance() must run the main loop before
 * the results of queued work can be read.
 */
#pragma once

// Recording doubles of the focus controller's seams, a fixture that drives
// the main loop and the manual clock together, and the environment over
// them.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "TolvaneDesktopApp/FocusSessions/Focus+AppBlocker.hpp"
#include "TolvaneDesktopApp/FocusSessions/Focus+Notifications.hpp"
#include "TolvaneDesktopApp/FocusSessions/Focus+SessionClock.hpp"
#include "TolvaneDesktopApp/FocusSessions/Focus+WebsiteBlocker.hpp"
#include "TolvaneDesktopApp/FocusSessions/Focus.hpp"
#include "TolvaneDesktopApp/FocusSessions/FocusAppOverlay.hpp"
#include "TolvaneDesktopApp/FocusSessions/FocusGlowOverlay.hpp"
#include "TolvaneDesktopApp/FocusSessions/FocusNotificationToastController.hpp"
#include "TolvaneDesktopApp/FocusSessions/FocusStatusItemController.hpp"
#include "TolvaneKit/Concurrency/Task.hpp"
#include "TolvaneKitTesting/DrivenMainLoop.hpp"
#include "TolvaneKitTesting/ManualClock.hpp"

namespace tolvane::focus_testing {

inline AppKit::NSRunningApplication app(
    pid_t pid, std::string bundleIdentifier, std::string name = "",
    AppKit::NSApplicationActivationPolicy policy = AppKit::NSApplicationActivationPolicy::regular) {
  AppKit::NSRunningApplication result;
  result.processIdentifier = pid;
  // An empty identifier leaves both the identifier and the bundle URL unset, which stands for a
  // process without a bundle; the journal then shows it as "?".
  if (!bundleIdentifier.empty()) {
    result.bundleIdentifier = bundleIdentifier;
    result.bundleURL = Foundation::URL::fileURL("/Applications/" + bundleIdentifier + ".app", true);
  }
  if (!name.empty()) result.localizedName = name;
  result.activationPolicy = policy;
  return result;
}

class RecordingWorkspace final : public FocusWorkspace {
 public:
  std::vector<AppKit::NSRunningApplication> running;
  std::optional<AppKit::NSRunningApplication> frontmost;
  // Fixed answers by process, not tied to the manual clock: an entry of 5.0 still reads 5.0 after
  // advance(3). A process without an entry has no known launch time.
  std::map<pid_t, double> launchedSecondsAgo;
  std::set<pid_t> refusesTerminate;
  std::set<pid_t> refusesForceTerminate;
  std::vector<std::string> journal;
  std::vector<std::pair<Foundation::URL, bool>> opened;
  std::map<std::string, Foundation::URL> installed;
  std::map<std::string, std::string> bundleIdentifiers;  // path → identifier
  std::function<void(const AppKit::NSRunningApplication&)> observer;

  std::vector<AppKit::NSRunningApplication> runningApplications() override { return running; }
  std::optional<AppKit::NSRunningApplication> frontmostApplication() override { return frontmost; }
  bool terminate(const AppKit::NSRunningApplication& a) override {
    // The request is logged before the answer is chosen, so a refused quit is in the journal too.
    // The application also stays in running whatever the answer; a test that wants it gone must
    // remove it.
    journal.push_back("terminate " + a.bundleIdentifier.value_or("?"));
    return !refusesTerminate.contains(a.processIdentifier);
  }
  bool forceTerminate(const AppKit::NSRunningApplication& a) override {
    journal.push_back("forceTerminate " + a.bundleIdentifier.value_or("?"));
    return !refusesForceTerminate.contains(a.processIdentifier);
  }
  std::optional<double> secondsSinceLaunch(const AppKit::NSRunningApplication& a) override {
    auto found = launchedSecondsAgo.find(a.processIdentifier);
    if (found == launchedSecondsAgo.end()) return std::nullopt;
    return found->second;
  }
  void openApplication(const Foundation::URL& url, bool activates,
                       std::function<void(Foundation::AnyError)> completion) override {
    opened.emplace_back(url, activates);
    // Completion runs before this call returns, with a null error for success, so callers are
    // exercised with a synchronous reply.
    if (completion) completion(nullptr);
  }
  std::optional<Foundation::URL> urlForApplication(std::string_view identifier) override {
    auto found = installed.find(std::string(identifier));
    if (found == installed.end()) return std::nullopt;
    return found->second;
  }
  // Keyed by the URL's absolute string, a space and the key, whereas bundleIdentifiers is keyed by
  // plain path.
  std::map<std::string, std::string> infoStrings;  // "<url> <key>" → value
  std::optional<std::string> bundleInfoString(const Foundation::URL& url, std::string_view key) override {
    auto found = infoStrings.find(url.absoluteString() + " " + std::string(key));
    if (found == infoStrings.end()) return std::nullopt;
    return found->second;
  }
  std::optional<std::string> bundleIdentifierOfBundle(const std::string& path) override {
    auto found = bundleIdentifiers.find(path);
    if (found == bundleIdentifiers.end()) return std::nullopt;
    return found->second;
  }
  FocusRegistration observeActivationsAndLaunches(
      std::function<void(const AppKit::NSRunningApplication&)> handler) override {
    // One observer at a time: a second call replaces the first. The caller owns the returned token
    // and only a weak reference is kept here, so releasing the token ends delivery even though the
    // handler is still stored.
    observer = std::move(handler);
    auto alive = std::make_shared<int>(0);
    observerAlive = alive;
    return alive;
  }
  std::weak_ptr<int> observerAlive;
  // Delivers an activation, as the workspace would.
  void activate(const AppKit::NSRunningApplication& a) {
    // Set before the handler runs, so a handler that asks for the frontmost application already
    // gets this one. The running list is not touched.
    frontmost = a;
    if (observer && !observerAlive.expired()) observer(a);
  }
};

// The one frame fills both rectangles of the screen; a test that needs them to differ must build
// FocusScreen itself.
inline FocusScreen screen(std::string identifier, Foundation::CGRect frame, bool housing = false) {
  return FocusScreen{std::move(identifier), frame, frame, housing};
}

class RecordingScreens final : public FocusScreens {
 public:
  std::vector<FocusScreen> all{screen("main", {{0, 0}, {1728, 1117}})};
  std::optional<FocusScreen> mouse;
  std::vector<FocusScreen> screens() override { return all; }
  std::optional<FocusScreen> mainScreen() override {
    if (all.empty()) return std::nullopt;
    return all.front();
  }
  std::optional<FocusScreen> screenContainingMouse() override { return mouse; }
  std::optional<FocusScreen> screenForTopLeftFrame(const Foundation::CGRect& frame) override {
    // A lone screen matches any frame, even one outside it. With several, the left edge decides
    // and the height is ignored: with screens at 0 to 1728 and from 1728 on, x = 1727 picks the
    // first, 1728 the second, and -10 neither.
    if (all.size() == 1) return all.front();
    // By the frame's left edge, enough for side-by-side screens.
    for (const auto& s : all) {
      if (frame.origin.x >= s.frame.origin.x && frame.origin.x < s.frame.origin.x + s.frame.size.width) return s;
    }
    return std::nullopt;
  }
};

class RecordingAccessibility final : public FocusAccessibility {
 public:
  std::map<pid_t, FocusWindowGeometry> windows;
  std::map<pid_t, std::function<void()>> observers;
  std::optional<FocusWindowGeometry> focusedWindow(pid_t pid) override {
    auto found = windows.find(pid);
    if (found == windows.end()) return std::nullopt;
    return found->second;
  }
  std::optional<FocusRegistration> observeWindowChanges(pid_t pid, std::function<void()> handler) override {
    // The token is not tracked here, unlike the workspace's, so releasing it leaves the handler in
    // the map and a test can still call it. Observing the same process again replaces its handler.
    observers[pid] = std::move(handler);
    return std::make_shared<int>(0);
  }
};

class RecordingWebsiteBlocking final : public FocusWebsiteBlockingService {
 public:
  std::vector<std::string> journal;
  std::vector<XPC::WebsiteBlockingConfiguration> configurations;
  bool fails = false;
  // Logs "start active", or "start restore" for any other state, followed by the expiration cut to
  // a whole number if there is one: 30.9 gives "start restore 30". The argument is taken by value
  // so that it lives in the coroutine's frame.
  Async<void> startWebsiteBlocking(XPC::WebsiteBlockingConfiguration configuration) override {
    journal.push_back(std::string("start ") +
                      (configuration.state == XPC::WebsiteBlockingConfiguration::State::active ? "active" : "restore") +
                      (configuration.restoreServiceExpiration
                           ? " " + std::to_string(static_cast<int>(*configuration.restoreServiceExpiration))
                           : std::string()));
    configurations.push_back(configuration);
    // Thrown after logging, so a failed attempt still shows in journal and configurations. Only
    // starting can fail; the other two calls ignore this flag.
    if (fails) throw Foundation::CancellationError();
    co_return;
  }
  Async<void> stopWebsiteBlocking() override {
    journal.push_back("stop");
    co_return;
  }
  Async<void> restoreWebsiteInBrowser(Foundation::URL url, std::string browser) override {
    journal.push_back("restore " + url.absoluteString() + " in " + browser);
    co_return;
  }
};

class RecordingActivity final : public FocusActivityBackend {
 public:
  // Application and website events share one list, which keeps their order relative to each other.
  std::vector<std::string> sent;
  Async<void> trackApp(std::string method, std::string name) override {
    sent.push_back(method + " " + name);
    co_return;
  }
  Async<void> trackWebsite(std::string method, std::string website) override {
    sent.push_back(method + " " + website);
    co_return;
  }
};

class RecordingDistributedNotifications final : public FocusDistributedNotifications {
 public:
  std::string observedName;
  std::function<void(const FocusNotificationUserInfo&)> handler;
  std::weak_ptr<int> alive;
  FocusRegistration observe(std::string name, std::function<void(const FocusNotificationUserInfo&)> h) override {
    observedName = std::move(name);
    handler = std::move(h);
    auto token = std::make_shared<int>(0);
    alive = token;
    return token;
  }
  // Delivers without comparing names, so a test that cares about the name must check observedName.
  // Once the observer's token is released, this does nothing.
  void post(const FocusNotificationUserInfo& info) {
    if (handler && !alive.expired()) handler(info);
  }
};

// A glow that records its calls.
class RecordingGlow final : public FocusGlow {
 public:
  std::vector<std::string> calls;
  // Set by the test alone: pulse() and hide() do not change it.
  bool pulsating = false;
  std::optional<FocusScreen> placed;
  // The completion callback is dropped here and in hide(), so nothing that waits for the end of an
  // animation will run.
  void pulse(FocusColor color, std::optional<FocusScreen> s, std::function<void()>) override {
    calls.push_back("pulse " + std::string(rawValue(color)) + " " + (s ? s->identifier : std::string("none")));
  }
  void show(FocusColor color, const FocusScreen& s, double duration, bool showsGlow) override {
    // std::to_string writes six decimals, so a duration of 0.3 has to be expected as "0.300000".
    calls.push_back("show " + std::string(rawValue(color)) + " " + s.identifier + " " + std::to_string(duration) +
                    (showsGlow ? " glow" : " border"));
    placed = s;
  }
  void hide(double duration, std::function<void()>) override { calls.push_back("hide " + std::to_string(duration)); }
  bool isPulsating() const override { return pulsating; }
  std::optional<FocusScreen> screen() const override { return placed; }
};

// A toast that records what happens to it.
class RecordingToast final : public FocusToast {
 public:
  explicit RecordingToast(ToastPresentation p) : presentation_(std::move(p)) {}
  const ToastPresentation& presentation() const override { return presentation_; }
  void setOnClose(std::function<void(ToastCloseReason)> onClose) override { onClose_ = std::move(onClose); }
  void show(std::optional<FocusScreen> s) override {
    shown = true;
    shownOn = s;
  }
  void close(ToastCloseReason reason) override {
    if (closedWith) return;
    // Recorded before the callback runs, so a callback that closes the toast again returns at once
    // and the first reason stands. The callback is copied because it may replace onClose_ while it
    // is running.
    closedWith = reason;
    auto onClose = onClose_;
    if (onClose) onClose(reason);
  }
  bool shown = false;
  std::optional<FocusScreen> shownOn;
  std::optional<ToastCloseReason> closedWith;

 private:
  ToastPresentation presentation_;
  std::function<void(ToastCloseReason)> onClose_;
};

// The main loop and the manual clock of one test, with the doubles.
class FocusFixture : public ::testing::Test {
 protected:
  // Members are initialized before this body runs, so the doubles declared below already exist.
  // The lambdas capture the fixture and must not be called after it is gone. Every glow request
  // gets the same glow_, while toasts and status items are new each time and kept in creation
  // order; the status item is the real controller, not a double.
  FocusFixture() {
    environment_.clock = clock_;
    environment_.workspace = workspace_;
    environment_.screens = screens_;
    environment_.accessibility = accessibility_;
    environment_.websiteBlocking = websites_;
    environment_.activity = activity_;
    environment_.distributedNotifications = distributed_;
    environment_.isWebBrowser = [](std::string_view identifier) { return identifier == "com.apple.Safari"; };
    environment_.playSound = [this](std::string_view name) { sounds_.emplace_back(name); };
    environment_.ownBundleIdentifier = "com.tolvane-m.macos";
    environment_.makeGlowOverlay = [this] { return glow_; };
    environment_.makeToast = [this](ToastPresentation presentation) {
      auto toast = std::make_shared<RecordingToast>(std::move(presentation));
      toasts_.push_back(toast);
      return toast;
    };
    environment_.makeStatusItem = [this] {
      auto item = std::make_shared<FocusStatusItemController>();
      statusItems_.push_back(item);
      return item;
    };
  }

  std::shared_ptr<Focus> makeFocus() {
    focus_ = Focus::make(environment_);
    return focus_;
  }

  // Runs what is ready on the main loop.
  void settle() {
    // One poll may queue work for the next, hence the repeats. The fixed count keeps a task that
    // requeues itself from hanging the test.
    for (int i = 0; i < 20; ++i) loop_.poll();
  }
  // Moves virtual time forward in steps (50 ms unless told), letting what
  // each step wakes run before the next.
  void advance(double seconds, double step = 0.05) {
    settle();
    // Rounds to whole steps, so a quotient just under 60 does not lose one. At the default step,
    // advance(0.07) moves 0.05 s and advance(0.02) moves nothing.
    auto steps = std::lround(seconds / step);
    auto stepDuration = std::chrono::duration_cast<Duration>(std::chrono::duration<double>(step));
    for (long i = 0; i < steps; ++i) {
      clock_->advance(stepDuration);
      settle();
    }
  }

  static Focus::SessionInput session(std::string id = "s1", std::optional<double> duration = std::nullopt) {
    Focus::SessionInput input;
    input.id = std::move(id);
    input.title = "Deep work";
    input.duration = duration;
    return input;
  }

  // Declared first so that it is destroyed last, after the doubles and the controller reference
  // that may have work on it.
  testing::DrivenMainLoop loop_;
  std::shared_ptr<testing::ManualClock> clock_ = std::make_shared<testing::ManualClock>();
  std::shared_ptr<RecordingWorkspace> workspace_ = std::make_shared<RecordingWorkspace>();
  std::shared_ptr<RecordingScreens> screens_ = std::make_shared<RecordingScreens>();
  std::shared_ptr<RecordingAccessibility> accessibility_ = std::make_shared<RecordingAccessibility>();
  std::shared_ptr<RecordingWebsiteBlocking> websites_ = std::make_shared<RecordingWebsiteBlocking>();
  std::shared_ptr<RecordingActivity> activity_ = std::make_shared<RecordingActivity>();
  std::shared_ptr<RecordingDistributedNotifications> distributed_ =
      std::make_shared<RecordingDistributedNotifications>();
  std::shared_ptr<RecordingGlow> glow_ = std::make_shared<RecordingGlow>();
  std::vector<std::shared_ptr<RecordingToast>> toasts_;
  std::vector<std::shared_ptr<FocusStatusItemController>> statusItems_;
  std::vector<std::string> sounds_;
  Focus::Environment environment_;
  // Declared last so that the fixture lets go of the controller before the environment, logs and
  // doubles it uses are destroyed.
  std::shared_ptr<Focus> focus_;
};

}  // namespace tolvane::focus_testing
