#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CoreLocation/CLLocation.hpp"
#include "Foundation/Date.hpp"
#include "Foundation/Error.hpp"

// The weather service's values and its one request. Temperatures are in
// degrees Celsius, wind speeds in kilometres per hour, humidity a fraction
// from 0 to 1: the values as the service gives them.
namespace WeatherKit {

// A weather condition; `description` is the service's own text for it.
struct WeatherCondition {
  std::string description;
  bool operator==(const WeatherCondition&) const = default;
};

struct CurrentWeather {
  double temperature = 0;
  WeatherCondition condition;
  double humidity = 0;
  double windSpeed = 0;
  double apparentTemperature = 0;
  bool operator==(const CurrentWeather&) const = default;
};

struct HourWeather {
  Foundation::Date date;
  double temperature = 0;
  WeatherCondition condition;
  double humidity = 0;
  double windSpeed = 0;
  double apparentTemperature = 0;
  bool operator==(const HourWeather&) const = default;
};

// When the sun rises and sets on a day; nothing where it does not (the
// polar day and night).
struct SunEvents {
  std::optional<Foundation::Date> sunrise;
  std::optional<Foundation::Date> sunset;
  bool operator==(const SunEvents&) const = default;
};

struct DayWeather {
  // The instant the day begins at the place.
  Foundation::Date date;
  double highTemperature = 0;
  double lowTemperature = 0;
  WeatherCondition condition;
  SunEvents sun;
  bool operator==(const DayWeather&) const = default;
};

// The ordered entries of a forecast, earliest first.
template <class T>
struct Forecast {
  std::vector<T> forecast;
  bool operator==(const Forecast&) const = default;
};

// What a request asks for.
enum class WeatherQuery : std::uint8_t { current, hourly, daily };

// The answer to one request: the data sets it asked for.
struct Weather {
  std::optional<CurrentWeather> current;
  std::optional<Forecast<HourWeather>> hourly;
  std::optional<Forecast<DayWeather>> daily;
  bool operator==(const Weather&) const = default;
};

using WeatherCompletion = std::function<void(std::optional<Weather>, Foundation::AnyError)>;

// The seam between the weather calls and whoever serves them (the simulated
// desktop's world). `weather` answers once, through `completion`, on a
// thread of its choice, never inside the call: the weather or the error.
class WeatherBackend {
 public:
  virtual ~WeatherBackend() = default;
  virtual void weather(const CoreLocation::CLLocation& location, const std::vector<WeatherQuery>& queries,
                       WeatherCompletion completion) const = 0;
};

// Installs the backend (swapped atomically; never destroyed while a
// caller holds it).
void installWeatherBackend(std::shared_ptr<const WeatherBackend> backend);
std::shared_ptr<const WeatherBackend> installedWeatherBackend();

// The service is not there (no backend installed).
class WeatherServiceUnavailableError final : public Foundation::ErrorBase<WeatherServiceUnavailableError> {
 public:
  std::string typeName() const override { return "WeatherKit.WeatherError"; }
  std::string debugDescription() const override { return "WeatherError.serviceUnavailable"; }
  std::optional<std::string> errorDescription() const override { return "The weather service is not available"; }
};

// The weather service: made new for each use; each request goes to the
// installed backend; without one it fails at once, inside the call, with
// `WeatherServiceUnavailableError`.
class WeatherService {
 public:
  WeatherService() = default;
  void weather(const CoreLocation::CLLocation& location, std::vector<WeatherQuery> queries,
               WeatherCompletion completion) const;
};

}  // namespace WeatherKit
