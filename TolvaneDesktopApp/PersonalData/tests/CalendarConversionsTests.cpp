/*
 * Checks how EventKit records become the calendar records: enumeration numbers, alarms, recurrence
 * rules, places, due dates, colours and account addresses. The tests fill plain records in memory,
 * wrap them in the EventKit classes where a conversion takes those, and compare the results. Two
 * helpers build the events and attendees for the last two tests. Loops over a table print the
 * number or the case's name, so a failure points to its entry.
 */
#include "TolvaneDesktopApp/PersonalData/CalendarEventStore+Conversions.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "TolvaneIPC/JSON.hpp"

namespace {

namespace conversions = tolvane::PersonalData::CalendarConversions;
namespace records = tolvane::PersonalData::CalendarRecords;
using EventKit::EKParticipantRecord;

TEST(CalendarConversions, MapsTheStoresNumbers) {
  using Role = records::Participant::Role;
  using Status = records::Participant::Status;
  struct RoleCase {
    std::int64_t number;
    std::optional<Role> role;
  };
  // Numbers at both ends of the known range are tried: 0 and 9 must give no role instead of a
  // nearby one.
  for (const auto& entry : std::vector<RoleCase>{{0, std::nullopt},
                                                 {1, Role::required},
                                                 {2, Role::optional},
                                                 {3, Role::organizer},
                                                 {4, Role::nonParticipant},
                                                 {9, std::nullopt}}) {
    EXPECT_EQ(conversions::role(entry.number), entry.role) << entry.number;
  }
  struct StatusCase {
    std::int64_t number;
    std::optional<Status> status;
  };
  // The same holds for the status, where 0 and 7 lie just outside the known numbers 1 to 6.
  for (const auto& entry : std::vector<StatusCase>{{0, std::nullopt},
                                                   {1, Status::pending},
                                                   {2, Status::accepted},
                                                   {3, Status::declined},
                                                   {4, Status::tentative},
                                                   {5, Status::delegated},
                                                   {6, Status::completed},
                                                   {7, std::nullopt}}) {
    EXPECT_EQ(conversions::status(entry.number), entry.status) << entry.number;
  }
  using Method = records::Alarm::Method;
  // 0 and 1 both read as an alert, so the two numbers cannot be told apart after the conversion.
  EXPECT_EQ(conversions::method(0), Method::alert);
  EXPECT_EQ(conversions::method(1), Method::alert);
  EXPECT_EQ(conversions::method(2), Method::procedure);
  EXPECT_EQ(conversions::method(3), Method::email);
  EXPECT_EQ(conversions::proximity(0), std::nullopt);
  EXPECT_EQ(conversions::proximity(1), records::Alarm::Proximity::enter);
  EXPECT_EQ(conversions::proximity(2), records::Alarm::Proximity::leave);
  EXPECT_EQ(conversions::frequency(3), records::RecurrenceRule::Frequency::yearly);
  // Frequency has no empty value in these expectations: a number past yearly, here 7, is read as
  // daily.
  EXPECT_EQ(conversions::frequency(7), records::RecurrenceRule::Frequency::daily);
  // Weekdays count from 1 for Sunday, so 2 is Monday and 7 is Saturday. The numbers on either
  // side, 0 and 8, are expected to fall back to Sunday.
  EXPECT_EQ(conversions::weekday(0), records::Weekday::sunday);
  EXPECT_EQ(conversions::weekday(2), records::Weekday::monday);
  EXPECT_EQ(conversions::weekday(7), records::Weekday::saturday);
  EXPECT_EQ(conversions::weekday(8), records::Weekday::sunday);
  struct PriorityCase {
    std::int64_t number;
    std::optional<records::Reminder::Priority> priority;
  };
  // Only the exact numbers 1, 5 and 9 have a priority here; 3 lies between high and medium and is
  // not rounded to either.
  for (const auto& entry : std::vector<PriorityCase>{{1, records::Reminder::Priority::high},
                                                     {5, records::Reminder::Priority::medium},
                                                     {9, records::Reminder::Priority::low},
                                                     {3, std::nullopt},
                                                     {0, std::nullopt}}) {
    EXPECT_EQ(conversions::priority(entry.number), entry.priority) << entry.number;
  }
  EXPECT_EQ(conversions::sourceType(1), records::Source::SourceType::exchange);
  EXPECT_EQ(conversions::sourceType(2), records::Source::SourceType::caldav);
  EXPECT_EQ(conversions::sourceType(3), records::Source::SourceType::icloud);
  // A source number without a matching type gives none, and the same is expected below of
  // availability -1 and event status 0.
  EXPECT_EQ(conversions::sourceType(6), std::nullopt);
  EXPECT_EQ(conversions::availability(-1), std::nullopt);
  EXPECT_EQ(conversions::availability(3), records::Event::Availability::unavailable);
  EXPECT_EQ(conversions::eventStatus(0), std::nullopt);
  EXPECT_EQ(conversions::eventStatus(3), records::Event::Status::canceled);
}

TEST(CalendarConversions, ConvertsAlarmsRulesAndPlaces) {
  EventKit::EKAlarmRecord relative;
  // The offset is in seconds, so -900 is 15 minutes before the start. It must come through with
  // its sign, and no absolute date may appear beside it.
  relative.relativeOffset = -900;
  auto before = conversions::alarm(EventKit::EKAlarm(relative));
  EXPECT_FALSE(before.date.has_value());
  EXPECT_EQ(before.relativeOffset, -900);

  EventKit::EKRecurrenceRuleRecord weekly;
  weekly.frequency = 1;
  // Each pair is a weekday number and an occurrence: 2 is Monday and 4 is Wednesday, and the
  // occurrence 0 is written out as it is.
  weekly.daysOfTheWeek = std::vector<EventKit::EKRecurrenceDayOfWeekRecord>{{2, 0}, {4, 0}};
  weekly.occurrenceCount = 10;
  auto rule = conversions::recurrenceRule(EventKit::EKRecurrenceRule(weekly));
  ASSERT_TRUE(rule.daysOfWeek.has_value());
  // Comparing the encoded text fixes the key names and their order as well as the values. The
  // occurrence count 10 appears as "end", and the interval and first weekday are written although
  // the test sets neither.
  EXPECT_EQ(tolvane::JSON::encoder().encode(rule),
            R"({"frequency":"weekly","interval":1,"end":10,"firstDayOfWeek":"sunday","daysOfWeek":[{"day":)"
            R"("monday","occurrence":0},{"day":"wednesday","occurrence":0}]})");

  EventKit::EKStructuredLocationRecord place;
  place.title = "P";
  place.radius = 25;
  auto noPosition = conversions::location(EventKit::EKStructuredLocation(place));
  // A title and a radius alone must not produce a position.
  EXPECT_FALSE(noPosition.geoLocation.has_value());
  place.geoLocation = EventKit::EKLocationRecord{};
  // A negative speed is Core Location's mark for an invalid one, and it has to pass through
  // unchanged, not be clamped to 0 or dropped.
  place.geoLocation->speed = -1;
  auto withPosition = conversions::location(EventKit::EKStructuredLocation(place));
  ASSERT_TRUE(withPosition.geoLocation.has_value());
  EXPECT_EQ(withPosition.geoLocation->coords.speed, -1);
}

TEST(CalendarConversions, TellsAllDayRemindersByTheirDueComponents) {
  EventKit::EKDateComponentsRecord withHour{2024, 3, 5, 9, std::nullopt, std::nullopt, std::nullopt};
  EventKit::EKDateComponentsRecord dateOnly{2024, 3, 5, std::nullopt, std::nullopt, std::nullopt, std::nullopt};
  // A reminder without due components counts as all-day, like one whose components stop at the
  // day; an hour makes it timed.
  EXPECT_TRUE(conversions::isAllDay(std::nullopt));
  EXPECT_FALSE(conversions::isAllDay(withHour));
  EXPECT_TRUE(conversions::isAllDay(dateOnly));
  // 1709629200 is 09:00 UTC on 5 March 2024, the value expected when the components name no time
  // zone.
  EXPECT_EQ(conversions::date(withHour), Foundation::Date::fromTimeIntervalSince1970(1709629200));
  EventKit::EKDateComponentsRecord inZone = withHour;
  inZone.timeZone = "Europe/Berlin";
  // Berlin is one hour ahead of UTC in early March, so 09:00 there is 08:00 UTC, 3600 seconds
  // earlier.
  EXPECT_EQ(conversions::date(inZone), Foundation::Date::fromTimeIntervalSince1970(1709629200 - 3600));
  EventKit::EKDateComponentsRecord noDay{2024, 2, 30, std::nullopt, std::nullopt, std::nullopt, std::nullopt};
  // 30 February must give no date; a lenient calendar would roll it over to 1 March.
  EXPECT_EQ(conversions::date(noDay), std::nullopt);
  EventKit::EKDateComponentsRecord noYear{std::nullopt, 2, 3, std::nullopt, std::nullopt, std::nullopt, std::nullopt};
  // Month and day without a year do not fix a date, so no year may be filled in.
  EXPECT_EQ(conversions::date(noYear), std::nullopt);
}

TEST(CalendarConversions, WritesACalendarsColourAsHexadecimalText) {
  EventKit::EKCalendarRecord record;
  record.calendarIdentifier = "c";
  EXPECT_EQ(conversions::color(EventKit::EKCalendar(record)), std::nullopt);
  // The components run from 0 to 1, so a full red becomes FF and the two zeros 00. The fourth
  // component, 1, does not appear in the text.
  record.color = EventKit::EKColorRecord{1, 0, 0, 1};
  EXPECT_EQ(conversions::color(EventKit::EKCalendar(record)), "#FF0000");
  // A calendar without its account cannot be listed.
  EXPECT_EQ(conversions::calendar(EventKit::EKCalendar(record)), std::nullopt);
  // The same record can be listed once it has a source, whose number 3 must arrive as the iCloud
  // type.
  record.source = EventKit::EKSourceRecord{"s", "iCloud", 3, ""};
  auto listed = conversions::calendar(EventKit::EKCalendar(record));
  ASSERT_TRUE(listed.has_value());
  EXPECT_EQ(listed->source.type, records::Source::SourceType::icloud);
}

// Builds an event that has the title, start and calendar that a conversion needs, so a test can
// vary one part at a time. The attendees and the source's description are parameters because the
// account address is derived from them.
EventKit::EKEventRecord eventWith(std::optional<std::vector<EKParticipantRecord>> attendees,
                                  std::string sourceDescription) {
  EventKit::EKEventRecord event;
  event.eventIdentifier = "e";
  event.title = "T";
  event.startDate = Foundation::Date::fromTimeIntervalSince1970(0);
  event.endDate = Foundation::Date::fromTimeIntervalSince1970(60);
  EventKit::EKCalendarRecord calendar;
  calendar.calendarIdentifier = "c";
  calendar.source = EventKit::EKSourceRecord{"s", "Account", 2, std::move(sourceDescription)};
  event.calendar = calendar;
  // No list and an empty list are different values here; std::nullopt stands for an event without
  // any attendee list.
  event.attendees = std::move(attendees);
  return event;
}

EKParticipantRecord attendee(bool currentUser, std::optional<std::string> url) {
  EKParticipantRecord record;
  record.isCurrentUser = currentUser;
  record.url = std::move(url);
  return record;
}

// The expected order is the current user's attendee URL first, then the owner in the source's
// description, then none. Only a mail URL loses its scheme; another URL is kept whole.
TEST(CalendarConversions, FindsTheAccountAddress) {
  // The address is expected from the quoted mail URL inside this text; the case without quotes
  // further down must give none.
  const std::string description = R"(EKSource <0x1> {UUID = "s"; type = CalDAV; owner = "mailto:me@source.example"})";
  struct Case {
    std::string name;
    EventKit::EKEventRecord event;
    std::optional<std::string> address;
  };
  // The first case puts another attendee ahead of the current user, so taking the first URL in the
  // list would fail it.
  std::vector<Case> cases{
      {"a current-user attendee's mail URL",
       eventWith(std::vector{attendee(false, "mailto:x@y.example"), attendee(true, "mailto:a@b.example")}, description),
       "a@b.example"},
      {"a URL that is not a mail URL, whole",
       eventWith(std::vector{attendee(true, "https://example.com/me")}, description), "https://example.com/me"},
      {"no current-user attendee: the source's description",
       eventWith(std::vector{attendee(false, "mailto:x@y.example")}, description), "me@source.example"},
      {"no attendee list: the source's description", eventWith(std::nullopt, description), "me@source.example"},
      {"a current user without a URL: the source's description",
       eventWith(std::vector{attendee(true, std::nullopt)}, description), "me@source.example"},
      {"no match: no key", eventWith(std::nullopt, "mailto:me@source.example without quotes"), std::nullopt},
      {"an empty description", eventWith(std::nullopt, ""), std::nullopt},
  };
  for (const auto& entry : cases) {
    EventKit::EKEvent event(entry.event);
    EXPECT_EQ(conversions::accountAddress(event), entry.address) << entry.name;
  }
}

// Each copy of a convertible event loses one field, so a refusal can only come from that field:
// the title, the start or the calendar.
TEST(CalendarConversions, LeavesOutItemsTheRecordsCannotHold) {
  auto event = eventWith(std::nullopt, "");
  // The unchanged event must convert first; otherwise the refusals below would prove nothing.
  EXPECT_TRUE(conversions::event(EventKit::EKEvent(event)).has_value());
  auto untitled = event;
  untitled.title.reset();
  EXPECT_FALSE(conversions::event(EventKit::EKEvent(untitled)).has_value());
  auto noStart = event;
  noStart.startDate.reset();
  EXPECT_FALSE(conversions::event(EventKit::EKEvent(noStart)).has_value());
  auto noCalendar = event;
  noCalendar.calendar.reset();
  EXPECT_FALSE(conversions::event(EventKit::EKEvent(noCalendar)).has_value());
}

}  // namespace
