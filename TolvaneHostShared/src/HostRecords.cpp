/*
 * Gives the shared records and enums their hashes, printed forms and wire codings. Records are
 * coded field by field with no names or field numbers, so a write and its matching read must
 * handle the same fields in the same order, and the library must agree. Hashes fold the fields
 * into a running seed that starts at a different number for each record type. Printing puts a
 * placeholder where the secrets would be.
 */
#include "TolvaneHostShared/HostRecords.hpp"

#include <functional>
#include <ostream>

namespace tolvane {

namespace {

// The shifted seed makes the result depend on order, so (a, b) and (b, a) generally hash
// differently. T needs a std::hash, which for a nested record such as Secrets means a
// specialization.
template <class T>
void combine(std::size_t& seed, const T& value) {
  seed ^= std::hash<T>{}(value) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

// Presence is folded in first: an empty optional adds only false, while one that holds 0 adds true
// and then 0.
template <class T>
void combine(std::size_t& seed, const std::optional<T>& value) {
  combine(seed, value.has_value());
  if (value) combine(seed, *value);
}

// The size keeps two maps in a row distinct: {a: 1}, {} feeds 1, a, 1, 0, while {}, {a: 1} feeds
// 0, 1, a, 1. std::map iterates in key order, so equal maps feed equal sequences however they were
// filled.
template <class K, class V>
void combine(std::size_t& seed, const std::map<K, V>& value) {
  combine(seed, value.size());
  for (const auto& [key, element] : value) {
    combine(seed, key);
    combine(seed, element);
  }
}

// Returns `seed` combined with each field in turn.
template <class... Fields>
std::size_t hashFields(std::size_t seed, const Fields&... fields) {
  (combine(seed, fields), ...);
  return seed;
}

// Writes a record's fields in wire order.
template <class... Fields>
void writeFields(HostWriter& writer, const Fields&... fields) {
  (hostWrite(writer, fields), ...);
}

// Reads a record whose fields have these types, in wire order (the elements of
// a braced list are evaluated left to right).
template <class Record, class... Fields>
Record readFields(HostReader& reader) {
  // Values land in Record by position, so the type list must match both the wire order and the
  // member order. Two string members in a different order would still compile and end up
  // exchanged.
  return Record{hostRead<Fields>(reader)...};
}

}  // namespace

// Any value other than subprocess gets the embeddedNode name, an out-of-range one included.
std::string reflectedName(EngineConfig value) {
  return value == EngineConfig::subprocess ? "TolvaneHostShared.EngineConfig.subprocess"
                                           : "TolvaneHostShared.EngineConfig.embeddedNode";
}

// There is no default case, so a compiler that checks enum switches can point out a new state that
// has no name here.
std::string reflectedName(CoordinatorState value) {
  switch (value) {
    case CoordinatorState::stopped:
      return "TolvaneHostShared.CoordinatorState.stopped";
    case CoordinatorState::running:
      return "TolvaneHostShared.CoordinatorState.running";
    case CoordinatorState::error:
      return "TolvaneHostShared.CoordinatorState.error";
  }
  // Reached only by a value outside the enumerators, such as one made by a cast.
  return "";
}

std::string reflectedName(InboundRequestDestination value) {
  return value == InboundRequestDestination::frontend ? "TolvaneHostShared.InboundRequestDestination.frontend"
                                                      : "TolvaneHostShared.InboundRequestDestination.host";
}

std::string reflectedName(LogLevel value) {
  switch (value) {
    case LogLevel::trace:
      return "TolvaneHostShared.LogLevel.trace";
    case LogLevel::debug:
      return "TolvaneHostShared.LogLevel.debug";
    case LogLevel::info:
      return "TolvaneHostShared.LogLevel.info";
    case LogLevel::warning:
      return "TolvaneHostShared.LogLevel.warning";
    case LogLevel::error:
      return "TolvaneHostShared.LogLevel.error";
    case LogLevel::fatal:
      return "TolvaneHostShared.LogLevel.fatal";
  }
  return "";
}

// GoogleTest calls PrintTo to show a value in a failure message, so the placeholder keeps both
// keys out of test logs.
void PrintTo(const Secrets&, std::ostream* out) { *out << "Secrets(<redacted>)"; }

// Environment variables appear only as a count and tracing metadata only as present or absent, so
// their contents stay out of the output too. A new field with sensitive contents needs the same
// treatment.
void PrintTo(const Config& config, std::ostream* out) {
  *out << "Config(engine: " << reflectedName(config.engine) << ", executablePath: " << config.executablePath
       << ", scriptPath: " << config.scriptPath << ", envVars: " << config.envVars.size()
       << " entries, pidFilePath: " << config.pidFilePath
       << ", secrets: <redacted>, tracingMetadata: " << (config.tracingMetadata ? "present" : "absent")
       << ", startupTimeout: " << config.startupTimeout << ", requestTimeout: " << config.requestTimeout
       << ", shutdownTimeout: " << config.shutdownTimeout
       << ", startupTimeoutExtension: " << config.startupTimeoutExtension
       << ", maxRestartAttempt: " << config.maxRestartAttempt
       << ", maxRestartAttemptDuration: " << config.maxRestartAttemptDuration
       << ", isDevServerRunning: " << config.isDevServerRunning
       << ", enablePerformanceMetrics: " << config.enablePerformanceMetrics << ")";
}

// The first argument differs per record type, 0 to 6 so far. It keeps Secrets,
// DistributedTracingMetadata and SentryTrace, each hashed from two fields, from sharing a sequence
// when their fields are equal. A new record needs an unused number.
std::size_t hashValue(const Secrets& value) { return hashFields(0, value.databaseKey, value.signatureSecret); }

std::size_t hashValue(const DistributedTracingMetadata& value) { return hashFields(1, value.traceId, value.baggage); }

// A field hashed here must also take part in equality, or equal configs could hash differently;
// leaving a field out would only cost more collisions.
std::size_t hashValue(const Config& value) {
  return hashFields(2, static_cast<std::int32_t>(value.engine), value.executablePath, value.scriptPath, value.envVars,
                    value.pidFilePath, value.secrets, value.tracingMetadata, value.startupTimeout, value.requestTimeout,
                    value.shutdownTimeout, value.startupTimeoutExtension, value.maxRestartAttempt,
                    value.maxRestartAttemptDuration, value.isDevServerRunning, value.enablePerformanceMetrics);
}

std::size_t hashValue(const SentryTrace& value) { return hashFields(3, value.traceId, value.baggage); }

// Both maps go through the map overload, whose size step separates a backend entry from the same
// entry under coordinator.
std::size_t hashValue(const CoordinatorResponseTiming& value) {
  return hashFields(4, value.backend, value.coordinator);
}

std::size_t hashValue(const CoordinatorSendResponse& value) { return hashFields(5, value.data, value.timings); }

std::size_t hashValue(const TerminationOutcome& value) { return hashFields(6, value.code, value.graceful); }

// --- Codings, field by field in wire order.

void HostConverter<Secrets>::write(const Secrets& value, HostWriter& writer) {
  writeFields(writer, value.databaseKey, value.signatureSecret);
}

Secrets HostConverter<Secrets>::read(HostReader& reader) {
  return readFields<Secrets, std::string, std::string>(reader);
}

void HostConverter<DistributedTracingMetadata>::write(const DistributedTracingMetadata& value, HostWriter& writer) {
  writeFields(writer, value.traceId, value.baggage);
}

DistributedTracingMetadata HostConverter<DistributedTracingMetadata>::read(HostReader& reader) {
  return readFields<DistributedTracingMetadata, std::string, std::string>(reader);
}

void HostConverter<SentryTrace>::write(const SentryTrace& value, HostWriter& writer) {
  writeFields(writer, value.traceId, value.baggage);
}

SentryTrace HostConverter<SentryTrace>::read(HostReader& reader) {
  return readFields<SentryTrace, std::string, std::string>(reader);
}

// A time limit that is negative or NaN throws partway and leaves the earlier fields in the writer,
// so its bytes must be dropped on an error.
void HostConverter<Config>::write(const Config& value, HostWriter& writer) {
  hostWrite(writer, value.engine);
  // A string is a four-byte count and then its bytes: "ab" goes out as 00 00 00 02 61 62.
  writer.writeString(value.executablePath);
  writer.writeString(value.scriptPath);
  hostWrite(writer, value.envVars);
  writer.writeString(value.pidFilePath);
  hostWrite(writer, value.secrets);
  hostWrite(writer, value.tracingMetadata);
  // The limits are doubles in seconds, and each takes twelve bytes: 2.25 becomes a 64-bit 2 and a
  // 32-bit 250000000.
  writer.writeDuration(value.startupTimeout);
  writer.writeDuration(value.requestTimeout);
  writer.writeDuration(value.shutdownTimeout);
  writer.writeDuration(value.startupTimeoutExtension);
  writer.writeU32(value.maxRestartAttempt);
  writer.writeDuration(value.maxRestartAttemptDuration);
  writer.writeBool(value.isDevServerRunning);
  writer.writeBool(value.enablePerformanceMetrics);
}

// Each statement consumes the bytes that its counterpart in write produced, so exchanging two of
// different layouts misreads the input from there on. Fields are assigned by name, so unlike with
// readFields the member order of Config does not matter.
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
  writeFields(writer, value.backend, value.coordinator);
}

// The type list repeats the field types by hand and must change together with write.
CoordinatorResponseTiming HostConverter<CoordinatorResponseTiming>::read(HostReader& reader) {
  return readFields<CoordinatorResponseTiming, std::map<std::string, double>, std::map<std::string, double>>(reader);
}

void HostConverter<CoordinatorSendResponse>::write(const CoordinatorSendResponse& value, HostWriter& writer) {
  writeFields(writer, value.data, value.timings);
}

// A response may come without timings, which is distinct from timings that hold two empty maps.
CoordinatorSendResponse HostConverter<CoordinatorSendResponse>::read(HostReader& reader) {
  return readFields<CoordinatorSendResponse, Foundation::Data, std::optional<CoordinatorResponseTiming>>(reader);
}

void HostConverter<TerminationOutcome>::write(const TerminationOutcome& value, HostWriter& writer) {
  writeFields(writer, value.code, value.graceful);
}

// The code is a signed 32-bit value, so a negative one survives the round trip.
TerminationOutcome HostConverter<TerminationOutcome>::read(HostReader& reader) {
  return readFields<TerminationOutcome, std::optional<std::int32_t>, bool>(reader);
}

}  // namespace tolvane
