#include "TolvaneDesktopApp/SystemHandlers/WeatherGetCurrentWeatherHandler.hpp"

#include <algorithm>
#include <utility>

#include "Foundation/DateFormatStyle.hpp"
#include "TolvaneFoundation/Date+Formats.hpp"
#include "TolvaneKit/Concurrency/Continuation.hpp"

namespace tolvane::SystemHandlers {

namespace {

constexpr std::size_t kHourlySlice = 24;
constexpr std::size_t kDailySlice = 10;

using Output = WeatherGetCurrentWeatherHandler::Output;

// An instant as an internet date-time in UTC, whole seconds.
std::string timeText(const Foundation::DateISO8601FormatStyle& style, Foundation::Date date) {
  return style.format(date);
}

// The UTC calendar date of an instant: the full-date part of the same form.
std::string dateText(const Foundation::DateISO8601FormatStyle& style, Foundation::Date date) {
  auto text = style.format(date);
  auto time = text.find('T');
  return time == std::string::npos ? text : text.substr(0, time);
}

void fillHourly(Output& output, const std::vector<WeatherKit::HourWeather>& hours,
                const Foundation::DateISO8601FormatStyle& style) {
  const auto count = std::min(hours.size(), kHourlySlice);
  std::vector<double> temperatures;
  std::vector<std::string> conditions;
  std::vector<std::string> times;
  for (std::size_t index = 0; index < count; ++index) temperatures.push_back(hours[index].temperature);
  for (std::size_t index = 0; index < count; ++index) conditions.push_back(hours[index].condition.description);
  for (std::size_t index = 0; index < count; ++index) times.push_back(timeText(style, hours[index].date));
  output.hourlyTemperatures = std::move(temperatures);
  output.hourlyConditions = std::move(conditions);
  output.hourlyTimes = std::move(times);
}

void fillDaily(Output& output, const std::vector<WeatherKit::DayWeather>& days,
               const Foundation::DateISO8601FormatStyle& style) {
  const auto count = std::min(days.size(), kDailySlice);
  std::vector<double> highs;
  std::vector<double> lows;
  std::vector<std::string> conditions;
  std::vector<std::string> dates;
  for (std::size_t index = 0; index < count; ++index) {
    highs.push_back(days[index].highTemperature);
    lows.push_back(days[index].lowTemperature);
    conditions.push_back(days[index].condition.description);
    dates.push_back(dateText(style, days[index].date));
  }
  output.dailyHighTemperatures = std::move(highs);
  output.dailyLowTemperatures = std::move(lows);
  output.dailyConditions = std::move(conditions);
  output.dailyDates = std::move(dates);
  if (!days.empty()) {
    const auto& sun = days.front().sun;
    if (sun.sunrise) output.sunrise = timeText(style, *sun.sunrise);
    if (sun.sunset) output.sunset = timeText(style, *sun.sunset);
  }
}

void fillCurrent(Output& output, const std::optional<WeatherKit::CurrentWeather>& current) {
  if (!current) return;
  output.temperature = current->temperature;
  output.condition = current->condition.description;
  output.humidity = current->humidity;
  output.windSpeed = current->windSpeed;
  output.feelsLike = current->apparentTemperature;
}

std::vector<WeatherKit::HourWeather> hoursOf(const WeatherKit::Weather& weather) {
  return weather.hourly ? weather.hourly->forecast : std::vector<WeatherKit::HourWeather>{};
}
std::vector<WeatherKit::DayWeather> daysOf(const WeatherKit::Weather& weather) {
  return weather.daily ? weather.daily->forecast : std::vector<WeatherKit::DayWeather>{};
}

}  // namespace

Output weatherOutput(const WeatherKit::Weather& weather, std::string_view query, const std::string& location,
                     double latitude, double longitude) {
  Output output;
  output.location = location;
  output.latitude = latitude;
  output.longitude = longitude;
  const auto style = Foundation::tovIso8601();
  if (query == "all") {
    fillCurrent(output, weather.current);
    fillHourly(output, hoursOf(weather), style);
    fillDaily(output, daysOf(weather), style);
  } else if (query == "hourly") {
    auto hours = hoursOf(weather);
    if (!hours.empty()) {
      const auto& first = hours.front();
      output.temperature = first.temperature;
      output.condition = first.condition.description;
      output.humidity = first.humidity;
      output.windSpeed = first.windSpeed;
      output.feelsLike = first.apparentTemperature;
    }
    fillHourly(output, hours, style);
  } else if (query == "daily") {
    auto days = daysOf(weather);
    if (!days.empty()) {
      // A day has no humidity or wind of its own here; it feels like its high.
      output.temperature = days.front().highTemperature;
      output.condition = days.front().condition.description;
      output.feelsLike = days.front().highTemperature;
    }
    fillDaily(output, days, style);
  } else {
    fillCurrent(output, weather.current);
  }
  return output;
}

Async<WeatherGetCurrentWeatherHandler::Output> WeatherGetCurrentWeatherHandler::handle(Input input,
                                                                                       IPCComponent /*source*/) {
  const CoreLocation::CLLocation place(input.latitude, input.longitude);
  std::string query = input.query.value_or("current");
  std::vector<WeatherKit::WeatherQuery> queries;
  if (query == "all") {
    queries = {WeatherKit::WeatherQuery::current, WeatherKit::WeatherQuery::hourly, WeatherKit::WeatherQuery::daily};
  } else if (query == "hourly") {
    queries = {WeatherKit::WeatherQuery::hourly};
  } else if (query == "daily") {
    queries = {WeatherKit::WeatherQuery::daily};
  } else {
    query = "current";
    queries = {WeatherKit::WeatherQuery::current};
  }
  // The answer or the service's error, unchanged.
  using Answer = std::pair<std::optional<WeatherKit::Weather>, Foundation::AnyError>;
  auto body = [place, queries](Continuation<Answer> continuation) {
    WeatherKit::WeatherService service;
    service.weather(place, queries,
                    [continuation](std::optional<WeatherKit::Weather> weather, Foundation::AnyError error) {
                      continuation.resume(Answer{std::move(weather), std::move(error)});
                    });
  };
  auto wait = withCheckedContinuation<Answer>("weather", std::move(body));
  auto answer = co_await std::move(wait);
  if (answer.second) answer.second->raise();
  if (!answer.first) answer.first.emplace();
  const auto coordinate = place.coordinate();
  co_return weatherOutput(*answer.first, query, input.location, coordinate.latitude, coordinate.longitude);
}

}  // namespace tolvane::SystemHandlers
