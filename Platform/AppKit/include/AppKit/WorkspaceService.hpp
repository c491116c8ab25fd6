#pragma once

#include <sys/types.h>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "AppKit/NSRunningApplication.hpp"
#include "Foundation/Error.hpp"
#include "Foundation/NSObject.hpp"
#include "Foundation/URL.hpp"

namespace AppKit {

// How the workspace opens an application or a URL (the platform's
// `NSWorkspace.OpenConfiguration`, with the options the system sets).
struct NSWorkspaceOpenConfiguration {
  // Whether the opened application comes to the front.
  bool activates = true;
  // Whether a running application may stand in for the one asked for.
  bool allowsRunningApplicationSubstitution = true;
  // Variables added to the environment of an application that is launched.
  std::map<std::string, std::string> environment = {};

  bool operator==(const NSWorkspaceOpenConfiguration&) const = default;
};

// Called once when an open request ends: no error on success. It runs on a
// thread of the service's choice.
using NSWorkspaceOpenCompletion = std::function<void(Foundation::AnyError)>;

// Called once when a request to open a URL ends: the application that
// opened it, or the error (the platform's `(NSRunningApplication?,
// Error?)`). It runs on a thread of the service's choice.
using NSWorkspaceOpenURLCompletion = std::function<void(std::optional<NSRunningApplication>, Foundation::AnyError)>;

// One key-value change of a running application's "terminated" property, as
// an observer receives it: the observed object, when it is a running
// application, and the platform's change dictionary (the new value under
// `Foundation::NSKeyValueChangeNewKey` when the observation asked for it).
// It may run on any thread.
using NSRunningApplicationTerminatedHandler = std::function<void(const std::optional<NSRunningApplication>& object,
                                                                 const Foundation::NSKeyValueChangeDictionary& change)>;

// A registration for the changes of one running application's "terminated"
// property. Destroying it ends it as `invalidate` does.
class NSRunningApplicationObservation {
 public:
  virtual ~NSRunningApplicationObservation() = default;
  // Removes the registration (the platform's `removeObserver`). Later calls
  // do nothing. A change already on its way may still arrive. Like the
  // platform's call, it may raise a `Foundation::NSException`.
  virtual void invalidate() = 0;
};

// Called with the frontmost application, or nothing when none is, each time
// it changes; on a thread of the service's choice, one call at a time, in
// the order of the changes.
using NSWorkspaceFrontmostApplicationHandler = std::function<void(const std::optional<NSRunningApplication>&)>;

// Called with the new menu-bar owner, or nothing when none owns it, at each
// change; on a thread of the service's choice, one call at a time, in order.
using NSWorkspaceMenuBarOwnerHandler = std::function<void(const std::optional<NSRunningApplication>&)>;

// Called with each application that terminated (the workspace's
// did-terminate-application notification and its `NSWorkspaceApplicationKey`);
// on a thread of the service's choice, one call at a time, in order.
using NSWorkspaceDidTerminateHandler = std::function<void(const NSRunningApplication&)>;

// Which of the workspace's two activation notifications was posted.
enum class NSWorkspaceActivationChange { didActivate, didDeactivate };

// Called with each did-activate and did-deactivate application notification
// and its application (`NSWorkspaceApplicationKey`): when the frontmost
// application changes, the one that lost the focus is told first, then the
// one that took it. On a thread of the service's choice, one call at a time,
// in order.
using NSWorkspaceActivationHandler = std::function<void(NSWorkspaceActivationChange, const NSRunningApplication&)>;

// Which of the workspace's two visibility notifications was posted.
enum class NSWorkspaceVisibilityChange { didHide, didUnhide };

// Called with each did-hide and did-unhide application notification and its
// application (`NSWorkspaceApplicationKey`); on a thread of the service's
// choice, one call at a time, in order.
using NSWorkspaceVisibilityHandler = std::function<void(NSWorkspaceVisibilityChange, const NSRunningApplication&)>;

// One change of the workspace's "runningApplications" as its key-value
// observer is told it: an insertion carries the launched applications as
// the new values, a removal the ended ones as the old values; each side
// only when the observation asked for it (`NSKeyValueObservingOptionNew`,
// `NSKeyValueObservingOptionOld`).
struct NSWorkspaceRunningApplicationsChange {
  Foundation::NSKeyValueChange kind = Foundation::NSKeyValueChange::setting;
  std::optional<std::vector<NSRunningApplication>> newValue;
  std::optional<std::vector<NSRunningApplication>> oldValue;
  bool operator==(const NSWorkspaceRunningApplicationsChange&) const = default;
};

// Called with each change of the running applications; on a thread of the
// service's choice, one call at a time, in the order of the changes.
using NSWorkspaceRunningApplicationsHandler = std::function<void(const NSWorkspaceRunningApplicationsChange&)>;

// The seam behind `NSWorkspace`: what the running applications and the
// installed ones are. The simulated desktop answers from its world; tests
// install a double. Implementations answer from any thread, at once and
// without waiting for the main thread.
class WorkspaceService {
 public:
  virtual ~WorkspaceService() = default;

  // Returns the running application with the process id, or nothing.
  virtual std::optional<NSRunningApplication> runningApplication(pid_t processIdentifier) const = 0;
  // Returns the frontmost application, or nothing when there is none.
  virtual std::optional<NSRunningApplication> frontmostApplication() const = 0;
  // Returns every running application, in the workspace's order.
  virtual std::vector<NSRunningApplication> runningApplications() const = 0;
  // Opens (or reopens) the application at `applicationURL` and calls
  // `completion` when that has happened or failed; it returns at once.
  virtual void openApplication(const Foundation::URL& applicationURL, const NSWorkspaceOpenConfiguration& configuration,
                               NSWorkspaceOpenCompletion completion) const = 0;
  // Returns the application that owns the menu bar, or nothing.
  virtual std::optional<NSRunningApplication> menuBarOwningApplication() const = 0;
  // Returns the location of the application registered under the bundle
  // identifier, or nothing.
  virtual std::optional<Foundation::URL> urlForApplication(std::string_view bundleIdentifier) const = 0;
  // Returns the process that holds the typing focus, as the window server
  // reports it (a private call there), or nothing when it cannot tell. It
  // sits here until the window server has a seam of its own.
  virtual std::optional<pid_t> typingFocusProcessIdentifier() const = 0;

  // --- URLs and the file viewer ---

  // Hands `url` to the default application for its scheme and calls
  // `completion` with that application, or with the error when no
  // application takes it; it returns at once.
  virtual void openURL(const Foundation::URL& url, const NSWorkspaceOpenConfiguration& configuration,
                       NSWorkspaceOpenURLCompletion completion) const = 0;
  // Shows the file viewer with the items at `fileURLs` selected. Never fails.
  virtual void activateFileViewerSelecting(const std::vector<Foundation::URL>& fileURLs) const = 0;
  // Hands `urls` to the application at `applicationURL`, launching it when
  // it does not run, and calls `completion` with that application, or with
  // the error when nothing can be opened there; it returns at once. A
  // service that cannot do this fails every request.
  virtual void openURLsWithApplication(const std::vector<Foundation::URL>& urls, const Foundation::URL& applicationURL,
                                       const NSWorkspaceOpenConfiguration& configuration,
                                       NSWorkspaceOpenURLCompletion completion) const;

  // --- Termination ---

  // Returns the running applications with the bundle identifier, in the
  // workspace's order (the platform's
  // `NSRunningApplication.runningApplications(withBundleIdentifier:)`).
  virtual std::vector<NSRunningApplication> runningApplicationsWithBundleIdentifier(
      std::string_view bundleIdentifier) const = 0;
  // Returns whether the application has terminated (its `isTerminated`,
  // read now); an application the workspace never knew counts as
  // terminated.
  virtual bool isTerminated(const NSRunningApplication& application) const = 0;
  // Registers `handler` for the changes of the application's "terminated"
  // property (the platform's key-value observation of it) and returns the
  // registration. Every termination after this returns is delivered, on a
  // thread of the service's choice; one before may not be, so a caller
  // reads `isTerminated` once it has registered. A change may be delivered
  // more than once.
  virtual std::unique_ptr<NSRunningApplicationObservation> observeTerminated(
      const NSRunningApplication& application, Foundation::NSKeyValueObservingOptions options,
      NSRunningApplicationTerminatedHandler handler) const = 0;
  // Asks the application to quit, or (`force`) ends it without asking.
  // Returns whether the request was made. A service that cannot end
  // applications makes none.
  virtual bool terminateApplication(const NSRunningApplication& /*application*/, bool /*force*/) const { return false; }
  // Hides the application; returns whether that was asked.
  virtual bool hideApplication(const NSRunningApplication& /*application*/) const { return false; }
  // Shows a hidden application again; returns whether that was asked.
  virtual bool unhideApplication(const NSRunningApplication& /*application*/) const { return false; }
  // Whether the application is hidden now; false for one the service does
  // not know.
  virtual bool isApplicationHidden(const NSRunningApplication& /*application*/) const { return false; }
  // Activates the application with `options`; returns whether that was
  // asked.
  virtual bool activateApplication(const NSRunningApplication& /*application*/,
                                   NSApplicationActivationOptions /*options*/) const {
    return false;
  }

  // --- Opening files, the frontmost application ---

  // Opens the file or bundle at `fileURL` with its default application (an
  // application bundle is launched), synchronously: the platform's
  // `open(_:)`, which only tells whether it could. A service that opens
  // nothing says false.
  virtual bool openFile(const Foundation::URL& /*fileURL*/) const { return false; }
  // Performs the system service named `name` (the platform's
  // `NSPerformService`) with the plain text of its pasteboard; whether a
  // service of that name ran. A service that knows none performs none.
  virtual bool performService(const std::string& /*name*/, const std::optional<std::string>& /*text*/) const {
    return false;
  }
  // The PNG files of the representations of the icon of the file or folder
  // at `path` (`iconForFile:`), or of a content type (`iconForContentType:`);
  // empty when the workspace has no icon for it.
  // The accessibility display setting "reduce motion" (off by default).
  virtual bool accessibilityDisplayShouldReduceMotion() const { return false; }
  // The path of the desktop picture of the display `displayID`; nothing
  // when it has none (the default).
  virtual std::optional<std::string> desktopImagePath(std::uint32_t /*displayID*/) const { return std::nullopt; }
  virtual std::vector<std::string> iconFilesForFile(const std::string& /*path*/) const { return {}; }
  virtual std::vector<std::string> iconFilesForContentType(const std::string& /*typeIdentifier*/) const { return {}; }
  // Observes "frontmostApplication" (key-value observation with the new and
  // initial options): `handler` gets the current value first, then each
  // change. Destroying the registration ends it. A service without changes
  // to tell returns nothing, and nothing is delivered.
  virtual std::unique_ptr<NSRunningApplicationObservation> observeFrontmostApplication(
      NSWorkspaceFrontmostApplicationHandler /*handler*/) const {
    return nullptr;
  }
  // Observes "menuBarOwningApplication" (key-value observation with the new
  // option only): `handler` gets each change after this returns, never the
  // current value. Destroying the registration ends it. A service without
  // changes to tell returns nothing.
  virtual std::unique_ptr<NSRunningApplicationObservation> observeMenuBarOwningApplication(
      NSWorkspaceMenuBarOwnerHandler /*handler*/) const {
    return nullptr;
  }
  // Delivers the did-terminate-application notifications posted after this
  // returns until the registration is destroyed. A service without them
  // returns nothing.
  virtual std::unique_ptr<NSRunningApplicationObservation> observeDidTerminateApplications(
      NSWorkspaceDidTerminateHandler /*handler*/) const {
    return nullptr;
  }
  // Delivers the did-activate and did-deactivate application notifications
  // posted after this returns until the registration is destroyed. A
  // service without them returns nothing.
  virtual std::unique_ptr<NSRunningApplicationObservation> observeApplicationActivations(
      NSWorkspaceActivationHandler /*handler*/) const {
    return nullptr;
  }
  // Delivers the did-hide and did-unhide application notifications posted
  // after this returns until the registration is destroyed. A service
  // without them returns nothing.
  virtual std::unique_ptr<NSRunningApplicationObservation> observeApplicationVisibility(
      NSWorkspaceVisibilityHandler /*handler*/) const {
    return nullptr;
  }
  // Observes "runningApplications" (key-value observation, never with an
  // initial call): each launch and end after this returns, with the values
  // `options` asks for, until the registration is destroyed. A service
  // without changes to tell returns nothing.
  virtual std::unique_ptr<NSRunningApplicationObservation> observeRunningApplications(
      Foundation::NSKeyValueObservingOptions /*options*/, NSWorkspaceRunningApplicationsHandler /*handler*/) const {
    return nullptr;
  }
  // Delivers the system's will-sleep (true) and did-wake (false) after this
  // returns until the registration is destroyed. A service without them
  // returns nothing.
  virtual std::unique_ptr<NSRunningApplicationObservation> observePowerEvents(
      std::function<void(bool willSleep)> /*handler*/) const {
    return nullptr;
  }
};

}  // namespace AppKit
