/*
 * Sends calendar requests by name with a JSON body, then checks both the reply and what the
 * simulated store holds afterwards. A reply carries either JSON, which value unpacks, or an error
 * text, and tests of writes compare it with eventCount, the calendar journal or a second read.
 * Access is set with setAccess before the calls it governs, because the same request answers
 * differently under another status. The last suite leaves the requests aside and checks how faults
 * in a calendar seed are reported.
 */
#include "TolvaneDesktopApp/PersonalData/CalendarsHandlers.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "CalendarFixture.hpp"

namespace {

using ::testing::HasSubstr;
using tolvane::PersonalData::CalendarEventStore;

// Compared whole with the error of each write request, so a change of wording in the handlers
// fails the test.
const char* const kDenied = "Calendar access denied. Please grant calendar permission in System Settings.";

// Adds readers that look at the stored state after a write, so that a test need not rely on the
// write's own reply. titlesBetween and storedEvent go through the read requests and so need full
// access; storedAttendees looks into the simulated world itself.
class CalendarsHandlersTest : public tolvane::testing::CalendarFixture {
 protected:
  // The titles of the events in the range, in the store's order.
  std::vector<std::string> titlesBetween(const std::string& start, const std::string& end) {
    // The dates are spliced into the JSON unescaped, so callers must pass text without quotes or
    // backslashes.
    auto reply = value(call("calendars.getEvents", R"({"startDate":")" + start + R"(","endDate":")" + end + "\"}"));
    std::vector<std::string> titles;
    // An event without a title text makes at or as_string throw, so a range read this way must
    // hold titled events only.
    for (const auto& event : reply.as_array()) titles.emplace_back(event.at("title").as_string());
    return titles;
  }
  boost::json::value storedEvent(const std::string& id) {
    return value(call("calendars.getEvent", R"({"id":")" + id + "\"}"));
  }
  std::vector<EventKit::EKParticipantRecord> storedAttendees(const std::string& id) {
    return store([id](SimulatedDesktop::WorldCalendars& calendars) {
      // value() throws when the item is not an event. A missing attendee list reads as an empty
      // one, so an empty result does not tell a cleared list from one that was never set.
      return calendars.item(tolvane::testing::CalendarFixture::selfPid(), id)
          .event.value()
          .attendees.value_or(std::vector<EventKit::EKParticipantRecord>{});
    });
  }
};

// Reads without full access answer an empty reply and log one info
// record, and never reach the store.
TEST_F(CalendarsHandlersTest, ReadsWithoutAccessAnswerEmptyAndSayWhy) {
  // data is the request's JSON body and reply the exact text expected back; message need only be a
  // part of the log record.
  struct Case {
    std::string method;
    std::string data;
    std::string reply;
    std::string message;
  };
  // List requests answer [] and lookups by id answer null, even though one-off and rem-1 are in
  // the store.
  const std::vector<Case> cases{
      {"calendars.getCalendars", "null", "[]", "Skipping calendars fetch: calendar permission not granted"},
      {"calendars.getEvents", R"({"startDate":"2024-01-01T00:00:00Z"})", "[]",
       "Skipping calendar events fetch: calendar permission not granted"},
      {"calendars.getEvent", R"({"id":"one-off"})", "null",
       "Skipping calendar event lookup: calendar permission not granted"},
      {"calendars.getReminders", "{}", "[]", "Skipping reminders fetch: calendar permission not granted"},
      {"calendars.getReminder", R"({"id":"rem-1"})", "null",
       "Skipping reminder lookup: calendar permission not granted"},
  };
  // An earlier test in the same process may already have made the shared store. Its existence
  // would then prove nothing, so the last check runs only if it was absent here.
  const bool madeBefore = CalendarEventStore::sharedExistsForTesting();
  // Not determined, denied and write-only all lack full access.
  for (std::int64_t status : {0, 2, 4}) {
    // Reminders stay allowed (3) throughout, so the events status alone explains the skipped
    // reminder requests.
    setAccess(status, 3);
    for (const auto& entry : cases) {
      // The log keeps growing over the fifteen calls, so each call is measured against the count
      // just before it.
      auto before = logging_.systemLog().texts().size();
      auto reply = call(entry.method, entry.data);
      EXPECT_EQ(reply.json, entry.reply) << entry.method << " " << status;
      auto texts = logging_.systemLog().texts();
      // Stops the test here on a mismatch, before back() is used on what could be an empty list.
      ASSERT_EQ(texts.size(), before + 1) << entry.method;
      EXPECT_THAT(texts.back(), HasSubstr(entry.message));
    }
  }
  if (!madeBefore) {
    EXPECT_FALSE(CalendarEventStore::sharedExistsForTesting());
  }
}

// The reminder requests follow the events permission alone; the store's
// own outcome decides once they pass.
TEST_F(CalendarsHandlersTest, RemindersFollowTheEventsPermission) {
  // Counts the skip records so far; each match adds 1. Both an empty store and a missing
  // permission answer [], and this count is what tells them apart.
  auto skipped = [this] {
    std::size_t lines = 0;
    for (const auto& text : logging_.systemLog().texts())
      lines += text.find("Skipping reminders fetch") != std::string::npos;
    return lines;
  };
  // Events allowed, reminders not: the request reaches the store, which
  // shows no reminder list to this process.
  setAccess(3, 2);
  EXPECT_EQ(call("calendars.getReminders", "{}").json, "[]");
  EXPECT_EQ(skipped(), 0U);
  // Events not allowed: the request stops before the store.
  setAccess(2, 3);
  EXPECT_EQ(call("calendars.getReminders", "{}").json, "[]");
  EXPECT_EQ(skipped(), 1U);
  setAccess(3, 3);
  store([](SimulatedDesktop::WorldCalendars& calendars) {
    // The failure is used up by one fetch: the next call reports it, and the one after that
    // succeeds.
    calendars.failNextReminderFetch();
    return 0;
  });
  EXPECT_EQ(call("calendars.getReminders", "{}").error, "Failed to fetch reminders.");
  // A null list of disabled calendars is accepted and hides nothing, so both reminders come back.
  auto reminders = value(call("calendars.getReminders", R"({"disabledCalendarIds":null})"));
  ASSERT_EQ(reminders.as_array().size(), 2U);
  // A reminder without a due date still writes the key, with null as its value; at would throw if
  // the key were left out.
  EXPECT_EQ(reminders.as_array()[0].at("dueDate"), nullptr);
  EXPECT_EQ(reminders.as_array()[1].at("dueDate"), "2024-01-05T14:00:00Z");
  // Each lookup also checks the kind of item. one-off is an event and rem-1 a reminder, so asking
  // for either through the other request counts as not found.
  EXPECT_EQ(call("calendars.getReminder", R"({"id":"one-off"})").error, "Calendar reminder not found.");
  EXPECT_EQ(call("calendars.getEvent", R"({"id":"rem-1"})").error, "Calendar event not found.");
}

TEST_F(CalendarsHandlersTest, ReadsAnEndlessRangeAndTheCalendars) {
  // No end date: the far future, clipped to four years by the store.
  auto open = value(call("calendars.getEvents", R"({"startDate":"2027-12-30T00:00:00Z","endDate":""})"));
  // An empty end and a null end must mean the same thing: no end.
  auto none = value(call("calendars.getEvents", R"({"startDate":"2027-12-30T00:00:00Z","endDate":null})"));
  EXPECT_EQ(open, none);
  // Two empty lists would also be equal, so this shows that the open range really finds events.
  EXPECT_FALSE(open.as_array().empty());
  // A key the request does not know is ignored rather than refused.
  auto calendars = value(call("calendars.getCalendars", R"({"ignored":true})"));
  // The reminder list list-1 does not appear among the calendars, and Work, which has no color,
  // leaves the color key out instead of writing null.
  EXPECT_EQ(calendars, json(R"([{"id":"cal-home","title":"Home","source":{"id":"s-home","title":"Home","type":)"
                            R"("local"},"color":"#FF0000","isSubscribed":false},{"id":"cal-work","title":"Work",)"
                            R"("source":{"id":"s-work","title":"Work","type":"caldav"},"isSubscribed":false}])"));
}

// Unlike reads, which answer empty, writes without access fail with an error. Not determined (0)
// and denied (2) are tried here.
TEST_F(CalendarsHandlersTest, WritesWithoutAccessChangeNothing) {
  for (std::int64_t status : {0, 2}) {
    setAccess(status, 3);
    auto before = eventCount();
    // The items named here exist and the new event is well formed, so the error can come only from
    // the access check and not from a failed lookup or decoding.
    const std::vector<std::pair<std::string, std::string>> writes{
        {"calendars.createEvent",
         R"({"title":"New","startDate":"2024-02-01T10:00:00Z","endDate":"2024-02-01T11:00:00Z"})"},
        {"calendars.editEvent", R"({"id":"one-off","title":"Changed"})"},
        {"calendars.deleteEvent", R"({"id":"one-off"})"},
        {"calendars.deleteReminder", R"({"id":"rem-1"})"},
        {"calendars.respondToEvent", R"({"id":"standup","status":"accepted"})"},
    };
    for (const auto& [method, data] : writes) EXPECT_EQ(call(method, data).error, kDenied) << method;
    EXPECT_EQ(eventCount(), before);
  }
  // An edit or a deleted reminder leaves the event count as it was, so the journal has to show
  // that those writes did not land either.
  EXPECT_TRUE(calendarJournal().empty());
}

TEST_F(CalendarsHandlersTest, CreatesIntoTheRightCalendar) {
  auto created = value(call("calendars.createEvent",
                            R"({"title":"New","startDate":"2024-02-01T10:00:00Z","endDate":"2024-02-01T11:00:00Z",)"
                            R"("location":"Room 1","notes":"N"})"));
  // Without a calendarId the event goes to the default calendar, here cal-home.
  EXPECT_EQ(created.at("calendarId"), "cal-home");
  // A missing isAllDay reads as false; the third event below shows that an explicit false gives
  // the same.
  EXPECT_EQ(created.at("isAllDay"), false);
  EXPECT_EQ(created.at("location"), "Room 1");
  // An event without attendees leaves the key out and does not write an empty list.
  EXPECT_FALSE(created.as_object().contains("attendees"));
  auto id = std::string(created.at("id").as_string());
  // The store makes the identifier, so the expected entry is built from the reply. Comparing the
  // whole journal also shows that the create saved once, with the span single.
  EXPECT_EQ(calendarJournal(), std::vector<std::string>{"calendarItemSaved " + id + " single"});

  auto into =
      value(call("calendars.createEvent", R"({"calendarId":"cal-work","title":"W","isAllDay":true,)"
                                          R"("startDate":"2024-02-01T00:00:00Z","endDate":"2024-02-02T00:00:00Z"})"));
  EXPECT_EQ(into.at("calendarId"), "cal-work");
  EXPECT_EQ(into.at("isAllDay"), true);
  auto explicitFalse =
      value(call("calendars.createEvent", R"({"title":"F","isAllDay":false,)"
                                          R"("startDate":"2024-02-01T00:00:00Z","endDate":"2024-02-02T00:00:00Z"})"));
  EXPECT_EQ(explicitFalse.at("isAllDay"), false);

  // Both refusals below must happen without leaving a half-made event behind, so the count is
  // taken first and compared after them.
  auto before = eventCount();
  EXPECT_EQ(call("calendars.createEvent", R"({"calendarId":"nope","title":"X","startDate":"2024-02-01T10:00:00Z",)"
                                          R"("endDate":"2024-02-01T11:00:00Z"})")
                .error,
            "Calendar not found.");
  // A reminder list is a calendar, but the store refuses events in it.
  EXPECT_EQ(call("calendars.createEvent", R"({"calendarId":"list-1","title":"X","startDate":"2024-02-01T10:00:00Z",)"
                                          R"("endDate":"2024-02-01T11:00:00Z"})")
                .error,
            "The calendar does not take events.");
  EXPECT_EQ(eventCount(), before);
}

// The edits build on each other: each starts from the event the previous one left, and keys that
// are not sent keep their stored values.
TEST_F(CalendarsHandlersTest, EditsOnlyWhatIsGiven) {
  auto onlyTitle = value(call("calendars.editEvent", R"({"id":"one-off","title":"Orthodontist"})"));
  EXPECT_EQ(onlyTitle.at("title"), "Orthodontist");
  EXPECT_EQ(onlyTitle.at("startDate"), "2024-01-03T10:00:00Z");
  EXPECT_EQ(onlyTitle.at("calendarId"), "cal-home");

  // Empty does not mean the same for each key. An empty or null date counts as not given and keeps
  // the stored time, while an empty title is a real value and replaces the old one.
  auto emptyTexts = value(call("calendars.editEvent", R"({"id":"one-off","startDate":"","endDate":null,"title":""})"));
  EXPECT_EQ(emptyTexts.at("startDate"), "2024-01-03T10:00:00Z");
  EXPECT_EQ(emptyTexts.at("endDate"), "2024-01-03T11:00:00Z");
  EXPECT_EQ(emptyTexts.at("title"), "");

  auto moved = value(call("calendars.editEvent", R"({"id":"one-off","startDate":"2024-01-03T12:00:00Z",)"
                                                 R"("endDate":"2024-01-03T13:00:00Z","notes":""})"));
  EXPECT_EQ(moved.at("startDate"), "2024-01-03T12:00:00Z");
  // Empty notes are stored and written back as an empty text; the key does not disappear.
  EXPECT_EQ(moved.at("notes"), "");
  EXPECT_EQ(call("calendars.editEvent", R"({"id":"nope","title":"X"})").error, "Calendar event not found.");
}

// Three cases are kept apart: no attendees key keeps the list, a list replaces it as a whole, and
// [] clears it.
TEST_F(CalendarsHandlersTest, ReplacesClearsOrKeepsTheAttendees) {
  EXPECT_EQ(storedAttendees("standup").size(), 2U);
  (void)value(call("calendars.editEvent", R"({"id":"standup","span":"future","title":"Daily"})"));
  EXPECT_EQ(storedAttendees("standup").size(), 2U);

  (void)value(call("calendars.editEvent",
                   R"({"id":"standup","span":"future","attendees":[{"name":"A B C","email":"a@x.example",)"
                   R"("role":"optional","status":"tentative","isCurrentUser":true},{"name":"Solo"},{}]})"));
  // The three entries replace the two stored attendees; nothing is merged.
  auto attendees = storedAttendees("standup");
  ASSERT_EQ(attendees.size(), 3U);
  EXPECT_EQ(attendees[0].firstName, "A");
  // The name is split at its first space, so "A B C" gives the first name "A" and the last name "B
  // C". A name without a space, such as "Solo", is used for both.
  EXPECT_EQ(attendees[0].lastName, "B C");
  EXPECT_EQ(attendees[0].emailAddress, "a@x.example");
  // Role and status are stored as numbers: "optional" becomes 2 here and "tentative" becomes 4 on
  // the next line. An entry that gives no role, like Solo's, is stored with 0.
  EXPECT_EQ(attendees[0].participantRole, 2);
  EXPECT_EQ(attendees[0].participantStatus, 4);
  // isCurrentUser is the store's to say, never the request's.
  EXPECT_FALSE(attendees[0].isCurrentUser);
  // The request sends no uuid, so the new attendee gets one while it is being built.
  EXPECT_TRUE(attendees[0].uuid.has_value());
  EXPECT_EQ(attendees[1].firstName, "Solo");
  EXPECT_EQ(attendees[1].lastName, "Solo");
  EXPECT_FALSE(attendees[1].emailAddress.has_value());
  EXPECT_EQ(attendees[1].participantRole, 0);
  // An empty object still makes an attendee; its names stay unset and are not filled with empty
  // texts.
  EXPECT_FALSE(attendees[2].firstName.has_value());

  // Without the attendee class nothing can be built: the list stays.
  EventKit::setClassForTesting("EKAttendee", nullptr);
  (void)value(call("calendars.editEvent", R"({"id":"standup","span":"future","attendees":[{"name":"Lost"}]})"));
  // Puts a factory back under the name so that the removal does not outlast this one step.
  EventKit::setClassForTesting("EKAttendee", [] {
    return std::static_pointer_cast<Foundation::NSObject>(std::make_shared<EventKit::EKParticipant>());
  });
  // Three and not one or none: the edit itself went through, but neither replaced nor cleared the
  // stored list.
  EXPECT_EQ(storedAttendees("standup").size(), 3U);

  (void)value(call("calendars.editEvent", R"({"id":"standup","span":"future","attendees":[]})"));
  EXPECT_TRUE(storedAttendees("standup").empty());
}

TEST_F(CalendarsHandlersTest, AFutureEditChangesThisAndLaterOccurrences) {
  // The identifier names the first stand-up, so a future edit from there reaches all of them.
  auto edited = value(call("calendars.editEvent", R"({"id":"standup","span":"future","title":"Sync"})"));
  EXPECT_EQ(edited.at("title"), "Sync");
  // Four stand-ups fall in these ten days and each has the new title; the one-off Dentist is
  // untouched.
  EXPECT_EQ(titlesBetween("2024-01-01T00:00:00Z", "2024-01-11T00:00:00Z"),
            (std::vector<std::string>{"Dentist", "Sync", "Sync", "Sync", "Sync"}));
  // Without a span only the occurrence the identifier names changes.
  (void)value(call("calendars.editEvent", R"({"id":"standup","title":"Once"})"));
  // Of the two stand-ups in this shorter range, the first reads "Once" and the next keeps "Sync",
  // so the single edit did not spread along the series.
  EXPECT_EQ(titlesBetween("2024-01-01T00:00:00Z", "2024-01-04T00:00:00Z"),
            (std::vector<std::string>{"Dentist", "Once", "Sync"}));
  // The edit sent without a span is recorded as single, which shows the default.
  EXPECT_EQ(calendarJournal(),
            (std::vector<std::string>{"calendarItemSaved standup future", "calendarItemSaved standup single"}));
}

TEST_F(CalendarsHandlersTest, DeletesEventsAndReminders) {
  store([](SimulatedDesktop::WorldCalendars& calendars) {
    // Leaves the title unset, so that the delete reply has to fall back to "Untitled".
    EventKit::EKEventRecord untitled;
    untitled.eventIdentifier = "untitled";
    // 1704200000 is 2024-01-02 12:53:20 UTC and the end is 3600 seconds later, so the event lies
    // inside the range read at the end of this test.
    untitled.startDate = Foundation::Date::fromTimeIntervalSince1970(1704200000);
    untitled.endDate = Foundation::Date::fromTimeIntervalSince1970(1704203600);
    return calendars.addEvent(untitled, "cal-home", std::nullopt);
  });
  EXPECT_EQ(call("calendars.deleteEvent", R"({"id":"untitled"})").json, R"({"title":"Untitled"})");
  EXPECT_EQ(call("calendars.deleteEvent", R"({"id":"one-off","span":"single"})").json, R"({"title":"Dentist"})");
  // The first deletion removed the event, so a second one with the same id fails instead of
  // passing silently.
  EXPECT_EQ(call("calendars.deleteEvent", R"({"id":"one-off"})").error, "Calendar event not found.");
  // An event's id is not accepted for deleting a reminder, and the stand-up must survive this call
  // for the later delete to name it.
  EXPECT_EQ(call("calendars.deleteReminder", R"({"id":"standup"})").error, "Calendar reminder not found.");
  EXPECT_EQ(call("calendars.deleteReminder", R"({"id":"rem-1"})").json, R"({"title":"Milk"})");
  EXPECT_EQ(call("calendars.deleteEvent", R"({"id":"standup","span":"future"})").json, R"({"title":"Stand-up"})");
  // Removing the series from its first occurrence on leaves no stand-up behind, even in a range of
  // a whole month.
  EXPECT_TRUE(titlesBetween("2024-01-01T00:00:00Z", "2024-02-01T00:00:00Z").empty());
  // Four removals are recorded in call order; the two refused calls leave no entry.
  EXPECT_EQ(calendarJournal(),
            (std::vector<std::string>{"calendarItemRemoved untitled single", "calendarItemRemoved one-off single",
                                      "calendarItemRemoved rem-1 single", "calendarItemRemoved standup future"}));
}

TEST_F(CalendarsHandlersTest, AnswersAnInvitationForThisOccurrenceOnly) {
  // one-off exists, yet answering it gives the same error as an unknown id.
  EXPECT_EQ(call("calendars.respondToEvent", R"({"id":"one-off","status":"accepted"})").error,
            "Calendar event not found.");
  auto answered = value(call("calendars.respondToEvent", R"({"id":"standup","status":"declined"})"));
  // The answer changes the first attendee's status only; the second keeps its own.
  EXPECT_EQ(answered.at("attendees").at(0).at("status"), "declined");
  EXPECT_EQ(answered.at("attendees").at(1).at("status"), "accepted");
  // Turning off cal-home hides the Dentist event, which leaves just the two stand-ups of these
  // three days.
  auto week =
      value(call("calendars.getEvents", R"({"startDate":"2024-01-01T00:00:00Z","endDate":"2024-01-04T00:00:00Z",)"
                                        R"("disabledCalendarIds":["cal-home"]})"));
  ASSERT_EQ(week.as_array().size(), 2U);
  EXPECT_EQ(week.as_array()[0].at("attendees").at(0).at("status"), "declined");
  // The next occurrence is still pending, so the answer was saved for one occurrence and not for
  // the series.
  EXPECT_EQ(week.as_array()[1].at("attendees").at(0).at("status"), "pending");
  EXPECT_EQ(calendarJournal(), std::vector<std::string>{"calendarItemSaved standup single"});
}

TEST_F(CalendarsHandlersTest, PassesTheStoresRefusalThrough) {
  store([](SimulatedDesktop::WorldCalendars& calendars) {
    // The store's text reaches the reply as it stands, without the code 7.
    calendars.failNextWrite({7, "The calendar is read-only."});
    return 0;
  });
  EXPECT_EQ(call("calendars.editEvent", R"({"id":"one-off","title":"X"})").error, "The calendar is read-only.");
  EXPECT_EQ(storedEvent("one-off").at("title"), "Dentist");
  // The journal lists writes that landed, so a refused one must not appear in it.
  EXPECT_TRUE(calendarJournal().empty());
}

// Input that does not decode never reaches the store.
TEST_F(CalendarsHandlersTest, RefusesInputThatDoesNotDecode) {
  // The values are a day that does not exist, an empty text, null, a number, a five-digit year and
  // a date without a time. An empty or null start is refused here, while editEvent takes it as not
  // given.
  const std::vector<std::string> starts{R"("2024-02-30T00:00:00Z")",  R"("")",          "null", "5",
                                        R"("10000-01-01T00:00:00Z")", R"("2024-01-01")"};
  for (const auto& start : starts) {
    // The end date is valid, so the start alone can be what fails to decode.
    auto create =
        call("calendars.createEvent", R"({"title":"X","startDate":)" + start + R"(,"endDate":"2024-02-01T11:00:00Z"})");
    EXPECT_EQ(create.error, "Failed to decode request") << start;
    auto read = call("calendars.getEvents", R"({"startDate":)" + start + "}");
    EXPECT_EQ(read.error, "Failed to decode request") << start;
  }
  EXPECT_EQ(call("calendars.getEvents", "{}").error, "Failed to decode request");
  // Status and span are matched by exact case: "accepted" and "future" work in the tests above,
  // their capitalized forms do not.
  EXPECT_EQ(call("calendars.respondToEvent", R"({"id":"standup","status":"Accepted"})").error,
            "Failed to decode request");
  EXPECT_EQ(call("calendars.deleteEvent", R"({"id":"standup","span":"Future"})").error, "Failed to decode request");
  EXPECT_EQ(call("calendars.getEvent", R"({"id":42})").error, "Failed to decode request");
  // The seed holds two events, with the repeating stand-up counted once, so no create slipped
  // through.
  EXPECT_EQ(eventCount(), 2U);
  EXPECT_TRUE(calendarJournal().empty());

  // A text of 1,048,576 characters still decodes, so it gets as far as the lookup and fails there
  // as an unknown id.
  const std::string huge(1 << 20, 'e');
  EXPECT_EQ(call("calendars.getEvent", R"({"id":")" + huge + "\"}").error, "Calendar event not found.");
  // The id is "one-off" followed by a NUL character. A comparison that stopped at the NUL would
  // match and delete the Dentist event, which the next check rules out.
  EXPECT_EQ(call("calendars.deleteEvent", R"({"id":"one-off\u0000"})").error, "Calendar event not found.");
  EXPECT_EQ(storedEvent("one-off").at("title"), "Dentist");
}

}  // namespace

namespace {

// Requests that arrive together run one after the other on the store's
// actor: every write lands once and every read sees whole events.
TEST_F(CalendarsHandlersTest, ConcurrentRequestsAllComplete) {
  // Returns a copy of the handler, so that each task can hold its own; at throws for a name that
  // is not in the table.
  auto entry = [](std::string_view method) { return table().at(std::string(method)); };
  std::vector<tolvane::Task<tolvane::RequestHandlerResult>> tasks;
  for (int index = 0; index < 8; ++index) {
    auto create = entry("calendars.createEvent");
    std::string data = R"({"title":"T)" + std::to_string(index) +
                       R"(","startDate":"2024-03-01T10:00:00Z","endDate":"2024-03-01T11:00:00Z"})";
    // The handler and the body are captured by value because the loop's variables are gone before
    // the tasks are waited for.
    tasks.push_back(tolvane::startTask([create, data]() -> tolvane::Async<tolvane::RequestHandlerResult> {
      auto result = co_await create(data, tolvane::IPCComponent::backend(), tolvane::RequestOptions{});
      co_return result;
    }));
    auto read = entry("calendars.getEvents");
    tasks.push_back(tolvane::startTask([read]() -> tolvane::Async<tolvane::RequestHandlerResult> {
      auto result = co_await read(R"({"startDate":"2024-03-01T00:00:00Z","endDate":"2024-03-02T00:00:00Z"})",
                                  tolvane::IPCComponent::backend(), tolvane::RequestOptions{});
      co_return result;
    }));
  }
  // All sixteen tasks are started before the first wait, which lets them overlap; the waits follow
  // start order, whichever finishes first.
  for (const auto& task : tasks) {
    auto result = runUntilDone(task, std::chrono::seconds(5));
    EXPECT_TRUE(result.has_value());
  }
  EXPECT_EQ(eventCount(), 2U + 8U);
  // Exactly eight events lie on this day, so no create was lost or doubled and the seed adds none
  // of its own.
  EXPECT_EQ(titlesBetween("2024-03-01T00:00:00Z", "2024-03-02T00:00:00Z").size(), 8U);
}

// The seed's calendars are checked before anything is added, naming the
// faulty field.
TEST(CalendarsSeed, NamesTheFaultyField) {
  // spoil damages one field of a seed, and where is the path the fault must report, with list
  // positions counted from 0.
  struct Case {
    std::function<void(SimulatedDesktop::SeedCalendars&)> spoil;
    std::string where;
  };
  // Some values are well formed and wrong only in context: the end date lies before the event's
  // start, list-1 takes reminders and not events, and cal-home takes events and not reminders.
  const std::vector<Case> cases{
      {[](auto& seed) { seed.events->at(1).rrule = "FREQ=SOMETIMES"; }, "events[1].rrule"},
      {[](auto& seed) { seed.events->at(0).start = "2024-01-01"; }, "events[0].start"},
      {[](auto& seed) { seed.events->at(0).end = "20230101T000000Z"; }, "events[0].end"},
      {[](auto& seed) { seed.events->at(0).calendar = "list-1"; }, "events[0].calendar"},
      {[](auto& seed) { seed.reminders->at(0).calendar = "cal-home"; }, "reminders[0].calendar"},
      {[](auto& seed) { seed.calendars->at(0).source = "nobody"; }, "calendars[0].source"},
      {[](auto& seed) { seed.defaultCalendar = "nope"; }, "defaultCalendar"},
  };
  // The unspoiled seed must pass first; otherwise a case below could report a fault that its own
  // change did not cause.
  EXPECT_FALSE(SimulatedDesktop::calendarsSeedFault(tolvane::testing::CalendarFixture::standardCalendars()));
  for (const auto& entry : cases) {
    // Takes a new seed for each case, so that one case's damage does not carry over into the next.
    auto seed = tolvane::testing::CalendarFixture::standardCalendars();
    entry.spoil(seed);
    auto fault = SimulatedDesktop::calendarsSeedFault(seed);
    // Stops before the next line reads through an empty optional.
    ASSERT_TRUE(fault.has_value()) << entry.where;
    EXPECT_EQ(fault->where, entry.where);
  }
}

}  // namespace
