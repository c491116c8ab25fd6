/*
 * Builds a backend configuration for tests, with new random secrets on each call and the pid file
 * inside the folder the caller gives.
 */
#include "TolvaneHostSharedTesting/SampleConfig.hpp"

#include <random>
#include <string>

namespace tolvane::testing {

namespace {

std::string randomHex(std::size_t digits) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::random_device device;
  std::string text(digits, '0');
  // The remainder stays within 0 to 15, so it never picks the terminating null of kDigits.
  for (auto& digit : text) digit = kDigits[device() % 16];
  return text;
}

}  // namespace

// 32 and 64 hex digits spell 16 and 32 bytes.
Secrets randomSecrets() { return Secrets{randomHex(32), randomHex(64)}; }

Config sampleConfig(const std::filesystem::path& folder) {
  Config config;
  config.executablePath = TOLVANE_NODE_EXECUTABLE;
  config.scriptPath = TOLVANE_BACKEND_SCRIPT;
  config.envVars = {{"PATH", "/usr/bin:/bin"}};
  config.pidFilePath = (folder / "backend.pid").string();
  config.secrets = randomSecrets();
  config.startupTimeout = 120;
  config.requestTimeout = 120;
  config.shutdownTimeout = 60;
  config.startupTimeoutExtension = 5;
  config.maxRestartAttempt = 3;
  config.maxRestartAttemptDuration = 10;
  return config;
}

}  // namespace tolvane::testing
