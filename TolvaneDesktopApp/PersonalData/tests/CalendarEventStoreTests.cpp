/*
 * Checks what a CalendarEventStore answers when its calendars come from the simulated world seeded
 * by CalendarFixture. Store calls are asynchronous, so they go through `run`, or through
 * `startTask` and `runUntilDone` where an error is expected; both wait up to five seconds and
 * rethrow what the task throws. Tests that need other calendar data change the world behind the
 * store with the fixture's `store(...)`, then query again. Expected titles, dates and counts
 * follow from the seed in `standardCalendars()`, so a change there shows up here.
 */
#include "TolvaneDesktopApp/PersonalData/CalendarEventStore.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CalendarFixture.hpp"
#include "TolvaneFoundation/DateCodingStrategy.hpp"

namespace {

using Foundation::Date;
using tolvane::Async;
using tolvane::PersonalData::CalendarEventStore;

// Dereferences the parse result unchecked, so the text must be a valid ISO 8601 date.
Date iso(const char* text) { return *tolvane::DateCodingStrategy::parseISO8601(text); }

// GoogleTest builds a new fixture for each test and the base constructor seeds the calendars
// again, so events added or moved by one test don't reach the next.
class CalendarEventStoreTest : public tolvane::testing::CalendarFixture {
 protected:
  std::vector<CalendarEventStore::Event> events(std::vector<std::string> disabled, Date start, Date end) {
    return run<std::vector<CalendarEventStore::Event>>(
        [this, disabled, start, end]() { return store_.events(disabled, start, end); });
  }
  std::vector<std::string> titles(const std::vector<CalendarEventStore::Event>& found) {
    std::vector<std::string> names;
    for (const auto& event : found) names.push_back(event.title);
    return names;
  }

  // Built after the base constructor has set up access and seeded the calendars, and destroyed
  // before the base destructor removes the EventKit services.
  CalendarEventStore store_;
};

// The disabled list filters by exact identifier; a list that leaves no
// calendar answers nothing (never every calendar).
TEST_F(CalendarEventStoreTest, FiltersByTheDisabledCalendarsAndNeverWidens) {
  struct Case {
    std::vector<std::string> disabled;
    std::vector<std::string> titles;
  };
  // The window holds Stand-up on 1 and 3 January and Dentist on 3 January, hence three titles when
  // nothing is filtered out.
  const auto from = iso("2024-01-01T00:00:00Z");
  const auto to = iso("2024-01-04T00:00:00Z");
  // An unknown identifier is ignored, and "CAL-HOME" doesn't disable "cal-home" because case
  // counts.
  std::vector<Case> cases{
      {{}, {"Dentist", "Stand-up", "Stand-up"}},
      {{"cal-home"}, {"Stand-up", "Stand-up"}},
      {{"unknown"}, {"Dentist", "Stand-up", "Stand-up"}},
      {{"CAL-HOME"}, {"Dentist", "Stand-up", "Stand-up"}},
      {{"cal-home", "cal-work"}, {}},
  };
  for (const auto& entry : cases) {
    auto found = titles(events(entry.disabled, from, to));
    // Sorted because the expected titles are listed alphabetically; this test doesn't check the
    // order of events.
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, entry.titles) << ::testing::PrintToString(entry.disabled);
  }
  // The same rule holds for reminders: "list-1" is the only seeded list, so disabling it must give
  // an empty answer, not both reminders.
  auto reminders = run<std::vector<CalendarEventStore::Reminder>>([this] { return store_.reminders({"list-1"}); });
  EXPECT_TRUE(reminders.empty());
  auto all = run<std::vector<CalendarEventStore::Reminder>>([this] { return store_.reminders({}); });
  ASSERT_EQ(all.size(), 2U);
  // "Milk" has no due date and counts as all-day. "Call" is due at 14:00, so it doesn't, and its
  // seeded priority 1 reads as high.
  EXPECT_TRUE(all[0].isAllDay);
  EXPECT_FALSE(all[1].isAllDay);
  EXPECT_EQ(all[1].priority, CalendarEventStore::Reminder::Priority::high);
}

TEST_F(CalendarEventStoreTest, AnswersAHundredThousandDisabledIdentifiers) {
  std::vector<std::string> disabled;
  disabled.reserve(100000);
  for (int index = 0; index < 100000; ++index) disabled.push_back("disabled-" + std::to_string(index));
  // The one identifier that matches comes last, so the whole list has to be honoured, and within
  // the five seconds `run` allows.
  disabled.emplace_back("cal-work");
  auto found = titles(events(disabled, iso("2024-01-01T00:00:00Z"), iso("2024-01-04T00:00:00Z")));
  EXPECT_EQ(found, std::vector<std::string>{"Dentist"});
}

TEST_F(CalendarEventStoreTest, ListsEventCalendarsOnly) {
  auto calendars = run<std::vector<CalendarEventStore::Calendar>>([this] { return store_.calendars(); });
  // Three calendars are seeded, but "list-1" holds reminders and must not appear.
  ASSERT_EQ(calendars.size(), 2U);
  EXPECT_EQ(calendars[0].id, "cal-home");
  // The seeded colour components 1, 0, 0 become the hex text; "cal-work" has no colour and stays
  // without one instead of getting a default.
  EXPECT_EQ(calendars[0].color, "#FF0000");
  EXPECT_EQ(calendars[0].source.type, CalendarEventStore::Source::SourceType::local);
  EXPECT_EQ(calendars[1].id, "cal-work");
  EXPECT_FALSE(calendars[1].color.has_value());
  EXPECT_EQ(calendars[1].source.type, CalendarEventStore::Source::SourceType::caldav);
}

TEST_F(CalendarEventStoreTest, TellsEventsAndRemindersApartByIdentifier) {
  // "one-off" exists, but as an event. A lookup by identifier must also check the kind of item and
  // report the other kind as not found.
  auto asReminder = tolvane::startTask(
      [this]() -> Async<CalendarEventStore::Reminder> { co_return co_await store_.reminder("one-off"); });
  try {
    runUntilDone(asReminder, std::chrono::seconds(5));
    ADD_FAILURE() << "an event read as a reminder";
  } catch (const tolvane::PersonalData::CalendarRecords::CalendarsError& error) {
    EXPECT_EQ(error.errorDescription(), "Calendar reminder not found.");
  }
  auto asEvent =
      tolvane::startTask([this]() -> Async<CalendarEventStore::Event> { co_return co_await store_.event("rem-1"); });
  try {
    runUntilDone(asEvent, std::chrono::seconds(5));
    ADD_FAILURE() << "a reminder read as an event";
  } catch (const tolvane::PersonalData::CalendarRecords::CalendarsError& error) {
    EXPECT_EQ(error.errorDescription(), "Calendar event not found.");
  }
  auto reminder = run<CalendarEventStore::Reminder>([this] { return store_.reminder("rem-2"); });
  EXPECT_EQ(reminder.title, "Call");
  // The seed gives the due date as components (2024, 1, 5, 14, 0), which the store has to turn
  // into this instant.
  EXPECT_EQ(reminder.dueDate.wrappedValue, iso("2024-01-05T14:00:00Z"));
}

TEST_F(CalendarEventStoreTest, AFetchWithoutAListIsAFailure) {
  store([](SimulatedDesktop::WorldCalendars& calendars) {
    // Affects a single fetch, which is why the last check of this test can expect both reminders
    // again.
    calendars.failNextReminderFetch();
    return 0;
  });
  auto fetch = tolvane::startTask(
      [this]() -> Async<std::vector<CalendarEventStore::Reminder>> { co_return co_await store_.reminders({}); });
  // A fetch that yields no list must throw; an empty answer would look the same as having no
  // reminders.
  try {
    runUntilDone(fetch, std::chrono::seconds(5));
    ADD_FAILURE() << "a failed fetch answered";
  } catch (const Foundation::Error& error) {
    EXPECT_EQ(error.localizedDescription(), "Failed to fetch reminders.");
  }
  // The next fetch is whole again.
  EXPECT_EQ(run<std::vector<CalendarEventStore::Reminder>>([this] { return store_.reminders({}); }).size(), 2U);
}

// A weekly rule on Mondays and Wednesdays over two weeks: four occurrences,
// each with the date its series gives it, a moved one included.
TEST_F(CalendarEventStoreTest, ExpandsASeriesAndAMovedOccurrenceKeepsItsDate) {
  const auto from = iso("2024-01-01T00:00:00Z");
  const auto to = iso("2024-01-15T00:00:00Z");
  // With "cal-home" disabled only the stand-up series is left. The window ends at midnight on
  // Monday the 15th, before that day's 09:00 occurrence, so the dates are 1, 3, 8 and 10 January.
  auto found = events({"cal-home"}, from, to);
  ASSERT_EQ(found.size(), 4U);
  std::vector<Date> dates;
  for (const auto& event : found) dates.push_back(*event.occurrenceDate.wrappedValue);
  EXPECT_EQ(dates, (std::vector<Date>{iso("2024-01-01T09:00:00Z"), iso("2024-01-03T09:00:00Z"),
                                      iso("2024-01-08T09:00:00Z"), iso("2024-01-10T09:00:00Z")}));
  ASSERT_TRUE(found[0].recurrenceRules.has_value());
  EXPECT_EQ(found[0].recurrenceRules->at(0).frequency, CalendarEventStore::RecurrenceRule::Frequency::weekly);
  // This is the address of the attendee seeded with `isCurrentUser`, not the colleague's.
  EXPECT_EQ(found[0].calendarAccountEmail, "me@work.example");

  // Move the second Wednesday by an hour, for this occurrence only.
  store([](SimulatedDesktop::WorldCalendars& calendars) {
    // Nothing else is seeded on 10 January, so the first record of this one-day window is the
    // occurrence to move.
    auto occurrence = calendars.events(tolvane::testing::CalendarFixture::selfPid(), iso("2024-01-10T00:00:00Z"),
                                       iso("2024-01-11T00:00:00Z"), std::nullopt);
    auto moved = occurrence.at(0);
    moved.startDate = iso("2024-01-10T10:00:00Z");
    moved.endDate = iso("2024-01-10T10:30:00Z");
    return calendars.saveEvent(tolvane::testing::CalendarFixture::selfPid(), moved, 0).error.code;
  });
  found = events({"cal-home"}, from, to);
  ASSERT_EQ(found.size(), 4U);
  // The start follows the move while the occurrence date stays at 09:00, so the occurrence can
  // still be matched to its place in the series. The Monday before it keeps its time, which shows
  // that the series itself didn't move.
  EXPECT_EQ(found[3].startDate.wrappedValue, iso("2024-01-10T10:00:00Z"));
  EXPECT_EQ(found[3].occurrenceDate.wrappedValue, iso("2024-01-10T09:00:00Z"));
  EXPECT_EQ(found[2].startDate.wrappedValue, iso("2024-01-08T09:00:00Z"));
}

// A rule of a billion days asked up to the far future gives the four years
// a query covers, no more.
TEST_F(CalendarEventStoreTest, AQueryCoversFourYearsAtMost) {
  store([](SimulatedDesktop::WorldCalendars& calendars) {
    EventKit::EKEventRecord daily;
    daily.eventIdentifier = "daily";
    daily.title = "Daily";
    daily.startDate = iso("2024-01-01T08:00:00Z");
    daily.endDate = iso("2024-01-01T08:15:00Z");
    return calendars.addEvent(daily, "cal-home", std::string("FREQ=DAILY;COUNT=1000000000"));
  });
  // Disabling "cal-work" removes the stand-ups, leaving Dentist and the daily series.
  auto found = events({"cal-work"}, iso("2024-01-01T00:00:00Z"), Date::distantFuture());
  // Dentist, then one a day for 1461 days.
  EXPECT_EQ(found.size(), 1U + 1461U);
  // 2024 is a leap year, so four years are 366 + 3 * 365 = 1461 days, and day 1461 counted from
  // 2024-01-01 is 2027-12-31.
  EXPECT_EQ(found.back().startDate.wrappedValue, iso("2027-12-31T08:00:00Z"));
}

TEST_F(CalendarEventStoreTest, KeepsAMebibyteTitleIntact) {
  std::string title(1 << 20, 'x');
  // Six bytes replace six, so the title stays at 1048576 bytes. The accented letters take two
  // bytes each in UTF-8, so the round trip covers more than ASCII.
  title.replace(0, 6, "\xC3\xA9t\xC3\xA9 ");
  auto created = run<CalendarEventStore::Event>([this, title] {
    return store_.createEvent(std::nullopt, title, iso("2024-02-01T10:00:00Z"), iso("2024-02-01T11:00:00Z"),
                              std::nullopt, std::nullopt, std::nullopt, std::nullopt);
  });
  // Reads the event again by its identifier, so the title compared comes from the store and not
  // from the value `createEvent` returned.
  auto read = run<CalendarEventStore::Event>([this, id = created.id] { return store_.event(id); });
  EXPECT_EQ(read.title, title);
}

}  // namespace
