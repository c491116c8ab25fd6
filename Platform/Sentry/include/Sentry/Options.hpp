#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include "Sentry/Event.hpp"

namespace Sentry {

// How the reporter runs: where events go, what it collects by itself and
// which share of events and transactions it keeps.
struct Options {
  std::string dsn;
  std::string releaseName;
  std::string environment;
  std::optional<std::string> dist;
  bool enableSpotlight = false;
  bool enableAutoSessionTracking = true;
  bool debug = false;
  bool enableMetricKit = false;
  std::size_t maxBreadcrumbs = 100;
  bool enableAutoPerformanceTracing = true;
  bool enableCaptureFailedRequests = true;
  bool enableCoreDataTracing = true;
  bool enableFileIOTracing = true;
  bool enableNetworkBreadcrumbs = true;
  bool enableNetworkTracking = true;
  bool enableSwizzling = true;
  bool enableWatchdogTerminationTracking = true;
  bool enableAppHangTracking = true;
  // Seconds without an answer from the main thread that count as a hang.
  double appHangTimeoutInterval = 2;
  // The share of error events kept; none keeps every event.
  std::optional<double> sampleRate = 1.0;
  // The share of transactions kept; none keeps none.
  std::optional<double> tracesSampleRate;
  // Sees every event before it is stored; none drops it.
  std::function<std::optional<Event>(Event)> beforeSend;
};

}  // namespace Sentry
