/*
 * Puts a lightweight workspace handle in front of a replaceable WorkspaceService and turns that
 * service's callbacks into notifications. NSWorkspace::install() publishes a service paired with a
 * fresh notification feed; shared() and installed() load that pair and build handles on it, so
 * handles from one install share one notification centre. The NSRunningApplication methods go
 * through shared(), which is fatal while no service is installed. NSPerformService goes through
 * installed() instead and answers false in that case.
 */
#include "AppKit/NSWorkspace.hpp"

#include <unistd.h>

#include <atomic>
#include <mutex>
#include <string>
#include <utility>

#include "AppKit/NSPasteboard.hpp"
#include "AppKit/NSWorkspace+Termination.hpp"
#include "Foundation/Error.hpp"
#include "Foundation/FatalError.hpp"
#include "Foundation/NoDestructor.hpp"

namespace AppKit {

// A workspace's notification centre and its feed: the service's activation,
// visibility and termination notifications and its launches (the will-launch
// one), observed from the first time the centre is asked for until the feed
// goes with the last handle of its workspace. The handler holds the centre
// weakly, so a notification on its way when the feed goes is dropped. Any
// thread.
class NSWorkspaceNotificationFeed {
 public:
  std::shared_ptr<Foundation::NotificationCenter> center(const WorkspaceService& service) {
    // The observe calls below run with mutex_ held, so a service must not ask this same feed for
    // its centre while it registers a handler. The handlers themselves never take mutex_.
    std::lock_guard lock(mutex_);
    if (!observing_) {
      // Set before registering, so one feed registers with its service at most once; later calls
      // go straight to center_.
      observing_ = true;
      std::weak_ptr<Foundation::NotificationCenter> weak(center_);
      activations_ = service.observeApplicationActivations(
          [weak](NSWorkspaceActivationChange change, const NSRunningApplication& application) {
            post(weak,
                 change == NSWorkspaceActivationChange::didActivate ? NSWorkspaceDidActivateApplicationNotification
                                                                    : NSWorkspaceDidDeactivateApplicationNotification,
                 application);
          });
      visibility_ = service.observeApplicationVisibility(
          [weak](NSWorkspaceVisibilityChange change, const NSRunningApplication& application) {
            post(weak,
                 change == NSWorkspaceVisibilityChange::didHide ? NSWorkspaceDidHideApplicationNotification
                                                                : NSWorkspaceDidUnhideApplicationNotification,
                 application);
          });
      terminations_ = service.observeDidTerminateApplications([weak](const NSRunningApplication& application) {
        post(weak, NSWorkspaceDidTerminateApplicationNotification, application);
      });
      // A power event concerns no application, so this handler posts a bare name instead of using
      // post(): true gives the will-sleep notification, false the did-wake one.
      power_ = service.observePowerEvents([weak](bool willSleep) {
        auto center = weak.lock();
        if (!center) return;
        center->post(Foundation::Notification::Name(willSleep ? NSWorkspaceWillSleepNotification
                                                              : NSWorkspaceDidWakeNotification));
      });
      launches_ = service.observeRunningApplications(
          Foundation::NSKeyValueObservingOptionNew, [weak](const NSWorkspaceRunningApplicationsChange& change) {
            // Only insertions count as launches. A removal is ignored here because terminations
            // arrive through their own observer above.
            if (change.kind != Foundation::NSKeyValueChange::insertion || !change.newValue) return;
            // Each application gets its will-launch post directly before its did-launch post. Two
            // applications A and B in one change give will A, did A, will B, did B.
            for (const auto& application : *change.newValue) {
              post(weak, NSWorkspaceWillLaunchApplicationNotification, application);
              post(weak, NSWorkspaceDidLaunchApplicationNotification, application);
            }
          });
    }
    return center_;
  }

 private:
  std::mutex mutex_;
  // Declared before the observations, so it is destroyed after them: the feed stops observing
  // before it lets go of its centre. A caller that keeps only the centre does not keep the feed
  // alive, and hears nothing more from it once the feed is gone.
  std::shared_ptr<Foundation::NotificationCenter> center_ = std::make_shared<Foundation::NotificationCenter>();
  bool observing_ = false;
  std::unique_ptr<NSRunningApplicationObservation> activations_;
  std::unique_ptr<NSRunningApplicationObservation> visibility_;
  std::unique_ptr<NSRunningApplicationObservation> terminations_;
  std::unique_ptr<NSRunningApplicationObservation> launches_;
  std::unique_ptr<NSRunningApplicationObservation> power_;

  static void post(const std::weak_ptr<Foundation::NotificationCenter>& weak, std::string_view name,
                   const NSRunningApplication& application) {
    // The strong reference keeps the centre alive until the post has finished, even if the feed is
    // destroyed on another thread meanwhile.
    auto center = weak.lock();
    if (!center) return;
    center->post(Foundation::Notification(
        std::string(name), Foundation::Notification::UserInfo{{std::string(NSWorkspaceApplicationKey), application}}));
  }
};

namespace {

// The installed service with its notification feed.
struct InstalledWorkspace {
  std::shared_ptr<const WorkspaceService> service;
  // Declared after service, so it is released first, and the observations can end while this
  // struct still holds the service.
  std::shared_ptr<NSWorkspaceNotificationFeed> feed;
};

// The installed workspace; swapped whole so that readers on other threads
// see either the old or the new one. Never destroyed: readers may still
// hold it while the process exits.
std::atomic<std::shared_ptr<const InstalledWorkspace>>& installedWorkspace() {
  // Starts out null, which means that nothing is installed.
  static Foundation::NoDestructor<std::atomic<std::shared_ptr<const InstalledWorkspace>>> installed;
  return *installed;
}

}  // namespace

// Makes a feed of its own, so a workspace built this way has a different notification centre from
// the shared one, even over the same service.
NSWorkspace::NSWorkspace(std::shared_ptr<const WorkspaceService> service)
    : NSWorkspace(std::move(service), std::make_shared<NSWorkspaceNotificationFeed>()) {}

NSWorkspace::NSWorkspace(std::shared_ptr<const WorkspaceService> service,
                         std::shared_ptr<NSWorkspaceNotificationFeed> feed)
    : service_(std::move(service)), notifications_(std::move(feed)) {
  // Tests the member because the parameter has been moved from by now. notificationCenter()
  // dereferences service_ without a check and relies on this.
  if (!service_) Foundation::fatalError("A workspace needs a workspace service");
}

NSWorkspace NSWorkspace::shared() {
  // One load yields both halves of the pair. Loading service and feed separately could mix two
  // installs when install() runs in between.
  auto installed = installedWorkspace().load();
  if (!installed) Foundation::fatalError("No workspace service is installed");
  return NSWorkspace(installed->service, installed->feed);
}

std::optional<NSWorkspace> NSWorkspace::installed() {
  auto installed = installedWorkspace().load();
  if (!installed) return std::nullopt;
  return NSWorkspace(installed->service, installed->feed);
}

std::shared_ptr<Foundation::NotificationCenter> NSWorkspace::notificationCenter() const {
  return notifications_->center(*service_);
}

NSRunningApplication NSRunningApplication::current() {
  auto self = ::getpid();
  auto known = NSWorkspace::shared().runningApplication(self);
  // If the service does not list this process, the result carries the process identifier alone and
  // the other three fields are empty. The lookup still needs an installed service.
  return known ? *known : NSRunningApplication{self, std::nullopt, std::nullopt, std::nullopt};
}

bool NSRunningApplication::isActive() const {
  auto frontmost = NSWorkspace::shared().frontmostApplication();
  // Compares process identifiers only, so a value whose other fields are out of date still
  // matches. With no frontmost application the answer is false.
  return frontmost && frontmost->processIdentifier == processIdentifier;
}

// The flag is what separates a polite request (false) from a forced one (true).
bool NSRunningApplication::terminate() const { return NSWorkspace::shared().terminate(*this, false); }

bool NSRunningApplication::forceTerminate() const { return NSWorkspace::shared().terminate(*this, true); }

bool NSRunningApplication::hide() const { return NSWorkspace::shared().hide(*this); }

bool NSRunningApplication::unhide() const { return NSWorkspace::shared().unhide(*this); }

bool NSRunningApplication::isHidden() const { return NSWorkspace::shared().isHidden(*this); }

bool NSRunningApplication::activate(NSApplicationActivationOptions options) const {
  return NSWorkspace::shared().activate(*this, options);
}

// Fallback for services that do not override it: opens nothing and calls the completion before
// returning, with no application and an error that carries the application's URL. The completion
// must be callable, as it is not checked.
void WorkspaceService::openURLsWithApplication(const std::vector<Foundation::URL>& /*urls*/,
                                               const Foundation::URL& applicationURL,
                                               const NSWorkspaceOpenConfiguration& /*configuration*/,
                                               NSWorkspaceOpenURLCompletion completion) const {
  Foundation::UserInfo info;
  info.emplace(Foundation::NSLocalizedDescriptionKey,
               std::string("This workspace cannot open URLs with a given application."));
  info.emplace(Foundation::NSURLErrorKey, applicationURL);
  // Cocoa's "feature unsupported".
  completion(std::nullopt, std::make_shared<Foundation::NSError>("NSCocoaErrorDomain", 3328, std::move(info)));
}

// Passing null uninstalls. Handles taken earlier keep their old service and feed, so they go on
// working with those after a swap.
void NSWorkspace::install(std::shared_ptr<const WorkspaceService> service) {
  if (!service) {
    installedWorkspace().store(nullptr);
    return;
  }
  // The feed is new on each install, even for the same service, so observers added to the previous
  // centre are not carried over.
  installedWorkspace().store(std::make_shared<const InstalledWorkspace>(
      InstalledWorkspace{std::move(service), std::make_shared<NSWorkspaceNotificationFeed>()}));
}

bool NSPerformService(const std::string& itemName, const std::shared_ptr<NSPasteboard>& pasteboard) {
  auto workspace = NSWorkspace::installed();
  if (!workspace) return false;
  std::optional<std::string> text;
  // A missing pasteboard leaves text empty, and the service is still asked to perform the item.
  if (pasteboard) text = pasteboard->stringForType(NSPasteboardTypeString);
  return workspace->performService(itemName, text);
}

}  // namespace AppKit

#include "AppKit/NSScreen.hpp"

namespace AppKit {

std::optional<Foundation::URL> NSWorkspace::desktopImageURL(const NSScreen& screen) const {
  auto path = service_->desktopImagePath(screen.info().displayID);
  // An empty path is treated like no path, so callers never get a file URL made from an empty
  // string.
  if (!path || path->empty()) return std::nullopt;
  return Foundation::URL::fileURL(*path);
}

}  // namespace AppKit
