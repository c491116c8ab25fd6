// The application program: it joins the shared simulated desktop its
// launcher names, or makes one of its own (printing the desktop's journal to
// standard error, and carrying out the world steps typed on its standard
// input), then runs the application with
// its delegate, which brings the launch up, starts the backend and
// harmonises the settings. SIGINT and SIGTERM quit the application as its
// Quit command does: the clean-up runs, the backend stops, and the program
// ends with status 0.
#include <unistd.h>

#include <algorithm>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/signal_set.hpp>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "AppKit/NSApplication.hpp"
#include "AppKit/NSWorkspace.hpp"
#include "BackendHostSettings.hpp"
#include "Dispatch/DispatchQueue.hpp"
#include "Foundation/DistributedNotificationCenter.hpp"
#include "Foundation/PlatformVersion.hpp"
#include "Security/FileKeychainService.hpp"
#include "SimulatedDesktop/Install.hpp"
#include "SimulatedDesktop/SimulatedUnifiedLog.hpp"
#include "SimulatedDesktop/SimulatedWebContent.hpp"
#include "SimulatedDesktop/SkyLightConnection.hpp"
#include "SimulatedDesktop/TCCConnection.hpp"
#include "SimulatedDesktop/World.hpp"
#include "SimulatedDesktop/WorldLink.hpp"
#include "SimulatedDesktop/WorldRequest.hpp"
#include "SimulatedDesktop/WorldSeed.hpp"
#include "SimulatedDesktop/WorldServer.hpp"
#include "SimulatedDesktop/WorldStep.hpp"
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
#include "TolvaneDesktopApp/Neighbours/Placeholders.hpp"
#include "TolvaneDesktopApp/PageBridge/PageBridgeSupport.hpp"
#include "TolvaneDesktopApp/PageBridge/PageReadinessHandler.hpp"
#include "TolvaneDesktopApp/PageBridge/WebHostPage.hpp"
#include "TolvaneDesktopApp/Records/Log+App.hpp"
#include "TolvaneDesktopApp/RequestDispatch/ApplicationContext.hpp"
#include "TolvaneDesktopApp/RequestDispatch/WindowWebViewDispatcher.hpp"
#include "TolvaneDesktopApp/WebViewHost/WebView.hpp"
#include "TolvaneDesktopApp/WebViewHost/WebViewHostServices.hpp"
#include "TolvaneDesktopApp/WebViewHost/WebViewPanel.hpp"
#include "TolvaneDesktopApp/Windows/PageWindowRegistry.hpp"
#include "TolvaneDesktopApp/Windows/WindowControllerInterface.hpp"
#include "TolvaneKit/Build/BuildURLScheme.hpp"
#include "TolvaneKit/Build/ReverseDNS.hpp"
#include "TolvaneKit/Concurrency/MainActor.hpp"
#include "TolvaneLog/Buffer.hpp"
#include "TolvaneLog/Logger.hpp"
#include "TolvaneMacOSUI/Swizzles.hpp"
#include "TolvaneMacOSUtils/NSApplication+Activations.hpp"
#include "TolvaneMacOSUtils/SecureInputStateNotifications.hpp"
#include "TolvaneMacOSUtils/SystemPermission/SystemPermission.hpp"

namespace {

using namespace tolvane;

// The program's file: "<app>/Contents/MacOS/Tolvane".
std::filesystem::path executable() {
  std::error_code error;
  return std::filesystem::read_symlink("/proc/self/exe", error);
}

// The application bundle the program runs from: "<app>".
std::filesystem::path applicationBundle() { return executable().parent_path().parent_path().parent_path(); }

// The seed of the desktop and where it comes from:
// "$XDG_RUNTIME_DIR/tolvane/desktop/world.json" when it exists, else the
// built-in default world. A seed that cannot be read ends the program with
// a message.
struct DesktopSeed {
  SimulatedDesktop::WorldSeed seed;
  std::string source;
};

DesktopSeed desktopSeed() {
  try {
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
      auto path = std::filesystem::path(runtime) / "tolvane" / "desktop" / "world.json";
      std::error_code error;
      if (std::filesystem::exists(path, error)) return {SimulatedDesktop::loadWorldSeed(path), path.string()};
    }
    std::string source = "SimulatedDesktop/worlds/default.json";
    return {SimulatedDesktop::decodeWorldSeed(SimulatedDesktop::defaultWorldSeedText(), source), source};
  } catch (const SimulatedDesktop::WorldSeedError& error) {
    std::fprintf(stderr, "%s\n", error.message().c_str());
    std::fflush(nullptr);
    std::_Exit(1);
  }
}

struct Desktop {
  std::shared_ptr<SimulatedDesktop::WorldLink> link;
  SimulatedDesktop::Clocks clocks;
  pid_t self = 0;
};

// Makes the in-process world this program runs on, prints its journal to
// standard error (one line per event: kinds, ids and lengths only), seeds
// it with this process as the application itself (its real pid). Each line
// of standard input is one world step (JSON), carried out by a reader
// thread of its own; a bad line prints one error line. The world, its link,
// the journal's subscription and the reader live for the whole process.
std::shared_ptr<SimulatedDesktop::WorldLink> makeOwnDesktop(const SimulatedDesktop::Clocks& clocks, pid_t self) {
  auto loaded = desktopSeed();
  auto world = SimulatedDesktop::World::make(clocks);
  auto link = std::make_shared<SimulatedDesktop::LocalWorldLink>(world);
  static Dispatch::DispatchQueue journalQueue("com.tolvane.simulated-desktop.journal");
  static auto* subscription = new SimulatedDesktop::WorldSubscription(  // NOLINT(cppcoreguidelines-owning-memory)
      link->subscribe(journalQueue.executor(), [](const SimulatedDesktop::WorldEvent& event) {
        std::fprintf(stderr, "[desktop] %s\n", SimulatedDesktop::describe(event).c_str());
      }));
  (void)subscription;
  SimulatedDesktop::ApplicationDescription description;
  description.bundleIdentifier = ReverseDNS::current().rawValue();
  description.bundlePath = applicationBundle().string();
  description.localizedName = "Tolvane";
  description.activationPolicy = SimulatedDesktop::ActivationPolicy::accessory;
  try {
    link->query("seed", [&loaded, &description, self](SimulatedDesktop::World& desktop) {
      SimulatedDesktop::applySeed(desktop, loaded.seed, {self, description.bundleIdentifier, description.bundlePath},
                                  loaded.source);
      // A seed without the application itself still knows this process.
      if (!desktop.application(self)) desktop.registerProcess(self, description);
    });
  } catch (const SimulatedDesktop::WorldSeedError& error) {
    // Refused whole: the world is as it was, and the program ends with the
    // message, as for a seed that cannot be read.
    std::fprintf(stderr, "%s\n", error.message().c_str());
    std::fflush(nullptr);
    std::_Exit(1);
  }
  SimulatedDesktop::SelfProcess selfProcess{self, description.bundleIdentifier, description.bundlePath};
  std::shared_ptr<SimulatedDesktop::WorldLink> shared = link;
  std::thread([shared, selfProcess] {
    SimulatedDesktop::readWorldStepLines(STDIN_FILENO, *shared, selfProcess, [](const std::string& line) {
      std::fprintf(stderr, "[desktop] %s\n", line.c_str());
    });
  }).detach();
  return shared;
}

// The desktop this program runs on: the shared one `TOLVANE_SIMULATED_DESKTOP`
// names (the desktop daemon, which seeds it, prints its journal and reads
// the world steps, and takes this process for the application itself when
// it connects; the helpers this program spawns inherit the variable), else a
// world of its own. A named desktop that cannot be reached ends the program
// with the reason. Then the simulated backends are installed over it.
Desktop startDesktop() {
  SimulatedDesktop::Clocks clocks{continuousClock(), suspendingClock()};
  const pid_t self = ::getpid();
  std::shared_ptr<SimulatedDesktop::WorldLink> link;
  try {
    link = SimulatedDesktop::worldLinkFromEnvironment();
  } catch (const SimulatedDesktop::WorldLinkError& error) {
    std::fprintf(stderr, "%s\n", error.what());
    std::fflush(nullptr);
    std::_Exit(1);
  }
  if (!link) link = makeOwnDesktop(clocks, self);
  // The link lives for the whole process.
  static auto* kept =
      new std::shared_ptr<SimulatedDesktop::WorldLink>(link);  // NOLINT(cppcoreguidelines-owning-memory)
  (void)kept;
  SimulatedDesktop::install(link, clocks, self);
  // The window-server stand-in in the bundle, connected to this world for
  // the whole process; without it secure-input notifications are missing
  // (logged by their users), not fatal.
  const auto skyLight = (applicationBundle() / "Contents" / "Frameworks" / "SkyLight").string();
  try {
    static auto* connection = new SimulatedDesktop::SkyLightConnection(  // NOLINT(cppcoreguidelines-owning-memory)
        SimulatedDesktop::connectSkyLight(skyLight, link));
    (void)connection;
    SkyLight::setFallbackFrameworkPath(skyLight);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "[desktop] %s\n", error.what());
  }
  // The privacy-decision stand-in in the bundle, connected to this world;
  // the permission code reads it and the world's unified log. Without it
  // the permissions that need it read as denied (logged once), not fatal.
  const auto tcc = (applicationBundle() / "Contents" / "Frameworks" / "TCC").string();
  try {
    static auto* connection = new SimulatedDesktop::TCCConnection(  // NOLINT(cppcoreguidelines-owning-memory)
        SimulatedDesktop::connectTCC(tcc, link, self));
    (void)connection;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "[desktop] %s\n", error.what());
  }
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
  services.resourceBundle = applicationBundle() / "Contents" / "Resources" / "macos-app_TolvaneDesktopApp.bundle";
  PageBridgeSupport::Dependencies bridge;
  bridge.signatureSecret = build_settings::kSignatureSecret;
  bridge.requestHandlers = std::move(handlers);
  bridge.context = context;
  bridge.performanceMetrics = services.developerFlags.enablePerformanceMetrics;
  bridge.clock = suspendingClock();
  services.pageSupport = std::make_shared<PageBridgeSupport>(std::move(bridge));
  WebViewHostServices::setCurrent(std::make_shared<const WebViewHostServices>(std::move(services)));
}

// Opens the notes window's panel and keeps it in the registry; once its
// page is ready, the native side talks to it (a notification and a
// request), so the journal shows page traffic both ways. Main actor.
void openNotesPanel(const std::shared_ptr<PageWindowRegistry>& windows,
                    const std::shared_ptr<ApplicationContext>& context) {
  auto panel = WebViewPanel::make(FrontendIdentifier::notes, {}, AppKit::NSWindowStyleMask::borderless(), std::nullopt,
                                  std::nullopt);
  windows->setWindow(FrontendIdentifier::notes, std::make_shared<WebHostPage>(panel));
  auto webView = panel->webView();
  panel->orderFront();
  // Ends once the page answered; the process keeps the panel.
  startTask(
      [webView, dispatcher = context->webViewDispatcher()]() -> Async<void> {
        // The page has an address once its load committed; until then a
        // wait for its state ends at once.
        auto settling = continuousClock()->sleep(std::chrono::seconds(1));
        co_await std::move(settling);
        auto waiting = webView->waitForLoadState(WebView::LoadState::ready, std::chrono::seconds(30));
        if (!co_await std::move(waiting)) co_return;
        // Named first: g++ 12 may destroy temporaries of an awaited call twice.
        std::string notification = "media.inputDevicesChanged";
        std::vector<FrontendIdentifier> pages{FrontendIdentifier::notes};
        auto notifying = dispatcher->forwardNotification(notification, Foundation::Data(), pages);
        co_await std::move(notifying);
        std::string method = "general.shouldCloseWindow";
        std::optional<std::string> data = std::string(R"({"windowId":"notes"})");
        Foundation::AnyError failure;
        try {
          auto asking = dispatcher->forwardRequest(method, data, FrontendIdentifier::notes);
          co_await std::move(asking);
        } catch (...) {
          failure = Foundation::currentError();
        }
        if (failure) Log::logger::error(Log::Domains::App{}, "The notes page did not answer", failure);
      },
      TaskOptions{std::nullopt, std::nullopt, MainActor::executor()});
  static auto* kept = new std::shared_ptr<WebViewPanel>(std::move(panel));  // NOLINT(cppcoreguidelines-owning-memory)
  (void)kept;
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
  auto program = NeighbourServices::program(std::make_shared<PlaceholderSteps>());
  // The real hotkey registry. The Globe key's reset is announced on the
  // desktop; no application toggler exists yet, so application hotkeys
  // log that they could not be triggered.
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
  auto services = std::make_shared<const NeighbourServices>(std::move(program));

  ApplicationTerminationCoordinator::Environment environment;
  environment.terminate = [] { AppKit::NSApplication::shared()->terminate(); };
  environment.hasActivationTokens = [] { return !NSApplication::Activations::isEmpty(); };
  environment.closeAllWindows = [windows = services->windows]() -> Async<void> {
    auto closing = windows->closeAll();
    co_await std::move(closing);
  };
  auto coordinator = ApplicationTerminationCoordinator::make(std::move(environment));

  // The data folder is read once the launch guards have run (the backend
  // is made after them).
  Application::RestartContext restart;
  restart.bundleURL = Foundation::URL::fileURL(applicationBundle().string(), true);
  restart.termination = coordinator->normalTermination();

  auto commands = std::make_shared<MenuCommands>(menuServices(restart));
  auto statusBar = std::make_shared<StatusBar>(commands);

  ApplicationDelegate::Dependencies dependencies;
  dependencies.services = services;
  // "The system is at least macOS N" is the world's platform version fact.
  dependencies.swizzles = std::make_shared<MacOSUI::FrameViewSwizzles>(
      [](std::int64_t major) { return Foundation::isPlatformVersionAtLeast(major); });
  dependencies.context = context;
  dependencies.terminationCoordinator = coordinator;
  dependencies.makeBackend = [restart, context](std::optional<DistributedTracingMetadata> metadata) {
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
  dependencies.installMainMenu = [commands] {
    buildAndInstallMainMenu(*AppKit::NSApplication::shared(), commands->services().appName(), commands);
  };
  dependencies.setStatusBarItemVisible = [statusBar](bool visible) { statusBar->setStatusBarItemVisible(visible); };
  dependencies.updateStatusBarShortcut = [statusBar] { statusBar->updateStatusBarShortcut(); };
  // The application holds its delegate weakly; the process keeps it to the
  // end (no destructor runs at exit).
  static auto* delegate =  // NOLINT(cppcoreguidelines-owning-memory)
      new std::shared_ptr<ApplicationDelegate>(ApplicationDelegate::make(std::move(dependencies)));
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

// Pages run in the simulated desktop's page host, on real time, from the
// resource bundle's stand-in pages (which show a little traffic at load);
// the page traffic is printed both ways (lengths only, never a script).
void installWebContent(const Desktop& desktop) {
  SimulatedDesktop::SimulatedWebContent::Options options;
  options.clock = desktop.clocks.suspending;
  options.frontendRoot =
      applicationBundle() / "Contents" / "Resources" / "macos-app_TolvaneDesktopApp.bundle" / "frontend";
  // Date.now() in pages reads the wall clock.
  auto wall = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::system_clock::now().time_since_epoch() - desktop.clocks.suspending->now().sinceOrigin);
  options.epochMs = wall.count();
  options.demoPages = true;
  auto content = SimulatedDesktop::SimulatedWebContent::make(std::move(options));
  content->setJournalObserver([](const SimulatedDesktop::PageTraffic& traffic) {
    std::fprintf(stderr, "[page %llu] %s %s%s%s\n", static_cast<unsigned long long>(traffic.page),
                 traffic.toPage ? "->" : "<-", traffic.type.c_str(), traffic.name.empty() ? "" : " ",
                 traffic.name.c_str());
  });
  WebKit::WebContentBackend::install(std::move(content));
}

}  // namespace

// Reports how many of the permissions the program reads are held, at start
// and after each change the system announces (counts only, never which).
void watchPermissions() {
  auto report = [] {
    std::vector<bool> held{SystemPermission::accessibility.isGranted(),  SystemPermission::calendars.isGranted(),
                           SystemPermission::reminders.isGranted(),      SystemPermission::camera.isGranted(),
                           SystemPermission::microphone.isGranted(),     SystemPermission::contacts.isGranted(),
                           SystemPermission::location.isGranted(),       SystemPermission::screenCapture.isGranted(),
                           SystemPermission::desktopFolder.isGranted(),  SystemPermission::documentsFolder.isGranted(),
                           SystemPermission::downloadsFolder.isGranted()};
    auto granted = std::count(held.begin(), held.end(), true);
    std::fprintf(stderr, "[desktop] permissions: %td of %zu granted\n", granted, held.size());
  };
  try {
    static auto* subscription =  // NOLINT(cppcoreguidelines-owning-memory): for the whole process
        new std::shared_ptr<CancellableReference>(SystemPermission::TCCBridge::subscribeToAccessChanges(true, report));
    (void)subscription;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "[desktop] permission changes are not announced: %s\n", error.what());
  }
}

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
  installWebContent(desktop);
  watchPermissions();

  // Records reach the terminal as well as the system log.
  Log::registerSink([](const Log::Entry& entry) { std::fprintf(stderr, "%s\n", entry.message.c_str()); });

  std::make_shared<SignalForwarder>(loop)->wait();
  // The application's objects are made and the application runs on the
  // main actor, inside the loop: its run turns the loop from there.
  boost::asio::post(loop, [desktop] {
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
