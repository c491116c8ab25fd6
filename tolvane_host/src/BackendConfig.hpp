// The coordinator's configuration as the library reads it from its buffer.
// Holds the two secrets: never logged, never put in the backend's arguments
// or environment.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "Codec.hpp"

namespace tolvane_host {

struct BackendConfig {
  std::int32_t engine = 1;  // 1 subprocess, 2 embedded Node (run the same way here)
  std::string executablePath;
  std::string scriptPath;
  std::map<std::string, std::string> envVars;
  std::string pidFilePath;
  std::string databaseKey;
  std::string signatureSecret;
  std::optional<std::pair<std::string, std::string>> tracing;  // trace id, baggage
  double startupTimeout = 300;
  double requestTimeout = 30;
  double shutdownTimeout = 10;
  double startupTimeoutExtension = 5;
  std::uint32_t maxRestartAttempt = 3;
  double maxRestartAttemptDuration = 10;
  bool isDevServerRunning = false;
  bool enablePerformanceMetrics = false;

  // Reads the whole configuration; throws CodecError on a malformed buffer.
  static BackendConfig read(ByteReader& reader) {
    BackendConfig config;
    config.engine = reader.tag(2);
    config.executablePath = reader.text();
    config.scriptPath = reader.text();
    std::size_t count = reader.count();
    for (std::size_t i = 0; i < count; ++i) {
      std::string key = reader.text();
      config.envVars[key] = reader.text();
    }
    config.pidFilePath = reader.text();
    config.databaseKey = reader.text();
    config.signatureSecret = reader.text();
    if (reader.optionalMarker()) {
      std::string traceId = reader.text();
      std::string baggage = reader.text();
      config.tracing.emplace(std::move(traceId), std::move(baggage));
    }
    config.startupTimeout = reader.duration();
    config.requestTimeout = reader.duration();
    config.shutdownTimeout = reader.duration();
    config.startupTimeoutExtension = reader.duration();
    config.maxRestartAttempt = reader.u32();
    config.maxRestartAttemptDuration = reader.duration();
    config.isDevServerRunning = reader.boolean();
    config.enablePerformanceMetrics = reader.boolean();
    reader.expectEnd();
    return config;
  }

  // Writes the coding; used by the library's tests.
  void write(ByteWriter& writer) const {
    writer.tag(engine);
    writer.text(executablePath);
    writer.text(scriptPath);
    writer.count(envVars.size());
    for (const auto& [key, value] : envVars) {
      writer.text(key);
      writer.text(value);
    }
    writer.text(pidFilePath);
    writer.text(databaseKey);
    writer.text(signatureSecret);
    writer.boolean(tracing.has_value());
    if (tracing) {
      writer.text(tracing->first);
      writer.text(tracing->second);
    }
    writer.duration(startupTimeout);
    writer.duration(requestTimeout);
    writer.duration(shutdownTimeout);
    writer.duration(startupTimeoutExtension);
    writer.u32(maxRestartAttempt);
    writer.duration(maxRestartAttemptDuration);
    writer.boolean(isDevServerRunning);
    writer.boolean(enablePerformanceMetrics);
  }
};

}  // namespace tolvane_host
