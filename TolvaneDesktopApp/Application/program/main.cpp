// The application program: it joins the shared simulated desktop its
// launcher names, or makes one of its own (printing the desktop's journal to
// standard error, and carrying out the world steps typed on its standard
// input), then runs the application with
// its delegate, which brings the launch up, starts the backend and
// harmonises the settings. SIGINT and SIGTERM quit the application as its
// Quit command does: the clean-up runs, the backend stops, and the program
// ends with status 0.
#include <unistd.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/signal_set.hpp>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "AppKit/NSApplication.hpp"
#include "AppKit/NSWorkspace.hpp"
#include "BackendHostSettings.hpp"
#include "Demo.hpp"
#include "Foundation/DistributedNotificationCenter.hpp"
#include "Foundation/PlatformVersion.hpp"
#include "Security/FileKeychainService.hpp"
#include "SimulatedDesktop/Install.hpp"
#include "SimulatedDesktop/ProgramDesktop.hpp"
#include "SimulatedDesktop/SimulatedUnifiedLog.hpp"
#include "SimulatedDesktop/SkyLightConnection.hpp"
#include "SimulatedDesktop/TCCConnection.hpp"
#include "TolvaneDesktopApp/Application/Application+Delegate.hpp"
#include "TolvaneDesktopApp/Application/ApplicationRequestHandlers.hpp"
#include "TolvaneDesktopApp/Application/ApplicationTerminationCoordinator.hpp"
#include "TolvaneDesktopApp/BackendHost/Application+Restart.hpp"
#include "TolvaneDesktopApp/BackendHost/NodeBackend+FailureAlert.hpp"
#include "TolvaneDesktopApp/BackendHost/NodeBackend.hpp"
#include "TolvaneDesktopApp/GlobalHotkeys/Hotkeys.hpp"
#include "TolvaneDesktopApp/Launch/ApplicationDataDirectory.hpp"
#include "TolvaneDesktopApp/Launch/DatabasePassphrase.hpp"
#include "TolvaneDesktopApp/Launch/Keychain.hpp"
#include "TolvaneDesktopApp/Menus/MainMenu.hpp"
#include "TolvaneDesktopApp/Menus/MenuCommands.hpp"
#include "TolvaneDesktopApp/Menus/MenuServices.hpp"
#include "TolvaneDesktopApp/Menus/StatusBar.hpp"
#include "TolvaneDesktopApp/Neighbours/LauncherShortcutWindow.hpp"
#include "TolvaneDesktopApp/Neighbours/NeighbourServices.hpp"
#include "TolvaneDesktopApp/Neighbours/PlaceholderSteps.hpp"
#include "TolvaneDesktopApp/PageBridge/PageBridgeSupport.hpp"
#include "TolvaneDesktopApp/PageBridge/PageReadinessHandler.hpp"
#include "TolvaneDesktopApp/RequestDispatch/ApplicationContext.hpp"
#include "TolvaneDesktopApp/RequestDispatch/WindowWebViewDispatcher.hpp"
#include "TolvaneDesktopApp/WebViewHost/WebViewHostServices.hpp"
#include "TolvaneDesktopApp/Windows/PageWindowRegistry.hpp"
#include "TolvaneKit/Build/BuildURLScheme.hpp"
#include "TolvaneKit/Build/ReverseDNS.hpp"
#include "TolvaneKit/Concurrency/MainActor.hpp"
#include "TolvaneLog/Buffer.hpp"
#include "TolvaneMacOSUI/Swizzles.hpp"
#include "TolvaneMacOSUtils/Keyboard/SecureInputStateNotifications.hpp"
#include "TolvaneMacOSUtils/SystemPermission/SystemPermission.hpp"
#include "TolvaneMacOSUtils/Workspace/NSApplication+Activations.hpp"

namespace {

using namespace tolvane;

// The application bundle the program runs from: "<app>", the program being
// "<app>/Contents/MacOS/Tolvane".
std::filesystem::path applicationBundle() {
  std::error_code error;
  return std::filesystem::read_symlink("/proc/self/exe", error).parent_path().parent_path().parent_path();
}

// The application's resource bundle: "<app>/Contents/Resources/macos-app_TolvaneDesktopApp.bundle".
std::filesystem::path resourceBundle() {
  return applicationBundle() / "Contents" / "Resources" / "macos-app_TolvaneDesktopApp.bundle";
}

struct Desktop {
  std::shared_ptr<SimulatedDesktop::WorldLink> link;
  SimulatedDesktop::Clocks clocks;
  pid_t self = 0;
};

// Connects one of the bundle's stand-in frameworks for the whole process;
// without it what needs the framework is missing (logged by its users), not
// fatal. Whether it connected.
template <class Connect>
bool connectFramework(Connect connect) {
  try {
    static auto* connection = new auto(connect());  // NOLINT(cppcoreguidelines-owning-memory)
    (void)connection;
    return true;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "[desktop] %s\n", error.what());
    return false;
  }
}

// The desktop this program runs on: the shared one `TOLVANE_SIMULATED_DESKTOP`
// names (the desktop daemon, which seeds it, prints its journal and reads
// the world steps, and takes this process for the application itself when
// it connects; the helpers this program spawns inherit the variable), else a
// world of its own. Then the simulated backends are installed over it, with
// the window-server (secure-input notifications) and privacy-decision
// stand-ins of the bundle, which the permission code reads with the world's
// unified log.
Desktop startDesktop() {
  SimulatedDesktop::Clocks clocks{continuousClock(), suspendingClock()};
  const pid_t self = ::getpid();
  SimulatedDesktop::ApplicationDescription itself;
  itself.bundleIdentifier = ReverseDNS::current().rawValue();
  itself.bundlePath = applicationBundle().string();
  itself.localizedName = "Tolvane";
  itself.activationPolicy = SimulatedDesktop::ActivationPolicy::accessory;
  auto link = SimulatedDesktop::joinOrMakeDesktop("", [&] {
                return SimulatedDesktop::makeStandaloneDesktop(clocks, self, itself);
              }).link;
  SimulatedDesktop::install(link, clocks, self);
  const auto skyLight = (applicationBundle() / "Contents" / "Frameworks" / "SkyLight").string();
  if (connectFramework([&] { return SimulatedDesktop::connectSkyLight(skyLight, link); })) {
    SkyLight::setFallbackFrameworkPath(skyLight);
  }
  const auto tcc = (applicationBundle() / "Contents" / "Frameworks" / "TCC").string();
  connectFramework([&] { return SimulatedDesktop::connectTCC(tcc, link, self); });
  SystemPermission::Settings permissionSettings;
  permissionSettings.tccFrameworkPath = tcc;
  permissionSettings.logSupport = std::make_shared<SimulatedDesktop::SimulatedUnifiedLog>(link);
  permissionSettings.continuousClock = clocks.continuous;
  SystemPermission::setSettings(std::move(permissionSettings));
  return {link, clocks, self};
}

// The menus' services: the workspace opens and reveals, the restart goes
// through the updater agent; what the window controller and the menu bar
// extras would answer is not available yet.
MenuServices menuServices(Application::RestartContext restart) {
  MenuServices services;
  services.keyboardShortcuts = std::make_shared<MenuBarExtras::PlaceholderMenuItemKeyboardShortcuts>();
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

// The pages' side of the application: the web view host's services with
// the page bridge (page globals, the request handler over the native
// handlers and the readiness report), the window registry the page
// dispatcher reads. Main actor.
void setUpPages(const std::shared_ptr<PageWindowRegistry>& windows,
                const std::shared_ptr<ApplicationContext>& context) {
  PageReadinessHandler::setWindows(windows);
  auto handlers = std::make_shared<const RequestHandlerTable>(withPageReadiness(applicationRequestHandlers()));
  auto services = WebViewHostServices::fromProcess();
  services.resourceBundle = resourceBundle();
  PageBridgeSupport::Dependencies bridge;
  bridge.signatureSecret = build_settings::kSignatureSecret;
  bridge.requestHandlers = std::move(handlers);
  bridge.context = context;
  bridge.performanceMetrics = services.developerFlags.enablePerformanceMetrics;
  bridge.clock = suspendingClock();
  services.pageSupport = std::make_shared<PageBridgeSupport>(std::move(bridge));
  WebViewHostServices::setCurrent(std::make_shared<const WebViewHostServices>(std::move(services)));
}

// The program's neighbour services: the placeholders and real adapters,
// with the real hotkey registry (the Globe key's reset is announced on the
// desktop; no application toggler exists yet, so application hotkeys log
// that they could not be triggered) and the launcher window whose global
// shortcut works.
std::shared_ptr<const NeighbourServices> makeServices(const std::shared_ptr<ApplicationContext>& context) {
  auto program = NeighbourServices::program(std::make_shared<PlaceholderSteps>());
  program.makeHotkeys = [context]() -> std::shared_ptr<HotkeysRegistry> {
    Hotkeys::Dependencies hotkeys;
    hotkeys.context = context;
    hotkeys.postDistributedNotification = [](std::string name) {
      Foundation::DistributedNotificationCenter::defaultCenter().postNotificationName(std::move(name), std::nullopt,
                                                                                      {});
    };
    return Hotkeys::make(std::move(hotkeys));
  };
  program.makeMainWindow = [makeWindow = program.makeMainWindow, windows = program.windows](
                               std::function<void()> endStartupTrace) -> std::shared_ptr<MainWindowInterface> {
    return std::make_shared<LauncherShortcutWindow>(makeWindow(std::move(endStartupTrace)), windows);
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

// The delegate's dependencies: the services and the coordinator, the UI
// kit's swizzles, the backend factory, the main menu and the status item.
ApplicationDelegate::Dependencies delegateDependencies(std::shared_ptr<const NeighbourServices> services,
                                                       std::shared_ptr<ApplicationContext> context,
                                                       std::shared_ptr<ApplicationTerminationCoordinator> coordinator) {
  Application::RestartContext restart;
  restart.bundleURL = Foundation::URL::fileURL(applicationBundle().string(), true);
  restart.termination = coordinator->normalTermination();
  auto commands = std::make_shared<MenuCommands>(menuServices(restart));
  auto statusBar = std::make_shared<StatusBar>(commands);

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
  dependencies.updateStatusBarShortcut = [statusBar] { statusBar->updateStatusBarShortcut(); };
  return dependencies;
}

// Makes the application's objects, each kept for the life of the process,
// and sets the delegate. Main actor.
void setUpApplication(AppKit::NSApplication& application) {
  // The page windows the page dispatcher reaches: the notes panel until the
  // window controller keeps its windows there itself.
  auto windows = std::make_shared<PageWindowRegistry>();
  auto context = std::make_shared<ApplicationContext>(nullptr, std::make_shared<WindowWebViewDispatcher>(windows));
  ApplicationContext::setCurrent(context);
  setUpPages(windows, context);
  auto services = makeServices(context);
  auto coordinator = makeTerminationCoordinator(*services);
  // The application holds its delegate weakly; the process keeps it to the
  // end (no destructor runs at exit).
  static auto* delegate =  // NOLINT(cppcoreguidelines-owning-memory)
      new std::shared_ptr<ApplicationDelegate>(
          ApplicationDelegate::make(delegateDependencies(services, context, coordinator)));
  application.setDelegate(*delegate);
  // Opened once the application runs its loop: work posted from here, before
  // the loop turns, would wait for this set-up's own handler to end.
  boost::asio::post(MainActor::executor(), [windows, context] { openNotesPanel(windows, context); });
}

// SIGINT and SIGTERM ask the application to terminate, as Quit does; a
// second one while the clean-up runs asks again (and is refused). The
// forwarder keeps itself while it waits.
class SignalForwarder final : public std::enable_shared_from_this<SignalForwarder> {
 public:
  explicit SignalForwarder(boost::asio::io_context& loop) : signals_(loop, SIGINT, SIGTERM) {}

  void wait() {
    signals_.async_wait([self = shared_from_this()](const boost::system::error_code& error, int) {
      if (error) return;
      AppKit::NSApplication::shared()->terminate();
      self->wait();
    });
  }

 private:
  boost::asio::signal_set signals_;
};

}  // namespace

int main() {
  // A peer that goes away must not end the process.
  std::signal(SIGPIPE, SIG_IGN);
  // Alerts, the workspace, trust, the window list and the service manager
  // come from the simulated desktop.
  auto desktop = startDesktop();

  // The main loop lives for the whole process: the core library's threads
  // may still resume work on it while the program exits.
  auto& loop = *new boost::asio::io_context;  // NOLINT(cppcoreguidelines-owning-memory)
  MainActor::bind(loop);
  // The application layer talks to the desktop's window server; the
  // desktop hands the application the links of its own scheme only.
  auto windowServer = SimulatedDesktop::installWindowServer(desktop.link, desktop.clocks, desktop.self);
  windowServer->declareURLSchemes({BuildURLScheme::tolvane().rawValue()});
  installWebContent(desktop.clocks, resourceBundle());
  watchPermissions();

  // Records reach the terminal as well as the system log.
  Log::registerSink([](const Log::Entry& entry) { std::fprintf(stderr, "%s\n", entry.message.c_str()); });

  std::make_shared<SignalForwarder>(loop)->wait();
  // The application's objects are made and the application runs on the
  // main actor, inside the loop: its run turns the loop from there.
  boost::asio::post(loop, [] {
    auto application = AppKit::NSApplication::shared();
    setUpApplication(*application);
    application->run();
    // The library's threads may still call back while the process exits,
    // so no destructor of the process's objects may run under them.
    std::fflush(nullptr);
    std::_Exit(0);
  });
  loop.run();
  // The loop ends only when the application's run has returned.
  std::fflush(nullptr);
  std::_Exit(0);
}
