#pragma once

// The narrow interfaces through which the focus session controller and its
// parts reach the desktop: the workspace, the screens, accessibility, the
// accessibility helper's website blocking, the backend's activity events,
// the distributed notification center and the sounds. The program installs
// the adapters over the platform (`makeSystemFocusEnvironment`); tests hand
// in recording doubles. All of them are called on the main actor.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "AppKit/NSRunningApplication.hpp"
#include "Foundation/Error.hpp"
#include "Foundation/Geometry.hpp"
#include "Foundation/URL.hpp"
#include "TolvaneKit/Concurrency/Clock.hpp"
#include "TolvaneKit/Concurrency/Task.hpp"
#include "TolvaneMacOSUtils/XPC/XPC+Accessibility+WebsiteBlocking.hpp"

namespace tolvane {

// A handle of a registration (an observer, a subscription): releasing the
// last copy ends it.
using FocusRegistration = std::shared_ptr<void>;

// One screen as the focus windows need it: the frame and visible frame in
// screen coordinates (origin at the bottom left), and whether the screen
// has a camera housing (both auxiliary top areas, a top safe-area inset).
struct FocusScreen {
  std::string identifier;
  Foundation::CGRect frame;
  Foundation::CGRect visibleFrame;
  bool hasCameraHousing = false;
  bool operator==(const FocusScreen&) const = default;
};

// The workspace as the application blocker and the activity events read
// it.
class FocusWorkspace {
 public:
  virtual ~FocusWorkspace() = default;
  virtual std::vector<AppKit::NSRunningApplication> runningApplications() = 0;
  virtual std::optional<AppKit::NSRunningApplication> frontmostApplication() = 0;
  // The polite quit and the forced one; false when the request could not
  // be made.
  virtual bool terminate(const AppKit::NSRunningApplication& app) = 0;
  virtual bool forceTerminate(const AppKit::NSRunningApplication& app) = 0;
  // Seconds since the application was launched, when its launch date is
  // known.
  virtual std::optional<double> secondsSinceLaunch(const AppKit::NSRunningApplication& app) = 0;
  // Opens the application bundle at `url`; `activates` false keeps it in
  // the background. The completion gets the failure, or none.
  virtual void openApplication(const Foundation::URL& url, bool activates,
                               std::function<void(Foundation::AnyError)> completion) = 0;
  // The installed application with this bundle identifier.
  virtual std::optional<Foundation::URL> urlForApplication(std::string_view bundleIdentifier) = 0;
  // A text value of the bundle's information dictionary, when the bundle
  // opens and the value is a text.
  virtual std::optional<std::string> bundleInfoString(const Foundation::URL& bundleURL, std::string_view key) = 0;
  // The bundle identifier of the bundle at `path`, when it is a bundle
  // with one.
  virtual std::optional<std::string> bundleIdentifierOfBundle(const std::string& path) = 0;
  // Calls `handler` for every application that is activated or is about to
  // launch, until the registration is released.
  virtual FocusRegistration observeActivationsAndLaunches(
      std::function<void(const AppKit::NSRunningApplication&)> handler) = 0;
};

// The screens and the pointer.
class FocusScreens {
 public:
  virtual ~FocusScreens() = default;
  virtual std::vector<FocusScreen> screens() = 0;
  virtual std::optional<FocusScreen> mainScreen() = 0;
  virtual std::optional<FocusScreen> screenContainingMouse() = 0;
  // The screen for a rectangle in top-left-origin coordinates: the only
  // screen, else the one whose visible frame holds its centre, else the one
  // it overlaps most.
  virtual std::optional<FocusScreen> screenForTopLeftFrame(const Foundation::CGRect& frame) = 0;
};

// An application's focused window as accessibility reports it: position
// (top-left origin) and size.
struct FocusWindowGeometry {
  Foundation::CGPoint position;
  Foundation::CGSize size;
};

class FocusAccessibility {
 public:
  virtual ~FocusAccessibility() = default;
  // "AXFocusedWindow", then its "AXPosition" and "AXSize"; none on any
  // error or missing value.
  virtual std::optional<FocusWindowGeometry> focusedWindow(pid_t processIdentifier) = 0;
  // Calls `handler` on each "AXWindowMoved" and "AXWindowResized" of the
  // application; none when the observer cannot be made.
  virtual std::optional<FocusRegistration> observeWindowChanges(pid_t processIdentifier,
                                                                std::function<void()> handler) = 0;
};

// The accessibility helper's three website messages (one way).
class FocusWebsiteBlockingService {
 public:
  virtual ~FocusWebsiteBlockingService() = default;
  virtual Async<void> startWebsiteBlocking(XPC::WebsiteBlockingConfiguration configuration) = 0;
  virtual Async<void> stopWebsiteBlocking() = 0;
  virtual Async<void> restoreWebsiteInBrowser(Foundation::URL websiteURL, std::string browserBundleId) = 0;
};

// The four activity requests to the backend.
class FocusActivityBackend {
 public:
  virtual ~FocusActivityBackend() = default;
  // "focus.trackBlockedAppEvent" or "focus.trackSnoozedAppEvent" with {"app"}.
  virtual Async<void> trackApp(std::string method, std::string app) = 0;
  // "focus.trackBlockedWebsiteEvent" or "focus.trackSnoozedWebsiteEvent"
  // with {"website"}.
  virtual Async<void> trackWebsite(std::string method, std::string website) = 0;
};

// One user-info value of a distributed notification.
using FocusNotificationValue = std::variant<std::string, double, bool>;
using FocusNotificationUserInfo = std::map<std::string, FocusNotificationValue>;

class FocusDistributedNotifications {
 public:
  virtual ~FocusDistributedNotifications() = default;
  // Observes the notifications named `name` from any sender, delivered on
  // the main actor, until the registration is released.
  virtual FocusRegistration observe(std::string name,
                                    std::function<void(const FocusNotificationUserInfo&)> handler) = 0;
};

// Whether a bundle identifier names a known web browser.
using FocusBrowserTest = std::function<bool(std::string_view bundleIdentifier)>;

}  // namespace tolvane
