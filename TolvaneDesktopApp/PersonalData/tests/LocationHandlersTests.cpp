// The two location requests over a location service and a geocoder the
// test drives: the accuracy asked for, the permission's states (the
// undecided one polled on the manager's clock), the failures' mapping, and
// the place names' fallbacks.
#include "TolvaneDesktopApp/PersonalData/LocationHandlers.hpp"

#include <gtest/gtest.h>

#include <boost/json.hpp>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "CoreLocation/CLLocationManager.hpp"
#include "MapKit/MKGeocodingRequest.hpp"
#include "SimulatedDesktop/SimulatedPrivacy.hpp"
#include "SimulatedDesktop/World.hpp"
#include "SimulatedDesktop/WorldLocation.hpp"
#include "SimulatedDesktop/WorldPermissions.hpp"
#include "SimulatedDesktopTesting/DesktopFixture.hpp"
#include "TolvaneIPC/JSON.hpp"
#include "TolvaneIPC/RequestHandlerErrorReason.hpp"
#include "TolvaneIPC/RequestHandlerRegistry.hpp"
#include "TolvaneKit/Concurrency/MainActor+Task.hpp"
#include "TolvaneKitTesting/ManualClock.hpp"

namespace {

using CoreLocation::CLLocation;

// A location decision and fix the test sets: the status, the prompts, the
// accuracy of each request and its delivery, held until the test delivers.
class ScriptedLocationService : public CoreLocation::LocationService {
 public:
  // The status is atomic because the test sets it while the code under test may be reading it,
  // without taking `mutex_`.
  CoreLocation::CLAuthorizationStatus authorizationStatus() const override { return status_.load(); }
  // The callback is dropped and the status left alone, so a prompt by itself decides nothing. The
  // code under test learns of a decision solely by reading the status again, which is what the
  // polling tests need.
  void requestWhenInUseAuthorization(std::function<void()> /*decided*/) const override { prompts_.fetch_add(1); }
  // The accuracy and the callback are stored under one lock, so a test that sees a pending request
  // also finds its accuracy recorded. A later request replaces the callback, while the accuracies
  // accumulate.
  void requestLocation(double accuracy, CoreLocation::CLLocationDelivery delivered) const override {
    std::lock_guard lock(mutex_);
    accuracies_.push_back(accuracy);
    pending_ = std::move(delivered);
  }

  void setStatus(CoreLocation::CLAuthorizationStatus status) { status_ = status; }
  std::size_t prompts() const { return prompts_.load(); }
  std::vector<double> accuracies() const {
    std::lock_guard lock(mutex_);
    return accuracies_;
  }
  bool hasPending() const {
    std::lock_guard lock(mutex_);
    return static_cast<bool>(pending_);
  }
  // Delivers to the pending request (kept for another delivery).
  void deliver(std::vector<CLLocation> locations, Foundation::AnyError error = nullptr) {
    CoreLocation::CLLocationDelivery delivered;
    {
      // The callback is copied under the lock and called after it is released. The mutex is not
      // recursive, so a callback that asked for another location from inside the call would
      // otherwise block on it.
      std::lock_guard lock(mutex_);
      delivered = pending_;
    }
    // A fatal assertion in a helper returns from the helper alone: the test is marked failed but
    // goes on after its call to `deliver`.
    ASSERT_TRUE(delivered);
    delivered(std::move(locations), std::move(error));
  }

 private:
  // Access starts out allowed, so a test that is not about the permission reaches the location
  // request without setting anything.
  std::atomic<CoreLocation::CLAuthorizationStatus> status_{CoreLocation::kCLAuthorizationStatusAuthorizedWhenInUse};
  // The counters and records are mutable because the service interface declares its request
  // methods const.
  mutable std::atomic<std::size_t> prompts_{0};
  mutable std::mutex mutex_;
  mutable std::vector<double> accuracies_;
  mutable CoreLocation::CLLocationDelivery pending_;
};

// A geocoder over a table: an address text (or "reverse") → items, or an
// error thrown.
class TableGeocoder : public MapKit::GeocodingService {
 public:
  // The coordinates are ignored: whatever the location, the answer is the entry under "reverse". A
  // test therefore sets the place names apart from the fix it delivers.
  std::vector<MapKit::MKMapItem> reverseGeocode(const CLLocation& /*location*/) const override {
    return answer("reverse");
  }
  std::vector<MapKit::MKMapItem> geocode(const std::string& addressString) const override {
    return answer(addressString);
  }
  void set(std::string key, std::vector<MapKit::MKMapItem> items) {
    std::lock_guard lock(mutex_);
    items_[std::move(key)] = std::move(items);
  }
  void fail(std::string key) {
    std::lock_guard lock(mutex_);
    failing_[std::move(key)] = true;
  }

 private:
  // Both lookups end here. A failing key is tested first, so it throws even if it also has items,
  // and an unknown key gives an empty list, not an error. For example, "unknown" yields no items,
  // while "broken" throws once `fail` has named it. Keys match exactly, case included.
  std::vector<MapKit::MKMapItem> answer(const std::string& key) const {
    std::lock_guard lock(mutex_);
    if (failing_.contains(key)) throw Foundation::NSError("MKErrorDomain", 4);
    auto found = items_.find(key);
    return found == items_.end() ? std::vector<MapKit::MKMapItem>{} : found->second;
  }
  mutable std::mutex mutex_;
  std::map<std::string, std::vector<MapKit::MKMapItem>> items_;
  std::map<std::string, bool> failing_;
};

MapKit::MKMapItem item(double latitude, double longitude, std::optional<std::string> timeZone,
                       std::optional<std::string> name, std::optional<MapKit::MKAddressRepresentations> address) {
  return MapKit::MKMapItem{CLLocation(latitude, longitude), std::move(timeZone), std::move(name), std::move(address)};
}

// Runs the real handlers over the two doubles. `start` launches a request, `finish` waits for it
// and turns the outcome into text, and `call` does both. `locate` also delivers a fix in between,
// because the scripted service holds a location request until the test answers it.
class LocationRequestsTest : public SimulatedDesktop::testing::DesktopFixture {
 protected:
  struct Reply {
    std::optional<std::string> json;
    std::optional<std::string> error;
  };

  // The doubles are declared at the end of the class, but their initialisers run before this body,
  // so both pointers are set when they are installed.
  LocationRequestsTest() {
    CoreLocation::installLocationService(service_);
    MapKit::installGeocodingService(geocoder_);
  }
  // Both services are uninstalled so that the next test does not inherit this one's status,
  // prompts or table.
  ~LocationRequestsTest() override {
    CoreLocation::installLocationService(nullptr);
    MapKit::installGeocodingService(nullptr);
  }

  // The handler and the data are held by the closure, since the task may outlive this call.
  // `method` is a view and is used just for the look-up, before the task starts.
  tolvane::Task<tolvane::RequestHandlerResult> start(std::string_view method, std::string data) {
    auto entry = table().at(std::string(method));
    return tolvane::startTask([entry, data = std::move(data)]() -> tolvane::Async<tolvane::RequestHandlerResult> {
      auto result = co_await entry(data, tolvane::IPCComponent::backend(), tolvane::RequestOptions{});
      co_return result;
    });
  }
  Reply finish(const tolvane::Task<tolvane::RequestHandlerResult>& task) {
    try {
      auto result = runUntilDone(task, std::chrono::seconds(5));
      if (!result) return {"<none>", std::nullopt};
      return {tolvane::JSON::encoder().encodeRef(result->ref()), std::nullopt};
    } catch (const tolvane::RequestHandlerError& error) {
      return {std::nullopt, tolvane::replyMessage(error)};
    }
  }
  Reply call(std::string_view method, std::string data) { return finish(start(method, std::move(data))); }
  // A current-location request answered with `fix` once it asks.
  Reply locate(std::string data, std::vector<CLLocation> fix) {
    auto task = start("location.getCurrentLocation", std::move(data));
    // The wait also ends when the task finishes early, for instance because access was refused, so
    // such a request is reported at once instead of after five seconds. Nothing is delivered to it
    // in that case.
    if (!runUntil([this, &task] { return service_->hasPending() || task.isFinished(); }, std::chrono::seconds(5))) {
      return {std::nullopt, "never asked"};
    }
    if (!task.isFinished()) service_->deliver(std::move(fix));
    return finish(task);
  }
  static const tolvane::RequestHandlerTable& table() {
    // Built at first use and shared by the later tests of the process, although each of them
    // installs new services. The handlers must therefore look up the installed service when they
    // run; one kept from the time the table was made would belong to a finished test.
    static const tolvane::RequestHandlerTable handlers = [] {
      // Every slot starts as not implemented and the location handlers are then put in, so the
      // table needs no other part of the application.
      auto slots = tolvane::RequestHandlerSlots::notImplemented();
      tolvane::PersonalData::replaceLocationHandlers(slots);
      return tolvane::makeRequestHandlerTable(slots);
    }();
    return handlers;
  }

  std::shared_ptr<ScriptedLocationService> service_ = std::make_shared<ScriptedLocationService>();
  std::shared_ptr<TableGeocoder> geocoder_ = std::make_shared<TableGeocoder>();
};

TEST(LocationAccuracy, OnlyTheWordReducedAsksForAHundredMetres) {
  struct Case {
    const char* text;
    double accuracy;
  };
  // The whole text must match, ignoring case: "reduce" is too short and " reduced" has a leading
  // space that is not trimmed, so both fall back to -1, Core Location's value for the best
  // accuracy. Unknown words are not an error.
  const std::vector<Case> cases{{"reduced", 100}, {"ReDuCeD", 100}, {"REDUCED", 100}, {"", -1},
                                {"best", -1},     {"reduce", -1},   {" reduced", -1}};
  for (const auto& entry : cases) {
    EXPECT_EQ(tolvane::PersonalData::desiredAccuracy(entry.text), entry.accuracy) << entry.text;
  }
}

TEST_F(LocationRequestsTest, AFixIsNamedByItsFirstMapItem) {
  geocoder_->set("reverse", {item(53.8, -1.55, "Europe/London", "Leeds",
                                  MapKit::MKAddressRepresentations("Leeds", "United Kingdom", "England"))});
  // Two locations are delivered and the reply must carry the first; (1, 1) would show up in the
  // coordinates if the last were taken.
  auto reply = locate(R"({"accuracy":"ReDuCeD"})", {CLLocation(53.8, -1.55), CLLocation(1, 1)});
  ASSERT_TRUE(reply.json) << reply.error.value_or("");
  // The region becomes "country" and the context, "England", is left out. JSON objects compare
  // equal whatever the order of their members, so the order needs the separate check below.
  EXPECT_EQ(boost::json::parse(*reply.json),
            boost::json::parse(R"({"latitude":53.8,"longitude":-1.55,"city":"Leeds","country":"United Kingdom"})"));
  // In the order of the record.
  EXPECT_LT(reply.json->find("longitude"), reply.json->find("city"));
  EXPECT_EQ(service_->accuracies(), std::vector<double>{100});
}

TEST_F(LocationRequestsTest, WithoutMapItemsOnlyTheCoordinatesAreWritten) {
  auto reply = locate(R"({"accuracy":"best"})", {CLLocation(10.5, 20.25)});
  ASSERT_TRUE(reply.json) << reply.error.value_or("");
  auto value = boost::json::parse(*reply.json).as_object();
  EXPECT_EQ(value.size(), 2U);
  // `as_double` accepts a value that was parsed as a double, which the fraction of 10.5 ensures; a
  // whole number such as 10 would be parsed as an integer.
  EXPECT_EQ(value.at("latitude").as_double(), 10.5);
  // Checked before the second request, which would add another -1 to the list: its empty accuracy
  // text also means the best accuracy.
  EXPECT_EQ(service_->accuracies(), std::vector<double>{-1});
  // A first item without a city leaves the city out but keeps the region.
  geocoder_->set("reverse", {item(0, 0, std::nullopt, std::nullopt,
                                  MapKit::MKAddressRepresentations(std::nullopt, "Atlantis", std::nullopt))});
  auto partial = boost::json::parse(locate(R"({"accuracy":""})", {CLLocation(1, 2)}).json.value_or("{}")).as_object();
  EXPECT_FALSE(partial.contains("city"));
  EXPECT_EQ(partial.at("country"), "Atlantis");
}

TEST_F(LocationRequestsTest, RestrictedOrDeniedAccessIsRefusedWithoutAsking) {
  // 1 is restricted and 2 is denied. Both give the same message, although the user can change just
  // the second.
  for (CoreLocation::CLAuthorizationStatus status : {1, 2}) {
    service_->setStatus(status);
    EXPECT_EQ(call("location.getCurrentLocation", R"({"accuracy":"best"})").error,
              "Location access denied. Please grant location permissions in System Preferences.")
        << status;
  }
  // Checked after both rounds: neither status led to a prompt or to a location request.
  EXPECT_EQ(service_->prompts(), 0U);
  EXPECT_TRUE(service_->accuracies().empty());
}

TEST_F(LocationRequestsTest, FailuresAreMappedByTheirCodes) {
  struct Case {
    const char* name;
    Foundation::AnyError error;
    std::string reply;
  };
  // These two are named before the table because the expected replies use their own descriptions.
  // The location error with code 2 gets a "Location error: " prefix, while the error of another
  // domain keeps its text as it is.
  auto foreign = std::make_shared<Foundation::NSError>("OtherDomain", 5);
  auto other = std::make_shared<Foundation::NSError>(CoreLocation::kCLErrorDomain, 2);
  const std::vector<Case> cases{
      {"location unknown", std::make_shared<Foundation::NSError>(CoreLocation::kCLErrorDomain, 0),
       "Unable to determine current location."},
      {"denied", std::make_shared<Foundation::NSError>(CoreLocation::kCLErrorDomain, 1),
       "Location access denied. Please grant location permissions in System Preferences."},
      {"another location code", other, "Location error: " + other->localizedDescription()},
      {"a foreign error, unchanged", foreign, foreign->localizedDescription()},
  };
  for (const auto& entry : cases) {
    auto task = start("location.getCurrentLocation", R"({"accuracy":"best"})");
    ASSERT_TRUE(runUntil([this] { return service_->hasPending(); }, std::chrono::seconds(5)));
    service_->deliver({}, entry.error);
    EXPECT_EQ(finish(task).error, entry.reply) << entry.name;
  }
}

TEST_F(LocationRequestsTest, AnEmptyDeliveryLeavesTheRequestWaiting) {
  auto task = start("location.getCurrentLocation", R"({"accuracy":"best"})");
  ASSERT_TRUE(runUntil([this] { return service_->hasPending(); }, std::chrono::seconds(5)));
  service_->deliver({});
  // Gives the handler the chance to react to the empty delivery. Without this the next check could
  // pass merely because the task had not run yet.
  runUntilIdle();
  EXPECT_FALSE(task.isFinished());
  // The same request is answered a second time, which shows that the empty delivery neither
  // completed it nor used up its callback.
  service_->deliver({CLLocation(3, 4)});
  auto reply = finish(task);
  ASSERT_TRUE(reply.json) << reply.error.value_or("");
  // Whole coordinates must be written without a decimal point: 3 is parsed as an integer and 3.0
  // as a double, and the two kinds do not compare equal.
  EXPECT_EQ(boost::json::parse(*reply.json), boost::json::parse(R"({"latitude":3,"longitude":4})"));
}

TEST_F(LocationRequestsTest, AnUndecidedPermissionIsAskedForAndPolledEveryHalfSecond) {
  service_->setStatus(CoreLocation::kCLAuthorizationStatusNotDetermined);
  auto clock = std::make_shared<tolvane::testing::ManualClock>();
  // The manager is used directly, not through the request table, because this is where a clock can
  // be passed in. It lives in the coroutine's frame, so it stays alive until the awaited location
  // has arrived.
  auto request = tolvane::MainActor::startTask([clock]() -> tolvane::Async<CLLocation> {
    auto manager = tolvane::PersonalData::LocationManager::make(clock);
    auto asking = manager->requestLocation(CoreLocation::kCLLocationAccuracyHundredMeters);
    co_return co_await std::move(asking);
  });
  ASSERT_TRUE(runUntil([this] { return service_->prompts() == 1; }, std::chrono::seconds(5)));
  // Still undecided at the next round: asked again, nothing requested.
  clock->advance(std::chrono::milliseconds(500));
  ASSERT_TRUE(runUntil([this] { return service_->prompts() == 2; }, std::chrono::seconds(5)));
  EXPECT_FALSE(service_->hasPending());
  // The user allows: the next round, 0.5 s later, asks for the fix.
  service_->setStatus(CoreLocation::kCLAuthorizationStatusAuthorizedWhenInUse);
  // Pins the interval from below: 499 ms into the round nothing may be requested, and the single
  // millisecond that follows completes the 500 and brings the request.
  clock->advance(std::chrono::milliseconds(499));
  runUntilIdle();
  EXPECT_FALSE(service_->hasPending());
  clock->advance(std::chrono::milliseconds(1));
  ASSERT_TRUE(runUntil([this] { return service_->hasPending(); }, std::chrono::seconds(5)));
  service_->deliver({CLLocation(5, 6)});
  EXPECT_EQ(runUntilDone(request, std::chrono::seconds(5)).coordinate().latitude, 5);
  // The round that finds access allowed goes straight to the request, so the count stays at the
  // two prompts of the undecided rounds.
  EXPECT_EQ(service_->prompts(), 2U);
}

TEST_F(LocationRequestsTest, CancellingWhileUndecidedEndsTheRounds) {
  service_->setStatus(CoreLocation::kCLAuthorizationStatusNotDetermined);
  auto clock = std::make_shared<tolvane::testing::ManualClock>();
  auto request = tolvane::MainActor::startTask([clock]() -> tolvane::Async<CLLocation> {
    auto manager = tolvane::PersonalData::LocationManager::make(clock);
    auto asking = manager->requestLocation(CoreLocation::kCLLocationAccuracyBest);
    co_return co_await std::move(asking);
  });
  ASSERT_TRUE(runUntil([this] { return service_->prompts() == 1; }, std::chrono::seconds(5)));
  // The manual clock is not advanced in this test, so the wait between rounds has to end through
  // the cancellation itself and not by running out.
  request.cancel();
  EXPECT_THROW((void)runUntilDone(request, std::chrono::seconds(5)), std::exception);
  EXPECT_EQ(service_->prompts(), 1U);
}

TEST_F(LocationRequestsTest, APlaceIsNamedByItsContextCityThenItsNameThenTheQuery) {
  // The item has a name of its own, "Leeds Town Hall", yet the expected name is built from the
  // city and the context. The next entry has no city, so its name is used without the region, and
  // the last has neither, so the query is returned.
  geocoder_->set("leeds", {item(53.8, -1.55, "Europe/London", "Leeds Town Hall",
                                MapKit::MKAddressRepresentations("Leeds", "United Kingdom", "England"))});
  geocoder_->set("hall", {item(1, 2, "Europe/London", "Town Hall",
                               MapKit::MKAddressRepresentations(std::nullopt, "United Kingdom", std::nullopt))});
  geocoder_->set("somewhere", {item(1, 2, "UTC", std::nullopt, std::nullopt)});
  struct Case {
    const char* query;
    const char* name;
  };
  for (const auto& entry :
       std::vector<Case>{{"leeds", "Leeds, England"}, {"hall", "Town Hall"}, {"somewhere", "somewhere"}}) {
    auto reply = call("location.resolvePlace", boost::json::serialize(boost::json::object{{"query", entry.query}}));
    ASSERT_TRUE(reply.json) << reply.error.value_or("");
    auto value = boost::json::parse(*reply.json).as_object();
    // The reply holds the name, the time zone and the two coordinates; city and country do not
    // appear as members, unlike in the current-location reply.
    EXPECT_EQ(value.size(), 4U) << entry.query;
    EXPECT_EQ(value.at("name"), entry.name) << entry.query;
    EXPECT_TRUE(value.contains("timeZone") && value.contains("latitude") && value.contains("longitude"));
  }
}

TEST_F(LocationRequestsTest, APlaceThatCannotBeResolvedSaysSo) {
  // This item has coordinates and a name, but a place without a time zone counts as unresolved,
  // with the same message as no items at all.
  geocoder_->set("no zone", {item(1, 2, std::nullopt, "Nowhere", std::nullopt)});
  geocoder_->fail("broken");
  struct Case {
    const char* name;
    std::string query;
    std::string error;
  };
  const std::vector<Case> cases{
      {"no items", "unknown", "Unable to resolve place."},
      {"no time zone", "no zone", "Unable to resolve place."},
      {"an empty text: no request", "", "Unable to resolve place."},
      {"a mebibyte of text", std::string(std::size_t{1024} * 1024, 'q'), "Unable to resolve place."},
      {"the geocoder's error, unchanged", "broken", Foundation::NSError("MKErrorDomain", 4).localizedDescription()},
  };
  // The error is optional, so a request that unexpectedly succeeds has none and fails the
  // comparison as well.
  for (const auto& entry : cases) {
    auto reply = call("location.resolvePlace", boost::json::serialize(boost::json::object{{"query", entry.query}}));
    EXPECT_EQ(reply.error, entry.error) << entry.name;
  }
  for (const char* bad : {R"({"query":5})", R"({})"}) {
    EXPECT_EQ(call("location.resolvePlace", bad).error, "Failed to decode request") << bad;
  }
  // The accuracy must be present and a text. Leaving it out is a decoding error, whereas an empty
  // or unknown word is accepted and means the best accuracy.
  for (const char* bad : {R"({"accuracy":1})", R"({})"}) {
    EXPECT_EQ(call("location.getCurrentLocation", bad).error, "Failed to decode request") << bad;
  }
}

// The same requests over the simulated desktop's world: its fix, its
// gazetteer and its location permission.
class WorldLocationRequestsTest : public LocationRequestsTest {
 protected:
  // The base constructor has already installed the scripted doubles, so the world's services must
  // be installed after it to answer in their place. Requests then complete without `deliver`.
  // Status 4 is access while in use.
  WorldLocationRequestsTest() {
    SimulatedDesktop::installPrivacy(sharedLink(), selfPid());
    seed(R"({"location":{"fix":{"latitude":53.8,"longitude":-1.55}},"places":[)"
         R"({"name":"Leeds","city":"Leeds","region":"United Kingdom","context":"England","latitude":53.8,)"
         R"("longitude":-1.55,"timeZone":"Europe/London"}]})");
    setStatus(4);
  }
  // Changes the permission of this process in the world; the status of `service_` plays no part in
  // these tests. The process id is read first and captured by value for the query.
  void setStatus(std::int64_t status) {
    auto self = selfPid();
    query("permission", [self, status](SimulatedDesktop::World& world) {
      world.permissions().setStatus({self, SimulatedDesktop::PermissionKind::location}, status);
      return 0;
    });
  }
};

TEST_F(WorldLocationRequestsTest, TheWorldsFixAndPlacesAnswer) {
  auto here = call("location.getCurrentLocation", R"({"accuracy":"reduced"})");
  ASSERT_TRUE(here.json) << here.error.value_or("");
  EXPECT_EQ(boost::json::parse(*here.json),
            boost::json::parse(R"({"latitude":53.8,"longitude":-1.55,"city":"Leeds","country":"United Kingdom"})"));
  // The world's gazetteer finds "Leeds" for "LEEDS", so case does not matter here, unlike in the
  // table geocoder.
  auto place = call("location.resolvePlace", R"({"query":"LEEDS"})");
  ASSERT_TRUE(place.json) << place.error.value_or("");
  EXPECT_EQ(boost::json::parse(*place.json),
            boost::json::parse(R"({"name":"Leeds, England","timeZone":"Europe/London","latitude":53.8,)"
                               R"("longitude":-1.55})"));
  // Far from every place: coordinates only.
  query("move", [](SimulatedDesktop::World& world) {
    world.location().setFix({10, 10, std::nullopt});
    return 0;
  });
  auto away = call("location.getCurrentLocation", R"({"accuracy":"best"})");
  EXPECT_EQ(boost::json::parse(away.json.value_or("{}")).as_object().size(), 2U) << away.error.value_or("");
  // Both failures are set together, but the location request fails before there is a fix to name.
  // The geocoding failure is thus still waiting when the place request comes, which is why the two
  // calls below are made in this order.
  query("fail", [](SimulatedDesktop::World& world) {
    world.location().fail(0);
    world.location().failNextGeocoding(2);
    return 0;
  });
  EXPECT_EQ(call("location.getCurrentLocation", R"({"accuracy":"best"})").error,
            "Unable to determine current location.");
  EXPECT_EQ(call("location.resolvePlace", R"({"query":"Leeds"})").error,
            Foundation::NSError("MKErrorDomain", 2).localizedDescription());
  setStatus(2);
  EXPECT_EQ(call("location.getCurrentLocation", R"({"accuracy":"best"})").error,
            "Location access denied. Please grant location permissions in System Preferences.");
}

}  // namespace
