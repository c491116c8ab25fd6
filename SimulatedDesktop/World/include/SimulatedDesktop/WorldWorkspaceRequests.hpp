#pragma once

// The workspace's requests of the world (see `WorldRequest.hpp`): the
// running applications, opening applications, files and URLs, termination
// and hiding, the workspace's observations (callbacks to the caller's
// address), modal alerts and the private-interface journal. Handlers are in
// `src/WorldWorkspaceRequests.cpp`.

#include <sys/types.h>

#include <boost/describe/class.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "SimulatedDesktop/WorldRecords.hpp"
#include "SimulatedDesktop/WorldRequest.hpp"
#include "SimulatedDesktop/WorldSeed.hpp"
#include "TolvaneKit/Concurrency/Clock.hpp"

namespace tolvane {
// An instant of the world's clock crosses as its nanoseconds since the origin.
void encode(Encoder& encoder, const ClockInstant& instant);
ClockInstant decode(Decoder& decoder, Tag<ClockInstant>);
}  // namespace tolvane

namespace SimulatedDesktop {

BOOST_DESCRIBE_STRUCT(RunningApplication, (),
                      (pid, bundleIdentifier, bundlePath, localizedName, activationPolicy, launchDate, hidden,
                       terminated, simulated, windows))

// --- Running applications ---------------------------------------------------

// The application with the pid, ended or not; none for an unknown pid.
struct ApplicationOf {
  static constexpr std::string_view kName = "runningApplication";
  using Reply = std::optional<RunningApplication>;
  pid_t pid = 0;
  Reply handle(World& world) const;
};
BOOST_DESCRIBE_STRUCT(ApplicationOf, (), (pid))

struct FrontmostApplication {
  static constexpr std::string_view kName = "frontmostApplication";
  using Reply = std::optional<RunningApplication>;
  Reply handle(World& world) const;
};
BOOST_DESCRIBE_STRUCT(FrontmostApplication, (), ())

struct MenuBarOwningApplication {
  static constexpr std::string_view kName = "menuBarOwningApplication";
  using Reply = std::optional<RunningApplication>;
  Reply handle(World& world) const;
};
BOOST_DESCRIBE_STRUCT(MenuBarOwningApplication, (), ())

// The applications that have not ended, in launch order; only those with
// the bundle identifier when one is given.
struct RunningApplications {
  static constexpr std::string_view kName = "runningApplications";
  using Reply = std::vector<RunningApplication>;
  std::optional<std::string> bundleIdentifier;
  Reply handle(World& world) const;
};
BOOST_DESCRIBE_STRUCT(RunningApplications, (), (bundleIdentifier))

// The bundle path registered for a bundle identifier.
struct URLForApplication {
  static constexpr std::string_view kName = "urlForApplication";
  using Reply = std::optional<std::string>;
  std::string bundleIdentifier;
  Reply handle(World& world) const;
};
BOOST_DESCRIBE_STRUCT(URLForApplication, (), (bundleIdentifier))

struct TypingFocusProcess {
  static constexpr std::string_view kName = "typingFocusProcessIdentifier";
  using Reply = std::optional<pid_t>;
  Reply handle(World& world) const;
};
BOOST_DESCRIBE_STRUCT(TypingFocusProcess, (), ())

// Whether the application has ended (an unknown pid has).
struct IsApplicationTerminated {
  static constexpr std::string_view kName = "isTerminated";
  using Reply = bool;
  pid_t pid = 0;
  Reply handle(World& world) const;
};
BOOST_DESCRIBE_STRUCT(IsApplicationTerminated, (), (pid))

// Asks the application to quit, or ends it (`force`), for `sender`.
struct TerminateApplication {
  static constexpr std::string_view kName = "terminateApplication";
  using Reply = bool;
  pid_t pid = 0;
  bool force = false;
  pid_t sender = 0;
  Reply handle(World& world) const;
  pid_t callerPid() const { return sender; }
};
BOOST_DESCRIBE_STRUCT(TerminateApplication, (), (pid, force, sender))

// Hides a running application; false for one that is not running.
struct HideApplication {
  static constexpr std::string_view kName = "hideApplication";
  using Reply = bool;
  pid_t pid = 0;
  Reply handle(World& world) const;
};
BOOST_DESCRIBE_STRUCT(HideApplication, (), (pid))

// Shows a hidden running application again; false for one that is not
// running.
struct UnhideApplication {
  static constexpr std::string_view kName = "unhideApplication";
  using Reply = bool;
  pid_t pid = 0;
  Reply handle(World& world) const;
};
BOOST_DESCRIBE_STRUCT(UnhideApplication, (), (pid))

// Activates a running application for `sender`, with the platform's option
// bits; false when the world refuses (an application that is not running
// or may not be active).
struct ActivateRunningApplication {
  static constexpr std::string_view kName = "activateRunningApplication";
  using Reply = bool;
  pid_t pid = 0;
  std::uint64_t options = 0;
  pid_t sender = 0;
  Reply handle(World& world) const;
  pid_t callerPid() const { return sender; }
};
BOOST_DESCRIBE_STRUCT(ActivateRunningApplication, (), (pid, options, sender))

// --- Opening -------------------------------------------------------------------

// Opens the application at a bundle path; whether anything is known there.
struct OpenApplication {
  static constexpr std::string_view kName = "openApplication";
  using Reply = bool;
  std::string path;
  bool activates = true;
  Reply handle(World& world) const;
};
BOOST_DESCRIBE_STRUCT(OpenApplication, (), (path, activates))

// Opens a file (a bundle path) as the file viewer would; whether anything opened.
struct OpenFile {
  static constexpr std::string_view kName = "openFile";
  using Reply = bool;
  std::string path;
  Reply handle(World& world) const;
};
BOOST_DESCRIBE_STRUCT(OpenFile, (), (path))

// Who took a URL (the application as it was then), or why nobody did
// ("noDefaultApplication", "notRunning").
struct OpenURLOutcome {
  std::optional<RunningApplication> taker;
  std::optional<std::string> failure;
};
BOOST_DESCRIBE_STRUCT(OpenURLOutcome, (), (taker, failure))

struct OpenURL {
  static constexpr std::string_view kName = "openURL";
  using Reply = OpenURLOutcome;
  std::string url;
  bool activates = true;
  Reply handle(World& world) const;
};
BOOST_DESCRIBE_STRUCT(OpenURL, (), (url, activates))

// Hands URLs to the application at a bundle path, launched when it does not
// run; the application, none when nothing is known at the path.
struct OpenURLsWithApplication {
  static constexpr std::string_view kName = "openURLsWithApplication";
  using Reply = std::optional<RunningApplication>;
  std::vector<std::string> urls;
  std::string path;
  bool activates = true;
  Reply handle(World& world) const;
};
BOOST_DESCRIBE_STRUCT(OpenURLsWithApplication, (), (urls, path, activates))

// Shows the file viewer with the items selected (one-way).
struct ActivateFileViewerSelecting {
  static constexpr std::string_view kName = "activateFileViewerSelecting";
  using Reply = void;
  std::vector<std::string> paths;
  Reply handle(World& world) const;
};
BOOST_DESCRIBE_STRUCT(ActivateFileViewerSelecting, (), (paths))

// Performs a named system service with its pasteboard's text; whether one
// of that name exists.
struct PerformService {
  static constexpr std::string_view kName = "performService";
  using Reply = bool;
  std::string name;
  std::optional<std::string> text;
  Reply handle(World& world) const;
};
BOOST_DESCRIBE_STRUCT(PerformService, (), (name, text))

// --- Observations (one-way; each ends when its address closes) ---------------

// Tells the caller's address the frontmost application now and at each
// change (`FrontmostApplicationChanged`).
struct ObserveFrontmostApplication {
  static constexpr std::string_view kName = "observeFrontmostApplication";
  using Reply = void;
  std::string callbacks;
  Reply handle(World& world) const;
};
BOOST_DESCRIBE_STRUCT(ObserveFrontmostApplication, (), (callbacks))

// Tells the caller's address each later change of the menu bar's owner
// (`MenuBarOwnerChanged`).
struct ObserveMenuBarOwningApplication {
  static constexpr std::string_view kName = "observeMenuBarOwningApplication";
  using Reply = void;
  std::string callbacks;
  Reply handle(World& world) const;
};
BOOST_DESCRIBE_STRUCT(ObserveMenuBarOwningApplication, (), (callbacks))

// Tells the caller's address each application that ends (`ApplicationEnded`).
struct ObserveDidTerminateApplications {
  static constexpr std::string_view kName = "observeDidTerminateApplications";
  using Reply = void;
  std::string callbacks;
  Reply handle(World& world) const;
};
BOOST_DESCRIBE_STRUCT(ObserveDidTerminateApplications, (), (callbacks))

// Tells the caller's address the workspace's did-deactivate and did-activate
// application notifications of each later change of the frontmost
// application (`ApplicationActivationNotified`): the application that lost
// the front first, then the one that took it.
struct ObserveApplicationActivations {
  static constexpr std::string_view kName = "observeApplicationActivations";
  using Reply = void;
  std::string callbacks;
  Reply handle(World& world) const;
};
BOOST_DESCRIBE_STRUCT(ObserveApplicationActivations, (), (callbacks))

// Tells the caller's address the workspace's did-hide and did-unhide
// application notifications (`ApplicationVisibilityNotified`), one per
// change of an application's hidden state.
struct ObserveApplicationVisibility {
  static constexpr std::string_view kName = "observeApplicationVisibility";
  using Reply = void;
  std::string callbacks;
  Reply handle(World& world) const;
};
BOOST_DESCRIBE_STRUCT(ObserveApplicationVisibility, (), (callbacks))

// Tells the caller's address each later change of the running applications
// (`RunningApplicationsChanged`): a launch (a simulated application or a
// registered process of the system) and an end, one application each.
struct ObserveRunningApplications {
  static constexpr std::string_view kName = "observeRunningApplications";
  using Reply = void;
  std::string callbacks;
  Reply handle(World& world) const;
};
BOOST_DESCRIBE_STRUCT(ObserveRunningApplications, (), (callbacks))

// Callbacks: the application as it was at the change; none for no application.
struct FrontmostApplicationChanged {
  static constexpr std::string_view kName = "frontmostApplicationChanged";
  std::optional<RunningApplication> application;
};
BOOST_DESCRIBE_STRUCT(FrontmostApplicationChanged, (), (application))

struct MenuBarOwnerChanged {
  static constexpr std::string_view kName = "menuBarOwnerChanged";
  std::optional<RunningApplication> application;
};
BOOST_DESCRIBE_STRUCT(MenuBarOwnerChanged, (), (application))

struct ApplicationEnded {
  static constexpr std::string_view kName = "applicationEnded";
  RunningApplication application;
};
BOOST_DESCRIBE_STRUCT(ApplicationEnded, (), (application))

struct ApplicationActivationNotified {
  static constexpr std::string_view kName = "applicationActivationNotified";
  // True: did activate; false: did deactivate.
  bool activated = false;
  RunningApplication application;
};
BOOST_DESCRIBE_STRUCT(ApplicationActivationNotified, (), (activated, application))

struct ApplicationVisibilityNotified {
  static constexpr std::string_view kName = "applicationVisibilityNotified";
  // True: did hide; false: did unhide.
  bool hidden = false;
  RunningApplication application;
};
BOOST_DESCRIBE_STRUCT(ApplicationVisibilityNotified, (), (hidden, application))

struct RunningApplicationsChanged {
  static constexpr std::string_view kName = "runningApplicationsChanged";
  // True: the applications were launched; false: they ended.
  bool launched = false;
  std::vector<RunningApplication> applications;
};
BOOST_DESCRIBE_STRUCT(RunningApplicationsChanged, (), (launched, applications))

// --- Alerts and the private-interface journal ------------------------------------

// Shows a modal alert; the reply is its answer, none when it has none.
struct PresentAlert {
  static constexpr std::string_view kName = "presentAlert";
  using Reply = std::optional<std::int64_t>;
  pid_t pid = 0;
  std::string messageText;
  std::string informativeText;
  std::vector<std::string> buttons;
  Reply handle(World& world) const;
  pid_t callerPid() const { return pid; }
};
BOOST_DESCRIBE_STRUCT(PresentAlert, (), (pid, messageText, informativeText, buttons))

// Journals an exchange of two private methods by process `pid` (one-way).
struct MethodsExchanged {
  static constexpr std::string_view kName = "methodsExchanged";
  using Reply = void;
  pid_t pid = 0;
  std::string method;
  std::string replacement;
  Reply handle(World& world) const;
  pid_t callerPid() const { return pid; }
};
BOOST_DESCRIBE_STRUCT(MethodsExchanged, (), (pid, method, replacement))

// The sharing services the system proposes for items of these kinds, in
// its order.
struct ProposedSharingServices {
  static constexpr std::string_view kName = "proposedSharingServices";
  using Reply = std::vector<SharingServiceRecord>;
  std::vector<std::string> kinds;
  Reply handle(World& world) const;
};
BOOST_DESCRIBE_STRUCT(ProposedSharingServices, (), (kinds))

// Process `pid` shares `count` items through the service titled `service`;
// false when the system offers no such service.
struct ShareItems {
  static constexpr std::string_view kName = "shareItems";
  using Reply = bool;
  pid_t pid = 0;
  std::string service;
  std::uint64_t count = 0;
  Reply handle(World& world) const;
  pid_t callerPid() const { return pid; }
};
BOOST_DESCRIBE_STRUCT(ShareItems, (), (pid, service, count))

// The sharing service of this name; none when the system has none.
struct SharingServiceNamed {
  static constexpr std::string_view kName = "sharingServiceNamed";
  using Reply = std::optional<SharingServiceRecord>;
  std::string name;
  Reply handle(World& world) const;
};
BOOST_DESCRIBE_STRUCT(SharingServiceNamed, (), (name))

// Process `pid` shows a share picker for `count` items (one-way).
struct SharingPickerShown {
  static constexpr std::string_view kName = "sharingPickerShown";
  using Reply = void;
  pid_t pid = 0;
  std::uint64_t count = 0;
  std::string edge;
  std::string rect;
  Reply handle(World& world) const;
  pid_t callerPid() const { return pid; }
};
BOOST_DESCRIBE_STRUCT(SharingPickerShown, (), (pid, count, edge, rect))

// Adds every request above to `table`.
void addWorkspaceRequests(WorldRequestTable& table);

}  // namespace SimulatedDesktop
