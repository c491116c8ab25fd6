// The records and enumerations that cross the boundary with the core
// library, in their wire order. Their codings are in HostRecords.cpp.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <map>
#include <optional>
#include <string>

#include "Foundation/Data.hpp"
#include "TolvaneHostShared/HostCoding.hpp"

namespace tolvane {

// How the core library runs the backend script.
enum class EngineConfig : std::int32_t { subprocess = 1, embeddedNode = 2 };

enum class CoordinatorState : std::int32_t { stopped = 1, running = 2, error = 3 };

// Where a request from the backend goes: a page, or a native handler.
enum class InboundRequestDestination : std::int32_t { frontend = 1, host = 2 };

enum class LogLevel : std::int32_t { trace = 1, debug = 2, info = 3, warning = 4, error = 5, fatal = 6 };

// Returns the full reflected form of a case, "TolvaneHostShared.LogLevel.info".
std::string reflectedName(EngineConfig value);
std::string reflectedName(CoordinatorState value);
std::string reflectedName(InboundRequestDestination value);
std::string reflectedName(LogLevel value);

// The two secrets the core library needs. They reach the backend only inside
// its channel; nothing prints them (no stream or format operator).
struct Secrets {
  std::string databaseKey;
  std::string signatureSecret;  // 64 hexadecimal digits
  bool operator==(const Secrets&) const = default;
};

struct DistributedTracingMetadata {
  std::string traceId;
  std::string baggage;
  bool operator==(const DistributedTracingMetadata&) const = default;
};

// The coordinator's configuration, given once when it is created.
struct Config {
  EngineConfig engine = EngineConfig::subprocess;
  std::string executablePath;
  std::string scriptPath;
  std::map<std::string, std::string> envVars;
  std::string pidFilePath;
  Secrets secrets;
  std::optional<DistributedTracingMetadata> tracingMetadata;
  double startupTimeout = 0;  // seconds, as all durations here
  double requestTimeout = 0;
  double shutdownTimeout = 0;
  double startupTimeoutExtension = 0;
  std::uint32_t maxRestartAttempt = 0;
  double maxRestartAttemptDuration = 0;
  bool isDevServerRunning = false;
  bool enablePerformanceMetrics = false;
  bool operator==(const Config&) const = default;
};

// The trace context of one request sent to the backend.
struct SentryTrace {
  std::string traceId;
  std::string baggage;
  bool operator==(const SentryTrace&) const = default;
};

// Phase durations measured for one request; names and unit are the library's.
struct CoordinatorResponseTiming {
  std::map<std::string, double> backend;
  std::map<std::string, double> coordinator;
  bool operator==(const CoordinatorResponseTiming&) const = default;
};

struct CoordinatorSendResponse {
  Foundation::Data data;  // the reply's payload, as the backend produced it
  std::optional<CoordinatorResponseTiming> timings;
  bool operator==(const CoordinatorSendResponse&) const = default;
};

// How the backend ended when the coordinator stopped it.
struct TerminationOutcome {
  std::optional<std::int32_t> code;
  bool graceful = false;
  bool operator==(const TerminationOutcome&) const = default;
};

// Test printers that hide the secrets.
void PrintTo(const Secrets& secrets, std::ostream* out);
void PrintTo(const Config& config, std::ostream* out);

std::size_t hashValue(const Secrets& value);
std::size_t hashValue(const DistributedTracingMetadata& value);
std::size_t hashValue(const Config& value);
std::size_t hashValue(const SentryTrace& value);
std::size_t hashValue(const CoordinatorResponseTiming& value);
std::size_t hashValue(const CoordinatorSendResponse& value);
std::size_t hashValue(const TerminationOutcome& value);

// Enumerations code as their tag.
template <class E>
struct HostEnumeration;
template <>
struct HostEnumeration<EngineConfig> {
  static constexpr std::int32_t kLast = 2;
};
template <>
struct HostEnumeration<CoordinatorState> {
  static constexpr std::int32_t kLast = 3;
};
template <>
struct HostEnumeration<InboundRequestDestination> {
  static constexpr std::int32_t kLast = 2;
};
template <>
struct HostEnumeration<LogLevel> {
  static constexpr std::int32_t kLast = 6;
};

template <class E>
requires(std::is_enum_v<E>&& HostEnumeration<E>::kLast > 0) struct HostConverter<E> {
  static void write(const E& value, HostWriter& writer) { writer.writeTag(static_cast<std::int32_t>(value)); }
  static E read(HostReader& reader) { return static_cast<E>(reader.readTag(HostEnumeration<E>::kLast)); }
};

#define TOLVANE_HOST_RECORD(Type)                             \
  template <>                                                 \
  struct HostConverter<Type> {                                \
    static void write(const Type& value, HostWriter& writer); \
    static Type read(HostReader& reader);                     \
  };
TOLVANE_HOST_RECORD(Secrets)
TOLVANE_HOST_RECORD(DistributedTracingMetadata)
TOLVANE_HOST_RECORD(Config)
TOLVANE_HOST_RECORD(SentryTrace)
TOLVANE_HOST_RECORD(CoordinatorResponseTiming)
TOLVANE_HOST_RECORD(CoordinatorSendResponse)
TOLVANE_HOST_RECORD(TerminationOutcome)
#undef TOLVANE_HOST_RECORD

}  // namespace tolvane

#define TOLVANE_HOST_HASH(Type)                                                                    \
  template <>                                                                                      \
  struct std::hash<tolvane::Type> {                                                                \
    std::size_t operator()(const tolvane::Type& value) const { return tolvane::hashValue(value); } \
  };
TOLVANE_HOST_HASH(Secrets)
TOLVANE_HOST_HASH(DistributedTracingMetadata)
TOLVANE_HOST_HASH(Config)
TOLVANE_HOST_HASH(SentryTrace)
TOLVANE_HOST_HASH(CoordinatorResponseTiming)
TOLVANE_HOST_HASH(CoordinatorSendResponse)
TOLVANE_HOST_HASH(TerminationOutcome)
#undef TOLVANE_HOST_HASH
