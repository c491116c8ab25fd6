/*
 * Pins the JSON form of the calendar records: what the encoder writes, what the decoder accepts
 * and the texts of the calendar errors. The writing test builds records from small base values,
 * encodes them and compares whole strings, so key order, nulls and missing keys all count. The
 * reading tests feed JSON texts to the decoder and expect either a value or a Foundation::Error.
 * No store or simulated desktop is involved; the records are filled in by hand or, for a position,
 * by the conversion code.
 */
#include "TolvaneDesktopApp/PersonalData/CalendarEventStore+Records.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "TolvaneDesktopApp/PersonalData/CalendarEventStore+Conversions.hpp"
#include "TolvaneIPC/JSON.hpp"

namespace {

namespace records = tolvane::PersonalData::CalendarRecords;
using Foundation::Date;

Date at1970(double seconds) { return Date::fromTimeIntervalSince1970(seconds); }

// Sets just the fields an event can't do without and leaves the optional ones unset, so a case
// that sets one more field shows that field's effect alone.
records::Event bareEvent() {
  records::Event event;
  event.id = "e1";
  event.title = "T";
  event.calendarId = "c1";
  event.startDate = {at1970(1704067200)};  // 2024-01-01T00:00:00Z
  // 3600 seconds after the start, which gives the 01:00:00Z in the expected texts.
  event.endDate = {at1970(1704070800)};
  return event;
}

// Sets the frequency only. The interval of 1 and the Sunday week start in the expected texts are
// the record's own defaults.
records::RecurrenceRule dailyRule() {
  records::RecurrenceRule rule;
  rule.frequency = records::RecurrenceRule::Frequency::daily;
  return rule;
}

// Holds the encoding as a function without arguments, so records of different types fit in one
// table.
struct WritingCase {
  std::string name;
  std::function<std::string()> encode;
  std::string expected;
};

// The lambda keeps its own copy of the value, so the record is encoded as it was when the table
// was built, even though encoding runs later in the loop.
template <class T>
std::function<std::string()> encoded(T value) {
  return [value] { return tolvane::JSON::encoder().encode(value); };
}

// Every record's keys in field order, with the three kinds of keys: always
// written, left out when absent, and null when absent.
TEST(CalendarRecordsWriting, WritesEachRecordAsThePagesReadIt) {
  // The three kinds of keys in one record: `isAllDay` is written even when false, `occurrenceDate`
  // is null when absent, and `notes` or `attendees` don't appear at all.
  const std::string bareEventJSON = R"({"id":"e1","title":"T","calendarId":"c1","startDate":"2024-01-01T00:00:00Z",)"
                                    R"("endDate":"2024-01-01T01:00:00Z","occurrenceDate":null,"isAllDay":false})";
  auto withAttendees = bareEvent();
  // An empty list differs from no list: this one is written as [], while an unset one leaves the
  // key out.
  withAttendees.attendees = std::vector<records::Participant>{};
  auto canceled = bareEvent();
  canceled.status = records::Event::Status::canceled;
  auto everything = bareEvent();
  everything.occurrenceDate = {at1970(1704067200)};
  everything.notes = "N";
  // The encoder escapes slashes, so the expected text has \/ in the address.
  everything.url = Foundation::URL::fromString("https://example.com/a");
  everything.availability = records::Event::Availability::free;

  // Leaves all three dates unset. Unlike an event's optional fields they are written as null, so a
  // reader finds the keys either way.
  records::Reminder reminder;
  reminder.id = "r1";
  reminder.title = "R";
  reminder.calendarId = "l1";
  reminder.isAllDay = true;

  records::Alarm alarm;
  // An alarm's date isn't written as ISO text like an event's start and end, but as a plain number
  // of seconds since 2001, here 60.
  alarm.date = Date::fromTimeIntervalSinceReferenceDate(60);  // 2001-01-01T00:01:00Z
  alarm.method = records::Alarm::Method::alert;

  auto endsAfterFive = dailyRule();
  // Both kinds of end share the key "end" and differ by JSON type: a count is written as a number,
  // a date as ISO text.
  endsAfterFive.end =
      records::RecurrenceRule::RecurrenceEnd{records::RecurrenceRule::RecurrenceEnd::OccurrenceCount{5}};
  auto endsAtDate = dailyRule();
  endsAtDate.end =
      records::RecurrenceRule::RecurrenceEnd{records::RecurrenceRule::RecurrenceEnd::EndDate{at1970(1704067200)}};
  auto twoDays = dailyRule();
  twoDays.frequency = records::RecurrenceRule::Frequency::weekly;
  // An occurrence of 0 is still written for each day. The empty `daysOfMonth` comes out as [],
  // whereas a rule that never sets it has no such key.
  twoDays.daysOfWeek =
      std::vector<records::RecurrenceRule::DayOfWeek>{{records::Weekday::monday, 0}, {records::Weekday::wednesday, 0}};
  twoDays.daysOfMonth = std::vector<std::int64_t>{};

  records::Participant nonParticipant;
  // The enumerator is `nonParticipant`, but its JSON text has a hyphen. The reading test below
  // checks that the spelling without the hyphen is refused.
  nonParticipant.role = records::Participant::Role::nonParticipant;
  nonParticipant.status = records::Participant::Status::accepted;

  tolvane::PersonalData::GeoLocationCoordinates twoKeys;
  twoKeys.latitude = 1.5;
  twoKeys.longitude = -2.25;

  // Latitude, longitude, altitude and the two accuracies are the distinct numbers 1 to 5, so a
  // mix-up among them in the conversion would show. The -1 values are passed on as they are, and
  // the time becomes 1704067200 * 1000 milliseconds.
  CoreLocation::CLLocation measured({1, 2}, 3, 4, 5, -1, -1, at1970(1704067200));

  // Has neither a colour nor a source type, and both keys are left out; `red` sets the two so that
  // the pair covers both forms.
  records::Calendar calendar{"c1", "Work", records::Source{"s1", "Home", std::nullopt}, std::nullopt, false};
  auto red = calendar;
  red.color = "#FF0000";
  red.source.type = records::Source::SourceType::icloud;

  std::vector<WritingCase> cases{
      {"an event without occurrence date: null, and no notes key", encoded(bareEvent()), bareEventJSON},
      {"an event with an empty attendee list keeps []", encoded(withAttendees),
       R"({"id":"e1","title":"T","calendarId":"c1","startDate":"2024-01-01T00:00:00Z",)"
       R"("endDate":"2024-01-01T01:00:00Z","occurrenceDate":null,"isAllDay":false,"attendees":[]})"},
      {"canceled with one l", encoded(canceled),
       R"({"id":"e1","title":"T","calendarId":"c1","startDate":"2024-01-01T00:00:00Z",)"
       R"("endDate":"2024-01-01T01:00:00Z","occurrenceDate":null,"isAllDay":false,"status":"canceled"})"},
      {"present optional fields in order", encoded(everything),
       R"({"id":"e1","title":"T","calendarId":"c1","startDate":"2024-01-01T00:00:00Z",)"
       R"("endDate":"2024-01-01T01:00:00Z","occurrenceDate":"2024-01-01T00:00:00Z","isAllDay":false,)"
       R"("notes":"N","availability":"free","url":"https:\/\/example.com\/a"})"},
      {"a reminder without dates: three nulls, isAllDay last", encoded(reminder),
       R"({"id":"r1","title":"R","calendarId":"l1","startDate":null,"dueDate":null,"isCompleted":false,)"
       R"("completionDate":null,"isAllDay":true})"},
      {"an alarm's date as seconds since 2001", encoded(alarm), R"({"date":60,"method":"alert"})"},
      {"an end after five occurrences is the number", encoded(endsAfterFive),
       R"({"frequency":"daily","interval":1,"end":5,"firstDayOfWeek":"sunday"})"},
      {"an end at a date is ISO text", encoded(endsAtDate),
       R"({"frequency":"daily","interval":1,"end":"2024-01-01T00:00:00Z","firstDayOfWeek":"sunday"})"},
      {"no end, no key", encoded(dailyRule()), R"({"frequency":"daily","interval":1,"firstDayOfWeek":"sunday"})"},
      {"days of the week and an empty list", encoded(twoDays),
       R"({"frequency":"weekly","interval":1,"firstDayOfWeek":"sunday","daysOfWeek":[{"day":"monday",)"
       R"("occurrence":0},{"day":"wednesday","occurrence":0}],"daysOfMonth":[]})"},
      {"non-participant", encoded(nonParticipant), R"({"role":"non-participant","status":"accepted"})"},
      {"an empty participant", encoded(records::Participant{}), "{}"},
      {"coordinates with two keys", encoded(twoKeys), R"({"latitude":1.5,"longitude":-2.25})"},
      {"a position's time in milliseconds since 1970",
       [measured] {
         // Converts the location first, so this case covers `geoLocation` as well as the encoding
         // of its result.
         return tolvane::JSON::encoder().encode(tolvane::PersonalData::CalendarConversions::geoLocation(measured));
       },
       R"({"coords":{"accuracy":4,"altitude":3,"altitudeAccuracy":5,"latitude":1,"longitude":2,"speed":-1,)"
       R"("heading":-1},"timestamp":1704067200000})"},
      {"a calendar without colour", encoded(calendar),
       R"({"id":"c1","title":"Work","source":{"id":"s1","title":"Home"},"isSubscribed":false})"},
      {"a calendar with colour and source type", encoded(red),
       R"({"id":"c1","title":"Work","source":{"id":"s1","title":"Home","type":"icloud"},"color":"#FF0000",)"
       R"("isSubscribed":false})"},
  };
  for (const auto& entry : cases) {
    // An exact string comparison, so reordering a record's fields fails here even if the JSON
    // means the same.
    EXPECT_EQ(entry.encode(), entry.expected) << entry.name;
  }
}

// The store tests compare against the two item-not-found texts as well, so a change of wording has
// to be made in both places.
TEST(CalendarRecordsWriting, ErrorTextsAreTheRepliesMessages) {
  using Error = records::CalendarsError;
  EXPECT_EQ(Error(Error::Case::permissionDenied).errorDescription(),
            "Calendar access denied. Please grant calendar permission in System Settings.");
  EXPECT_EQ(Error(Error::Case::calendarNotFound).errorDescription(), "Calendar not found.");
  EXPECT_EQ(Error(Error::Case::eventNotFound).errorDescription(), "Calendar event not found.");
  EXPECT_EQ(Error(Error::Case::reminderNotFound).errorDescription(), "Calendar reminder not found.");
}

// `reads` tells whether decoding `json` is expected to succeed.
struct ReadingCase {
  std::string json;
  bool reads;
};

TEST(CalendarRecordsReading, ReadsParticipantsOnlyFromTheirExactTexts) {
  // No key of a participant is required: an empty object equals a default-built record.
  auto empty = tolvane::JSON::decoder().decode<records::Participant>("{}");
  EXPECT_EQ(empty, records::Participant{});
  // A null role reads the same as a missing one, and the keys beside it are still read.
  auto nullRole = tolvane::JSON::decoder().decode<records::Participant>(R"({"role":null,"status":"declined"})");
  EXPECT_FALSE(nullRole.role.has_value());
  EXPECT_EQ(nullRole.status, records::Participant::Status::declined);
  // The unknown key "other" is ignored and doesn't make the decoding fail.
  auto full = tolvane::JSON::decoder().decode<records::Participant>(
      R"({"name":"A","email":"a@b.example","role":"non-participant","isCurrentUser":true,"other":1})");
  EXPECT_EQ(full.role, records::Participant::Role::nonParticipant);
  EXPECT_EQ(full.isCurrentUser, true);

  // Texts must match exactly, in case and hyphens, and values aren't converted: a number is no
  // name and "yes" is no boolean. The last entry is valid, which shows that the loop can tell the
  // two outcomes apart.
  std::vector<ReadingCase> participants{
      {R"({"role":"nonParticipant"})", false},
      {R"({"role":"Required"})", false},
      {R"({"status":"in-process"})", false},
      {R"({"status":5})", false},
      {R"({"name":5})", false},
      {R"({"isCurrentUser":"yes"})", false},
      {R"({"status":"pending"})", true},
  };
  for (const auto& entry : participants) {
    // Only a Foundation::Error counts as refused; an exception of another type would leave the
    // loop and fail the test.
    bool reads = true;
    try {
      (void)tolvane::JSON::decoder().decode<records::Participant>(entry.json);
    } catch (const Foundation::Error&) {
      reads = false;
    }
    EXPECT_EQ(reads, entry.reads) << entry.json;
  }
}

TEST(CalendarRecordsReading, ReadsSpansAndPositionsStrictly) {
  EXPECT_EQ(tolvane::JSON::decoder().decode<records::Span>(R"("single")"), records::Span::single);
  EXPECT_EQ(tolvane::JSON::decoder().decode<records::Span>(R"("future")"), records::Span::future);
  EXPECT_THROW((void)tolvane::JSON::decoder().decode<records::Span>(R"("Single")"), Foundation::Error);

  using Coordinates = tolvane::PersonalData::GeoLocationCoordinates;
  // Latitude and longitude are both required; the object two lines down reads with just those and
  // a null speed.
  EXPECT_THROW((void)tolvane::JSON::decoder().decode<Coordinates>(R"({"longitude":2})"), Foundation::Error);
  EXPECT_THROW((void)tolvane::JSON::decoder().decode<Coordinates>(R"({"latitude":1})"), Foundation::Error);
  auto two = tolvane::JSON::decoder().decode<Coordinates>(R"({"latitude":1,"longitude":2,"speed":null})");
  EXPECT_FALSE(two.speed.has_value());
  // The null speed was read as absent, so writing the record again drops the key instead of
  // restoring the null.
  EXPECT_EQ(tolvane::JSON::encoder().encode(two), R"({"latitude":1,"longitude":2})");
  // The coordinates are complete here, so it is the missing timestamp that makes the decoding
  // fail.
  EXPECT_THROW((void)tolvane::JSON::decoder().decode<tolvane::PersonalData::GeoLocation>(
                   R"({"coords":{"latitude":1,"longitude":2}})"),
               Foundation::Error);
}

}  // namespace
