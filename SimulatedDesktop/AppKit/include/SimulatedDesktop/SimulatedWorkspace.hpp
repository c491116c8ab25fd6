#pragma once

#include <sys/types.h>

#include <memory>

#include "AppKit/WorkspaceService.hpp"
#include "SimulatedDesktop/WorldLink.hpp"

namespace SimulatedDesktop {

// The workspace over the world: running applications, the frontmost one,
// the menu-bar owner, the typing-focus process, opening applications and
// URLs, revealing files and the ends of applications. Each answer is a synchronous world query, so it may be asked from
// any thread but the world's. Open requests are one-way messages; their completion runs on the shared pool. Shares the
// link.
class SimulatedWorkspace final : public AppKit::WorkspaceService {
 public:
  // `self` is this process, the sender of its termination requests.
  explicit SimulatedWorkspace(std::shared_ptr<WorldLink> link, pid_t self = 0);

  std::optional<AppKit::NSRunningApplication> runningApplication(pid_t processIdentifier) const override;
  std::optional<AppKit::NSRunningApplication> frontmostApplication() const override;
  std::vector<AppKit::NSRunningApplication> runningApplications() const override;
  void openApplication(const Foundation::URL& applicationURL, const AppKit::NSWorkspaceOpenConfiguration& configuration,
                       AppKit::NSWorkspaceOpenCompletion completion) const override;
  std::optional<AppKit::NSRunningApplication> menuBarOwningApplication() const override;
  std::optional<Foundation::URL> urlForApplication(std::string_view bundleIdentifier) const override;
  std::optional<pid_t> typingFocusProcessIdentifier() const override;

  // URLs go to the world's default application of their scheme, which must
  // run: nothing is launched. The completion runs on the shared pool.
  void openURL(const Foundation::URL& url, const AppKit::NSWorkspaceOpenConfiguration& configuration,
               AppKit::NSWorkspaceOpenURLCompletion completion) const override;
  // The world's application at the bundle path takes the URLs, launched
  // first when it does not run; a path the world does not know fails as
  // `openApplication` does. The completion runs on the shared pool.
  void openURLsWithApplication(const std::vector<Foundation::URL>& urls, const Foundation::URL& applicationURL,
                               const AppKit::NSWorkspaceOpenConfiguration& configuration,
                               AppKit::NSWorkspaceOpenURLCompletion completion) const override;
  // Recorded in the world (the paths there, their count in the journal).
  void activateFileViewerSelecting(const std::vector<Foundation::URL>& fileURLs) const override;

  std::vector<AppKit::NSRunningApplication> runningApplicationsWithBundleIdentifier(
      std::string_view bundleIdentifier) const override;
  bool isTerminated(const AppKit::NSRunningApplication& application) const override;
  // Follows the world's journal: the application's "terminateApplication"
  // event becomes a change whose new value is true (when asked for),
  // delivered on the shared pool. The subscription reaches the world before
  // any later question, so `isTerminated` asked afterwards covers an
  // earlier end.
  std::unique_ptr<AppKit::NSRunningApplicationObservation> observeTerminated(
      const AppKit::NSRunningApplication& application, Foundation::NSKeyValueObservingOptions options,
      AppKit::NSRunningApplicationTerminatedHandler handler) const override;

  // Asks the world to end the application (`World::requestTermination`),
  // as this process (`self`).
  bool terminateApplication(const AppKit::NSRunningApplication& application, bool force) const override;
  // Hides a running application in the world.
  bool hideApplication(const AppKit::NSRunningApplication& application) const override;
  bool unhideApplication(const AppKit::NSRunningApplication& application) const override;
  bool isApplicationHidden(const AppKit::NSRunningApplication& application) const override;
  bool activateApplication(const AppKit::NSRunningApplication& application,
                           AppKit::NSApplicationActivationOptions options) const override;
  // Opens an application bundle the world knows at that path (launched or
  // brought forward); anything else cannot be opened.
  bool openFile(const Foundation::URL& fileURL) const override;
  bool performService(const std::string& name, const std::optional<std::string>& text) const override;
  // Icons from the file system, not the world: a bundle's own icon file
  // (its Info.plist's "CFBundleIconFile", a PNG in "Contents/Resources",
  // ".png" added when the name has no extension); otherwise, and for
  // content types, the type-icon catalogue: "<identifier>.png" in the
  // catalogue folder for the type or its nearest supertype that has one
  // (SimulatedWorkspace+Icons.cpp).
  std::vector<std::string> iconFilesForFile(const std::string& path) const override;
  // The world's display settings (SimulatedWorkspace+Display.cpp).
  bool accessibilityDisplayShouldReduceMotion() const override;
  std::optional<std::string> desktopImagePath(std::uint32_t displayID) const override;
  std::vector<std::string> iconFilesForContentType(const std::string& typeIdentifier) const override;

  // Sets the catalogue folder of every simulated workspace of the process
  // (the application's resource bundle's "frontend/type-icons"); empty: no
  // catalogue. Any thread.
  static void setTypeIconCatalogue(std::string folder);
  // The menu-bar owner's changes, the ends of applications and the
  // activation notifications (the world's frontmost changes: the one that
  // lost the front, then the one that took it), told from the world's
  // journal on a strand of the shared pool, in order
  // (SimulatedWorkspace+Observations.cpp).
  std::unique_ptr<AppKit::NSRunningApplicationObservation> observeMenuBarOwningApplication(
      AppKit::NSWorkspaceMenuBarOwnerHandler handler) const override;
  std::unique_ptr<AppKit::NSRunningApplicationObservation> observeDidTerminateApplications(
      AppKit::NSWorkspaceDidTerminateHandler handler) const override;
  std::unique_ptr<AppKit::NSRunningApplicationObservation> observeApplicationActivations(
      AppKit::NSWorkspaceActivationHandler handler) const override;
  // The world's hides and unhides, and its launches and ends as changes of
  // "runningApplications" (one application each), told the same way.
  // The world's sleep and wake steps.
  std::unique_ptr<AppKit::NSRunningApplicationObservation> observePowerEvents(
      std::function<void(bool willSleep)> handler) const override;
  std::unique_ptr<AppKit::NSRunningApplicationObservation> observeApplicationVisibility(
      AppKit::NSWorkspaceVisibilityHandler handler) const override;
  std::unique_ptr<AppKit::NSRunningApplicationObservation> observeRunningApplications(
      Foundation::NSKeyValueObservingOptions options,
      AppKit::NSWorkspaceRunningApplicationsHandler handler) const override;
  // Follows the world's activations: the current frontmost application
  // first, then after each activation, deactivation, end or hide the
  // frontmost application when it differs from the one told last (nothing
  // when none is left). Snapshots are taken on the world's
  // queue when the change happens and delivered in order on a strand of
  // the shared pool.
  std::unique_ptr<AppKit::NSRunningApplicationObservation> observeFrontmostApplication(
      AppKit::NSWorkspaceFrontmostApplicationHandler handler) const override;

  // The platform's value for a world record.
  static AppKit::NSRunningApplication snapshot(const RunningApplication& application);

 private:
  std::shared_ptr<WorldLink> link_;
  pid_t self_;
};

}  // namespace SimulatedDesktop
