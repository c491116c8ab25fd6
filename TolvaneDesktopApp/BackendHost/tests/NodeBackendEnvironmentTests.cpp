// The backend's full environment, end to end: the stand-in backend from the
// build's bundle reports the variables it started with, which must be the
// configuration's and nothing of the host's own.
#include <gtest/gtest.h>
#include <tolvane_host/tolvane_host.h>

#include <fstream>

#include "BackendHostTesting.hpp"
#include "TolvaneDesktopApp/BackendHost/NodeBackend+Requests.hpp"
#include "TolvaneDesktopApp/BackendHost/NodeBackend.hpp"
#include "TolvaneFoundation/Data+Digest.hpp"
#include "TolvaneKitTesting/ScopedEnvironment.hpp"

namespace tolvane {
namespace {

using Variables = std::map<std::string, std::string>;

TEST(NodeBackendEnvironment, TheBackendStartsWithExactlyTheConfiguredEnvironment) {
  testing::RecordedLog log;
  testing::TemporaryFolder folder{"backend-environment"};
  testing::ScopedEnvironment config{"XDG_CONFIG_HOME", (folder / "config").c_str()};
  testing::ScopedEnvironment caches{"XDG_CACHE_HOME", (folder / "caches").c_str()};
  // A variable of the host that the backend must not inherit.
  testing::ScopedEnvironment marker{"TOLVANE_HOST_ONLY_MARKER", "1"};

  auto defaults = *Defaults::suite("backend-environment");
  defaults.setValue(kApiCustomBackendURLKey, std::optional(*Foundation::URL::fromString("https://api.example.test/")));
  auto shellPath = folder / "shell";
  std::ofstream(shellPath) << "#!/bin/sh\nprintf 'PATH=/usr/local/bin:/usr/bin:/bin\\n'\n";
  std::filesystem::permissions(shellPath, std::filesystem::perms::owner_all);

  auto made = std::make_shared<Config>();
  NodeBackend::Dependencies dependencies;
  dependencies.locations = NodeBackendLocations{folder / "data", TOLVANE_RESOURCE_BUNDLE};
  dependencies.databasePassphrase = []() -> Async<std::string> { co_return "3f1b6c2a9e7d4c5b8a0f1e2d3c4b5a69"; };
  dependencies.signatureSecret = std::string(64, 'a');
  dependencies.flags = DeveloperFeatureFlags{};
  dependencies.defaults = defaults;
  dependencies.shell = ShellActor::make({[shellPath] { return shellPath.string(); }, kLoginShellBound});
  dependencies.analyticsKey = "phc_0123456789abcdefghijklmnopqrstuvwxyzABCDEFG";
  dependencies.makeCoordinator = [made](const Config& config, const std::shared_ptr<EventHandler>& handler) {
    *made = config;
    return NodeBackend::makeLibraryCoordinator(config, handler);
  };
  auto backend = std::make_shared<NodeBackend>(std::move(dependencies), std::nullopt);
  testing::runBlocking([backend] { return backend->start(); });

  auto reported = testing::runBlocking(
      [backend] { return node_backend::send<Variables>(backend, "environment", std::optional<int>()); });
  testing::runBlocking([backend]() -> Async<void> {
    auto coordinator = co_await backend->coordinator();
    co_await coordinator->stop();
  });

  const auto& configured = made->envVars;
  EXPECT_EQ(configured.at("PATH"), "/usr/local/bin:/usr/bin:/bin");
  EXPECT_EQ(configured.at("TOLVANE_API_CUSTOM_BACKEND_URL"), "https://api.example.test/");
  EXPECT_FALSE(configured.contains("SENTRY_ENABLED"));
  // Every configured variable arrived as it was; the key only as its digest.
  for (const auto& [name, value] : configured) {
    ASSERT_TRUE(reported.contains(name)) << name;
    if (name == "POSTHOG_API_KEY") continue;
    EXPECT_EQ(reported.at(name), value) << name;
  }
  const std::string key = configured.at("POSTHOG_API_KEY");
  EXPECT_EQ(reported.at("POSTHOG_API_KEY"), "sha256:" + Foundation::sha256(Foundation::Data::fromString(key)));
  // Nothing of the host's own environment; at most the working folder that
  // the runtime's launcher sets.
  EXPECT_FALSE(reported.contains("TOLVANE_HOST_ONLY_MARKER"));
  for (const auto& [name, value] : reported) {
    EXPECT_TRUE(configured.contains(name) || name == "PWD") << name;
  }
  // No key reached a log line.
  for (const auto& line : log.lines()) {
    EXPECT_EQ(line.find(key), std::string::npos) << line;
  }
  backend.reset();
  tolvane_host_testing_wait_idle(60);
}

}  // namespace
}  // namespace tolvane
