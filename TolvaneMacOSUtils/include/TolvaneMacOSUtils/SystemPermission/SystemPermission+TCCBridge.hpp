#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "CoreServices/OSLog.hpp"
#include "Foundation/Error.hpp"
#include "TolvaneKit/Concurrency/Cancellable.hpp"
#include "TolvaneKit/Concurrency/Clock.hpp"
#include "TolvaneKit/Concurrency/Task.hpp"

// The privacy permissions of this process (SystemPermission.hpp) and the
// bridge to the system's private privacy-decision framework, with the watch
// of the settings application.
namespace tolvane::SystemPermission {

// Where the permission code finds what it reads: the private framework's
// path (the bridge loads it once per process), the unified log the watch
// reads (nothing: the system's journal) and the continuous clock of its time
// limits (nothing: the process's). A program sets them before the first use;
// swapped whole, any thread.
struct Settings {
  std::string tccFrameworkPath = "/System/Library/PrivateFrameworks/TCC.framework/TCC";
  std::shared_ptr<CoreServices::LoggingSupport> logSupport = {};
  std::shared_ptr<const Clock> continuousClock = {};
};
void setSettings(Settings settings);
Settings settings();

// The bridge: the framework's two functions, resolved at run time. The
// request takes a completion function and its context (C has no blocks).
struct TCCBridge {
  using RequestCompletion = void (*)(void* context, bool granted);
  using AccessRequest = void (*)(const char* service, const void* options, RequestCompletion completion, void* context);
  using AccessPreflight = std::int32_t (*)(const char* service, const void* options);

  AccessRequest tccAccessRequest = nullptr;
  AccessPreflight tccAccessPreflight = nullptr;

  // A privacy decision, by the preflight's numbers.
  enum class AuthorizationStatus : std::int32_t { authorized = 0, denied = 1, notDetermined = 2, restricted = 3 };
  static std::optional<AuthorizationStatus> authorizationStatusFromRawValue(std::int32_t raw);

  // The privacy services, by their service names (`rawValue`).
  enum class Key : std::uint8_t {
    accessibility,
    automation,
    calendar,
    camera,
    contacts,
    desktopFolder,
    downloadsFolder,
    documentsFolder,
    fullDiskAccess,
    inputMonitoring,
    microphone,
    reminders,
    screenCapture,
    speechRecognition,
  };
  static std::string_view rawValue(Key key);
  static std::optional<Key> keyFromRawValue(std::string_view serviceName);

  // Why the bridge failed; no payload, no message.
  class Error final : public Foundation::ErrorBase<Error> {
   public:
    enum class Case : std::uint8_t {
      unableToLoadTCCFramework,
      unableToFindRequestSymbol,
      unableToFindPreflightSymbol,
      unableToRegisterAuthorizationChangeObserver,
      unownedAuthorizationStatus,
    };
    explicit Error(Case value) : value(value) {}
    Case value;
    std::string typeName() const override { return "TolvaneMacOSUtils.SystemPermission.TCCBridge.Error"; }
    std::int64_t errorCode() const override { return static_cast<std::int64_t>(value); }
    bool operator==(const Error& other) const { return value == other.value; }
  };

  // The decision for the service, read now. Throws the bridge's kept error
  // (the framework or a function missing) or `unownedAuthorizationStatus`.
  static AuthorizationStatus status(Key key);
  static bool isGranted(Key key);
  // Shows the system's prompt, then reads the decision again. The
  // framework's completion may come on any thread, and more than once; the
  // caller resumes once.
  static Async<AuthorizationStatus> request(Key key);
  // Runs `handler` on the main queue after each change the system announces
  // ("com.apple.tcc.access.changed"), and once at once when
  // `includeInitialEvent`. Cancelling the reference ends it. Throws
  // `unableToRegisterAuthorizationChangeObserver`.
  static std::shared_ptr<CancellableReference> subscribeToAccessChanges(bool includeInitialEvent,
                                                                        std::function<void()> handler);

  // Forgets the loaded bridge, so the next use loads it again with the
  // current settings. Tests only.
  static void resetForTesting();
};

// Watches the settings application until it tells the key's decision: its
// unified-log entry for this program, or its losing focus. True when the
// permission is on; with `waitForGranted` only a grant ends the watch early.
// Runs within `timeout` on the continuous clock (`TimeoutError`; a timeout
// not above zero at once).
Async<bool> systemSettingStatus(TCCBridge::Key key, bool waitForGranted, Duration timeout,
                                std::optional<Duration> tolerance);

}  // namespace tolvane::SystemPermission
