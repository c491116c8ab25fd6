#pragma once

#include <memory>
#include <optional>
#include <string_view>

#include "TolvaneDesktopApp/Neighbours/NeighbourServices.hpp"
#include "TolvaneDesktopApp/Records/SettingsGetGeneralSettingsRequestOutput.hpp"
#include "TolvaneDesktopApp/RequestDispatch/ApplicationContext.hpp"
#include "TolvaneFoundation/Defaults.hpp"
#include "TolvaneKit/Build/BuildFlavor.hpp"
#include "TolvaneKit/Concurrency/Task.hpp"

namespace tolvane {

// The application delegate's own pieces that settings harmonisation
// changes: the application's appearance and the status item. The delegate
// implements it. Main actor only.
class SettingsHarmonizationDelegate {
 public:
  SettingsHarmonizationDelegate() = default;
  SettingsHarmonizationDelegate(const SettingsHarmonizationDelegate&) = delete;
  SettingsHarmonizationDelegate& operator=(const SettingsHarmonizationDelegate&) = delete;
  virtual ~SettingsHarmonizationDelegate() = default;

  // Sets the shared application's appearance to the one named
  // ("NSAppearanceNameAqua", "NSAppearanceNameDarkAqua"), or to none, so
  // that the application follows the system again.
  virtual void setAppearance(std::optional<std::string_view> appearanceName) = 0;
  // Shows or hides the status item.
  virtual void setStatusBarItemVisible(bool visible) = 0;
  // Copies the launcher window's current shortcut onto the status menu.
  virtual void updateStatusBarShortcut() = 0;
};

// What settings harmonisation runs with.
struct SettingsHarmonization {
  // The context whose backend answers the requests.
  std::shared_ptr<ApplicationContext> context;
  // The neighbours' services; `windows` must hold the launcher window and
  // the application object the hotkey registry, and its applications
  // observer must still be unset.
  std::shared_ptr<const NeighbourServices> services;
  std::shared_ptr<SettingsHarmonizationDelegate> delegate;
  // The build's flavor (`currentBuildFlavor()` when none).
  std::optional<BuildFlavor> flavor;
  // The application's defaults (its own suite when none).
  std::optional<Defaults> defaults;
};

// The name of the appearance that `appearance` sets: none for `system`,
// "NSAppearanceNameAqua" for `light`, "NSAppearanceNameDarkAqua" for `dark`.
std::optional<std::string_view> appearanceName(SettingsGetGeneralSettingsRequestOutput::Appearance appearance);

// `harmonizeSettings()`: asks the backend for the general settings, the
// hotkeys and the settings of the built-in extensions, in ten concurrent
// tasks on the shared pool (the tenth, the user's e-mail as the anonymous
// id, only in development and internal builds), and applies each answer on
// the main actor to the component that owns it; starts the application's
// observers on the main actor once the tasks are added. Returns when every
// task has ended. Never throws: a task that fails is logged as the warning
// "Failed to harmonize settings" (a breadcrumb), and the others go on. Runs
// once per process, after the backend has started; the caller runs it off
// the main actor, which must be free to run the steps it hands there.
Async<void> harmonizeSettings(SettingsHarmonization harmonization);

}  // namespace tolvane
