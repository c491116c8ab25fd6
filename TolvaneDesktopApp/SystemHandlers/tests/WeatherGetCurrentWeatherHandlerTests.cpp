// The weather reply: the fields of each data set from a scripted weather
// service, the slices, the UTC times and dates, the service's error and a
// measurement that cannot be written.
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include <cmath>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "SystemHandlersFixture.hpp"
#include "TolvaneDesktopApp/SystemHandlers/WeatherGetCurrentWeatherHandler.hpp"
#include "WeatherKit/WeatherService.hpp"

namespace tolvane::testing {
namespace {

// 2026-03-01T00:00:00Z.
constexpr double kMarchFirst = 1772323200;

// The three texts differ on purpose of telling them apart: the reply is expected to carry
// errorDescription().
class WeatherTestError final : public Foundation::ErrorBase<WeatherTestError> {
 public:
  std::string typeName() const override { return "WeatherKit.WeatherError"; }
  std::string debugDescription() const override { return "WeatherError.networkError"; }
  std::optional<std::string> errorDescription() const override { return "The weather data could not be loaded"; }
};

// A weather service that answers from a script, on a thread of its own,
// and records the queries it was asked.
class ScriptedWeather final : public WeatherKit::WeatherBackend {
 public:
  void weather(const CoreLocation::CLLocation& location, const std::vector<WeatherKit::WeatherQuery>& queries,
               WeatherKit::WeatherCompletion completion) const override {
    // The lock is held until the function returns, including while the completion runs, so a
    // completion must not ask this object for weather again.
    std::lock_guard lock(mutex_);
    asked.push_back(queries);
    coordinates.push_back(location.coordinate());
    WeatherKit::Weather answer;
    // Only the data sets that were asked for are filled in; the others stay empty. A handler that
    // used one it had not requested would find nothing there.
    for (auto query : queries) {
      if (query == WeatherKit::WeatherQuery::current) answer.current = current;
      if (query == WeatherKit::WeatherQuery::hourly)
        answer.hourly = WeatherKit::Forecast<WeatherKit::HourWeather>{hours};
      if (query == WeatherKit::WeatherQuery::daily) answer.daily = WeatherKit::Forecast<WeatherKit::DayWeather>{days};
    }
    // A scripted failure replaces the whole answer, but the queries have been recorded by then.
    if (failure) {
      completion(std::nullopt, failure);
    } else {
      completion(answer, nullptr);
    }
  }

  // All the numbers differ, so a reply that mixed up two fields, such as temperature and
  // feels-like, would not pass.
  WeatherKit::CurrentWeather current{21.5, {"Partly Cloudy"}, 0.4, 12.5, 20.25};
  std::vector<WeatherKit::HourWeather> hours;
  std::vector<WeatherKit::DayWeather> days;
  Foundation::AnyError failure;
  // Mutable together with the two records below, because weather() is const and still has to lock
  // and append.
  mutable std::mutex mutex_;
  mutable std::vector<std::vector<WeatherKit::WeatherQuery>> asked;
  mutable std::vector<CoreLocation::CLLocationCoordinate2D> coordinates;
};

std::vector<WeatherKit::HourWeather> hoursFrom(double start, int count) {
  std::vector<WeatherKit::HourWeather> hours;
  for (int index = 0; index < count; ++index) {
    // Values rise with the index, so an entry reveals its position: hour 0 has 10 degrees and
    // feels like 9, hour 23 has 33 and feels like 32. Humidity and wind stay at 0.5 and 8.
    hours.push_back({Foundation::Date::fromTimeIntervalSince1970(start + 3600.0 * index),
                     10.0 + index,
                     {"Hour " + std::to_string(index)},
                     0.5,
                     8,
                     9.0 + index});
  }
  return hours;
}

std::vector<WeatherKit::DayWeather> daysFrom(double start, int count) {
  std::vector<WeatherKit::DayWeather> days;
  for (int index = 0; index < count; ++index) {
    const double day = start + 86400.0 * index;
    // Highs start at 15 and lows at 5. Sunrise is 6 * 3600.5 = 21603 seconds into the day, which
    // is 06:00:03, and sunset is 64800 seconds in, at 18:00:00.
    days.push_back({Foundation::Date::fromTimeIntervalSince1970(day),
                    15.0 + index,
                    5.0 + index,
                    {"Day " + std::to_string(index)},
                    {Foundation::Date::fromTimeIntervalSince1970(day + 6 * 3600.5),
                     Foundation::Date::fromTimeIntervalSince1970(day + 18 * 3600)}});
  }
  return days;
}

class WeatherHandlerTest : public SystemHandlersFixture {
 protected:
  // The backend is installed for the whole process, so the destructor has to take it out again or
  // the next test would find it. weather_ is a member with an initializer and so exists before
  // this body runs.
  WeatherHandlerTest() { WeatherKit::installWeatherBackend(weather_); }
  ~WeatherHandlerTest() override { WeatherKit::installWeatherBackend(nullptr); }

  static std::string request(const std::string& query) {
    std::string text = R"({"location":"Zürich","latitude":47.37,"longitude":8.55)";
    // An empty query leaves the key out, so a test that passes "" checks a missing query and not
    // an empty text.
    if (!query.empty()) text += R"(,"query":")" + query + "\"";
    return text + "}";
  }
  boost::json::object reply(const std::string& query) {
    auto answer = call("weather.getCurrentWeather", request(query));
    // EXPECT and not ASSERT, because the function returns a value. After a failure the empty
    // object makes the caller's at() throw, which ends that test too.
    EXPECT_TRUE(answer.json) << answer.error.value_or("");
    return answer.json ? boost::json::parse(*answer.json).as_object() : boost::json::object{};
  }
  static std::vector<std::string> keys(const boost::json::object& object) {
    // The names keep the order in which they stand in the reply, so comparing them with
    // kScalarKeys checks the order as well as the set.
    std::vector<std::string> names;
    for (const auto& entry : object) names.emplace_back(entry.key());
    return names;
  }

  std::shared_ptr<ScriptedWeather> weather_ = std::make_shared<ScriptedWeather>();
};

const std::vector<std::string> kScalarKeys = {"temperature", "condition", "humidity", "windSpeed",
                                              "location",    "feelsLike", "latitude", "longitude"};

TEST_F(WeatherHandlerTest, WithoutAQueryTheCurrentConditionsInExactlyTheEightKeys) {
  // Hours are available but not asked for; they must neither appear as keys nor replace the
  // current values.
  weather_->hours = hoursFrom(kMarchFirst, 30);
  auto object = reply("");
  EXPECT_EQ(keys(object), kScalarKeys);
  // to_number accepts an integer or a floating-point JSON number, so the checks do not depend on
  // how the encoder writes a whole value.
  EXPECT_EQ(object.at("temperature").to_number<double>(), 21.5);
  EXPECT_EQ(object.at("condition").as_string(), "Partly Cloudy");
  EXPECT_EQ(object.at("humidity").to_number<double>(), 0.4);
  EXPECT_EQ(object.at("windSpeed").to_number<double>(), 12.5);
  EXPECT_EQ(object.at("feelsLike").to_number<double>(), 20.25);
  EXPECT_EQ(object.at("location").as_string(), "Zürich");
  EXPECT_EQ(object.at("latitude").to_number<double>(), 47.37);
  EXPECT_EQ(object.at("longitude").to_number<double>(), 8.55);
  // Exactly one request with a single query: nothing is fetched that the reply does not use.
  EXPECT_EQ(weather_->asked, (std::vector<std::vector<WeatherKit::WeatherQuery>>{{WeatherKit::WeatherQuery::current}}));
}

TEST_F(WeatherHandlerTest, AQueryInOtherLetterCaseIsTheCurrentConditions) {
  // Names are matched with their letter case, and whatever is not recognized falls back to the
  // current conditions instead of being an error. The loop after this one confirms that no
  // forecast was requested for them.
  for (const std::string query : {"Hourly", "DAILY", "All", "weekly", ""}) {
    SCOPED_TRACE(query);
    EXPECT_EQ(keys(reply(query)), kScalarKeys);
  }
  for (const auto& asked : weather_->asked) {
    EXPECT_EQ(asked, (std::vector<WeatherKit::WeatherQuery>{WeatherKit::WeatherQuery::current}));
  }
}

TEST_F(WeatherHandlerTest, TheHourlySliceHoldsAtMostTwentyFourHours) {
  struct Case {
    int hours;
    std::size_t kept;
  };
  // The cases lie above, at and below the limit, with none at all as the last. A shorter forecast
  // is passed on whole and is not padded.
  for (const auto& each : std::vector<Case>{{30, 24}, {24, 24}, {5, 5}, {0, 0}}) {
    SCOPED_TRACE(each.hours);
    weather_->hours = hoursFrom(kMarchFirst, each.hours);
    auto object = reply("hourly");
    EXPECT_EQ(object.at("hourlyTemperatures").as_array().size(), each.kept);
    EXPECT_EQ(object.at("hourlyConditions").as_array().size(), each.kept);
    EXPECT_EQ(object.at("hourlyTimes").as_array().size(), each.kept);
    EXPECT_FALSE(object.contains("dailyDates"));
    EXPECT_FALSE(object.contains("sunrise"));
    // With no hours there is no first entry to take the single values from, so they are zeros and
    // an empty condition; the keys themselves remain.
    if (each.kept == 0) {
      EXPECT_EQ(object.at("temperature").to_number<double>(), 0);
      EXPECT_EQ(object.at("condition").as_string(), "");
      EXPECT_EQ(object.at("humidity").to_number<double>(), 0);
      EXPECT_EQ(object.at("windSpeed").to_number<double>(), 0);
      EXPECT_EQ(object.at("feelsLike").to_number<double>(), 0);
    } else {
      EXPECT_EQ(object.at("temperature").to_number<double>(), 10);
      EXPECT_EQ(object.at("condition").as_string(), "Hour 0");
      EXPECT_EQ(object.at("humidity").to_number<double>(), 0.5);
      EXPECT_EQ(object.at("windSpeed").to_number<double>(), 8);
      EXPECT_EQ(object.at("feelsLike").to_number<double>(), 9);
      EXPECT_EQ(object.at("hourlyTimes").at(1).as_string(), "2026-03-01T01:00:00Z");
      // Shows which end is cut: of 30 hours the last one kept is "Hour 23", so the slice is taken
      // from the start. The time at index 1 can be read because the smallest case in this branch
      // has five hours.
      EXPECT_EQ(object.at("hourlyConditions").at(each.kept - 1).as_string(), "Hour " + std::to_string(each.kept - 1));
    }
  }
}

TEST_F(WeatherHandlerTest, TheDailySliceHoldsTenDaysAndFeelsLikeItsHigh) {
  weather_->days = daysFrom(kMarchFirst, 12);
  auto object = reply("daily");
  EXPECT_EQ(object.at("dailyHighTemperatures").as_array().size(), 10u);
  EXPECT_EQ(object.at("dailyLowTemperatures").as_array().size(), 10u);
  EXPECT_EQ(object.at("dailyConditions").as_array().size(), 10u);
  EXPECT_EQ(object.at("dailyDates").as_array().size(), 10u);
  EXPECT_EQ(object.at("dailyDates").at(0).as_string(), "2026-03-01");
  EXPECT_EQ(object.at("temperature").to_number<double>(), 15);
  // A day has no feels-like value of its own, so the first day's high of 15 is used for both
  // fields. Humidity and wind speed are written as 0.
  EXPECT_EQ(object.at("feelsLike").to_number<double>(), 15);
  EXPECT_EQ(object.at("humidity").to_number<double>(), 0);
  EXPECT_EQ(object.at("windSpeed").to_number<double>(), 0);
  // Whole seconds: the half second is not written.
  EXPECT_EQ(object.at("sunrise").as_string(), "2026-03-01T06:00:03Z");
  EXPECT_EQ(object.at("sunset").as_string(), "2026-03-01T18:00:00Z");
  EXPECT_FALSE(object.contains("hourlyTimes"));
}

TEST_F(WeatherHandlerTest, AllFillsEveryFieldAndLeavesOutMissingSunTimes) {
  weather_->hours = hoursFrom(kMarchFirst, 3);
  weather_->days = daysFrom(kMarchFirst, 2);
  // Only the first day loses its sun times. The second still has them, yet both keys are absent
  // from the reply, so the times come from the first day alone and are not searched for further
  // on.
  weather_->days[0].sun = {};
  auto object = reply("all");
  // The current conditions take precedence over the forecasts here: 21.5, and not the 10 of the
  // first hour or the 15 of the first day.
  EXPECT_EQ(object.at("temperature").to_number<double>(), 21.5);
  EXPECT_EQ(object.at("hourlyTimes").as_array().size(), 3u);
  EXPECT_EQ(object.at("dailyDates").as_array().size(), 2u);
  EXPECT_FALSE(object.contains("sunrise"));
  EXPECT_FALSE(object.contains("sunset"));
  // The comparison includes the order of the queries: current, hourly, daily.
  EXPECT_EQ(weather_->asked.back(),
            (std::vector<WeatherKit::WeatherQuery>{WeatherKit::WeatherQuery::current, WeatherKit::WeatherQuery::hourly,
                                                   WeatherKit::WeatherQuery::daily}));
}

TEST_F(WeatherHandlerTest, ADayThatBeginsEastOfUTCIsWrittenWithThePreviousUTCDate) {
  // Midnight in Zürich (UTC+1) is 23:00 the day before in UTC.
  weather_->days = daysFrom(kMarchFirst - 3600, 1);
  // The date is cut from the UTC time, without regard to the location: one hour before March 1 at
  // 00:00 UTC is still February 28.
  EXPECT_EQ(reply("daily").at("dailyDates").at(0).as_string(), "2026-02-28");
}

TEST_F(WeatherHandlerTest, TheServicesErrorIsTheReply) {
  // The error is stored as a clone, since the scripted service holds it by its general error type.
  weather_->failure = WeatherTestError().clone();
  EXPECT_EQ(call("weather.getCurrentWeather", request("all")),
            (Reply{std::nullopt, "The weather data could not be loaded"}));
}

TEST_F(WeatherHandlerTest, WithoutAServiceTheWeatherIsNotAvailable) {
  // Undoes what the fixture's constructor installed, so the handler meets a process without any
  // backend.
  WeatherKit::installWeatherBackend(nullptr);
  EXPECT_EQ(call("weather.getCurrentWeather", request("")),
            (Reply{std::nullopt, "The weather service is not available"}));
}

TEST_F(WeatherHandlerTest, AnEmptyLocationComesBackAsSentAndBadInputIsRefused) {
  // An empty name is valid input and is not replaced by a looked-up one; negative coordinates keep
  // their sign.
  auto answer = call("weather.getCurrentWeather", R"({"location":"","latitude":-33.5,"longitude":-70.25})");
  ASSERT_TRUE(answer.json);
  auto object = boost::json::parse(*answer.json).as_object();
  EXPECT_EQ(object.at("location").as_string(), "");
  EXPECT_EQ(object.at("latitude").to_number<double>(), -33.5);
  EXPECT_EQ(object.at("longitude").to_number<double>(), -70.25);
  // A missing location, a missing latitude, a latitude given as text and a query that is a number.
  // The query may be left out, but if present it has to be a string.
  for (const std::string bad : {R"({"latitude":1,"longitude":2})", R"({"location":"x","longitude":2})",
                                R"({"location":"x","latitude":"1","longitude":2})",
                                R"({"location":"x","latitude":1,"longitude":2,"query":3})"}) {
    EXPECT_EQ(call("weather.getCurrentWeather", bad).error, "Failed to decode request") << bad;
  }
}

TEST_F(WeatherHandlerTest, AMeasurementThatIsNoNumberCannotBeWritten) {
  weather_->current.temperature = std::nan("");
  // Calls the conversion directly, without a request or a service, so that the output can be
  // examined before it is encoded.
  auto output = SystemHandlers::weatherOutput(WeatherKit::Weather{weather_->current, std::nullopt, std::nullopt},
                                              "current", "x", 1, 2);
  // NaN is not equal even to itself, so isnan is needed. The conversion passes it through
  // unchanged and leaves the refusal to the encoder, as JSON has no way to write such a number.
  EXPECT_TRUE(std::isnan(output.temperature));
  // The encoder refuses the whole reply: nothing of it is written.
  EXPECT_ANY_THROW((void)JSON::encoder().encode(output));
}

}  // namespace
}  // namespace tolvane::testing
