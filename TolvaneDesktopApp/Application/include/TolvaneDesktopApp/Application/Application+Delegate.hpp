#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "AppKit/NSApplication.hpp"
#include "TolvaneDesktopApp/Application/ApplicationTerminationCoordinator.hpp"
#include "TolvaneDesktopApp/Application/StartupTracer.hpp"
#include "TolvaneDesktopApp/BackendHost/NodeBackend.hpp"
#include "TolvaneDesktopApp/Harmonization/SettingsHarmonization.hpp"
#include "TolvaneDesktopApp/Neighbours/NeighbourServices.hpp"
#include "TolvaneDesktopApp/Records/ReleasesRequests.hpp"
#include "TolvaneDesktopApp/RequestDispatch/ApplicationContext.hpp"
#include "TolvaneFoundation/Defaults.hpp"
#include "TolvaneKit/Concurrency/Clock.hpp"
#include "TolvaneMacOSUI/Swizzles.hpp"

namespace tolvane {

// The application's delegate (`Application.Delegate`): it brings the
// application up in a fixed order when launching will finish and has
// finished, starts the backend in the background and opens the first
// window, and answers the platform's callbacks. Every step of the launch
// goes through the neighbours' services, so one recording shows the order.
// Main actor only: every callback checks it. Made once by `main` and kept
// for the life of the process; tasks it starts hold it shared.
class ApplicationDelegate final : public AppKit::NSApplicationDelegate,
                                  public SettingsHarmonizationDelegate,
                                  public std::enable_shared_from_this<ApplicationDelegate> {
 public:
  // Makes the backend for the launch's trace (`NodeBackend.init`).
  using BackendFactory =
      std::function<std::shared_ptr<NodeBackend>(std::optional<DistributedTracingMetadata> distributedMetadata)>;

  struct Dependencies {
    std::shared_ptr<const NeighbourServices> services;
    // The UI kit's method exchanges.
    std::shared_ptr<MacOSUI::Swizzles> swizzles;
    // Holds `backend`, the value every request awaits.
    std::shared_ptr<ApplicationContext> context;
    std::shared_ptr<ApplicationTerminationCoordinator> terminationCoordinator;
    BackendFactory makeBackend;
    // Builds and installs the main menu (the menus' folder); none: no menu.
    std::function<void()> installMainMenu;
    // The status item's pieces (the menus' status bar); none: nothing.
    std::function<void(bool visible)> setStatusBarItemVisible;
    std::function<void()> updateStatusBarShortcut;
    // The system's accounting database when none.
    std::shared_ptr<UserAccountingDatabase> accounting;
    // The application's defaults (its own suite when none).
    std::optional<Defaults> defaults;
    // The build's flavor (the current one when none).
    std::optional<BuildFlavor> flavor;
    // The clock of the cached windows' waits and of the re-activation's
    // time limit (the continuous clock when none).
    std::shared_ptr<const Clock> clock;
  };

  static std::shared_ptr<ApplicationDelegate> make(Dependencies dependencies);

  // The two launch phases.
  void applicationWillFinishLaunching(AppKit::NSApplication& application) override;
  void applicationDidFinishLaunching(AppKit::NSApplication& application) override;
  // The other callbacks.
  AppKit::NSApplicationTerminateReply applicationShouldTerminate(AppKit::NSApplication& application) override;
  void applicationOpenURLs(AppKit::NSApplication& application, const std::vector<Foundation::URL>& urls) override;
  bool applicationShouldHandleReopen(AppKit::NSApplication& application, bool hasVisibleWindows) override;
  void applicationDidBecomeActive(AppKit::NSApplication& application) override;
  void applicationDidResignActive(AppKit::NSApplication& application) override;
  // Ends the crash reporter's session of the process.
  void applicationWillTerminate(AppKit::NSApplication& application) override;

  // The cached secondary windows (the settings handler's window cache
  // mode). Prewarming turns caching on and, when the launcher is on a
  // screen, makes the missing settings window, then the AI chat and the
  // notes windows once the user has opened them, each 2 s after the last
  // step (the continuous clock; a cancelled wait counts as done), each only
  // if its slot is still empty then. Releasing turns caching off and drops
  // those of the three that are not visible.
  Async<void> prewarmCachedWindows();
  void releaseCachedWindows();

  // Settings harmonisation's pieces of the delegate.
  void setAppearance(std::optional<std::string_view> appearanceName) override;
  void setStatusBarItemVisible(bool visible) override;
  void updateStatusBarShortcut() override;

  // Any of "tolvane_WelcomeTosAccepted", "tolvane_OnboardingCompleted",
  // "tolvane_OnboardingSkipped" true.
  bool hasFinishedOnboarding() const;
  // "tolvane_OnboardingCompleted" or "tolvane_OnboardingSkipped" true.
  bool hasCompletedOrSkippedOnboarding() const;

  // A one-shot request to re-activate at the next resign-active.
  bool reactivateAfterResignActive() const { return reactivateAfterResignActive_; }
  void setReactivateAfterResignActive(bool value) { reactivateAfterResignActive_ = value; }

  const std::shared_ptr<ApplicationTerminationCoordinator>& terminationCoordinator() const {
    return dependencies_.terminationCoordinator;
  }
  // The launch's tracer, once launching has finished.
  const std::shared_ptr<StartupTracer>& startupTracer() const { return startupTracer_; }

 private:
  explicit ApplicationDelegate(Dependencies dependencies);
  void registerActions();
  // The key window's first responder's undo manager undoes (or redoes);
  // a beep when there is nothing to undo (redo) or nobody to ask.
  static void undoInKeyWindow(bool redo);
  void startBackend(std::shared_ptr<StartupTracer> startupTracer);
  Async<void> openFirstWindow(bool silently);
  bool flag(std::string_view key) const;

  Dependencies dependencies_;
  bool reactivateAfterResignActive_ = false;
  std::shared_ptr<StartupTracer> startupTracer_;
};

// The "Status" text of a check for updates ("up_to_date", ...).
std::string_view updateStatusText(ReleasesCheckForUpdatesRequestOutput::Status status);

// The name of the module's resource bundle's folder.
inline constexpr std::string_view kModuleBundleName = "macos-app_TolvaneDesktopApp.bundle";

// The module's resource bundle: the first of `candidates` (the main
// bundle's resources, the resources of the bundle holding the code, the
// main bundle's own folder; a missing one skipped) that holds a folder
// named "macos-app_TolvaneDesktopApp.bundle". None: none found.
std::optional<std::filesystem::path> findModuleBundle(const std::vector<std::filesystem::path>& candidates);
// As `findModuleBundle`, but a missing bundle stops the process with
// "unable to find bundle named macos-app_TolvaneDesktopApp".
std::filesystem::path moduleBundle(const std::vector<std::filesystem::path>& candidates);

}  // namespace tolvane
