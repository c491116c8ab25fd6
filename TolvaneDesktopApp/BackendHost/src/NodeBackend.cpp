#include "TolvaneDesktopApp/BackendHost/NodeBackend.hpp"

#include <cmath>
#include <utility>

#include "TolvaneDesktopApp/Records/Log+App.hpp"
#include "TolvaneHostShared/HostCallFrame.hpp"
#include "TolvaneLog/Logger.hpp"
#include "TolvaneLog/SensitiveDataRedactor.hpp"
#include "TolvaneLog/SentrySettings.hpp"

namespace tolvane {

namespace {

// How long the configuration lets the core library wait and retry, in
// seconds (plain numbers; the library enforces them).
constexpr double kStartupTimeout = 300;
constexpr double kRequestTimeout = 30;
constexpr double kShutdownTimeout = 10;
constexpr double kStartupTimeoutExtension = 5;
constexpr std::uint32_t kMaxRestartAttempt = 3;
constexpr double kMaxRestartAttemptDuration = 10;

}  // namespace

namespace {

// The native handler; its failure callback runs the failure handler in a
// task of its own and returns at once, holding the handler, never the
// backend object.
std::shared_ptr<NodeBackendNativeHandler> makeNativeHandler(NodeBackendNativeHandler::Dependencies dependencies,
                                                            NodeBackend::UnrecoverableFailureHandler handle) {
  if (!dependencies.onFailure) {
    dependencies.onFailure = [handle = std::move(handle)] {
      startDetachedTask([handle]() -> Async<void> { co_await handle(false); });
    };
  }
  return std::make_shared<NodeBackendNativeHandler>(std::move(dependencies));
}

}  // namespace

NodeBackend::NodeBackend(Dependencies dependencies, std::optional<DistributedTracingMetadata> distributedMetadata)
    : flags_(dependencies.flags.value_or(DeveloperFeatureFlags::shared())),
      handleUnrecoverableFailure_(dependencies.handleUnrecoverableFailure),
      nativeHandler_(makeNativeHandler(dependencies.handler, handleUnrecoverableFailure_)),
      nativeSentryClient_(makeNativeSentryClient(flags_)),
      didConfigureLogger_(initLogger(nativeHandler_, currentBuildFlavor() == BuildFlavor::development)),
      coordinatorTask_(
          startDetachedTask([dependencies = std::move(dependencies), flags = flags_,
                             metadata = std::move(distributedMetadata), handler = nativeHandler_]() mutable {
            return configure(std::move(dependencies), flags, std::move(metadata), std::move(handler));
          })) {
  if (!didConfigureLogger_) {
    Log::logger::error(Log::Domains::App{}, "Failed to set up the core library's logger");
  }
}

NodeBackend::~NodeBackend() {
  if (didConfigureLogger_) shutdownLogger();
}

Async<std::shared_ptr<CoordinatorInterface>> NodeBackend::coordinator() { co_return co_await coordinatorTask_.value(); }

Async<std::shared_ptr<CoordinatorInterface>> NodeBackend::configure(
    Dependencies dependencies, DeveloperFeatureFlags flags, std::optional<DistributedTracingMetadata> tracingMetadata,
    std::shared_ptr<NodeBackendNativeHandler> handler) {
  const auto& locations = dependencies.locations;
  try {
    co_await installNode(locations);
  } catch (...) {
    Log::logger::error(Log::Domains::App{}, "Failed to install node", Foundation::currentError());
    throw;
  }
  auto executable = locations.nodeExecutableURL(nodeTarballBundleUrl(locations));
  auto script = locations.backendScriptURL();
  std::error_code error;
  // A bundle without its backend is broken beyond repair.
  if (!std::filesystem::is_regular_file(script, error)) Foundation::fatalError("Backend script not found in bundle");
  // Read with the crash-report settings in force now; awaits the login
  // shell.
  BackendEnvironmentVariables environment;
  if (dependencies.environment) {
    environment = co_await dependencies.environment();
  } else {
    BackendEnvironmentSources sources{locations,
                                      dependencies.defaults.value_or(Defaults()),
                                      dependencies.shell ? dependencies.shell : ShellActor::shared(),
                                      flags,
                                      Log::sentryLogs(),
                                      dependencies.analyticsKey};
    // Made before it is awaited, from a named local (see the README on
    // g++ 12 and awaited temporaries).
    auto gathering = backendEnvironment(sources);
    environment = co_await std::move(gathering);
  }
  auto pidFile = locations.pidFileURL();
  // Awaited on a line of its own: g++ 12 frees a temporary awaited inside
  // a braced initializer too early.
  auto passphrase = co_await dependencies.databasePassphrase();
  Secrets secrets{std::move(passphrase), dependencies.signatureSecret};
  auto config = makeConfig(flags, executable.string(), script.string(), std::move(environment), pidFile.string(),
                           std::move(secrets), std::move(tracingMetadata));
  co_return dependencies.makeCoordinator(config, std::move(handler));
}

Config NodeBackend::makeConfig(const DeveloperFeatureFlags& flags, std::string executablePath, std::string scriptPath,
                               BackendEnvironmentVariables environment, std::string pidFilePath, Secrets secrets,
                               std::optional<DistributedTracingMetadata> tracingMetadata) {
  Config config;
  config.engine = flags.useEmbeddedNode ? EngineConfig::embeddedNode : EngineConfig::subprocess;
  config.executablePath = std::move(executablePath);
  config.scriptPath = std::move(scriptPath);
  config.envVars = std::move(environment);
  config.pidFilePath = std::move(pidFilePath);
  config.secrets = std::move(secrets);
  config.tracingMetadata = std::move(tracingMetadata);
  config.startupTimeout = kStartupTimeout;
  config.requestTimeout = kRequestTimeout;
  config.shutdownTimeout = kShutdownTimeout;
  config.startupTimeoutExtension = kStartupTimeoutExtension;
  config.maxRestartAttempt = kMaxRestartAttempt;
  config.maxRestartAttemptDuration = kMaxRestartAttemptDuration;
  config.isDevServerRunning = false;
  config.enablePerformanceMetrics = flags.enablePerformanceMetrics;
  return config;
}

Async<void> NodeBackend::start() {
  auto performanceLogger = nativeHandler_->performanceLogger();
  if (performanceLogger) performanceLogger->log("host", "--- Starting backend");
  std::exception_ptr failure;
  try {
    auto coordinator = co_await coordinatorTask_.value();
    co_await coordinator->start();
  } catch (...) {
    failure = std::current_exception();
    Log::logger::error(Log::Domains::App{}, "Failed to launch backend", Foundation::currentError());
  }
  if (failure) {
    // The handler runs to its end before the error goes on, unchanged.
    auto handle = handleUnrecoverableFailure_;
    co_await handle(true);
    std::rethrow_exception(failure);
  }
  if (performanceLogger) performanceLogger->log("host", "--- Backend ready");
}

std::shared_ptr<NativeSentryClient> NodeBackend::makeNativeSentryClient(const DeveloperFeatureFlags& flags) {
  auto settings = Log::sentryLogs();
  if (!settings) return nullptr;
  try {
    // The client takes its sample rate as a 32-bit float.
    auto samplingRate = static_cast<double>(static_cast<float>(settings->samplingRate()));
    return std::make_shared<NativeSentryClient>(settings->dsn(), settings->releaseName(), settings->environment(),
                                                settings->debugLoggingEnabled(), flags.useEmbeddedNode, samplingRate,
                                                settings->tracesSamplingRate(),
                                                SensitiveDataRedactor::shared()->patterns());
  } catch (const NativeSentryClientError&) {
    Log::logger::error(Log::Domains::App{}, "Failed to make NativeSentryClient", Foundation::currentError());
    return nullptr;
  }
}

std::shared_ptr<CoordinatorInterface> NodeBackend::makeLibraryCoordinator(const Config& config,
                                                                          std::shared_ptr<EventHandler> handler) {
  return std::make_shared<Coordinator>(config, handler);
}

Async<void> NodeBackend::logUnrecoverableFailure(bool duringStartup) {
  Log::logger::error(Log::Domains::App{}, duringStartup ? "Tolvane failed to start."
                                                        : "Tolvane crashed unexpectedly and failed to restart.");
  co_return;
}

void NodeBackend::testError() const {
  if (nativeSentryClient_) return nativeSentryClient_->testError();
  Log::logger::warning(Log::Domains::App{}, "Failed to test native error, no native sentry client");
}

void NodeBackend::testPanic() const {
  if (nativeSentryClient_) return nativeSentryClient_->testPanic();
  Log::logger::warning(Log::Domains::App{}, "Failed to test native panic, no native sentry client");
}

void NodeBackend::testCrash() const {
  if (nativeSentryClient_) return nativeSentryClient_->testCrash();
  Log::logger::warning(Log::Domains::App{}, "Failed to test native crash, no native sentry client");
}

}  // namespace tolvane
