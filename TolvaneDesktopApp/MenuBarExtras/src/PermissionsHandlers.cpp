/*
 * Reads and requests macOS permissions, and opens the matching System Settings pane when a request
 * fails. Each permission kind is mapped to its own source: a permission object, the TCC bridge, or
 * the notification hooks of the shared services, which run on the main actor. The request
 * functions report no answer, so the handlers read the status afterwards. Cancellation is passed
 * on by the handlers, while other failures of a request become a further status read, a wait on
 * System Settings or a false reply.
 */
#include "TolvaneDesktopApp/MenuBarExtras/PermissionsHandlers.hpp"

#include <chrono>
#include <exception>
#include <string>
#include <utility>

#include "MenuBarExtras+MainActor.hpp"
#include "TolvaneKit/Build/ReverseDNS.hpp"
#include "TolvaneLog/Logger.hpp"
#include "TolvaneMacOSUtils/SystemPermission/SystemPermission.hpp"

namespace tolvane::SystemPermissions {

namespace {

using Key = SystemPermission::TCCBridge::Key;
using TCCStatus = SystemPermission::TCCBridge::AuthorizationStatus;

constexpr std::string_view kShortcutsEvents = "com.apple.shortcuts.events";
// The pane name is appended directly, so the camera gives a URL ending in "?Privacy_Camera".
constexpr std::string_view kPrivacyPane = "x-apple.systempreferences:com.apple.preference.security?Privacy_";

// A folder whose status cannot be read counts as denied, so a status query for it does not fail on
// a bridge error.
Status folderStatus(Key key) {
  try {
    return status(SystemPermission::TCCBridge::status(key));
  } catch (const Foundation::Error&) {
    return Status::denied;
  }
}

// The folders' request: a prompt only for an undecided folder, whose answer
// is read afterwards by the caller.
Async<void> requestFolder(Key key) {
  TCCStatus current = TCCStatus::denied;
  try {
    current = SystemPermission::TCCBridge::status(key);
  } catch (const Foundation::Error&) {
    // An unreadable status is treated as denied and therefore leads to the error below, without a
    // prompt.
    current = TCCStatus::denied;
  }
  if (current == TCCStatus::authorized) co_return;
  if (current != TCCStatus::notDetermined) {
    // Denied and restricted folders both end here. The request handler catches this error and goes
    // on to the settings pane.
    throw SystemPermission::Error(SystemPermission::Error::Case::permissionDenied);
  }
  auto asking = SystemPermission::TCCBridge::request(key);
  (void)co_await std::move(asking);
}

Async<Status> notificationStatus() {
  // The hook is copied out and then captured by value, so the task has its own copy, whatever
  // setServices installs in the meantime.
  auto read = MenuBarExtras::services().notificationAuthorizationStatus;
  auto task = MainActor::startTask([read]() -> Async<Status> { co_return co_await read(); });
  co_return co_await task.value();
}

}  // namespace

// Restricted leaves the switch, so a value outside the listed cases is reported as restricted too.
Status status(TCCStatus status) {
  switch (status) {
    case TCCStatus::authorized:
      return Status::granted;
    case TCCStatus::denied:
      return Status::denied;
    case TCCStatus::notDetermined:
      return Status::notDetermined;
    case TCCStatus::restricted:
      break;
  }
  return Status::restricted;
}

// Notifications are the one kind without a TCC key. Callers that dereference the result directly
// must pass a kind that has one, as the folder cases do.
std::optional<Key> tccKey(Kind kind) {
  switch (kind) {
    case Kind::accessibility:
      return Key::accessibility;
    case Kind::screenCapture:
      return Key::screenCapture;
    case Kind::calendars:
      return Key::calendar;
    case Kind::camera:
      return Key::camera;
    case Kind::microphone:
      return Key::microphone;
    case Kind::contacts:
      return Key::contacts;
    case Kind::reminders:
      return Key::reminders;
    case Kind::desktopFolder:
      return Key::desktopFolder;
    case Kind::documentsFolder:
      return Key::documentsFolder;
    case Kind::downloadsFolder:
      return Key::downloadsFolder;
    case Kind::fullDiskAccess:
      return Key::fullDiskAccess;
    case Kind::appleShortcutsAutomation:
      return Key::automation;
    case Kind::notifications:
      break;
  }
  return std::nullopt;
}

std::optional<Foundation::URL> settingsURL(Kind kind) {
  std::string pane;
  switch (kind) {
    case Kind::accessibility:
      pane = "Accessibility";
      break;
    case Kind::screenCapture:
      pane = "ScreenCapture";
      break;
    case Kind::calendars:
      pane = "Calendars";
      break;
    case Kind::camera:
      pane = "Camera";
      break;
    case Kind::microphone:
      pane = "Microphone";
      break;
    case Kind::contacts:
      pane = "Contacts";
      break;
    case Kind::reminders:
      pane = "Reminders";
      break;
    // The three folders share one pane, which lists access per application and not per folder
    // kind.
    case Kind::desktopFolder:
    case Kind::documentsFolder:
    case Kind::downloadsFolder:
      pane = "FilesAndFolders";
      break;
    case Kind::fullDiskAccess:
      pane = "AllFiles";
      break;
    case Kind::appleShortcutsAutomation:
      pane = "Automation";
      break;
    case Kind::notifications: {
      const auto identifier = ReverseDNS::current().rawValue();
      // The notifications pane is addressed by the application's identifier; without one there is
      // no URL to open.
      if (identifier.empty()) return std::nullopt;
      return Foundation::URL::fromString("x-apple.systempreferences:com.apple.Notifications-Settings.extension?id=" +
                                         std::string(identifier));
    }
  }
  return Foundation::URL::fromString(std::string(kPrivacyPane) + pane);
}

// Checks an undecided answer against TCC and corrects it only when TCC says authorized. An
// undecided answer with TCC authorized becomes granted, and with TCC denied it stays undecided. A
// given answer of denied is returned without asking TCC.
Status resolvingEventKitNotDetermined(Kind kind, Status given) {
  if (given != Status::notDetermined) return given;
  const auto key = tccKey(kind);
  if (!key) return Status::notDetermined;
  TCCStatus held = TCCStatus::notDetermined;
  try {
    held = SystemPermission::TCCBridge::status(*key);
  } catch (const Foundation::Error&) {
    // A failed check leaves the first answer standing.
    return Status::notDetermined;
  }
  if (held != TCCStatus::authorized) return Status::notDetermined;
  Log::logger::warning(
      Log::Domains::App{}, "EventKit reported notDetermined for a TCC-authorized permission; reporting granted",
      nullptr, false,
      [kind](Log::MessageEvent& event) { event.metadata().set("Permission", std::string(rawValue(kind))); });
  return Status::granted;
}

// Gives the current status without prompting. Calendars and reminders pass through the EventKit
// correction, and folders turn bridge errors into denied.
Async<Status> status(Kind kind) {
  switch (kind) {
    case Kind::accessibility:
      co_return status(SystemPermission::accessibility.status());
    case Kind::screenCapture:
      co_return status(SystemPermission::screenCapture.status());
    case Kind::calendars:
      co_return resolvingEventKitNotDetermined(kind, status(SystemPermission::calendars.status()));
    case Kind::camera:
      co_return status(SystemPermission::camera.status());
    case Kind::microphone:
      co_return status(SystemPermission::microphone.status());
    case Kind::contacts:
      co_return status(SystemPermission::contacts.status());
    case Kind::reminders:
      co_return resolvingEventKitNotDetermined(kind, status(SystemPermission::reminders.status()));
    case Kind::desktopFolder:
    case Kind::documentsFolder:
    case Kind::downloadsFolder:
      co_return folderStatus(*tccKey(kind));
    case Kind::fullDiskAccess:
      // Read without the folders' error handling, so a bridge error here reaches the caller.
      co_return status(SystemPermission::TCCBridge::status(Key::fullDiskAccess));
    case Kind::appleShortcutsAutomation:
      co_return status(SystemPermission::automation(std::string(kShortcutsEvents)).status());
    case Kind::notifications:
      break;
  }
  co_return co_await notificationStatus();
}

// Returning normally means only that the request finished, not that access was granted. Callers
// must read the status afterwards.
Async<void> request(Kind kind) {
  switch (kind) {
    case Kind::accessibility:
      co_await SystemPermission::accessibility.request();
      co_return;
    case Kind::screenCapture:
      co_await SystemPermission::screenCapture.request();
      co_return;
    case Kind::calendars:
      co_await SystemPermission::calendars.request();
      co_return;
    case Kind::camera:
      co_await SystemPermission::camera.request();
      co_return;
    case Kind::microphone:
      co_await SystemPermission::microphone.request();
      co_return;
    case Kind::contacts:
      co_await SystemPermission::contacts.request();
      co_return;
    case Kind::reminders:
      co_await SystemPermission::reminders.request();
      co_return;
    case Kind::desktopFolder:
    case Kind::documentsFolder:
    case Kind::downloadsFolder: {
      auto asking = requestFolder(*tccKey(kind));
      co_await std::move(asking);
      co_return;
    }
    case Kind::fullDiskAccess:
      co_await SystemPermission::fullDiskAccess.request();
      co_return;
    case Kind::appleShortcutsAutomation: {
      // The consent question occupies the main thread, as the system asks it.
      auto asking = MainActor::startTask([]() -> Async<void> {
        SystemPermission::automation(std::string(kShortcutsEvents)).request();
        co_return;
      });
      co_await asking.value();
      co_return;
    }
    case Kind::notifications:
      break;
  }
  // Reached only for notifications, whose question goes through the replaceable hook.
  auto ask = MenuBarExtras::services().requestNotificationPermission;
  auto asking = MainActor::startTask([ask]() -> Async<bool> { co_return co_await ask(); });
  // Its answer is read again by the caller.
  (void)co_await asking.value();
}

}  // namespace tolvane::SystemPermissions

namespace tolvane {

namespace {

// A status read whose failure counts as "not granted".
Async<bool> isGrantedNow(SystemPermissions::Kind kind) {
  // Cancellation must be caught before the catch-all, or a cancelled request would be answered
  // with false as if the permission were missing.
  try {
    auto reading = SystemPermissions::status(kind);
    auto status = co_await std::move(reading);
    co_return status == SystemPermissions::Status::granted;
  } catch (const Foundation::CancellationError&) {
    throw;
  } catch (...) {
    co_return false;
  }
}

}  // namespace

Async<PermissionsCheckPermissionHandler::Output> PermissionsCheckPermissionHandler::handle(Input input,
                                                                                           IPCComponent /*source*/) {
  auto reading = SystemPermissions::status(input);
  co_return co_await std::move(reading);
}

// A request that completes is answered by one status read. A request that fails leads to a second
// chance: unless the permission turns out to be granted, the settings pane is opened and the key
// is watched. The reply can therefore take much longer on the failing path.
Async<bool> PermissionsRequestPermissionHandler::handle(Input input, IPCComponent /*source*/) {
  using SystemPermissions::Status;
  // The failure is carried out of the handler in a flag, because C++ does not allow co_await
  // inside a catch block.
  bool failed = false;
  try {
    auto asking = SystemPermissions::request(input);
    co_await std::move(asking);
  } catch (const Foundation::CancellationError&) {
    throw;
  } catch (...) {
    failed = true;
  }
  // A user who declines a prompt without an error gets false here, and System Settings is not
  // opened.
  if (!failed) co_return co_await isGrantedNow(input);
  std::optional<Status> after;
  try {
    auto reading = SystemPermissions::status(input);
    after = co_await std::move(reading);
  } catch (const Foundation::CancellationError&) {
    throw;
  } catch (...) {
    // Without a readable status the settings pane is not opened either.
    co_return false;
  }
  if (after == Status::granted) co_return co_await isGrantedNow(input);
  const auto url = SystemPermissions::settingsURL(input);
  const auto key = SystemPermissions::tccKey(input);
  // Notifications always end here when their request failed and they are not granted, because they
  // have no TCC key to watch.
  if (!url || !key) co_return co_await isGrantedNow(input);
  // The local copy keeps the function object alive across the await, since a coroutine started
  // from it may still use its captures.
  const auto services = MenuBarExtras::services();
  try {
    auto opening = services.openURL(*url);
    co_await std::move(opening);
  } catch (const Foundation::CancellationError&) {
    throw;
  } catch (...) {
    // The wait below tells whether the user granted it anyway.
  }
  try {
    // The watch gets 30 seconds and its result is the reply. It also runs when opening the pane
    // failed, because the user can reach the setting another way.
    auto watching = SystemPermission::systemSettingStatus(*key, true, std::chrono::seconds(30), std::nullopt);
    co_return co_await std::move(watching);
  } catch (const Foundation::CancellationError&) {
    throw;
  } catch (...) {
    co_return false;
  }
}

// Errors from the opening reach the caller here, unlike in the permission request, which ignores
// them.
Async<void> PermissionsOpenSystemSettingsHandler::handle(Input input, IPCComponent /*source*/) {
  const auto url = SystemPermissions::settingsURL(input);
  if (!url) throw InvalidURLError();
  // Kept for the call: the opening may run in the function's own frame.
  const auto services = MenuBarExtras::services();
  auto opening = services.openURL(*url);
  co_await std::move(opening);
}

}  // namespace tolvane
