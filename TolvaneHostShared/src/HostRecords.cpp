#include "TolvaneHostShared/HostRecords.hpp"

#include <functional>
#include <ostream>

namespace tolvane {

namespace {

template <class T>
void combine(std::size_t& seed, const T& value) {
  seed ^= std::hash<T>{}(value) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

template <class T>
void combine(std::size_t& seed, const std::optional<T>& value) {
  combine(seed, value.has_value());
  if (value) combine(seed, *value);
}

template <class K, class V>
void combine(std::size_t& seed, const std::map<K, V>& value) {
  combine(seed, value.size());
  for (const auto& [key, element] : value) {
    combine(seed, key);
    combine(seed, element);
  }
}

}  // namespace

std::string reflectedName(EngineConfig value) {
  return value == EngineConfig::subprocess ? "TolvaneHostShared.EngineConfig.subprocess"
                                           : "TolvaneHostShared.EngineConfig.embeddedNode";
}

std::string reflectedName(CoordinatorState value) {
  switch (value) {
    case CoordinatorState::stopped: return "TolvaneHostShared.CoordinatorState.stopped";
    case CoordinatorState::running: return "TolvaneHostShared.CoordinatorState.running";
    case CoordinatorState::error: return "TolvaneHostShared.CoordinatorState.error";
  }
  return "";
}

std::string reflectedName(InboundRequestDestination value) {
  return value == InboundRequestDestination::frontend ? "TolvaneHostShared.InboundRequestDestination.frontend"
                                                      : "TolvaneHostShared.InboundRequestDestination.host";
}

std::string reflectedName(LogLevel value) {
  switch (value) {
    case LogLevel::trace: return "TolvaneHostShared.LogLevel.trace";
    case LogLevel::debug: return "TolvaneHostShared.LogLevel.debug";
    case LogLevel::info: return "TolvaneHostShared.LogLevel.info";
    case LogLevel::warning: return "TolvaneHostShared.LogLevel.warning";
    case LogLevel::error: return "TolvaneHostShared.LogLevel.error";
    case LogLevel::fatal: return "TolvaneHostShared.LogLevel.fatal";
  }
  return "";
}

void PrintTo(const Secrets&, std::ostream* out) { *out << "Secrets(<redacted>)"; }

void PrintTo(const Config& config, std::ostream* out) {
  *out << "Config(engine: " << reflectedName(config.engine) << ", executablePath: " << config.executablePath
       << ", scriptPath: " << config.scriptPath << ", envVars: " << config.envVars.size()
       << " entries, pidFilePath: " << config.pidFilePath << ", secrets: <redacted>, tracingMetadata: "
       << (config.tracingMetadata ? "present" : "absent") << ", startupTimeout: " << config.startupTimeout
       << ", requestTimeout: " << config.requestTimeout << ", shutdownTimeout: " << config.shutdownTimeout
       << ", startupTimeoutExtension: " << config.startupTimeoutExtension
       << ", maxRestartAttempt: " << config.maxRestartAttempt
       << ", maxRestartAttemptDuration: " << config.maxRestartAttemptDuration
       << ", isDevServerRunning: " << config.isDevServerRunning
       << ", enablePerformanceMetrics: " << config.enablePerformanceMetrics << ")";
}

std::size_t hashValue(const Secrets& value) {
  std::size_t seed = 0;
  combine(seed, value.databaseKey);
  combine(seed, value.signatureSecret);
  return seed;
}

std::size_t hashValue(const DistributedTracingMetadata& value) {
  std::size_t seed = 1;
  combine(seed, value.traceId);
  combine(seed, value.baggage);
  return seed;
}

std::size_t hashValue(const Config& value) {
  std::size_t seed = 2;
  combine(seed, static_cast<std::int32_t>(value.engine));
  combine(seed, value.executablePath);
  combine(seed, value.scriptPath);
  combine(seed, value.envVars);
  combine(seed, value.pidFilePath);
  combine(seed, value.secrets);
  combine(seed, value.tracingMetadata);
  combine(seed, value.startupTimeout);
  combine(seed, value.requestTimeout);
  combine(seed, value.shutdownTimeout);
  combine(seed, value.startupTimeoutExtension);
  combine(seed, value.maxRestartAttempt);
  combine(seed, value.maxRestartAttemptDuration);
  combine(seed, value.isDevServerRunning);
  combine(seed, value.enablePerformanceMetrics);
  return seed;
}

std::size_t hashValue(const SentryTrace& value) {
  std::size_t seed = 3;
  combine(seed, value.traceId);
  combine(seed, value.baggage);
  return seed;
}

std::size_t hashValue(const CoordinatorResponseTiming& value) {
  std::size_t seed = 4;
  combine(seed, value.backend);
  combine(seed, value.coordinator);
  return seed;
}

std::size_t hashValue(const CoordinatorSendResponse& value) {
  std::size_t seed = 5;
  combine(seed, value.data);
  combine(seed, value.timings);
  return seed;
}

std::size_t hashValue(const TerminationOutcome& value) {
  std::size_t seed = 6;
  combine(seed, value.code);
  combine(seed, value.graceful);
  return seed;
}

// --- Codings, field by field in wire order.

void HostConverter<Secrets>::write(const Secrets& value, HostWriter& writer) {
  writer.writeString(value.databaseKey);
  writer.writeString(value.signatureSecret);
}

Secrets HostConverter<Secrets>::read(HostReader& reader) {
  auto databaseKey = reader.readString();
  auto signatureSecret = reader.readString();
  return Secrets{std::move(databaseKey), std::move(signatureSecret)};
}

void HostConverter<DistributedTracingMetadata>::write(const DistributedTracingMetadata& value, HostWriter& writer) {
  writer.writeString(value.traceId);
  writer.writeString(value.baggage);
}

DistributedTracingMetadata HostConverter<DistributedTracingMetadata>::read(HostReader& reader) {
  auto traceId = reader.readString();
  auto baggage = reader.readString();
  return DistributedTracingMetadata{std::move(traceId), std::move(baggage)};
}

void HostConverter<SentryTrace>::write(const SentryTrace& value, HostWriter& writer) {
  writer.writeString(value.traceId);
  writer.writeString(value.baggage);
}

SentryTrace HostConverter<SentryTrace>::read(HostReader& reader) {
  auto traceId = reader.readString();
  auto baggage = reader.readString();
  return SentryTrace{std::move(traceId), std::move(baggage)};
}

void HostConverter<Config>::write(const Config& value, HostWriter& writer) {
  hostWrite(writer, value.engine);
  writer.writeString(value.executablePath);
  writer.writeString(value.scriptPath);
  hostWrite(writer, value.envVars);
  writer.writeString(value.pidFilePath);
  hostWrite(writer, value.secrets);
  hostWrite(writer, value.tracingMetadata);
  writer.writeDuration(value.startupTimeout);
  writer.writeDuration(value.requestTimeout);
  writer.writeDuration(value.shutdownTimeout);
  writer.writeDuration(value.startupTimeoutExtension);
  writer.writeU32(value.maxRestartAttempt);
  writer.writeDuration(value.maxRestartAttemptDuration);
  writer.writeBool(value.isDevServerRunning);
  writer.writeBool(value.enablePerformanceMetrics);
}

Config HostConverter<Config>::read(HostReader& reader) {
  Config config;
  config.engine = hostRead<EngineConfig>(reader);
  config.executablePath = reader.readString();
  config.scriptPath = reader.readString();
  config.envVars = hostRead<std::map<std::string, std::string>>(reader);
  config.pidFilePath = reader.readString();
  config.secrets = hostRead<Secrets>(reader);
  config.tracingMetadata = hostRead<std::optional<DistributedTracingMetadata>>(reader);
  config.startupTimeout = reader.readDuration();
  config.requestTimeout = reader.readDuration();
  config.shutdownTimeout = reader.readDuration();
  config.startupTimeoutExtension = reader.readDuration();
  config.maxRestartAttempt = reader.readU32();
  config.maxRestartAttemptDuration = reader.readDuration();
  config.isDevServerRunning = reader.readBool();
  config.enablePerformanceMetrics = reader.readBool();
  return config;
}

void HostConverter<CoordinatorResponseTiming>::write(const CoordinatorResponseTiming& value, HostWriter& writer) {
  hostWrite(writer, value.backend);
  hostWrite(writer, value.coordinator);
}

CoordinatorResponseTiming HostConverter<CoordinatorResponseTiming>::read(HostReader& reader) {
  auto backend = hostRead<std::map<std::string, double>>(reader);
  auto coordinator = hostRead<std::map<std::string, double>>(reader);
  return CoordinatorResponseTiming{std::move(backend), std::move(coordinator)};
}

void HostConverter<CoordinatorSendResponse>::write(const CoordinatorSendResponse& value, HostWriter& writer) {
  hostWrite(writer, value.data);
  hostWrite(writer, value.timings);
}

CoordinatorSendResponse HostConverter<CoordinatorSendResponse>::read(HostReader& reader) {
  auto data = reader.readBytes();
  auto timings = hostRead<std::optional<CoordinatorResponseTiming>>(reader);
  return CoordinatorSendResponse{std::move(data), std::move(timings)};
}

void HostConverter<TerminationOutcome>::write(const TerminationOutcome& value, HostWriter& writer) {
  hostWrite(writer, value.code);
  writer.writeBool(value.graceful);
}

TerminationOutcome HostConverter<TerminationOutcome>::read(HostReader& reader) {
  auto code = hostRead<std::optional<std::int32_t>>(reader);
  bool graceful = reader.readBool();
  return TerminationOutcome{code, graceful};
}

}  // namespace tolvane
