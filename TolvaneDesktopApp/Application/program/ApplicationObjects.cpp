#include "ApplicationObjects.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "AppKit/NSApplication.hpp"
#include "AppKit/NSWorkspace.hpp"
#include "BackendHostSettings.hpp"
#include "Desktop.hpp"
#include "Foundation/DistributedNotificationCenter.hpp"
#include "Foundation/PlatformVersion.hpp"
#include "Security/FileKeychainService.hpp"
#include "TolvaneDesktopApp/AppWindowHandlers/AppWindowHandlers+Services.hpp"
#include "TolvaneDesktopApp/AppWindowHandlers/WebViewStateHandlers.hpp"
#include "TolvaneDesktopApp/Application/ApplicationRequestHandlers.hpp"
#include "TolvaneDesktopApp/ApplicationObservers/AppToggler.hpp"
#include "TolvaneDesktopApp/ApplicationObservers/Application.hpp"
#include "TolvaneDesktopApp/BackendHost/Application+Restart.hpp"
#include "TolvaneDesktopApp/BackendHost/EmulatedOS.hpp"
#include "TolvaneDesktopApp/BackendHost/NodeBackend+FailureAlert.hpp"
#include "TolvaneDesktopApp/BackendHost/NodeBackend.hpp"
#include "TolvaneDesktopApp/GlobalHotkeys/Hotkeys.hpp"
#include "TolvaneDesktopApp/Launch/ApplicationDataDirectory.hpp"
#include "TolvaneDesktopApp/Launch/DatabasePassphrase.hpp"
#include "TolvaneDesktopApp/Launch/Keychain.hpp"
#include "TolvaneDesktopApp/MenuBarExtras/MenuBarExtraKeyboardShortcuts.hpp"
#include "TolvaneDesktopApp/MenuBarExtras/MenuBarExtraServices.hpp"
#include "TolvaneDesktopApp/MenuBarExtras/MenuBarExtras+Services.hpp"
#include "TolvaneDesktopApp/Menus/MainMenu.hpp"
#include "TolvaneDesktopApp/Menus/MenuCommands.hpp"
#include "TolvaneDesktopApp/Menus/MenuServices.hpp"
#include "TolvaneDesktopApp/Menus/StatusBar.hpp"
#include "TolvaneDesktopApp/Neighbours/PlaceholderSteps.hpp"
#include "TolvaneDesktopApp/PageBridge/PageBridgeSupport.hpp"
#include "TolvaneDesktopApp/PortalWindows/GridPlacementController.hpp"
#include "TolvaneDesktopApp/PortalWindows/PortalWindowController.hpp"
#include "TolvaneDesktopApp/RequestDispatch/ApplicationContext.hpp"
#include "TolvaneDesktopApp/SettingsHandlers/SettingsHandlers+Services.hpp"
#include "TolvaneDesktopApp/Snippets/SnippetsHandlers.hpp"
#include "TolvaneDesktopApp/WebViewHost/WebView.hpp"
#include "TolvaneDesktopApp/WebViewHost/WebViewController.hpp"
#include "TolvaneDesktopApp/WebViewHost/WebViewHostServices.hpp"
#include "TolvaneDesktopApp/WebViewWindows/Application+Windows.hpp"
#include "TolvaneDesktopApp/WebViewWindows/MainWindow+Interface.hpp"
#include "TolvaneDesktopApp/WebViewWindows/MainWindow.hpp"
#include "TolvaneDesktopApp/WindowManagement/WindowManagement+Services.hpp"
#include "TolvaneDesktopApp/WindowManagement/WorkspaceContextHandlers.hpp"
#include "TolvaneDesktopApp/Windows/PageWindowRegistry.hpp"
#include "TolvaneKit/Build/BuildFlavor.hpp"
#include "TolvaneKit/Concurrency/Clock.hpp"
#include "TolvaneKit/Concurrency/MainActor+Task.hpp"
#include "TolvaneMacOSUI/NSWindow+PresentationMode.hpp"
#include "TolvaneMacOSUI/Swizzles.hpp"
#include "TolvaneMacOSUI/TolvaneLogoVariant+Image.hpp"
#include "TolvaneMacOSUtils/Workspace/NSApplication+Activations.hpp"
#include "TolvaneMacOSUtils/Wrappers/QuickLook.hpp"
namespace tolvane {
namespace {

// The menus' services: the workspace opens and reveals, the restart goes
// through the updater agent, the key equivalents are the menu bar extras';
// what the window controller would answer is not available yet.
MenuServices menuServices(Application::RestartContext restart) {
  MenuServices services;
  services.keyboardShortcuts = std::make_shared<MenuBarExtras::MenuBarExtraKeyboardShortcuts>();
  services.openURL = [](Foundation::URL url, AppKit::NSWorkspaceOpenConfiguration configuration,
                        OpenURLCompletion completion) {
    AppKit::NSWorkspace::shared().open(url, configuration, std::move(completion));
  };
  services.revealInFileViewer = [](std::vector<Foundation::URL> urls, bool activatingCurrent) {
    if (activatingCurrent) AppKit::NSApplication::shared()->activate(true);
    AppKit::NSWorkspace::shared().activateFileViewerSelecting(urls);
  };
  services.restart = [restart = std::move(restart)]() -> Async<void> {
    auto restarting = Application::restart(restart);
    co_await std::move(restarting);
  };
  return services;
}

// The backend the delegate starts once the launch guards have run (the
// data folder is read then): the Node backend over the native handlers,
// with the failure alert and the restart.
ApplicationDelegate::BackendFactory backendFactory(const Application::RestartContext& restart,
                                                   const std::shared_ptr<ApplicationContext>& context) {
  return [restart, context](std::optional<DistributedTracingMetadata> metadata) {
    const std::filesystem::path dataDirectory = applicationDataDirectory().path();
    const auto resources = applicationBundle() / "Contents" / "Resources";
    NodeBackend::Dependencies backend;
    backend.handler.handlers =
        std::shared_ptr<const RequestHandlerTable>(&applicationRequestHandlers(), [](const RequestHandlerTable*) {});
    backend.handler.pages = context->webViewDispatcher();
    backend.locations = NodeBackendLocations{dataDirectory, moduleBundle({resources, applicationBundle()})};
    // Its shared access group is the build's entitlement setting.
    Keychain keychain(std::make_shared<Security::FileKeychainService>(Security::FileKeychainService::defaultFolder()));
    backend.databasePassphrase = DatabasePassphrase::current(std::move(keychain)).provider();
    backend.signatureSecret = build_settings::kSignatureSecret;
    auto restarting = restart;
    restarting.applicationDataDirectory = dataDirectory;
    backend.handleUnrecoverableFailure =
        BackendFailureAlert([restarting] { return Application::restart(restarting); }, restarting.termination)
            .handler();
    return std::make_shared<NodeBackend>(std::move(backend), std::move(metadata));
  };
}

}  // namespace

// The pages' side of the application: the web view host's services with
// the page bridge (page globals, the request handler over the native
// handlers, the readiness report among them). Main actor.
void setUpPages(const std::shared_ptr<ApplicationContext>& context) {
  auto handlers =
      std::shared_ptr<const RequestHandlerTable>(&applicationRequestHandlers(), [](const RequestHandlerTable*) {});
  auto services = WebViewHostServices::fromProcess();
  services.resourceBundle = resourceBundle();
  PageBridgeSupport::Dependencies bridge;
  bridge.signatureSecret = build_settings::kSignatureSecret;
  bridge.requestHandlers = std::move(handlers);
  bridge.context = context;
  bridge.performanceMetrics = services.developerFlags.enablePerformanceMetrics;
  bridge.clock = suspendingClock();
  // The signed-in user that "auth.userChanged" last stored in the window
  // controller (read on the main actor, as each page is set up).
  bridge.caches = [] {
    PageGlobalCaches caches;
    if (auto windows = AppWindowHandlers::services().windows.lock()) {
      caches.authUserJSON = windows->authUserJSON();
      // The last general settings and themes the settings requests kept.
      caches.generalSettingsJSON = windows->generalSettingsJSON();
      caches.activeThemesJSON = windows->activeThemesJSON();
    }
    return caches;
  };
  services.pageSupport = std::make_shared<PageBridgeSupport>(std::move(bridge));
  // Every page's portal windows; the heads-up displays show on the screen
  // the launcher presents itself on.
  services.makePortalWindowController = [](const std::shared_ptr<WebView>& page) {
    PortalWindows::PortalWindowController::Environment environment;
    environment.launcherScreen = []() -> std::shared_ptr<AppKit::NSScreen> {
      auto windows = AppWindowHandlers::services().windows.lock();
      if (!windows || !windows->hasMain()) return nullptr;
      return MacOSUI::NSWindow::screen(windows->main()->presentationMode());
    };
    environment.clock = continuousClock();
    return std::shared_ptr<PortalWindowController>(
        PortalWindows::PortalWindowController::make(page, std::move(environment)));
  };
  WebViewHostServices::setCurrent(std::make_shared<const WebViewHostServices>(std::move(services)));
  // The placement grid in place of the window-management placeholder; its
  // settings button asks the main window's page.
  GridPlacementController::setShared(
      PortalWindows::GridPlacementController::make(PortalWindows::programGridPlacementEnvironment()));
}

// The program's neighbour services: the placeholders and real adapters,
// with the real hotkey registry (the Globe key's reset is announced on the
// desktop; an application hotkey toggles its application with the shared
// toggler's stored behaviour), the window controller over the page
// windows' registry and the launcher.
std::shared_ptr<const NeighbourServices> makeServices(const std::shared_ptr<PageWindowRegistry>& windows,
                                                      const std::shared_ptr<ApplicationContext>& context) {
  auto steps = std::make_shared<PlaceholderSteps>();
  auto program = NeighbourServices::program(steps);
  program.makeHotkeys = [context]() -> std::shared_ptr<HotkeysRegistry> {
    Hotkeys::Dependencies hotkeys;
    hotkeys.context = context;
    hotkeys.toggleApplication = [](Foundation::URL application) {
      return AppToggler::shared().toggle(std::move(application));
    };
    hotkeys.postDistributedNotification = [](std::string name) {
      Foundation::DistributedNotificationCenter::defaultCenter().postNotificationName(std::move(name), std::nullopt,
                                                                                      {});
    };
    return Hotkeys::make(std::move(hotkeys));
  };
  WebViewWindows::ApplicationWindows::Dependencies dependencies;
  dependencies.registry = windows;
  dependencies.placeholders = steps;
  dependencies.syncMainPageState = [](std::shared_ptr<WebViewWindows::MainWindow> window) {
    return AppWindowHandlers::syncWebViewState(std::move(window));
  };
  auto controller = WebViewWindows::ApplicationWindows::make(std::move(dependencies));
  std::weak_ptr<WebViewWindows::ApplicationWindows> weak = controller;
  // The window requests drive the controller; the readiness reports find
  // the pages through the registry it keeps.
  AppWindowHandlers::Services windowHandlers;
  windowHandlers.windows = controller;
  windowHandlers.pageWindows = windows;
  // The UI tests' captures fall back on the bundle's wallpaper.
  windowHandlers.resourceBundle = resourceBundle();
  AppWindowHandlers::setServices(std::move(windowHandlers));
  // The web view host tells the replacement launcher's content apart.
  auto host = *WebViewHostServices::current();
  host.isReplacementMainWindowPending = [weak] {
    auto windows = weak.lock();
    return windows && windows->hasReplacementMain();
  };
  host.isReplacementMainWebView = [weak](const WebViewController& page) {
    auto windows = weak.lock();
    return windows && windows->isReplacementMainWebView(page);
  };
  WebViewHostServices::setCurrent(std::make_shared<const WebViewHostServices>(std::move(host)));
  // The workspace requests find the page windows through the controller.
  WorkspaceContextServices workspace;
  workspace.pageWindow = [weak](FrontendIdentifier page) -> std::shared_ptr<AppKit::NSWindow> {
    auto windows = weak.lock();
    return windows ? windows->window(page) : nullptr;
  };
  setWorkspaceContextServices(std::move(workspace));
  // Window management's "previous frontmost" is the window policies' own.
  WindowManagement::Services management;
  management.previousFrontmostEntityExcludingMainWindow = NSWorkspace::previousFrontmostEntityExcludingMainWindow;
  WindowManagement::setServices(std::move(management));
  // The "snippets" handlers reload through the application object.
  Snippets::Services snippets;
  std::weak_ptr<ApplicationObject> application = program.application;
  snippets.setUpSnippetActorsObserver = [application](SnippetActor::Configuration configuration) {
    if (auto object = application.lock()) object->setUpSnippetActorsObserver(std::move(configuration));
  };
  Snippets::setServices(std::move(snippets));
  program.windows = controller;
  // A will-sleep cancels the launcher's pending reset; the keyboard layout
  // goes to the controller's open windows.
  if (auto object = std::dynamic_pointer_cast<ApplicationObservers::Application>(program.application)) {
    object->setWindowController(controller);
  }
  program.makeMainWindow = [weak,
                            steps](std::function<void()> endStartupTrace) -> std::shared_ptr<MainWindowInterface> {
    WebViewWindows::MainWindow::Environment environment;
    environment.flavor = currentBuildFlavor();
    environment.emulatedOS = EmulatedOS::current();
    environment.hotkeyPressed = [weak](WebViewWindows::MainWindow&) {
      if (auto windows = weak.lock()) windows->launcherHotkeyPressed();
    };
    environment.quickLookIsActive = [] { return QuickLook::shared().isActive(); };
    auto window = WebViewWindows::MainWindow::make(std::move(environment), std::nullopt, std::move(endStartupTrace));
    return std::make_shared<WebViewWindows::MainWindowAdapter>(std::move(window), steps);
  };
  return std::make_shared<const NeighbourServices>(std::move(program));
}

// The termination coordinator over the shared application, its activation
// tokens and the window controller.
std::shared_ptr<ApplicationTerminationCoordinator> makeTerminationCoordinator(const NeighbourServices& services) {
  ApplicationTerminationCoordinator::Environment environment;
  environment.terminate = [] { AppKit::NSApplication::shared()->terminate(); };
  environment.hasActivationTokens = [] { return !NSApplication::Activations::isEmpty(); };
  environment.closeAllWindows = [windows = services.windows]() -> Async<void> {
    auto closing = windows->closeAll();
    co_await std::move(closing);
  };
  return ApplicationTerminationCoordinator::make(std::move(environment));
}

// The delegate's dependencies: the services and the coordinator, the UI
// kit's swizzles, the backend factory, the main menu and the status item.
ApplicationDelegate::Dependencies delegateDependencies(std::shared_ptr<const NeighbourServices> services,
                                                       std::shared_ptr<ApplicationContext> context,
                                                       std::shared_ptr<ApplicationTerminationCoordinator> coordinator) {
  Application::RestartContext restart;
  restart.bundleURL = Foundation::URL::fileURL(applicationBundle().string(), true);
  restart.termination = coordinator->normalTermination();
  auto commands = std::make_shared<MenuCommands>(menuServices(restart));
  // "tolvane.quit" waits on the coordinator; "tolvane.restart" restarts as
  // the menu does, with the data folder the launch guards settled.
  auto handlers = AppWindowHandlers::services();
  handlers.terminateAndWaitForCompletion = [coordinator]() { return coordinator->terminateAndWaitForCompletion(); };
  handlers.restart = [restart]() {
    auto restarting = restart;
    restarting.applicationDataDirectory = applicationDataDirectory().path();
    return Application::restart(std::move(restarting));
  };
  AppWindowHandlers::setServices(std::move(handlers));
  auto statusBar = std::make_shared<StatusBar>(commands);
  // The hotkey, notification and permission requests reach the registry,
  // the windows and the status menu.
  MenuBarExtras::Services extras;
  std::weak_ptr<ApplicationObject> application = services->application;
  extras.hotkeys = [application]() -> std::shared_ptr<Hotkeys> {
    auto object = application.lock();
    if (!object || !object->hotkeysRegistry().isSet()) return nullptr;
    return std::dynamic_pointer_cast<Hotkeys>(object->hotkeysRegistry().wrappedValue());
  };
  extras.windows = services->windows;
  extras.updateStatusBarShortcut = [weak = std::weak_ptr<StatusBar>(statusBar)] {
    if (auto bar = weak.lock()) bar->updateStatusBarShortcut();
  };
  MenuBarExtras::setServices(std::move(extras));
  // A menu bar extra's menu opening closes the launcher, unless the launcher
  // is kept visible when it resigns key.
  MenuBarExtras::MenuBarExtraServices menuBarExtras;
  menuBarExtras.closeMainWindowUnlessKept = [weak = std::weak_ptr<WindowControllerInterface>(services->windows)] {
    auto windows = weak.lock();
    if (!windows || !windows->hasMain()) return;
    auto launcher = std::dynamic_pointer_cast<WebViewWindows::MainWindow>(windows->main()->window());
    if (launcher && launcher->keepVisibleOnResignKey()) return;
    // Ends with the close, which the window controller bounds.
    MainActor::startDetachedTask([windows]() -> Async<void> {
      auto closing = windows->close(FrontendIdentifier::main);
      co_await std::move(closing);
    });
  };
  MenuBarExtras::setMenuBarExtraServices(std::move(menuBarExtras));

  ApplicationDelegate::Dependencies dependencies;
  dependencies.services = std::move(services);
  // "The system is at least macOS N" is the world's platform version fact.
  dependencies.swizzles = std::make_shared<MacOSUI::FrameViewSwizzles>(
      [](std::int64_t major) { return Foundation::isPlatformVersionAtLeast(major); });
  dependencies.context = context;
  dependencies.terminationCoordinator = std::move(coordinator);
  dependencies.makeBackend = backendFactory(restart, context);
  dependencies.installMainMenu = [commands] {
    buildAndInstallMainMenu(*AppKit::NSApplication::shared(), commands->services().appName(), commands);
  };
  dependencies.setStatusBarItemVisible = [statusBar](bool visible) { statusBar->setStatusBarItemVisible(visible); };
  // The settings requests reach the windows, the status item and the
  // application object; the delegate's cached windows join once it exists.
  SettingsHandlers::Services settings;
  settings.windows = dependencies.services->windows;
  // The built-in extensions' updates apply through the same neighbours as
  // settings harmonisation.
  settings.neighbours = dependencies.services;
  settings.setStatusBarItemVisible = [statusBar](bool visible) { statusBar->setStatusBarItemVisible(visible); };
  settings.setStatusButtonImage = [statusBar](TolvaneLogoVariant variant) {
    if (const auto& item = statusBar->statusBar()) item->button().setImage(MacOSUI::logoImage(variant));
  };
  settings.setUpTidyMenuBar = [application](bool enabled) {
    if (auto object = application.lock()) object->setUpTidyMenuBar(enabled);
  };
  settings.setUpLaunchAtLogin = [application](bool enabled) -> Async<void> {
    auto object = application.lock();
    if (!object) co_return;
    auto updating = object->setUpLaunchAtLogin(enabled);
    co_await std::move(updating);
  };
  SettingsHandlers::setServices(std::move(settings));
  dependencies.updateStatusBarShortcut = [statusBar] { statusBar->updateStatusBarShortcut(); };
  return dependencies;
}

}  // namespace tolvane
