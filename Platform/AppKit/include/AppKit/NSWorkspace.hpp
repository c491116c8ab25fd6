#pragma once

#include <sys/types.h>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "AppKit/NSRunningApplication.hpp"
#include "AppKit/WorkspaceService.hpp"
#include "Foundation/NotificationCenter.hpp"
#include "Foundation/URL.hpp"

namespace AppKit {

// The workspace's notification centre's activation notifications; the
// application is in the user information under `NSWorkspaceApplicationKey`
// (an `NSRunningApplication`).
inline constexpr std::string_view NSWorkspaceDidActivateApplicationNotification =
    "NSWorkspaceDidActivateApplicationNotification";
inline constexpr std::string_view NSWorkspaceDidDeactivateApplicationNotification =
    "NSWorkspaceDidDeactivateApplicationNotification";
// The visibility notifications, with the application under the same key.
inline constexpr std::string_view NSWorkspaceDidHideApplicationNotification =
    "NSWorkspaceDidHideApplicationNotification";
inline constexpr std::string_view NSWorkspaceDidUnhideApplicationNotification =
    "NSWorkspaceDidUnhideApplicationNotification";
// Posted for each application the service reports launched, with it under
// the same key.
inline constexpr std::string_view NSWorkspaceWillLaunchApplicationNotification =
    "NSWorkspaceWillLaunchApplicationNotification";
// Posted right after the will-launch one, for the same application.
inline constexpr std::string_view NSWorkspaceDidLaunchApplicationNotification =
    "NSWorkspaceDidLaunchApplicationNotification";
inline constexpr std::string_view NSWorkspaceApplicationKey = "NSWorkspaceApplicationKey";
// Posted on the workspace's notification centre when the active space
// changed; no object.
inline constexpr std::string_view NSWorkspaceActiveSpaceDidChangeNotification =
    "NSWorkspaceActiveSpaceDidChangeNotification";

// Posted on the workspace's notification centre as the system goes to
// sleep and when it woke; no object, no user information.
inline constexpr std::string_view NSWorkspaceWillSleepNotification = "NSWorkspaceWillSleepNotification";
inline constexpr std::string_view NSWorkspaceDidWakeNotification = "NSWorkspaceDidWakeNotification";

class NSScreen;
class NSWorkspaceNotificationFeed;

// The workspace: the running applications and the installed ones, as far as
// the system asks. A thin handle over a `WorkspaceService`, shared by its
// copies (its notification centre too); safe to use from any thread as its
// service is.
class NSWorkspace {
 public:
  explicit NSWorkspace(std::shared_ptr<const WorkspaceService> service);

  // Returns the workspace over the installed service. Stops the process when
  // none was installed: a program installs one before it starts.
  static NSWorkspace shared();
  // Returns the workspace over the installed service, or nothing when none is.
  static std::optional<NSWorkspace> installed();
  // Installs the service behind `shared()`; a later call replaces it.
  static void install(std::shared_ptr<const WorkspaceService> service);

  // The platform's `NSRunningApplication(processIdentifier:)`.
  std::optional<NSRunningApplication> runningApplication(pid_t processIdentifier) const {
    return service_->runningApplication(processIdentifier);
  }
  std::optional<NSRunningApplication> frontmostApplication() const { return service_->frontmostApplication(); }
  std::vector<NSRunningApplication> runningApplications() const { return service_->runningApplications(); }
  using OpenConfiguration = NSWorkspaceOpenConfiguration;
  // The platform's `openApplication(at:configuration:completionHandler:)`.
  void openApplication(const Foundation::URL& applicationURL, const OpenConfiguration& configuration,
                       NSWorkspaceOpenCompletion completion) const {
    service_->openApplication(applicationURL, configuration, std::move(completion));
  }
  std::optional<NSRunningApplication> menuBarOwningApplication() const { return service_->menuBarOwningApplication(); }
  std::optional<Foundation::URL> urlForApplication(std::string_view bundleIdentifier) const {
    return service_->urlForApplication(bundleIdentifier);
  }
  // The window server's typing-focus process (see `WorkspaceService`).
  std::optional<pid_t> typingFocusProcessIdentifier() const { return service_->typingFocusProcessIdentifier(); }

  // The platform's `open(_:configuration:completionHandler:)` for a URL: the
  // default application for the URL's scheme takes it; `completion` gets
  // that application or the error.
  void open(const Foundation::URL& url, const OpenConfiguration& configuration,
            NSWorkspaceOpenURLCompletion completion) const {
    service_->openURL(url, configuration, std::move(completion));
  }
  // The platform's `open(_:withApplicationAt:configuration:completionHandler:)`:
  // the application at `applicationURL` takes `urls`, launched first when it
  // does not run; `completion` gets that application or the error.
  void openURLs(const std::vector<Foundation::URL>& urls, const Foundation::URL& applicationURL,
                const OpenConfiguration& configuration, NSWorkspaceOpenURLCompletion completion) const {
    service_->openURLsWithApplication(urls, applicationURL, configuration, std::move(completion));
  }
  // The platform's `activateFileViewerSelecting(_:)`: shows the file viewer
  // with the items selected.
  void activateFileViewerSelecting(const std::vector<Foundation::URL>& fileURLs) const {
    service_->activateFileViewerSelecting(fileURLs);
  }

  // The platform's `NSRunningApplication.runningApplications(withBundleIdentifier:)`.
  std::vector<NSRunningApplication> runningApplicationsWithBundleIdentifier(std::string_view bundleIdentifier) const {
    return service_->runningApplicationsWithBundleIdentifier(bundleIdentifier);
  }
  // The running application's `isTerminated`, read now.
  bool isTerminated(const NSRunningApplication& application) const { return service_->isTerminated(application); }
  // Observes the application's "terminated" property (see `WorkspaceService`).
  std::unique_ptr<NSRunningApplicationObservation> observeTerminated(
      const NSRunningApplication& application, Foundation::NSKeyValueObservingOptions options,
      NSRunningApplicationTerminatedHandler handler) const {
    return service_->observeTerminated(application, options, std::move(handler));
  }
  // Ending and hiding applications (see `WorkspaceService`).
  bool terminate(const NSRunningApplication& application, bool force) const {
    return service_->terminateApplication(application, force);
  }
  bool hide(const NSRunningApplication& application) const { return service_->hideApplication(application); }
  bool unhide(const NSRunningApplication& application) const { return service_->unhideApplication(application); }
  bool isHidden(const NSRunningApplication& application) const { return service_->isApplicationHidden(application); }
  bool activate(const NSRunningApplication& application, NSApplicationActivationOptions options) const {
    return service_->activateApplication(application, options);
  }
  // The platform's `accessibilityDisplayShouldReduceMotion`, asked now.
  bool accessibilityDisplayShouldReduceMotion() const { return service_->accessibilityDisplayShouldReduceMotion(); }
  // The platform's `desktopImageURL(for:)`: the screen's desktop picture as
  // a file URL; nothing when it has none.
  std::optional<Foundation::URL> desktopImageURL(const NSScreen& screen) const;
  // The PNG files of a file's or a content type's icon (the platform's
  // `iconForFile:` and `iconForContentType:`, as files).
  std::vector<std::string> iconFilesForFile(const std::string& path) const { return service_->iconFilesForFile(path); }
  std::vector<std::string> iconFilesForContentType(const std::string& typeIdentifier) const {
    return service_->iconFilesForContentType(typeIdentifier);
  }
  // The platform's synchronous `open(_:)` of a file URL: whether it opened.
  bool open(const Foundation::URL& fileURL) const { return service_->openFile(fileURL); }
  // Performs a named system service with a pasteboard's text (see
  // `WorkspaceService`; `NSPerformService` is the platform's spelling).
  bool performService(const std::string& name, const std::optional<std::string>& text) const {
    return service_->performService(name, text);
  }
  // Observes the frontmost application, the current one first (see
  // `WorkspaceService`); nothing when the service tells no changes.
  std::unique_ptr<NSRunningApplicationObservation> observeFrontmostApplication(
      NSWorkspaceFrontmostApplicationHandler handler) const {
    return service_->observeFrontmostApplication(std::move(handler));
  }
  // Observes the menu-bar owner, changes only (see `WorkspaceService`).
  std::unique_ptr<NSRunningApplicationObservation> observeMenuBarOwningApplication(
      NSWorkspaceMenuBarOwnerHandler handler) const {
    return service_->observeMenuBarOwningApplication(std::move(handler));
  }
  // The did-terminate-application notifications (see `WorkspaceService`).
  std::unique_ptr<NSRunningApplicationObservation> observeDidTerminateApplications(
      NSWorkspaceDidTerminateHandler handler) const {
    return service_->observeDidTerminateApplications(std::move(handler));
  }
  // Observes "runningApplications": launches and ends (see
  // `WorkspaceService`); nothing when the service tells no changes.
  std::unique_ptr<NSRunningApplicationObservation> observeRunningApplications(
      Foundation::NSKeyValueObservingOptions options, NSWorkspaceRunningApplicationsHandler handler) const {
    return service_->observeRunningApplications(options, std::move(handler));
  }
  // The workspace's own notification centre (not the default one): it
  // posts the did-activate, did-deactivate, did-hide and did-unhide
  // application notifications and the will-sleep and did-wake ones that the service tells, from the first call on, for
  // as long as the handles of this workspace (the installed one: until another is installed) last. Posts run on the
  // service's thread.
  std::shared_ptr<Foundation::NotificationCenter> notificationCenter() const;

 private:
  NSWorkspace(std::shared_ptr<const WorkspaceService> service, std::shared_ptr<NSWorkspaceNotificationFeed> feed);

  std::shared_ptr<const WorkspaceService> service_;
  std::shared_ptr<NSWorkspaceNotificationFeed> notifications_;
};

class NSPasteboard;

// The platform's `NSPerformService`: performs the system service `itemName`
// ("Finder/Show Info") with the plain text of `pasteboard`, through the
// installed workspace; whether the service ran (false without a workspace
// or for an unknown service). Main thread, as the pasteboard is.
bool NSPerformService(const std::string& itemName, const std::shared_ptr<NSPasteboard>& pasteboard);

}  // namespace AppKit
