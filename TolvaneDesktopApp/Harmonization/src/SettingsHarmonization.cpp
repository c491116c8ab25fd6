#include "TolvaneDesktopApp/Harmonization/SettingsHarmonization.hpp"

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "TolvaneDesktopApp/Harmonization/ExtensionSettings+Apply.hpp"
#include "TolvaneDesktopApp/Records/AuthRequests.hpp"
#include "TolvaneDesktopApp/Records/HotkeyGetAllRequestOutput.hpp"
#include "TolvaneDesktopApp/Records/Log+App.hpp"
#include "TolvaneDesktopApp/Records/SettingsGetInternalExtensionSettingsRequestOutput.hpp"
#include "TolvaneDesktopApp/RequestDispatch/SendRequest.hpp"
#include "TolvaneIPC/IPCClientSchema.hpp"
#include "TolvaneKit/Concurrency/MainActor+Task.hpp"
#include "TolvaneKit/Concurrency/MainActor.hpp"
#include "TolvaneKit/Concurrency/ThrowingTaskGroup.hpp"
#include "TolvaneLog/Logger.hpp"

namespace tolvane {
namespace {

using GeneralSettings = SettingsGetGeneralSettingsRequestOutput;
using ExtensionSettings = SettingsGetInternalExtensionSettingsRequestOutput;

const Defaults::Key<bool> kHasUsedSearchMenuBarItems("tolvane_HasUsedSearchMenuBarItems");
const Defaults::Key<std::string> kAnonymousId("tolvane_AnonymousId");

// The capacity of the frontmost entity history that the observers install.
constexpr std::size_t kFrontmostEntityHistoryCapacity = 5;

// What every task of one run shares; immutable once made.
struct Run {
  std::shared_ptr<ApplicationContext> context;
  std::shared_ptr<const NeighbourServices> services;
  std::shared_ptr<SettingsHarmonizationDelegate> delegate;
  BuildFlavor flavor;
  Defaults defaults;
};
using RunPointer = std::shared_ptr<const Run>;

// Every record of harmonisation names the operation, whichever step logs it.
Log::SourceCodeLocation here(Log::SourceCodeLocation location = Log::SourceCodeLocation::current()) {
  location.function = "harmonizeSettings()";
  return location;
}

// Sends one request to the backend from the shared pool.
template <class Output, class Input>
Async<Output> request(const RunPointer& run, std::string method, Input input) {
  auto sending = sendRequest<Output>(run->context, CallerIsolation(), IPCComponent::backend(), std::move(method),
                                     std::move(input));
  co_return co_await std::move(sending);
}

Async<ExtensionSettings> extensionSettings(const RunPointer& run, std::string extensionId) {
  auto sending = request<ExtensionSettings>(run, "settings.getInternalExtensionSettings",
                                            SettingsGetInternalExtensionSettingsRequestInput{std::move(extensionId)});
  co_return co_await std::move(sending);
}

// Runs `step` (a callable returning `Async<void>`) on the main actor and
// waits for it.
template <class F>
Async<void> onMainActor(F step) {
  auto running = onIsolation(MainActor::executor(), std::move(step));
  co_await std::move(running);
}

std::string_view appearanceMetadata(GeneralSettings::Appearance appearance) {
  switch (appearance) {
    case GeneralSettings::Appearance::system:
      return "auto";
    case GeneralSettings::Appearance::dark:
      return "dark";
    case GeneralSettings::Appearance::light:
      return "light";
  }
  return "auto";
}

WindowControllerInterface::ActivationBehavior activationBehavior(GeneralSettings::WindowActivationBehavior behavior) {
  return behavior == GeneralSettings::WindowActivationBehavior::switchSpace
             ? WindowControllerInterface::ActivationBehavior::switchSpace
             : WindowControllerInterface::ActivationBehavior::moveToActiveSpace;
}

std::optional<HyperKey::QuickPressAction> quickPressAction(
    std::optional<GeneralSettings::HyperKeyQuickPressAction> action) {
  if (!action) return std::nullopt;
  return *action == GeneralSettings::HyperKeyQuickPressAction::triggerKey ? HyperKey::QuickPressAction::triggerKey
                                                                          : HyperKey::QuickPressAction::triggerEscape;
}

// --- Task 1: general settings ----------------------------------------------

// Applies the general settings in their fixed order. Main actor; never
// throws.
void applyGeneralSettings(const Run& run, const GeneralSettings& settings) {
  MainActor::preconditionIsolated();
  const auto& services = *run.services;
  const auto& main = services.windows->main();
  Log::logger::info(
      Log::Domains::App{}, "Harmonzing app appearance from settings", nullptr, false,
      [&settings](Log::MessageEvent& event) {
        event.metadata().set("Appearance", std::string(appearanceMetadata(settings.appearance)));
      },
      here());
  run.delegate->setAppearance(appearanceName(settings.appearance));
  main->setPresentationMode(settings.windowPresentationMode);
  services.windows->applyActivationBehavior(activationBehavior(settings.windowActivationBehavior));
  main->setUiZoom(settings.uiZoom);
  for (auto page : {WindowControllerInterface::PageWindow::aiChat, WindowControllerInterface::PageWindow::settings,
                    WindowControllerInterface::PageWindow::notes, WindowControllerInterface::PageWindow::feedback,
                    WindowControllerInterface::PageWindow::themeStudio}) {
    if (auto window = services.windows->pageWindow(page)) window->setUiZoom(settings.uiZoom);
  }
  main->setDisplayMode(settings.windowMode);
  run.delegate->setStatusBarItemVisible(settings.showInMenuBar);
  if (!isProduction(run.flavor)) services.application->setUpTidyMenuBar(settings.tidyMenuBar);
  main->setShortcut(settings.globalHotkey.shortcut);
  run.delegate->updateStatusBarShortcut();
  try {
    main->autoSwitchInputSource(settings.enforcedInputSourceId);
  } catch (...) {
    Log::logger::error(Log::Domains::App{}, "Failed to harmonize auto-switch-input-source setting",
                       Foundation::currentError(), std::nullopt, here());
  }
  std::optional<HID::Key> hyperKey;
  if (settings.hyperKeyCode) hyperKey = physicalKey(*settings.hyperKeyCode);
  services.application->setUpHyperKey(hyperKey, settings.hyperKeyIncludeShift,
                                      quickPressAction(settings.hyperKeyCapsLockAction));
}

// Undoes a replacement of the Spotlight gesture: main actor; the first
// error ends it.
Async<void> disableSpotlightGestureReplacement(RunPointer run) {
  const auto& spotlight = run->services->spotlightGesture;
  spotlight->unhookInterceptor();
  if (spotlight->setDockGesturePreferences(true, true)) {
    auto restarting = spotlight->restartDock();
    co_await std::move(restarting);
  }
}

Async<void> harmonizeGeneralSettings(RunPointer run) {
  auto requesting = request<GeneralSettings>(run, "settings.getGeneralSettings", AbsentArgument());
  auto settings = co_await std::move(requesting);

  auto launchAtLogin = [run, enabled = settings.openAtLogin]() -> Async<void> {
    try {
      auto settingUp = run->services->application->setUpLaunchAtLogin(enabled);
      co_await std::move(settingUp);
    } catch (...) {
      Log::logger::error(Log::Domains::App{}, "Failed to harmonize launch at login setting", Foundation::currentError(),
                         std::nullopt, here());
    }
  };
  co_await onMainActor(std::move(launchAtLogin));

  if (!isProduction(run->flavor)) {
    auto spotlight = [run]() -> Async<void> {
      try {
        auto disabling = disableSpotlightGestureReplacement(run);
        co_await std::move(disabling);
      } catch (...) {
        Log::logger::warning(Log::Domains::App{}, "Failed to disable Spotlight gesture replacement",
                             Foundation::currentError(), false, here());
      }
    };
    co_await onMainActor(std::move(spotlight));
  }

  auto apply = [run, settings]() -> Async<void> {
    applyGeneralSettings(*run, settings);
    co_return;
  };
  co_await onMainActor(std::move(apply));

  auto refresh = [run, settings]() -> Async<void> {
    auto refreshing = run->services->windows->refreshThemeBackgroundColors(settings);
    co_await std::move(refreshing);
  };
  co_await onMainActor(std::move(refresh));
}

// --- Task 2: hotkeys ---------------------------------------------------------

Async<void> harmonizeHotkeys(RunPointer run) {
  HotkeyGetAllRequestOutput reply;
  try {
    auto requesting = request<HotkeyGetAllRequestOutput>(run, "hotkey.getAll", AbsentArgument());
    reply = co_await std::move(requesting);
  } catch (...) {
    Log::logger::error(Log::Domains::App{}, "Failed to retrieve global hotkeys", Foundation::currentError(),
                       std::nullopt, here());
    co_return;
  }
  // A later entry with the same id replaces the earlier one.
  HotkeysRegistry::Map hotkeys;
  for (auto& item : reply.hotkeys) hotkeys.insert_or_assign(std::move(item.id), std::move(item.hotkey));
  auto setUp = [run, hotkeys = std::move(hotkeys)]() mutable -> Async<void> {
    run->services->application->hotkeysRegistry().wrappedValue()->setUp(std::move(hotkeys));
    co_return;
  };
  co_await onMainActor(std::move(setUp));
}

// --- Tasks 3 to 8: the built-in extensions -----------------------------------

Async<void> harmonizeClipboard(RunPointer run) {
  auto requesting = extensionSettings(run, "e:t:clipboard-history");
  auto settings = co_await std::move(requesting);
  auto setUp = [run, settings = std::move(settings)]() -> Async<void> {
    ExtensionSettingsApplication::applyClipboard(*run->services, settings);
    co_return;
  };
  co_await onMainActor(std::move(setUp));
}

Async<void> harmonizeApplicationIndex(RunPointer run) {
  auto requesting = extensionSettings(run, "e:t:applications");
  auto settings = co_await std::move(requesting);
  std::set<std::string> scopes;
  if (settings.meta && settings.meta->userSearchScopes) {
    scopes.insert(settings.meta->userSearchScopes->begin(), settings.meta->userSearchScopes->end());
  }
  // Made whatever the extension's `enabled` says.
  auto start = [run, scopes = std::move(scopes)]() -> Async<void> {
    auto watchdog = run->services->makeApplicationsObserver(scopes);
    run->services->application->applicationsObserver().setProjectedValue(std::move(watchdog));
    co_return;
  };
  co_await onMainActor(std::move(start));
}

Async<void> harmonizeApplicationToggling(RunPointer run) {
  auto requesting = extensionSettings(run, "e:t:applications");
  auto settings = co_await std::move(requesting);
  // The service is started and updated whatever `enabled` says, also
  // without `meta`.
  auto apply = [run, settings = std::move(settings)]() -> Async<void> {
    ExtensionSettingsApplication::applyApplications(*run->services, settings, true);
    co_return;
  };
  co_await onMainActor(std::move(apply));
}

Async<void> harmonizeSnippets(RunPointer run) {
  auto requesting = extensionSettings(run, "e:t:snippets");
  auto settings = co_await std::move(requesting);
  // Otherwise nothing is started and nothing is stopped.
  auto configuration = ExtensionSettingsApplication::snippetExpansionConfiguration(settings);
  if (!configuration) co_return;
  auto start = [run, configuration = std::move(*configuration)]() mutable -> Async<void> {
    run->services->application->setUpSnippetActorsObserver(std::move(configuration));
    co_return;
  };
  co_await onMainActor(std::move(start));
}

Async<void> harmonizeNotes(RunPointer run) {
  auto requesting = extensionSettings(run, "e:t:notes");
  auto settings = co_await std::move(requesting);
  auto setUp = [run, settings = std::move(settings)]() -> Async<void> {
    auto settingUp = ExtensionSettingsApplication::applyNotes(*run->services, settings);
    co_await std::move(settingUp);
  };
  co_await onMainActor(std::move(setUp));
}

Async<void> harmonizeWindowManagement(RunPointer run) {
  auto requesting = extensionSettings(run, "e:t:window-management");
  auto settings = co_await std::move(requesting);
  // Without the key the flag keeps its value.
  if (!settings.meta || !settings.meta->respectStageManager) co_return;
  auto set = [run, settings = std::move(settings)]() -> Async<void> {
    ExtensionSettingsApplication::applyWindowManagement(*run->services, settings);
    co_return;
  };
  co_await onMainActor(std::move(set));
}

// --- Task 9: the accessibility helper ----------------------------------------

Async<void> harmonizeAccessibilityHelper(RunPointer run) {
  const auto& helper = run->services->accessibility;
  if (!helper->isProcessTrusted()) co_return;
  auto starting = helper->start();
  co_await std::move(starting);
  if (run->defaults.value(kHasUsedSearchMenuBarItems).value_or(false)) {
    auto observing = helper->observeMenuBarChange();
    co_await std::move(observing);
  }
}

// --- Task 10: the signed-in user as the anonymous id -------------------------

Async<void> harmonizeAnonymousId(RunPointer run) {
  std::optional<AuthGetUserRequestOutput> user;
  try {
    auto requesting = request<std::optional<AuthGetUserRequestOutput>>(run, "auth.getUser", AbsentArgument());
    user = co_await std::move(requesting);
  } catch (...) {
    // Dropped without a record: the id stays as it was.
    co_return;
  }
  if (user) run->defaults.setValue(kAnonymousId, std::optional<std::string>(user->email));
}

// --- The observers -------------------------------------------------------------

// Starts the application's observers in their fixed order. Main actor.
void startObservers(const Run& run) {
  MainActor::preconditionIsolated();
  const auto& application = run.services->application;
  application->setUpCommandEscapeSubscription();
  application->installFrontmostEntityHistory(kFrontmostEntityHistoryCapacity);
  application->setUpApplicationsObserver();
  application->setUpFrontmostAppObserver();
  application->setUpSecureInputMonitor();
  application->setUpMenuBarOwningAppObserver();
  if (!application->keyboardLayoutObserver()) {
    // Runs for the life of the process; the application object keeps it and
    // nothing cancels it.
    application->keyboardLayoutObserver() = MainActor::startTask([application]() -> Async<void> {
      auto observing = application->setUpKeyboardLayoutObserver();
      co_await std::move(observing);
    });
  }
  application->setupSessionObserver();
  application->setupNetworkObserver();
  application->setUpPowerSourceObserver();
  application->setUpEventStoreObserver();
  application->setUpContactsObserver();
  application->setUpSystemIconStyleObserver();
  application->setUpPermissionsMonitor();
}

}  // namespace

std::optional<std::string_view> appearanceName(GeneralSettings::Appearance appearance) {
  switch (appearance) {
    case GeneralSettings::Appearance::system:
      return std::nullopt;
    case GeneralSettings::Appearance::light:
      return "NSAppearanceNameAqua";
    case GeneralSettings::Appearance::dark:
      return "NSAppearanceNameDarkAqua";
  }
  return std::nullopt;
}

Async<void> harmonizeSettings(SettingsHarmonization harmonization) {
  auto run = std::make_shared<const Run>(
      Run{std::move(harmonization.context), std::move(harmonization.services), std::move(harmonization.delegate),
          harmonization.flavor.value_or(currentBuildFlavor()), harmonization.defaults.value_or(Defaults())});
  ThrowingTaskGroup<void> group;
  group.addTask([run] { return harmonizeGeneralSettings(run); });
  group.addTask([run] { return harmonizeHotkeys(run); });
  group.addTask([run] { return harmonizeClipboard(run); });
  group.addTask([run] { return harmonizeApplicationIndex(run); });
  group.addTask([run] { return harmonizeApplicationToggling(run); });
  group.addTask([run] { return harmonizeSnippets(run); });
  group.addTask([run] { return harmonizeNotes(run); });
  group.addTask([run] { return harmonizeWindowManagement(run); });
  group.addTask([run] { return harmonizeAccessibilityHelper(run); });
  if (isPrivate(run->flavor)) group.addTask([run] { return harmonizeAnonymousId(run); });

  auto observers = [run]() -> Async<void> {
    startObservers(*run);
    co_return;
  };
  co_await onMainActor(std::move(observers));

  // A failed task cancels nothing: the others run to their end.
  bool more = true;
  while (more) {
    try {
      auto next = group.next();
      auto result = co_await std::move(next);
      more = result.has_value();
    } catch (...) {
      Log::logger::warning(Log::Domains::App{}, "Failed to harmonize settings", Foundation::currentError(), false,
                           here());
    }
  }
}

}  // namespace tolvane
