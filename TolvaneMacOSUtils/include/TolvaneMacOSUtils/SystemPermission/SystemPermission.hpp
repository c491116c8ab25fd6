#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "Foundation/Error.hpp"
#include "TolvaneKit/Concurrency/Task.hpp"
#include "TolvaneMacOSUtils/SystemPermission/SystemPermission+TCCBridge.hpp"

// The privacy permissions of this process, one small value type per kind:
// the status (every kind but location), whether it is held, and the request
// (which prompts only when the permission was never decided, throws
// `permissionDenied` without a prompt when it was refused or is restricted,
// and otherwise returns without checking the answer: callers read
// `isGranted` afterwards). The getters read the framework now, from any
// thread, and cache nothing.
namespace tolvane::SystemPermission {

using AuthorizationStatus = TCCBridge::AuthorizationStatus;

class Error final : public Foundation::ErrorBase<Error> {
 public:
  enum class Case : std::uint8_t { permissionDenied, invalidSystemSettingsURL };
  explicit Error(Case value) : value(value) {}
  Case value;
  std::string typeName() const override { return "TolvaneMacOSUtils.SystemPermission.Error"; }
  std::int64_t errorCode() const override { return static_cast<std::int64_t>(value); }
  std::optional<std::string> errorDescription() const override;
  bool operator==(const Error& other) const { return value == other.value; }
};

struct Accessibility {
  AuthorizationStatus status() const;
  bool isGranted() const;
  Async<void> request() const;
};

// Sending Apple events to the application with `bundleId`.
struct Automation {
  std::string bundleId;
  AuthorizationStatus status() const;
  bool isGranted() const;
  // Asks the user, occupying the calling thread until the system returns;
  // the answer is not examined.
  void request() const;
};

struct Calendars {
  AuthorizationStatus status() const;
  bool isGranted() const;
  Async<void> request() const;
};

struct Camera {
  AuthorizationStatus status() const;
  bool isGranted() const;
  Async<void> request() const;
};

struct Contacts {
  AuthorizationStatus status() const;
  bool isGranted() const;
  // A grant at the prompt posts the contact store's change notification.
  Async<void> request() const;
};

struct DesktopFolder {
  AuthorizationStatus status() const;
  bool isGranted() const;
  Async<void> request() const;
};

struct DocumentsFolder {
  AuthorizationStatus status() const;
  bool isGranted() const;
  Async<void> request() const;
};

struct DownloadsFolder {
  AuthorizationStatus status() const;
  bool isGranted() const;
  Async<void> request() const;
};

// Read through the privacy-decision bridge, whose failures these throw.
struct FullDiskAccess {
  AuthorizationStatus status() const;
  bool isGranted() const;
  // Waits (25 s at most, on the continuous clock) for the settings
  // application to tell a grant; throws `TimeoutError` when none comes, and
  // the cancellation error when the calling task is cancelled. It never
  // opens the settings: the caller does.
  Async<void> request() const;
};

// No status: the location manager's decision is only held or not.
struct Location {
  bool isGranted() const;
  // On the main actor: waits, without a time limit, for the decision.
  Async<void> request() const;
};

struct Microphone {
  AuthorizationStatus status() const;
  bool isGranted() const;
  Async<void> request() const;
};

struct ScreenCapture {
  AuthorizationStatus status() const;
  bool isGranted() const;
  Async<void> request() const;
};

struct Reminders {
  AuthorizationStatus status() const;
  bool isGranted() const;
  Async<void> request() const;
};

// The kinds keep the system's names (`SystemPermission.calendars`).
// NOLINTBEGIN(readability-identifier-naming)
inline constexpr Accessibility accessibility{};
inline constexpr Calendars calendars{};
inline constexpr Camera camera{};
inline constexpr Contacts contacts{};
inline constexpr DesktopFolder desktopFolder{};
inline constexpr DocumentsFolder documentsFolder{};
inline constexpr DownloadsFolder downloadsFolder{};
inline constexpr FullDiskAccess fullDiskAccess{};
inline constexpr Location location{};
inline constexpr Microphone microphone{};
inline constexpr Reminders reminders{};
inline constexpr ScreenCapture screenCapture{};
// NOLINTEND(readability-identifier-naming)
inline Automation automation(std::string bundleId) { return Automation{std::move(bundleId)}; }

}  // namespace tolvane::SystemPermission
