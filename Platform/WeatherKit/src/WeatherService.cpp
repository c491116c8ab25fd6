/*
 * Keeps one process-wide weather backend in an atomic shared pointer and forwards weather queries
 * to it, or answers with an unavailable error while none is installed.
 */
#include "WeatherKit/WeatherService.hpp"

#include <atomic>
#include <utility>

#include "Foundation/NoDestructor.hpp"

namespace WeatherKit {

namespace {

// Never destroyed: a pool thread may ask while the process exits.
std::atomic<std::shared_ptr<const WeatherBackend>>& installed() {
  static Foundation::NoDestructor<std::atomic<std::shared_ptr<const WeatherBackend>>> backend;
  return *backend;
}

}  // namespace

void installWeatherBackend(std::shared_ptr<const WeatherBackend> backend) { installed().store(std::move(backend)); }

std::shared_ptr<const WeatherBackend> installedWeatherBackend() { return installed().load(); }

void WeatherService::weather(const CoreLocation::CLLocation& location, std::vector<WeatherQuery> queries,
                             WeatherCompletion completion) const {
  // This local reference keeps the backend alive until the call returns, even if another thread
  // installs a replacement meanwhile.
  auto backend = installedWeatherBackend();
  if (!backend) {
    // Runs on the caller's thread, before weather() returns.
    completion(std::nullopt, WeatherServiceUnavailableError().clone());
    return;
  }
  backend->weather(location, queries, std::move(completion));
}

}  // namespace WeatherKit
