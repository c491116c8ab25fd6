// The application program, as far as the system is built: it makes the
// simulated desktop it runs on (printing the desktop's journal to standard
// error, and carrying out the world steps typed on its standard input),
// keeps to one running copy, installs the backend's runtime, starts
// the backend through the core library, sends the requests the application
// sends at start and logs their answers, and runs until it is interrupted;
// then it stops the backend cleanly.
#include <unistd.h>

#include <fmt/format.h>
#include <atomic>
#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <thread>

#include "BackendHostSettings.hpp"
#include "Dispatch/DispatchQueue.hpp"
#include "Security/FileKeychainService.hpp"
#include "SimulatedDesktop/Install.hpp"
#include "SimulatedDesktop/World.hpp"
#include "SimulatedDesktop/WorldLink.hpp"
#include "SimulatedDesktop/WorldSeed.hpp"
#include "SimulatedDesktop/WorldStep.hpp"
#include "TolvaneDesktopApp/BackendHost/Application+Restart.hpp"
#include "TolvaneDesktopApp/BackendHost/Environment.hpp"
#include "TolvaneDesktopApp/BackendHost/NodeBackend+FailureAlert.hpp"
#include "TolvaneDesktopApp/BackendHost/NodeBackend+Requests.hpp"
#include "TolvaneDesktopApp/BackendHost/NodeBackend.hpp"
#include "TolvaneDesktopApp/Launch/ApplicationDataDirectory.hpp"
#include "TolvaneDesktopApp/Launch/DatabasePassphrase.hpp"
#include "TolvaneDesktopApp/Launch/Keychain.hpp"
#include "TolvaneDesktopApp/Launch/SingleInstanceGuard.hpp"
#include "TolvaneDesktopApp/Launch/TranslocationGuard.hpp"
#include "TolvaneDesktopApp/Records/AuthRequests.hpp"
#include "TolvaneDesktopApp/Records/HotkeyGetAllRequestOutput.hpp"
#include "TolvaneDesktopApp/Records/Log+App.hpp"
#include "TolvaneDesktopApp/Records/ReleasesRequests.hpp"
#include "TolvaneDesktopApp/Records/SettingsGetGeneralSettingsRequestOutput.hpp"
#include "TolvaneDesktopApp/Records/SettingsGetInternalExtensionSettingsRequestOutput.hpp"
#include "TolvaneKit/Build/ReverseDNS.hpp"
#include "TolvaneKit/Concurrency/MainActor.hpp"
#include "TolvaneLog/Buffer.hpp"
#include "TolvaneLog/Logger.hpp"

namespace {

using namespace tolvane;

// The resource bundle beside the program: "<app>/Contents/Resources/
// macos-app_TolvaneDesktopApp.bundle", the program being in
// "<app>/Contents/MacOS".
std::filesystem::path resourceBundle() {
  std::error_code error;
  auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
  return executable.parent_path().parent_path() / "Resources" / "macos-app_TolvaneDesktopApp.bundle";
}

void say(const std::string& line) { std::cout << line << std::endl; }

// The application bundle the program runs from: "<app>" for
// "<app>/Contents/MacOS/<program>".
std::filesystem::path applicationBundle() {
  std::error_code error;
  auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
  return executable.parent_path().parent_path().parent_path();
}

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

// Makes the in-process world this program runs on, prints its journal to
// standard error (one line per event: kinds, ids and lengths only), seeds
// it with this process as the application itself (its real pid) and
// installs the simulated backends. Each line of standard input is one world
// step (JSON), carried out by a reader thread of its own; a bad line prints
// one error line. The world, its link, the journal's subscription and the
// reader live for the whole process.
void startDesktop() {
  SimulatedDesktop::Clocks clocks{continuousClock(), suspendingClock()};
  auto loaded = desktopSeed();
  auto world = SimulatedDesktop::World::make(clocks);
  auto link = std::make_shared<SimulatedDesktop::LocalWorldLink>(world);
  static Dispatch::DispatchQueue journalQueue("com.tolvane.simulated-desktop.journal");
  static auto* subscription = new SimulatedDesktop::WorldSubscription(  // NOLINT(cppcoreguidelines-owning-memory)
      link->subscribe(journalQueue.executor(), [](const SimulatedDesktop::WorldEvent& event) {
        std::fprintf(stderr, "[desktop] %s\n", SimulatedDesktop::describe(event).c_str());
      }));
  (void)subscription;
  const pid_t self = ::getpid();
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
  SimulatedDesktop::install(link, clocks, self);
  SimulatedDesktop::SelfProcess selfProcess{self, description.bundleIdentifier, description.bundlePath};
  std::thread([link, selfProcess] {
    SimulatedDesktop::readWorldStepLines(STDIN_FILENO, *link, selfProcess, [](const std::string& line) {
      std::fprintf(stderr, "[desktop] %s\n", line.c_str());
    });
  }).detach();
}

std::string onOff(bool value) { return value ? "on" : "off"; }

// Sends the start-up requests one after the other and prints each answer.
// Each request is made before it is awaited: g++ 12 frees temporaries of an
// awaited expression twice in some shapes, so none is written there.
Async<void> sendStartupRequests(std::shared_ptr<BackendHandle> backend) {
  using node_backend::send;
  const std::optional<int> none;
  try {
    auto generalRequest = send<SettingsGetGeneralSettingsRequestOutput>(backend, "settings.getGeneralSettings", none);
    auto general = co_await std::move(generalRequest);
    std::string generalLine = "settings.getGeneralSettings: appearance ";
    generalLine += rawValue(general.appearance);
    generalLine += fmt::format(", zoom {}", general.uiZoom);
    generalLine += ", menu bar icon " + onOff(general.showInMenuBar);
    generalLine += ", open at login " + onOff(general.openAtLogin);
    say(generalLine);

    auto hotkeysRequest = send<HotkeyGetAllRequestOutput>(backend, "hotkey.getAll", none);
    auto hotkeys = co_await std::move(hotkeysRequest);
    std::string hotkeysLine = "hotkey.getAll: " + std::to_string(hotkeys.hotkeys.size()) + " hotkeys (";
    for (std::size_t index = 0; index < hotkeys.hotkeys.size(); ++index) {
      if (index > 0) hotkeysLine += ", ";
      hotkeysLine += hotkeys.hotkeys[index].id;
    }
    say(hotkeysLine + ")");

    SettingsGetInternalExtensionSettingsRequestInput applicationsInput{"e:t:applications"};
    auto applicationsRequest = send<SettingsGetInternalExtensionSettingsRequestOutput>(
        backend, "settings.getInternalExtensionSettings", applicationsInput);
    auto applications = co_await std::move(applicationsRequest);
    std::string applicationsLine = "settings.getInternalExtensionSettings e:t:applications: ";
    applicationsLine += applications.enabled ? "enabled" : "disabled";
    say(applicationsLine);

    auto userRequest = send<std::optional<AuthGetUserRequestOutput>>(backend, "auth.getUser", none);
    auto user = co_await std::move(userRequest);
    std::string userLine = "auth.getUser: nobody signed in";
    if (user) userLine = "auth.getUser: signed in as " + user->id;
    say(userLine);

    ReleasesCheckForUpdatesRequestInput updateInput{false};
    auto updateRequest = send<ReleasesCheckForUpdatesRequestOutput>(backend, "releases.checkForUpdates", updateInput);
    auto update = co_await std::move(updateRequest);
    std::string updateLine = "releases.checkForUpdates: ";
    updateLine += rawValue(update.status);
    say(updateLine);
  } catch (const Foundation::Error& error) {
    say("A start-up request failed: " + error.localizedDescription());
  }
}

// The program's normal termination: the interruption path (stop the
// backend, then end), reached by signalling itself.
class SignalTermination final : public NormalTermination {
 public:
  void terminate() override {
    started_ = true;
    std::raise(SIGTERM);
  }
  bool hasTerminationStarted() const override { return started_; }

 private:
  std::atomic<bool> started_{false};
};

// The backend's failure alert: Restart goes through the updater agent,
// an item of the desktop's service manager (nothing is registered outside
// the desktop); Quit and a failed restart end the program through its
// interruption path.
NodeBackend::UnrecoverableFailureHandler backendFailureHandler(const std::filesystem::path& dataDirectory) {
  auto bundle = resourceBundle().parent_path().parent_path().parent_path();
  auto termination = std::make_shared<SignalTermination>();
  Application::RestartContext restart;
  restart.bundleURL = Foundation::URL::fileURL(bundle.string(), true);
  restart.applicationDataDirectory = dataDirectory;
  restart.termination = termination;
  return BackendFailureAlert([restart] { return Application::restart(restart); }, termination).handler();
}

}  // namespace

int main() {
  // Alerts, the workspace, trust and the window list come from the
  // simulated desktop.
  startDesktop();
  TranslocationGuard(TranslocationGuard::mainBundleLocation()).terminateIfRunningFromUnsupportedLocation();
  // One copy per user and data folder; a later copy hands over to the
  // running one (through the desktop's workspace) and ends here.
  SingleInstanceGuard(SingleInstanceGuard::current()).enforce([](int exitStatus) {
    std::fflush(nullptr);
    std::_Exit(exitStatus);
  });
  const std::filesystem::path dataDirectory = applicationDataDirectory().path();

  // The main loop lives for the whole process: the core library's threads
  // may still resume work on it while the program exits.
  auto& context = *new boost::asio::io_context;  // NOLINT(cppcoreguidelines-owning-memory)
  MainActor::bind(context);
  // The loop waits for the interruption even while nothing is queued on it.
  auto work = std::make_shared<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>>(
      context.get_executor());

  // Records reach the terminal as well as the system log.
  Log::registerSink([](const Log::Entry& entry) { std::fprintf(stderr, "%s\n", entry.message.c_str()); });

  NodeBackend::Dependencies dependencies;
  dependencies.locations = NodeBackendLocations{dataDirectory, resourceBundle()};
  // Its shared access group is the build's entitlement setting.
  Keychain keychain(std::make_shared<Security::FileKeychainService>(Security::FileKeychainService::defaultFolder()));
  dependencies.databasePassphrase = DatabasePassphrase::current(std::move(keychain)).provider();
  dependencies.signatureSecret = build_settings::kSignatureSecret;
  dependencies.handleUnrecoverableFailure = backendFailureHandler(dataDirectory);
  auto backend = std::make_shared<NodeBackend>(std::move(dependencies), std::nullopt);

  boost::asio::signal_set signals(context, SIGINT, SIGTERM);
  int status = 0;

  auto run = [backend, &signals, &status]() -> Async<void> {
    say("Starting the backend from " + resourceBundle().string());
    try {
      co_await backend->start();
    } catch (const Foundation::Error& error) {
      say("The backend did not start: " + error.localizedDescription());
      status = 1;
      signals.cancel();
      co_return;
    }
    say("The backend is running. Press Ctrl-C to stop.");
    co_await sendStartupRequests(backend);
  };
  startTask(run, TaskOptions{std::nullopt, std::nullopt, MainActor::executor()});

  signals.async_wait([backend, work, &context](const boost::system::error_code& error, int) {
    if (error) return context.stop();
    Log::logger::info(Log::Domains::App{}, "Will shutdown backend");
    startTask(
        // The guard keeps the loop waiting until the backend has stopped.
        [backend, work, &context]() -> Async<void> {
          try {
            auto coordinator = co_await backend->coordinator();
            auto outcome = co_await coordinator->stop();
            Log::logger::info(Log::Domains::App{}, "Did shutdown backend");
            std::string line = "The backend stopped";
            if (outcome.graceful) line += " cleanly";
            if (outcome.code) line += " with status " + std::to_string(*outcome.code);
            say(line);
          } catch (const Foundation::Error& error) {
            Log::logger::error(Log::Domains::App{}, "Failed to shut down backend", error.clone());
          }
          context.stop();
        },
        TaskOptions{std::nullopt, std::nullopt, MainActor::executor()});
  });

  context.run();
  // The library's threads may still call back while the process exits, so
  // no destructor of the process's objects may run under them.
  std::fflush(nullptr);
  std::_Exit(status);
}
