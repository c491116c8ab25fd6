#include "TolvaneMacOSUtils/SystemPermission/SystemPermission.hpp"

#include <chrono>
#include <exception>
#include <utility>

#include "AVFoundation/AVCaptureDevice.hpp"
#include "ApplicationServices/AXIsProcessTrusted.hpp"
#include "ApplicationServices/PermissionService.hpp"
#include "Contacts/CNContactStore.hpp"
#include "EventKit/EKEventStore.hpp"
#include "Foundation/NotificationCenter.hpp"
#include "TolvaneKit/Concurrency/Continuation.hpp"
#include "TolvaneKit/Concurrency/MainActor+Task.hpp"
#include "TolvaneKit/Concurrency/MainActor.hpp"
#include "TolvaneKit/Concurrency/TaskTimeout.hpp"
#include "TolvaneMacOSUtils/Workspace/NSApplication+Activation.hpp"

namespace tolvane::SystemPermission {

namespace {

using Key = TCCBridge::Key;
using namespace std::chrono_literals;

[[noreturn]] void denied() { throw Error(Error::Case::permissionDenied); }

// The privacy decision of a key, a failure counting as denied.
AuthorizationStatus tccStatusOrDenied(Key key) {
  try {
    return TCCBridge::status(key);
  } catch (const Foundation::Error&) {
    return AuthorizationStatus::denied;
  }
}

bool isTrusted(bool prompt) {
  CoreFoundation::PropertyList::Dictionary options;
  options.emplace(ApplicationServices::kAXTrustedCheckOptionPrompt, CoreFoundation::PropertyList(prompt));
  return ApplicationServices::AXIsProcessTrustedWithOptions(options);
}

std::shared_ptr<const Clock> continuous() {
  auto clock = settings().continuousClock;
  return clock ? clock : continuousClock();
}

// Brings the application forward before the system's prompt (1 s, 0.1 s
// tolerance), on the main actor; a failure or time-out is ignored.
Async<void> activateForPrompt() {
  try {
    auto clock = continuous();
    co_await NSApplication::activate(1s, std::chrono::milliseconds(100), std::move(clock));
  } catch (const Foundation::CancellationError&) {
    throw;
  } catch (...) {
  }
}

AuthorizationStatus eventKitStatus(EventKit::EKAuthorizationStatus raw) {
  switch (raw) {
    case EventKit::EKAuthorizationStatusNotDetermined:
      return AuthorizationStatus::notDetermined;
    case EventKit::EKAuthorizationStatusRestricted:
      return AuthorizationStatus::restricted;
    case EventKit::EKAuthorizationStatusFullAccess:
      return AuthorizationStatus::authorized;
    default:
      // Denied, write-only and any number a newer system may give.
      return AuthorizationStatus::denied;
  }
}

AuthorizationStatus captureStatus(AVFoundation::AVAuthorizationStatus raw) {
  switch (raw) {
    case AVFoundation::AVAuthorizationStatusNotDetermined:
      return AuthorizationStatus::notDetermined;
    case AVFoundation::AVAuthorizationStatusRestricted:
      return AuthorizationStatus::restricted;
    case AVFoundation::AVAuthorizationStatusAuthorized:
      return AuthorizationStatus::authorized;
    default:
      return AuthorizationStatus::denied;
  }
}

AuthorizationStatus contactsStatus(::Contacts::CNAuthorizationStatus raw) {
  switch (raw) {
    case ::Contacts::CNAuthorizationStatusNotDetermined:
      return AuthorizationStatus::notDetermined;
    case ::Contacts::CNAuthorizationStatusRestricted:
      return AuthorizationStatus::restricted;
    case ::Contacts::CNAuthorizationStatusAuthorized:
    case ::Contacts::CNAuthorizationStatusLimited:
      return AuthorizationStatus::authorized;
    default:
      return AuthorizationStatus::denied;
  }
}

// Awaits a completion that gives a granted flag and maybe an error: the
// error is thrown, the flag is returned.
template <class Start>
Async<bool> awaitCompletion(const char* function, Start start) {
  auto body = [start = std::move(start)](Continuation<bool> continuation) mutable {
    start([continuation](bool granted, const Foundation::AnyError& error) {
      if (error) {
        continuation.resumeThrowing(*error);
      } else {
        continuation.resume(granted);
      }
    });
  };
  co_return co_await withCheckedContinuation<bool>(function, std::move(body));
}

Async<void> requestEventKit(EventKit::EKEntityType type) {
  auto raw = EventKit::EKEventStore::authorizationStatusForEntityType(type);
  if (raw == EventKit::EKAuthorizationStatusFullAccess) co_return;
  if (raw != EventKit::EKAuthorizationStatusNotDetermined && raw != EventKit::EKAuthorizationStatusWriteOnly) denied();
  // The answer is not examined: the caller reads the status afterwards.
  auto start = [type](auto completion) {
    EventKit::EKEventStore store;
    if (type == EventKit::EKEntityType::event) {
      store.requestFullAccessToEventsWithCompletion(std::move(completion));
    } else {
      store.requestFullAccessToRemindersWithCompletion(std::move(completion));
    }
  };
  (void)co_await awaitCompletion("EKEventStore.requestFullAccess", std::move(start));
}

Async<void> requestCapture(AVFoundation::AVMediaType mediaType) {
  auto raw = AVFoundation::AVCaptureDevice::authorizationStatusForMediaType(mediaType);
  if (raw == AVFoundation::AVAuthorizationStatusAuthorized) co_return;
  if (raw != AVFoundation::AVAuthorizationStatusNotDetermined) denied();
  auto start = [mediaType](auto completion) {
    AVFoundation::AVCaptureDevice::requestAccessForMediaType(
        mediaType, [completion = std::move(completion)](bool granted) { completion(granted, nullptr); });
  };
  (void)co_await awaitCompletion("AVCaptureDevice.requestAccess", std::move(start));
}

Async<void> requestFolder(Key key) {
  AuthorizationStatus status = AuthorizationStatus::denied;
  try {
    status = TCCBridge::status(key);
  } catch (const Foundation::Error&) {
    denied();
  }
  if (status == AuthorizationStatus::authorized) co_return;
  if (status != AuthorizationStatus::notDetermined) denied();
  (void)co_await TCCBridge::request(key);
}

// Runs main-actor work from any caller: inline on the main actor, else as a
// child of the caller there (its cancellation reaches the work).
template <class F>
Async<void> onMainActorForPrompt(F work) {
  if (MainActor::isCurrent()) {
    co_await work();
    co_return;
  }
  auto task = MainActor::startChildTask(std::move(work));
  co_await task.value();
}

}  // namespace

std::optional<std::string> Error::errorDescription() const {
  switch (value) {
    case Case::permissionDenied:
      return "The permission is denied.";
    case Case::invalidSystemSettingsURL:
      return "Unable to open System Settings. The deeplink URL is invalid.";
  }
  return std::nullopt;
}

// --- Accessibility ---

AuthorizationStatus Accessibility::status() const {
  if (isTrusted(false)) return AuthorizationStatus::authorized;
  return tccStatusOrDenied(Key::accessibility);
}

bool Accessibility::isGranted() const { return status() == AuthorizationStatus::authorized; }

Async<void> Accessibility::request() const {
  if (isTrusted(false)) co_return;
  AuthorizationStatus status = AuthorizationStatus::denied;
  try {
    status = TCCBridge::status(Key::accessibility);
  } catch (const Foundation::Error&) {
    denied();
  }
  if (status == AuthorizationStatus::authorized) co_return;
  if (status != AuthorizationStatus::notDetermined) denied();
  auto prompt = []() -> Async<void> {
    co_await activateForPrompt();
    // The system shows its prompt; the answer comes later.
    (void)isTrusted(true);
  };
  co_await onMainActorForPrompt(std::move(prompt));
}

// --- Automation ---

AuthorizationStatus Automation::status() const {
  auto result = ApplicationServices::AEDeterminePermissionToAutomateTarget(
      ApplicationServices::descriptorWithBundleIdentifier(bundleId), ApplicationServices::typeWildCard,
      ApplicationServices::typeWildCard, false);
  if (result == 0) return AuthorizationStatus::authorized;
  if (result == ApplicationServices::errAEEventWouldRequireUserConsent) return AuthorizationStatus::notDetermined;
  // Refused, and every other reason (the target not running among them).
  return AuthorizationStatus::denied;
}

bool Automation::isGranted() const { return status() == AuthorizationStatus::authorized; }

void Automation::request() const {
  (void)ApplicationServices::AEDeterminePermissionToAutomateTarget(
      ApplicationServices::descriptorWithBundleIdentifier(bundleId), ApplicationServices::typeWildCard,
      ApplicationServices::typeWildCard, true);
}

// --- Calendars and reminders ---

AuthorizationStatus Calendars::status() const {
  return eventKitStatus(EventKit::EKEventStore::authorizationStatusForEntityType(EventKit::EKEntityType::event));
}

bool Calendars::isGranted() const {
  return EventKit::EKEventStore::authorizationStatusForEntityType(EventKit::EKEntityType::event) ==
         EventKit::EKAuthorizationStatusFullAccess;
}

Async<void> Calendars::request() const { co_await requestEventKit(EventKit::EKEntityType::event); }

AuthorizationStatus Reminders::status() const {
  return eventKitStatus(EventKit::EKEventStore::authorizationStatusForEntityType(EventKit::EKEntityType::reminder));
}

bool Reminders::isGranted() const {
  return EventKit::EKEventStore::authorizationStatusForEntityType(EventKit::EKEntityType::reminder) ==
         EventKit::EKAuthorizationStatusFullAccess;
}

Async<void> Reminders::request() const { co_await requestEventKit(EventKit::EKEntityType::reminder); }

// --- Camera and microphone ---

AuthorizationStatus Camera::status() const {
  return captureStatus(AVFoundation::AVCaptureDevice::authorizationStatusForMediaType(AVFoundation::AVMediaTypeVideo));
}

bool Camera::isGranted() const {
  return AVFoundation::AVCaptureDevice::authorizationStatusForMediaType(AVFoundation::AVMediaTypeVideo) ==
         AVFoundation::AVAuthorizationStatusAuthorized;
}

Async<void> Camera::request() const { co_await requestCapture(AVFoundation::AVMediaTypeVideo); }

AuthorizationStatus Microphone::status() const {
  return captureStatus(AVFoundation::AVCaptureDevice::authorizationStatusForMediaType(AVFoundation::AVMediaTypeAudio));
}

bool Microphone::isGranted() const {
  return AVFoundation::AVCaptureDevice::authorizationStatusForMediaType(AVFoundation::AVMediaTypeAudio) ==
         AVFoundation::AVAuthorizationStatusAuthorized;
}

Async<void> Microphone::request() const { co_await requestCapture(AVFoundation::AVMediaTypeAudio); }

// --- Contacts ---

AuthorizationStatus Contacts::status() const {
  return contactsStatus(
      ::Contacts::CNContactStore::authorizationStatusForEntityType(::Contacts::CNEntityType::contacts));
}

bool Contacts::isGranted() const {
  auto raw = ::Contacts::CNContactStore::authorizationStatusForEntityType(::Contacts::CNEntityType::contacts);
  return raw == ::Contacts::CNAuthorizationStatusAuthorized || raw == ::Contacts::CNAuthorizationStatusLimited;
}

Async<void> Contacts::request() const {
  auto raw = ::Contacts::CNContactStore::authorizationStatusForEntityType(::Contacts::CNEntityType::contacts);
  if (raw == ::Contacts::CNAuthorizationStatusAuthorized || raw == ::Contacts::CNAuthorizationStatusLimited) co_return;
  if (raw != ::Contacts::CNAuthorizationStatusNotDetermined) denied();
  auto start = [](auto completion) {
    ::Contacts::CNContactStore store;
    store.requestAccessForEntityType(::Contacts::CNEntityType::contacts, std::move(completion));
  };
  bool granted = co_await awaitCompletion("CNContactStore.requestAccess", std::move(start));
  if (granted) {
    Foundation::NotificationCenter::defaultCenter()->post(
        Foundation::Notification::Name(::Contacts::CNContactStoreDidChangeNotification));
  }
}

// --- Folders ---

AuthorizationStatus DesktopFolder::status() const { return tccStatusOrDenied(Key::desktopFolder); }
bool DesktopFolder::isGranted() const { return status() == AuthorizationStatus::authorized; }
Async<void> DesktopFolder::request() const { co_await requestFolder(Key::desktopFolder); }

AuthorizationStatus DocumentsFolder::status() const { return tccStatusOrDenied(Key::documentsFolder); }
bool DocumentsFolder::isGranted() const { return status() == AuthorizationStatus::authorized; }
Async<void> DocumentsFolder::request() const { co_await requestFolder(Key::documentsFolder); }

AuthorizationStatus DownloadsFolder::status() const { return tccStatusOrDenied(Key::downloadsFolder); }
bool DownloadsFolder::isGranted() const { return status() == AuthorizationStatus::authorized; }
Async<void> DownloadsFolder::request() const { co_await requestFolder(Key::downloadsFolder); }

// --- Full disk access ---

AuthorizationStatus FullDiskAccess::status() const { return TCCBridge::status(Key::fullDiskAccess); }

bool FullDiskAccess::isGranted() const { return status() == AuthorizationStatus::authorized; }

Async<void> FullDiskAccess::request() const {
  try {
    if (TCCBridge::status(Key::fullDiskAccess) == AuthorizationStatus::authorized) co_return;
  } catch (const Foundation::Error&) {
    // The bridge's failure is dropped: the watch may still see a grant.
  }
  try {
    (void)co_await systemSettingStatus(Key::fullDiskAccess, true, 25s, std::nullopt);
  } catch (const TimeoutError&) {
    throw;
  } catch (const Foundation::CancellationError&) {
    // The caller's cancellation is its own, not the watch's failure.
    throw;
  } catch (...) {
    // Every other failure of the watch ends the request normally.
  }
}

// --- Screen capture ---

AuthorizationStatus ScreenCapture::status() const {
  if (ApplicationServices::CGPreflightScreenCaptureAccess()) return AuthorizationStatus::authorized;
  return tccStatusOrDenied(Key::screenCapture);
}

bool ScreenCapture::isGranted() const { return status() == AuthorizationStatus::authorized; }

Async<void> ScreenCapture::request() const {
  if (ApplicationServices::CGPreflightScreenCaptureAccess()) co_return;
  AuthorizationStatus status = AuthorizationStatus::denied;
  try {
    status = TCCBridge::status(Key::screenCapture);
  } catch (const Foundation::Error&) {
    denied();
  }
  if (status == AuthorizationStatus::authorized) co_return;
  if (status != AuthorizationStatus::notDetermined) denied();
  auto prompt = []() -> Async<void> {
    co_await activateForPrompt();
    (void)ApplicationServices::CGRequestScreenCaptureAccess();
  };
  co_await onMainActorForPrompt(std::move(prompt));
}

}  // namespace tolvane::SystemPermission
