// "calendars.getEvents" over a year of 2,000 events (a fifth of them weekly
// series, so about 9,600 occurrences) through the handler table, as the
// backend's request runs it (decoding, the permission check, the store
// actor, the conversions and the reply's JSON), beside the baseline of the
// same run: the platform store's own query of the same year plus a
// Boost.JSON serialisation of the same fields of each occurrence.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <boost/json.hpp>

#include <memory>
#include <string>
#include <vector>

#include "EventKit/EKEventStore.hpp"
#include "Ratios.hpp"
#include "SimulatedDesktop/Install.hpp"
#include "SimulatedDesktop/World.hpp"
#include "SimulatedDesktop/WorldCalendars.hpp"
#include "SimulatedDesktop/WorldLink.hpp"
#include "SimulatedDesktop/WorldPermissions.hpp"
#include "TolvaneDesktopApp/PersonalData/CalendarsHandlers.hpp"
#include "TolvaneFoundation/DateCodingStrategy.hpp"
#include "TolvaneIPC/JSON.hpp"
#include "TolvaneIPC/RequestHandlerRegistry.hpp"
#include "TolvaneKit/Concurrency/Clock.hpp"
#include "TolvaneKitTesting/Blocking.hpp"

namespace {

using namespace SimulatedDesktop;

constexpr int kEvents = 2000;
const char* const kYear = R"({"startDate":"2024-01-01T00:00:00Z","endDate":"2025-01-01T00:00:00Z"})";

Foundation::Date yearStart() { return *tolvane::DateCodingStrategy::parseISO8601("2024-01-01T00:00:00Z"); }

// The process's desktop: a world with the 2,000 events, full calendar
// access, and the simulated backends installed over it. Made once, never
// destroyed (the backends it installs are the process's).
struct CalendarDesktop {
  std::shared_ptr<LocalWorldLink> link;
  tolvane::RequestHandlerTable table;
};

CalendarDesktop& desktop() {
  static auto* made = [] {
    auto* desktop = new CalendarDesktop;  // NOLINT(cppcoreguidelines-owning-memory): the process's
    auto world = World::make(Clocks{tolvane::continuousClock(), tolvane::suspendingClock()});
    desktop->link = std::make_shared<LocalWorldLink>(world);
    auto self = ::getpid();
    desktop->link->query("seed", [self](World& held) {
      held.permissions().setStatus({self, PermissionKind::calendars}, 3);
      auto& store = held.calendars();
      store.addSource({"s", "Account", 2, R"(EKSource {owner = "mailto:me@example.com"})"});
      EventKit::EKCalendarRecord calendar;
      calendar.calendarIdentifier = "c";
      calendar.title = "Calendar";
      store.addCalendar(calendar, "s");
      for (int index = 0; index < kEvents; ++index) {
        EventKit::EKEventRecord event;
        event.eventIdentifier = "event-" + std::to_string(index);
        event.title = "Event " + std::to_string(index);
        // Spread over the year, an hour long, with a note and a place.
        event.startDate = yearStart().addingTimeInterval(index * (365.0 * 86400 / kEvents));
        event.endDate = event.startDate->addingTimeInterval(3600);
        event.notes = "Notes";
        event.location = "Room";
        bool recurring = index % 5 == 0;
        store.addEvent(event, "c", recurring ? std::optional<std::string>("FREQ=WEEKLY") : std::nullopt);
      }
      return 0;
    });
    install(desktop->link, Clocks{tolvane::continuousClock(), tolvane::suspendingClock()}, self);
    auto slots = tolvane::RequestHandlerSlots::notImplemented();
    tolvane::PersonalData::replaceCalendarHandlers(slots);
    desktop->table = tolvane::makeRequestHandlerTable(slots);
    return desktop;
  }();
  return *made;
}

void BM_GetEventsThroughTheRegistry(benchmark::State& state) {
  auto entry = desktop().table.at("calendars.getEvents");
  for (auto _ : state) {
    auto result = tolvane::testing::runBlocking([entry]() -> tolvane::Async<tolvane::RequestHandlerResult> {
      auto reply = co_await entry(kYear, tolvane::IPCComponent::backend(), tolvane::RequestOptions{});
      co_return reply;
    });
    auto text = tolvane::JSON::encoder().encodeRef(result->ref());
    benchmark::DoNotOptimize(text);
  }
}

void BM_StoreQueryAndBoostJSON(benchmark::State& state) {
  desktop();
  EventKit::EKEventStore store;
  for (auto _ : state) {
    auto predicate = EventKit::EKEventStore::predicateForEventsWithStartDate(
        yearStart(), yearStart().addingTimeInterval(366.0 * 86400),
        store.calendarsForEntityType(EventKit::EKEntityType::event));
    auto events = store.eventsMatchingPredicate(predicate);
    boost::json::array list;
    list.reserve(events.size());
    for (const auto& event : events) {
      boost::json::object record;
      record["id"] = *event->eventIdentifier();
      record["title"] = *event->title();
      record["calendarId"] = event->calendar()->calendarIdentifier();
      record["startDate"] = tolvane::DateCodingStrategy::iso8601Text(*event->startDate());
      record["endDate"] = tolvane::DateCodingStrategy::iso8601Text(*event->endDate());
      record["occurrenceDate"] = tolvane::DateCodingStrategy::iso8601Text(*event->occurrenceDate());
      record["isAllDay"] = event->isAllDay();
      record["location"] = *event->location();
      record["notes"] = *event->notes();
      list.push_back(std::move(record));
    }
    auto text = boost::json::serialize(list);
    benchmark::DoNotOptimize(text);
  }
}

BENCHMARK(BM_GetEventsThroughTheRegistry)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_StoreQueryAndBoostJSON)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  return tolvane::bench::runWithRatios(
      argc, argv,
      {{"calendars.getEvents of a year / the store's query and Boost.JSON", "BM_GetEventsThroughTheRegistry/real_time",
        "BM_StoreQueryAndBoostJSON/real_time", 1.5}});
}
