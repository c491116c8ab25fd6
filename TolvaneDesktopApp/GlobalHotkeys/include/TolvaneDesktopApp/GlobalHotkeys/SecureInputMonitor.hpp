#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "AppKit/NSRunningApplication.hpp"
#include "AppKit/WorkspaceService.hpp"
#include "TolvaneKit/Concurrency/Clock.hpp"
#include "TolvaneKit/Concurrency/Task.hpp"

namespace tolvane {

// A diagnostic for applications that leave Secure Input on after they lost
// focus or quit: it notes which application had the typing focus when
// Secure Input came on (the owner), and when Secure Input is still on 0.25 s
// after the owner lost focus or ended, it logs one warning naming the owner
// and the frontmost application. It changes nothing and sends nothing.
//
// Main actor only (checked on the main thread); made shared (`make`) and
// kept by the application for its life. Its tasks hold it weakly, and
// releasing it cancels them all. The workspace's frontmost-application
// observation stands for both the activation and the deactivation
// notifications: each change is the previous application's deactivation,
// then the new one's activation, in that order.
class SecureInputMonitor final : public std::enable_shared_from_this<SecureInputMonitor> {
 public:
  static constexpr Duration kErrorLogDelay = std::chrono::milliseconds(250);

  struct Session {
    AppKit::NSRunningApplication app;
    std::string bundleId;
    std::int32_t processId = 0;
    bool didLogError = false;
  };

  struct Dependencies {
    // The delayed check's clock (the continuous clock when none).
    std::shared_ptr<const Clock> clock;
    // Whether Secure Input is on now (`IsSecureEventInputEnabled` when none).
    std::function<bool()> isSecureInputEnabled;
    // The typing-focus process (the window server's when none).
    std::function<std::optional<std::int32_t>()> typingFocusProcessID;
  };

  // Makes the monitor and starts its observers (the Secure Input state,
  // then the workspace's activations and deactivations).
  static std::shared_ptr<SecureInputMonitor> make(Dependencies dependencies = {});
  explicit SecureInputMonitor(Dependencies dependencies);
  ~SecureInputMonitor();
  SecureInputMonitor(const SecureInputMonitor&) = delete;
  SecureInputMonitor& operator=(const SecureInputMonitor&) = delete;

  void observeSecureInputState();
  void observeActivations();

  // One value of the Secure Input state.
  void secureInputStateChanged(bool active);
  // An application came to the front, or left it.
  void applicationActivated(const AppKit::NSRunningApplication& application);
  void applicationDeactivated(const AppKit::NSRunningApplication& application);

  void captureSecureInputOwnerIfNeeded();
  void scheduleErrorLog();
  void logSecureInputErrorIfNeeded();
  void clearSession();

  const std::optional<Session>& session() const { return session_; }

 private:
  Dependencies dependencies_;
  // Everything below: on the main actor.
  std::optional<Session> session_;
  std::optional<Task<void>> errorLogTask_;
  std::optional<Task<void>> secureInputStateObserver_;
  std::unique_ptr<AppKit::NSRunningApplicationObservation> activationObserver_;
  std::optional<AppKit::NSRunningApplication> frontmost_;
  // Whether the observation has told the frontmost application at its
  // start: that one is where things stand, not an activation.
  bool knowsFrontmost_ = false;
};

}  // namespace tolvane
