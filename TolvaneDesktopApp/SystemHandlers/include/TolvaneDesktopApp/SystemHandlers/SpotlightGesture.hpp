#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "ApplicationServices/CGSGestures.hpp"
#include "Dispatch/DispatchSourceRead.hpp"
#include "Foundation/Error.hpp"
#include "Foundation/URL.hpp"
#include "TolvaneDesktopApp/SystemHandlers/SpotlightGestureInterface.hpp"
#include "TolvaneIPC/IPCComponent.hpp"
#include "TolvaneKit/Coding/Codable.hpp"
#include "TolvaneKit/Concurrency/Clock.hpp"
#include "TolvaneKit/Concurrency/Task.hpp"

// The launcher's takeover of the Dock's Spotlight gesture: the Dock's two
// gesture preferences, the Dock's restart, and the window-server
// connection whose dock-swipe events show and hide the launcher.
namespace tolvane::SystemHandlers {

// The Dock's preference domain and its two gesture keys.
inline constexpr std::string_view kDockPreferencesDomain = "com.apple.dock";
inline constexpr std::string_view kDockShowSpotlightGestureKey = "showSpotlightGestureEnabled";
inline constexpr std::string_view kDockShowDesktopGestureKey = "showDesktopGestureEnabled";

namespace SpotlightGesture {

// Why a step of the replacement failed.
class Error final : public Foundation::ErrorBase<Error> {
 public:
  enum class Case : std::uint8_t {
    unableToStartDockRestart,
    unableToRestartDock,
    unableToCreateWindowServerConnection,
    unableToGetGestureEventPort,
    unableToSetBackgroundEventMask,
    unableToHookGesture,
    unableToUnhookGesture,
    unableToSynchronizeDockPreferences,
  };

  static Error unableToStartDockRestart(Foundation::AnyError underlying);
  // `termination`: "exited(<status>)" or "signaled(<signal>)".
  static Error unableToRestartDock(std::string termination);
  // One of the four window-server cases, with the server's code.
  static Error windowServer(Case kind, ApplicationServices::CGError code);
  static Error unableToSynchronizeDockPreferences();

  Case kind() const { return kind_; }
  // The window server's code of a window-server case; nothing otherwise.
  std::optional<ApplicationServices::CGError> windowServerCode() const { return code_; }
  // The restart's termination text of `unableToRestartDock`; empty otherwise.
  const std::string& termination() const { return termination_; }
  const Foundation::AnyError& underlying() const { return underlying_; }

  std::string typeName() const override { return "TolvaneDesktopApp.SpotlightGesture.Error"; }
  std::int64_t errorCode() const override { return static_cast<std::int64_t>(kind_); }
  std::optional<std::string> errorDescription() const override;
  std::string debugDescription() const override;

 private:
  explicit Error(Case kind) : kind_(kind) {}
  Case kind_;
  std::optional<ApplicationServices::CGError> code_;
  std::string termination_;
  Foundation::AnyError underlying_;
};

// Where the Dock's restart finds the tool that stops the Dock: a fixed
// path ("/usr/bin/killall"), which the program points at its stand-in.
// Any thread.
Foundation::URL killallTool();
void setKillallTool(Foundation::URL tool);

// Sets both gesture keys of the Dock to the wanted values unless they hold
// them already (a key missing, or neither Boolean nor number, counts as
// true) and synchronises the domain; returns whether it wrote anything.
// Throws `unableToSynchronizeDockPreferences` when the write does not
// reach the store. Main actor.
bool setDockGesturePreferences(bool spotlight, bool desktop);
// Runs "killall Dock" and waits for it: a tool that does not start is
// `unableToStartDockRestart`, any end but exit status 0
// `unableToRestartDock`. Main actor.
Async<void> restartDock();
// The text of a child's end: "exited(<n>)" or "signaled(<n>)".
std::string terminationText(std::int32_t status, std::int64_t reason);

}  // namespace SpotlightGesture

// The window-server connection that receives the trackpad's dock-swipe
// events while hooked, and the recogniser that turns one Spotlight swipe
// into one showing or hiding of the launcher. Main actor only; one shared
// instance for the process (`shared`), made on first use and never
// destroyed. The connection, once made, is kept for the process's life.
class SpotlightGestureInterceptor {
 public:
  SpotlightGestureInterceptor() = default;
  SpotlightGestureInterceptor(const SpotlightGestureInterceptor&) = delete;
  SpotlightGestureInterceptor& operator=(const SpotlightGestureInterceptor&) = delete;
  ~SpotlightGestureInterceptor();

  static SpotlightGestureInterceptor& shared();

  // Opens the connection if none is made yet, sets its event masks and
  // starts watching its port; nothing while hooked. Throws
  // `SpotlightGesture::Error`.
  void hook();
  // Clears the connection's masks and stops watching; a failure leaves the
  // watch running. Without a connection no window-server call is made.
  void unhook();

  bool isHooked() const { return source_ != nullptr; }
  bool isSpotlightGestureInFlight() const { return inFlight_; }
  ApplicationServices::CGSConnectionID connectionID() const { return connectionID_; }

  // Takes every queued event of the connection and recognises each (the
  // read source's handler).
  void drainEvents();
  // Recognises one event; returns the direction it triggered (true: hide
  // the launcher, false: show it), nothing when it did not.
  std::optional<bool> recognise(const ApplicationServices::CGEventRef& event);

  // The background event mask set while hooked.
  static constexpr std::uint32_t kBackgroundEventMask = 0xFFC01CFE;
  // Triggers are at least this far apart.
  static constexpr Duration kMinimumTriggerSpacing = std::chrono::milliseconds(300);

  // The action of a direction, on the main actor: true closes the launcher
  // when it is visible, false opens it (the window controller of the
  // window handlers' services; nothing without one).
  static Async<void> perform(bool direction);

 private:
  ApplicationServices::CGSConnectionID connectionID_ = 0;
  ApplicationServices::CGSEventPort eventPort_ = -1;
  std::shared_ptr<Dispatch::DispatchSourceRead> source_;
  bool inFlight_ = false;
  // The distant past: no trigger yet. Taken on `lastTriggerClock_`; an
  // instant of another clock says nothing (a test's clock is replaced).
  std::optional<ClockInstant> lastTrigger_;
  std::weak_ptr<const Clock> lastTriggerClock_;
};

// The Spotlight gesture as settings harmonisation undoes it: the shared
// interceptor and the Dock's preferences.
class SpotlightGestureService final : public SpotlightGestureInterface {
 public:
  void unhookInterceptor() override;
  bool setDockGesturePreferences(bool spotlight, bool desktop) override;
  Async<void> restartDock() override;
};

// "system.replaceSpotlightGesture": on, the Dock's gestures off (restarted
// when that changed them) and the interceptor hooked; off, unhooked and
// the Dock's gestures back on (restarted when that changed them). The
// first failure is the reply. Main actor.
struct SystemReplaceSpotlightGestureHandler {
  struct Input {
    bool enabled = false;
  };
  static constexpr std::string_view method = "system.replaceSpotlightGesture";
  using Output = void;
  static Async<void> handle(Input input, IPCComponent source);
};
BOOST_DESCRIBE_STRUCT(SystemReplaceSpotlightGestureHandler::Input, (), (enabled))

}  // namespace tolvane::SystemHandlers
