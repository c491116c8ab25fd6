#pragma once

#include <gtest/gtest.h>

#include <boost/json.hpp>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "EventKit/EKEventStore.hpp"
#include "SimulatedDesktop/SimulatedPrivacy.hpp"
#include "SimulatedDesktop/World.hpp"
#include "SimulatedDesktop/WorldCalendars.hpp"
#include "SimulatedDesktop/WorldPermissions.hpp"
#include "SimulatedDesktopTesting/DesktopFixture.hpp"
#include "TolvaneDesktopApp/PersonalData/CalendarsHandlers.hpp"
#include "TolvaneIPC/JSON.hpp"
#include "TolvaneIPC/RequestHandlerErrorReason.hpp"
#include "TolvaneIPC/RequestHandlerRegistry.hpp"
#include "TolvaneKit/Concurrency/Task.hpp"
#include "TolvaneLog/SystemLog.hpp"
#include "TolvaneLogTesting/RecordingSystemLog.hpp"

namespace tolvane::testing {

// A calendar test on the simulated desktop: this process's calendar store
// answered by a world whose calendars are `standardCalendars()`, with full
// access to events and reminders unless a test changes it, the handlers in
// a table of their own, and the log recorded.
class CalendarFixture : public SimulatedDesktop::testing::DesktopFixture {
 protected:
  // A request's reply: its JSON, or its error text.
  struct Reply {
    std::optional<std::string> json;
    std::optional<std::string> error;
  };

  CalendarFixture() {
    Log::setSystemLogs(Log::SystemSettings(false, false));
    SimulatedDesktop::installPrivacy(sharedLink(), selfPid());
    setAccess(3, 3);
    seedCalendars(standardCalendars());
  }
  ~CalendarFixture() override {
    EventKit::installEventKitStoreService(nullptr);
    EventKit::installEventKitService(nullptr);
  }

 public:
  // Two accounts, two event calendars ("cal-home", the default, red;
  // "cal-work"), a reminder list; a one-off event on 2024-01-03, a weekly
  // stand-up on Mondays and Wednesdays from Monday 2024-01-01 with this
  // user and a colleague, and two reminders.
  static SimulatedDesktop::SeedCalendars standardCalendars() {
    SimulatedDesktop::SeedCalendars seed;
    seed.sources = std::vector<EventKit::EKSourceRecord>{
        {"s-home", "Home", 0, R"(EKSource <0x1> {title = Home; owner = "mailto:me@home.example"})"},
        {"s-work", "Work", 2, "EKSource <0x2> {title = Work}"}};
    seed.calendars = std::vector<SimulatedDesktop::SeedCalendar>{
        {"cal-home", "Home", "s-home", 0, EventKit::EKColorRecord{1, 0, 0, 1}, std::nullopt},
        {"cal-work", "Work", "s-work", 0, std::nullopt, std::nullopt},
        {"list-1", "Errands", "s-home", 1, std::nullopt, std::nullopt}};
    seed.defaultCalendar = "cal-home";
    SimulatedDesktop::SeedCalendarEvent oneOff;
    oneOff.id = "one-off";
    oneOff.calendar = "cal-home";
    oneOff.title = "Dentist";
    oneOff.start = "20240103T100000Z";
    oneOff.end = "20240103T110000Z";
    SimulatedDesktop::SeedCalendarEvent standup;
    standup.id = "standup";
    standup.calendar = "cal-work";
    standup.title = "Stand-up";
    standup.start = "20240101T090000Z";
    standup.end = "20240101T093000Z";
    standup.rrule = "FREQ=WEEKLY;BYDAY=MO,WE";
    EventKit::EKParticipantRecord me;
    me.name = "Me";
    me.emailAddress = "me@work.example";
    me.participantRole = 1;
    me.participantStatus = 1;
    me.isCurrentUser = true;
    EventKit::EKParticipantRecord colleague;
    colleague.name = "Colleague";
    colleague.emailAddress = "c@work.example";
    colleague.participantStatus = 2;
    standup.attendees = std::vector{me, colleague};
    seed.events = std::vector{oneOff, standup};
    SimulatedDesktop::SeedReminder plain{"rem-1",      "list-1",     "Milk",       std::nullopt,
                                         std::nullopt, std::nullopt, std::nullopt, std::nullopt};
    SimulatedDesktop::SeedReminder due{"rem-2",
                                       "list-1",
                                       "Call",
                                       std::nullopt,
                                       EventKit::EKDateComponentsRecord{2024, 1, 5, 14, 0, std::nullopt, std::nullopt},
                                       std::nullopt,
                                       1,
                                       std::nullopt};
    seed.reminders = std::vector{plain, due};
    return seed;
  }

 protected:
  void seedCalendars(const SimulatedDesktop::SeedCalendars& calendars) {
    query("seed calendars", [calendars](SimulatedDesktop::World& world) {
      SimulatedDesktop::applyCalendarsSeed(world, calendars);
      return 0;
    });
  }
  // The world's statuses of this process's calendar and reminder access
  // (3 full, 4 write-only, 2 denied, 0 not determined).
  void setAccess(std::int64_t events, std::int64_t reminders) {
    auto self = selfPid();
    query("access", [self, events, reminders](SimulatedDesktop::World& world) {
      world.permissions().setStatus({self, SimulatedDesktop::PermissionKind::calendars}, events);
      world.permissions().setStatus({self, SimulatedDesktop::PermissionKind::reminders}, reminders);
      return 0;
    });
  }
  template <class F>
  auto store(F change) {
    return query("calendar store", [change](SimulatedDesktop::World& world) { return change(world.calendars()); });
  }
  std::size_t eventCount() {
    return store([](SimulatedDesktop::WorldCalendars& calendars) { return calendars.eventCount(); });
  }
  // The journal's calendar entries, as "kind identifier span".
  std::vector<std::string> calendarJournal() {
    return query("journal", [](SimulatedDesktop::World& world) {
      std::vector<std::string> lines;
      for (const auto& event : world.journal()) {
        if (event.kind != "calendarItemSaved" && event.kind != "calendarItemRemoved") continue;
        EXPECT_EQ(event.fields.size(), 2U) << event.kind;
        lines.push_back(event.kind + " " + event.fields.at("identifier") + " " + event.fields.at("span"));
      }
      return lines;
    });
  }

  // Runs `body` on the runtime until it ends.
  template <class T>
  T run(std::function<Async<T>()> body) {
    auto task = startTask([body = std::move(body)]() -> Async<T> { co_return co_await body(); });
    return runUntilDone(task, std::chrono::seconds(5));
  }

  static const RequestHandlerTable& table() {
    static const RequestHandlerTable handlers = [] {
      auto slots = RequestHandlerSlots::notImplemented();
      PersonalData::replaceCalendarHandlers(slots);
      return makeRequestHandlerTable(slots);
    }();
    return handlers;
  }
  // Calls `method` through the table as the IPC core does.
  Reply call(std::string_view method, std::string data = "null") {
    auto entry = table().at(std::string(method));
    auto task = startTask([entry, data = std::move(data)]() -> Async<RequestHandlerResult> {
      auto result = co_await entry(data, IPCComponent::backend(), RequestOptions{});
      co_return result;
    });
    try {
      auto result = runUntilDone(task, std::chrono::seconds(5));
      if (!result) return {"<none>", std::nullopt};
      return {JSON::encoder().encodeRef(result->ref()), std::nullopt};
    } catch (const RequestHandlerError& error) {
      return {std::nullopt, replyMessage(error)};
    }
  }
  static boost::json::value json(std::string_view text) { return boost::json::parse(text); }
  // The reply's JSON value; fails the test for an error reply.
  static boost::json::value value(const Reply& reply) {
    EXPECT_TRUE(reply.json.has_value()) << reply.error.value_or("");
    return reply.json ? json(*reply.json) : boost::json::value();
  }

  LoggingScope logging_;
};

}  // namespace tolvane::testing
