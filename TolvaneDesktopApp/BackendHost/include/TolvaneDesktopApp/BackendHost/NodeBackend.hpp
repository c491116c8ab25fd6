#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "TolvaneDesktopApp/BackendHost/BackendEnvironment.hpp"
#include "TolvaneDesktopApp/BackendHost/DeveloperFeatureFlags.hpp"
#include "TolvaneDesktopApp/BackendHost/NodeBackend+NativeHandler.hpp"
#include "TolvaneDesktopApp/BackendHost/NodeBackend+Runtime.hpp"
#include "TolvaneDesktopApp/RequestDispatch/BackendHandle.hpp"
#include "TolvaneHostShared/Coordinator.hpp"
#include "TolvaneHostShared/NativeSentryClient.hpp"
#include "TolvaneKit/Concurrency/Task.hpp"

namespace tolvane {

// The application's handle on its backend: it installs the runtime, builds
// the core library's configuration, reads the database passphrase and
// creates the coordinator, once, in `coordinatorTask`, which every request
// and the termination handler await. A failed `coordinatorTask` stays
// failed: every later caller gets its error. The native handler answers the
// core library's callbacks.
//
// Made once per process (from a background task); any thread may use it.
class NodeBackend final : public BackendHandle {
 public:
  // Makes the coordinator from the configuration and the event handler; the
  // library's own by default, a scripted double in tests.
  using CoordinatorFactory =
      std::function<std::shared_ptr<CoordinatorInterface>(const Config& config, std::shared_ptr<EventHandler> handler)>;
  // Gives the local database's passphrase, "" when its key was lost.
  using DatabasePassphraseProvider = std::function<Async<std::string>()>;
  // Runs when the backend cannot be started (true) or the core library gave
  // up restarting it (false): the program installs the user's alert
  // (`BackendFailureAlert`); `logUnrecoverableFailure` when none is given.
  using UnrecoverableFailureHandler = std::function<Async<void>(bool duringStartup)>;

  struct Dependencies {
    NodeBackendLocations locations;
    DatabasePassphraseProvider databasePassphrase;
    // 64 lower-case hexadecimal digits, the build's setting; it reaches the
    // backend only inside the core library's channel.
    std::string signatureSecret;
    // The backend's environment; when empty, the full one
    // (`backendEnvironment`) from the locations, the defaults, the login
    // shell, the flags, the crash-report settings and the analytics key.
    BackendEnvironmentProvider environment;
    // The user defaults the environment reads (the application's when
    // empty) and the login shell's cache (the process's when empty).
    std::optional<Defaults> defaults;
    std::shared_ptr<ShellActor> shell;
    // The analytics project key, the build's setting.
    std::string analyticsKey = analyticsProjectKey();
    // The process's flags when none are given.
    std::optional<DeveloperFeatureFlags> flags;
    CoordinatorFactory makeCoordinator = makeLibraryCoordinator;
    UnrecoverableFailureHandler handleUnrecoverableFailure = logUnrecoverableFailure;
    NodeBackendNativeHandler::Dependencies handler;
  };

  // Creates the native handler and the crash-report client, installs the
  // library's logger and starts `coordinatorTask` on the shared pool.
  NodeBackend(Dependencies dependencies, std::optional<DistributedTracingMetadata> distributedMetadata);
  // Shuts the library's logger down when this object installed it.
  ~NodeBackend() override;

  // Awaits `coordinatorTask`.
  Async<std::shared_ptr<CoordinatorInterface>> coordinator() override;
  const Task<std::shared_ptr<CoordinatorInterface>>& coordinatorTask() const { return coordinatorTask_; }

  // Starts the backend: awaits the coordinator and its start. On failure
  // logs "Failed to launch backend", runs the failure handler (start-up) to
  // its end and rethrows.
  Async<void> start();

  bool didConfigureLogger() const { return didConfigureLogger_; }
  const std::shared_ptr<NodeBackendNativeHandler>& nativeHandler() const { return nativeHandler_; }
  const std::shared_ptr<NativeSentryClient>& nativeSentryClient() const { return nativeSentryClient_; }

  // The configuration as the start-up builds it.
  static Config makeConfig(const DeveloperFeatureFlags& flags, std::string executablePath, std::string scriptPath,
                           BackendEnvironmentVariables environment, std::string pidFilePath, Secrets secrets,
                           std::optional<DistributedTracingMetadata> tracingMetadata);

  // The crash-report client for the core library, from the crash-report
  // settings; none without settings or when the client refuses them
  // (logged "Failed to make NativeSentryClient").
  static std::shared_ptr<NativeSentryClient> makeNativeSentryClient(const DeveloperFeatureFlags& flags);

  // The core library's coordinator.
  static std::shared_ptr<CoordinatorInterface> makeLibraryCoordinator(const Config& config,
                                                                      std::shared_ptr<EventHandler> handler);
  // Logs the failure at error level; the stand-in for the alert.
  static Async<void> logUnrecoverableFailure(bool duringStartup);

  // Ask the crash-report client to raise a test error, panic or crash in
  // the core library; without a client each logs a warning.
  void testError() const override;
  void testPanic() const override;
  void testCrash() const override;

 private:
  static Async<std::shared_ptr<CoordinatorInterface>> configure(
      Dependencies dependencies, DeveloperFeatureFlags flags, std::optional<DistributedTracingMetadata> tracingMetadata,
      std::shared_ptr<NodeBackendNativeHandler> handler);

  DeveloperFeatureFlags flags_;
  UnrecoverableFailureHandler handleUnrecoverableFailure_;
  std::shared_ptr<NodeBackendNativeHandler> nativeHandler_;
  std::shared_ptr<NativeSentryClient> nativeSentryClient_;
  bool didConfigureLogger_ = false;
  Task<std::shared_ptr<CoordinatorInterface>> coordinatorTask_;
};

}  // namespace tolvane
