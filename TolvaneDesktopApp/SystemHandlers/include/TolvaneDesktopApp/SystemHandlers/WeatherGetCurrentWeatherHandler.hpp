#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "TolvaneIPC/IPCComponent.hpp"
#include "TolvaneKit/Coding/Codable.hpp"
#include "TolvaneKit/Concurrency/Task.hpp"
#include "WeatherKit/WeatherService.hpp"

namespace tolvane::SystemHandlers {

// "weather.getCurrentWeather": one request to a new weather service for
// the place's coordinates, for the data set `query` names ("all",
// "hourly", "daily", anything else the current conditions), answered as one
// flat record: eight scalars always, the series and sun times of the set
// asked for. The service's error passes on unchanged; nothing is cached.
struct WeatherGetCurrentWeatherHandler {
  struct Input {
    std::string location;
    double latitude = 0;
    double longitude = 0;
    std::optional<std::string> query;
  };
  struct Output {
    double temperature = 0;
    std::string condition;
    double humidity = 0;
    double windSpeed = 0;
    std::string location;
    double feelsLike = 0;
    double latitude = 0;
    double longitude = 0;
    std::optional<std::vector<double>> hourlyTemperatures;
    std::optional<std::vector<std::string>> hourlyConditions;
    std::optional<std::vector<std::string>> hourlyTimes;
    std::optional<std::vector<double>> dailyHighTemperatures;
    std::optional<std::vector<double>> dailyLowTemperatures;
    std::optional<std::vector<std::string>> dailyConditions;
    std::optional<std::vector<std::string>> dailyDates;
    std::optional<std::string> sunrise;
    std::optional<std::string> sunset;
    bool operator==(const Output&) const = default;
  };
  static constexpr std::string_view method = "weather.getCurrentWeather";
  static Async<Output> handle(Input input, IPCComponent source);
};
BOOST_DESCRIBE_STRUCT(WeatherGetCurrentWeatherHandler::Input, (), (location, latitude, longitude, query))
BOOST_DESCRIBE_STRUCT(WeatherGetCurrentWeatherHandler::Output, (),
                      (temperature, condition, humidity, windSpeed, location, feelsLike, latitude, longitude,
                       hourlyTemperatures, hourlyConditions, hourlyTimes, dailyHighTemperatures, dailyLowTemperatures,
                       dailyConditions, dailyDates, sunrise, sunset))

// The reply built from the service's answer for `query` (as the handler
// chose it) at the location's coordinate.
WeatherGetCurrentWeatherHandler::Output weatherOutput(const WeatherKit::Weather& weather, std::string_view query,
                                                      const std::string& location, double latitude, double longitude);

}  // namespace tolvane::SystemHandlers
