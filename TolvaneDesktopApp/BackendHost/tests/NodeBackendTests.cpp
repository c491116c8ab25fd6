// The backend host against the real core library and the stand-in backend
// from the build's resource bundle, and its configuration.
#include "TolvaneDesktopApp/BackendHost/NodeBackend.hpp"

#include <gtest/gtest.h>
#include <tolvane_host/tolvane_host.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <mutex>

#include "BackendHostTesting.hpp"
#include "TolvaneDesktopApp/BackendHost/NodeBackend+Requests.hpp"
#include "TolvaneDesktopApp/Records/AuthRequests.hpp"
#include "TolvaneDesktopApp/Records/HotkeyGetAllRequestOutput.hpp"
#include "TolvaneDesktopApp/Records/SettingsGetGeneralSettingsRequestOutput.hpp"
#include "TolvaneDesktopApp/Records/SettingsGetInternalExtensionSettingsRequestOutput.hpp"
#include "TolvaneHostSharedTesting/ScriptedCoordinator.hpp"

namespace tolvane {
namespace {

using testing::RecordedLog;

constexpr const char* kBackendSignatureSecret = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
constexpr const char* kPassphrase = "3f1b6c2a9e7d4c5b8a0f1e2d3c4b5a69";

std::vector<std::string> journalMethods(const std::filesystem::path& journal) {
  std::vector<std::string> lines;
  std::ifstream stream(journal);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}

class NodeBackendTest : public ::testing::Test {
 protected:
  ~NodeBackendTest() override {
    // Whatever the test left running ends with the test.
    backend_.reset();
    tolvane_host_testing_wait_idle(60);
  }

  // The backend from the build's bundle, its data in a private folder, its
  // requests journaled, in `scenario`.
  NodeBackend::Dependencies dependencies(std::string scenario = "", std::string passphrase = kPassphrase) {
    NodeBackend::Dependencies dependencies;
    dependencies.locations = NodeBackendLocations{folder_ / "data", TOLVANE_RESOURCE_BUNDLE};
    dependencies.databasePassphrase = [passphrase]() -> Async<std::string> { co_return passphrase; };
    dependencies.signatureSecret = kBackendSignatureSecret;
    dependencies.environment = [journal = journal(), scenario]() -> Async<BackendEnvironmentVariables> {
      auto variables = minimalBackendEnvironment(Environment::current());
      variables["TOLVANE_BACKEND_JOURNAL"] = journal.string();
      if (!scenario.empty()) variables["TOLVANE_BACKEND_SCENARIO"] = scenario;
      co_return variables;
    };
    dependencies.flags = DeveloperFeatureFlags{};
    dependencies.handleUnrecoverableFailure = [calls = failureCalls_](bool duringStartup) -> Async<void> {
      std::lock_guard lock(calls->mutex);
      calls->values.push_back(duringStartup);
      co_return;
    };
    return dependencies;
  }

  NodeBackend& make(NodeBackend::Dependencies dependencies,
                    std::optional<DistributedTracingMetadata> metadata = std::nullopt) {
    backend_ = std::make_shared<NodeBackend>(std::move(dependencies), std::move(metadata));
    return *backend_;
  }

  void start() {
    testing::runBlocking([backend = backend_]() { return backend->start(); });
  }

  void stop() {
    testing::runBlocking([backend = backend_]() -> Async<void> {
      auto coordinator = co_await backend->coordinator();
      co_await coordinator->stop();
    });
  }

  template <class Output>
  Output send(const std::string& method) {
    return testing::runBlocking(
        [backend = backend_, method]() { return node_backend::send<Output>(backend, method, std::optional<int>()); });
  }

  std::vector<bool> failureCalls() const {
    std::lock_guard lock(failureCalls_->mutex);
    return failureCalls_->values;
  }

  std::filesystem::path journal() const { return folder_ / "journal.jsonl"; }

  struct Calls {
    std::mutex mutex;
    std::vector<bool> values;
  };
  RecordedLog log_;
  testing::TemporaryFolder folder_{"backend-host"};
  std::shared_ptr<Calls> failureCalls_ = std::make_shared<Calls>();
  std::shared_ptr<NodeBackend> backend_;
};

TEST_F(NodeBackendTest, ATypedRequestMakesTheRoundTrip) {
  make(dependencies());
  start();

  auto user = send<std::optional<AuthGetUserRequestOutput>>("auth.getUser");
  ASSERT_TRUE(user.has_value());
  EXPECT_EQ(user->id, "user-1");
  // Every canned start-up reply decodes into its record.
  auto general = send<SettingsGetGeneralSettingsRequestOutput>("settings.getGeneralSettings");
  EXPECT_TRUE(general.showInMenuBar);
  EXPECT_EQ(send<HotkeyGetAllRequestOutput>("hotkey.getAll").hotkeys.size(), 2u);
  auto applications = testing::runBlocking([backend = backend_]() {
    return node_backend::send<SettingsGetInternalExtensionSettingsRequestOutput>(
        backend, "settings.getInternalExtensionSettings",
        SettingsGetInternalExtensionSettingsRequestInput{"e:t:applications"});
  });
  EXPECT_TRUE(applications.enabled);
  stop();

  EXPECT_EQ(journalMethods(journal()),
            (std::vector<std::string>{
                R"({"method":"auth.getUser","data":null})", R"({"method":"settings.getGeneralSettings","data":null})",
                R"({"method":"hotkey.getAll","data":null})",
                R"({"method":"settings.getInternalExtensionSettings","data":{"extensionId":"e:t:applications"}})"}));
  // The runtime came from the bundle's archive into the private folder.
  EXPECT_TRUE(std::filesystem::is_directory(folder_ / "data" / "node" / "runtime"));
  EXPECT_TRUE(failureCalls().empty());
}

TEST_F(NodeBackendTest, RepliesThatDoNotDecodeFailAsSuch) {
  make(dependencies("invalid-record"));
  start();
  for (const char* method : {"settings.getGeneralSettings", "hotkey.getAll", "auth.getUser"}) {
    try {
      if (std::string(method) == "auth.getUser") {
        send<std::optional<AuthGetUserRequestOutput>>(method);
      } else if (std::string(method) == "hotkey.getAll") {
        send<HotkeyGetAllRequestOutput>(method);
      } else {
        send<SettingsGetGeneralSettingsRequestOutput>(method);
      }
      ADD_FAILURE() << method << " decoded";
    } catch (const node_backend::BackendRequestError& error) {
      EXPECT_EQ(error.reason(), IPCErrorReason::failedToDecodeOutput()) << method;
      EXPECT_NE(error.underlying(), nullptr) << method;
    }
  }
  stop();
}

TEST_F(NodeBackendTest, ABackendThatCrashesMidRequestIsRestartedAndServesAgain) {
  make(dependencies("crash-after:2"));
  start();
  EXPECT_TRUE(send<std::optional<AuthGetUserRequestOutput>>("auth.getUser").has_value());

  try {
    send<std::optional<AuthGetUserRequestOutput>>("auth.getUser");
    FAIL() << "the crash did not fail the request";
  } catch (const node_backend::BackendRequestError& error) {
    EXPECT_EQ(error.reason(), IPCErrorReason::backendNotRunning());
    ASSERT_NE(dynamic_cast<const SendError*>(error.underlying().get()), nullptr);
    EXPECT_EQ(*dynamic_cast<const SendError*>(error.underlying().get()), SendError(SendError::ProcessTerminated{}));
  }

  // The restarted backend says so once it serves again.
  ASSERT_TRUE(testing::waitUntil([&] {
    int started = 0;
    for (const auto& entry : log_.entries("macos-node", Log::Level::info)) {
      if (entry.message.find("Backend started") != std::string::npos) ++started;
    }
    return started == 2;
  }));
  auto state = testing::runBlocking([backend = backend_]() -> Async<CoordinatorState> {
    co_return co_await (co_await backend->coordinator())->getState();
  });
  EXPECT_EQ(state, CoordinatorState::running);
  EXPECT_TRUE(send<std::optional<AuthGetUserRequestOutput>>("auth.getUser").has_value());
  stop();
  EXPECT_TRUE(failureCalls().empty());
}

TEST_F(NodeBackendTest, AnEmptyDatabaseKeyIsKeyLossAndTheBackendRefusesToStart) {
  make(dependencies("", ""));
  EXPECT_THROW(start(), StartError);

  // The backend's own record travels from its process and may come after
  // the start has failed.
  EXPECT_TRUE(testing::waitUntil([&] { return !log_.entries("macos-node", Log::Level::error).empty(); }));
  auto backendErrors = log_.entries("macos-node", Log::Level::error);
  ASSERT_EQ(backendErrors.size(), 1u);
  EXPECT_EQ(backendErrors[0].message, "[macos-node] Database key lost: refusing to open the database");
  auto lines = log_.lines();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "[macos-app] Failed to launch backend"), lines.end());
  EXPECT_EQ(failureCalls(), std::vector<bool>{true});
}

TEST_F(NodeBackendTest, AStartFailureIsLoggedAndHandledOnce) {
  make(dependencies("fail-on-start"));
  EXPECT_THROW(start(), StartError);

  std::vector<std::string> launches;
  for (const auto& line : log_.lines()) {
    if (line.rfind("[macos-app] Failed to launch backend", 0) == 0) launches.push_back(line);
  }
  EXPECT_EQ(launches.size(), 1u);
  EXPECT_EQ(failureCalls(), std::vector<bool>{true});
}

TEST_F(NodeBackendTest, AFailedStartUpStaysFailedForEveryCaller) {
  auto failing = dependencies();
  auto reads = std::make_shared<std::atomic<int>>(0);
  failing.databasePassphrase = [reads]() -> Async<std::string> {
    ++*reads;
    throw std::runtime_error("the keychain is locked");
    co_return "";
  };
  make(std::move(failing));

  for (int attempt = 0; attempt < 2; ++attempt) {
    EXPECT_THROW(testing::runBlocking([backend = backend_]() { return backend->coordinator(); }), std::runtime_error);
  }
  EXPECT_THROW(start(), std::runtime_error);
  for (int request = 0; request < 2; ++request) {
    try {
      send<std::optional<AuthGetUserRequestOutput>>("auth.getUser");
      FAIL();
    } catch (const node_backend::BackendRequestError& error) {
      EXPECT_EQ(error.reason(), IPCErrorReason::serverError("Unexpected internal error", 0));
      EXPECT_EQ(error.underlying(), nullptr);
    }
  }

  EXPECT_EQ(reads->load(), 1);
  EXPECT_EQ(log_.entries("macos-ipc", Log::Level::error).size(), 2u);
  EXPECT_EQ(failureCalls(), std::vector<bool>{true});
}

TEST_F(NodeBackendTest, TheLibrarysFailureCallbackRunsTheFailureHandlerForALaterFailure) {
  auto scripted = std::make_shared<std::shared_ptr<testing::ScriptedCoordinator>>();
  auto dependencies = this->dependencies();
  dependencies.makeCoordinator = [scripted](const Config&, const std::shared_ptr<EventHandler>& handler) {
    *scripted = std::make_shared<testing::ScriptedCoordinator>(handler);
    return std::static_pointer_cast<CoordinatorInterface>(*scripted);
  };
  make(std::move(dependencies));
  start();
  ASSERT_NE(*scripted, nullptr);
  EXPECT_EQ((*scripted)->startCount(), 1u);

  (*scripted)->fireFailure();
  ASSERT_TRUE(testing::waitUntil([&] { return !failureCalls().empty(); }));
  EXPECT_EQ(failureCalls(), std::vector<bool>{false});
}

TEST_F(NodeBackendTest, TheConfigurationIsTheTableWithTheBundlesPaths) {
  struct Case {
    const char* name;
    DeveloperFeatureFlags flags;
    EngineConfig engine;
  };
  DeveloperFeatureFlags metrics;
  metrics.enablePerformanceMetrics = true;
  DeveloperFeatureFlags embedded;
  embedded.useEmbeddedNode = true;
  const Case cases[] = {
      {"defaults", DeveloperFeatureFlags{}, EngineConfig::subprocess},
      {"performance metrics", metrics, EngineConfig::subprocess},
      {"embedded node", embedded, EngineConfig::embeddedNode},
  };
  for (const auto& c : cases) {
    auto made = std::make_shared<std::optional<Config>>();
    auto dependencies = this->dependencies();
    dependencies.flags = c.flags;
    dependencies.environment = []() -> Async<BackendEnvironmentVariables> {
      co_return BackendEnvironmentVariables{{"HOME", "/home/someone"}};
    };
    dependencies.makeCoordinator = [made](const Config& config, const std::shared_ptr<EventHandler>& handler) {
      *made = config;
      return NodeBackend::makeLibraryCoordinator(config, handler);
    };
    make(std::move(dependencies), DistributedTracingMetadata{"trace-1", "baggage-1"});
    testing::runBlocking([backend = backend_]() { return backend->coordinator(); });
    ASSERT_TRUE(made->has_value()) << c.name;

    const auto runtime = folder_ / "data" / "node" / "runtime";
    auto archive = NodeBackendLocations{folder_ / "data", TOLVANE_RESOURCE_BUNDLE}.findNodeTarball();
    ASSERT_TRUE(archive.has_value());
    Config expected;
    expected.engine = c.engine;
    expected.executablePath =
        (runtime / archive->filename().string().substr(0, archive->filename().string().size() - 7) / "bin" / "node")
            .string();
    expected.scriptPath = std::string(TOLVANE_RESOURCE_BUNDLE) + "/backend/index.mjs";
    expected.envVars = {{"HOME", "/home/someone"}};
    expected.pidFilePath = (folder_ / "data" / "node" / "backend.pid").string();
    expected.secrets = Secrets{kPassphrase, kBackendSignatureSecret};
    expected.tracingMetadata = DistributedTracingMetadata{"trace-1", "baggage-1"};
    expected.startupTimeout = 300;
    expected.requestTimeout = 30;
    expected.shutdownTimeout = 10;
    expected.startupTimeoutExtension = 5;
    expected.maxRestartAttempt = 3;
    expected.maxRestartAttemptDuration = 10;
    expected.isDevServerRunning = false;
    expected.enablePerformanceMetrics = c.flags.enablePerformanceMetrics;
    EXPECT_EQ(**made, expected) << c.name;
    backend_.reset();
    tolvane_host_testing_wait_idle(60);
  }
}

}  // namespace
}  // namespace tolvane
