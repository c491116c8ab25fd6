/*
 * Wraps the store's plain records in objects shaped like EventKit's own classes. Each wrapper owns
 * its record by value, so it is a snapshot: later changes in the store don't reach it. Simple
 * getters answer from that record, while child objects such as sources, alarms and rules are made
 * from nested records when asked for. An event differs in keeping its attendees as live objects,
 * so edits to them last. To save one, the store takes record(), and its answer comes back through
 * replaceRecord().
 */
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "AppKit/NSColor.hpp"
#include "CoreLocation/CLLocation.hpp"
#include "EventKit/EKStoreRecords.hpp"
#include "Foundation/NSObject.hpp"
#include "Foundation/URL.hpp"

// The calendar store's object model, each object over the record the
// store's seam hands out. Objects are not shared between threads: the
// code that fetched one uses it (the platform's rule too).
namespace EventKit {

// The store's span of a save or removal.
enum class EKSpan : std::int64_t { thisEvent = 0, futureEvents = 1 };

// Read-only, with no setters. The text getters return references into the record, so copy a text
// that must outlive the source.
class EKSource {
 public:
  explicit EKSource(EKSourceRecord record) : record_(std::move(record)) {}
  const std::string& sourceIdentifier() const { return record_.sourceIdentifier; }
  const std::string& title() const { return record_.title; }
  std::int64_t sourceType() const { return record_.sourceType; }
  // The platform object's description text.
  const std::string& description() const { return record_.descriptionText; }

 private:
  EKSourceRecord record_;
};

// Read-only like EKSource. To see a calendar renamed in the store, fetch it again.
class EKCalendar {
 public:
  explicit EKCalendar(EKCalendarRecord record) : record_(std::move(record)) {}
  const std::string& calendarIdentifier() const { return record_.calendarIdentifier; }
  const std::string& title() const { return record_.title; }
  // None for a calendar whose account is gone.
  std::shared_ptr<EKSource> source() const;
  // An sRGB colour, or none.
  std::optional<AppKit::NSColor> color() const;
  bool isSubscribed() const { return record_.subscribed; }
  // The whole record, for code that must pass the calendar on as a value. It also carries the
  // entity type, which has no getter here.
  const EKCalendarRecord& record() const { return record_; }

 private:
  EKCalendarRecord record_;
};

// An attendee or organiser. Key-value coding reaches "UUID", "name",
// "firstName", "lastName", "emailAddress" (optional texts),
// "participantRole" and "participantStatus" (numbers), as the platform's
// private attendee class does.
class EKParticipant : public Foundation::NSObject {
 public:
  // An empty participant: all texts none, role and status 0, not the current user. The class
  // table's "EKAttendee" entry yields a new participant, whose fields are then set by key.
  EKParticipant() = default;
  explicit EKParticipant(EKParticipantRecord record) : record_(std::move(record)) {}

  // The platform's class name, not the C++ one. It matches the name under which classNamed() finds
  // this class, so change both together.
  std::string className() const override { return "EKAttendee"; }
  // Separate from the private rawName(), which gives the stored field as it is.
  std::optional<std::string> name() const;
  std::int64_t participantRole() const { return record_.participantRole; }
  std::int64_t participantStatus() const { return record_.participantStatus; }
  bool isCurrentUser() const { return record_.isCurrentUser; }
  // The object answered to the message `URL`: the participant's URL.
  std::optional<Foundation::URL> URL() const;  // NOLINT(readability-identifier-naming)
  const EKParticipantRecord& record() const { return record_; }

 protected:
  // The keys need the private accessors below, since outside code has no public setter to call. A
  // new key needs a getter and a setter of matching type.
  const Foundation::KeyValueCodingTable& keyValueCodingTable() const override;

 private:
  // These accessors pass optionals by value in both directions, so setting none clears a field and
  // stays distinct from setting an empty text.
  std::optional<std::string> uuid() const { return record_.uuid; }
  void setUUID(std::optional<std::string> value) { record_.uuid = std::move(value); }
  std::optional<std::string> rawName() const { return record_.name; }
  void setName(std::optional<std::string> value) { record_.name = std::move(value); }
  std::optional<std::string> firstName() const { return record_.firstName; }
  void setFirstName(std::optional<std::string> value) { record_.firstName = std::move(value); }
  std::optional<std::string> lastName() const { return record_.lastName; }
  void setLastName(std::optional<std::string> value) { record_.lastName = std::move(value); }
  std::optional<std::string> emailAddress() const { return record_.emailAddress; }
  void setEmailAddress(std::optional<std::string> value) { record_.emailAddress = std::move(value); }
  // Only the setters for role and status are private; their getters are the public ones above.
  void setParticipantRole(std::int64_t value) { record_.participantRole = value; }
  void setParticipantStatus(std::int64_t value) { record_.participantStatus = value; }

  // The URL text and the current-user flag have no setter, so they stay as the constructor
  // received them.
  EKParticipantRecord record_;
};

class EKStructuredLocation {
 public:
  explicit EKStructuredLocation(EKStructuredLocationRecord record) : record_(std::move(record)) {}
  const std::optional<std::string>& title() const { return record_.title; }
  double radius() const { return record_.radius; }
  // The coordinates are optional in the record, so a place may have a title and no position. Test
  // the result before using it.
  std::optional<CoreLocation::CLLocation> geoLocation() const;

 private:
  EKStructuredLocationRecord record_;
};

// Fires either at a fixed time or relative to the item. Look at absoluteDate() first, because
// relativeOffset() is a plain number and reads 0 both when unset and when the alarm is due exactly
// at the start.
class EKAlarm {
 public:
  explicit EKAlarm(EKAlarmRecord record) : record_(std::move(record)) {}
  const std::optional<Foundation::Date>& absoluteDate() const { return record_.absoluteDate; }
  // Seconds from the start, negative for before it: -900 is a quarter of an hour early.
  double relativeOffset() const { return record_.relativeOffset; }
  const std::optional<std::string>& emailAddress() const { return record_.emailAddress; }
  std::shared_ptr<EKStructuredLocation> structuredLocation() const;
  // `EKAlarmProximity` and `EKAlarmType`, as numbers.
  std::int64_t proximity() const { return record_.proximity; }
  std::int64_t type() const { return record_.type; }

 private:
  EKAlarmRecord record_;
};

// Unlike its neighbours it wraps no record of its own: the rule's record keeps the end as two
// loose fields, which are joined here. An end after ten occurrences has no date and a count of 10;
// an end by date has the date and a count of 0.
class EKRecurrenceEnd {
 public:
  EKRecurrenceEnd(std::optional<Foundation::Date> endDate, std::int64_t occurrenceCount)
      : endDate_(endDate), occurrenceCount_(occurrenceCount) {}
  const std::optional<Foundation::Date>& endDate() const { return endDate_; }
  // 0 for an end by date.
  std::int64_t occurrenceCount() const { return occurrenceCount_; }

 private:
  std::optional<Foundation::Date> endDate_;
  std::int64_t occurrenceCount_;
};

// A weekday, optionally pinned to one week of the period. Days run from 1 for Sunday to 7 for
// Saturday, and week 0 means every week. So day 2 with week 1 is the first Monday, and day 6 with
// week -1 is the last Friday.
class EKRecurrenceDayOfWeek {
 public:
  explicit EKRecurrenceDayOfWeek(EKRecurrenceDayOfWeekRecord record) : record_(record) {}
  std::int64_t dayOfTheWeek() const { return record_.dayOfTheWeek; }
  std::int64_t weekNumber() const { return record_.weekNumber; }

 private:
  EKRecurrenceDayOfWeekRecord record_;
};

// Frequency and interval work together: frequency 1 (weekly) with interval 2 repeats every second
// week. The lists then narrow down which days of the period count.
class EKRecurrenceRule {
 public:
  explicit EKRecurrenceRule(EKRecurrenceRuleRecord record) : record_(std::move(record)) {}
  std::int64_t frequency() const { return record_.frequency; }
  std::int64_t interval() const { return record_.interval; }
  // None for a rule that repeats without end, so test it before asking for a date or count.
  std::optional<EKRecurrenceEnd> recurrenceEnd() const;
  std::int64_t firstDayOfTheWeek() const { return record_.firstDayOfTheWeek; }
  // Returned by value because each entry must be wrapped in an object. The lists below hold plain
  // numbers and are handed out by reference, valid while the rule lives.
  std::optional<std::vector<EKRecurrenceDayOfWeek>> daysOfTheWeek() const;
  const std::optional<std::vector<std::int64_t>>& daysOfTheMonth() const { return record_.daysOfTheMonth; }
  const std::optional<std::vector<std::int64_t>>& daysOfTheYear() const { return record_.daysOfTheYear; }
  const std::optional<std::vector<std::int64_t>>& weeksOfTheYear() const { return record_.weeksOfTheYear; }
  const std::optional<std::vector<std::int64_t>>& monthsOfTheYear() const { return record_.monthsOfTheYear; }
  // Picks from the days the other lists select. A monthly rule over Monday to Friday with position
  // -1 gives the last weekday of the month.
  const std::optional<std::vector<std::int64_t>>& setPositions() const { return record_.setPositions; }

 private:
  EKRecurrenceRuleRecord record_;
};

// What events and reminders share.
class EKCalendarItem : public Foundation::NSObject {
 public:
  using ParticipantList = std::optional<std::vector<std::shared_ptr<EKParticipant>>>;

  // None when the record lists none.
  static ParticipantList participants(const std::optional<std::vector<EKParticipantRecord>>& records);
  // Static and fed with records, so that events and reminders can share it although their record
  // types differ. The result belongs to the caller, so don't compare alarms from two calls by
  // pointer.
  static std::optional<std::vector<std::shared_ptr<EKAlarm>>> alarms(
      const std::optional<std::vector<EKAlarmRecord>>& records);
  static std::optional<std::vector<std::shared_ptr<EKRecurrenceRule>>> rules(
      const std::optional<std::vector<EKRecurrenceRuleRecord>>& records);
};

// An event, or one occurrence of a recurring event. Key-value coding
// reaches "attendees" (a list of participants), as on the platform.
class EKEvent : public EKCalendarItem {
 public:
  // Two members have to agree after this: the record, and the participant objects in attendees_
  // that stand for the record's attendees.
  explicit EKEvent(EKEventRecord record);

  std::string className() const override { return "EKEvent"; }
  const std::optional<std::string>& eventIdentifier() const { return record_.eventIdentifier; }
  const std::optional<std::string>& calendarItemExternalIdentifier() const { return record_.externalIdentifier; }
  std::shared_ptr<EKCalendar> calendar() const;
  const std::optional<std::string>& title() const { return record_.title; }
  const std::optional<Foundation::Date>& startDate() const { return record_.startDate; }
  const std::optional<Foundation::Date>& endDate() const { return record_.endDate; }
  const std::optional<Foundation::Date>& occurrenceDate() const { return record_.occurrenceDate; }
  bool isAllDay() const { return record_.allDay; }
  const std::optional<std::string>& timeZone() const { return record_.timeZone; }
  const std::optional<std::string>& location() const { return record_.location; }
  std::shared_ptr<EKStructuredLocation> structuredLocation() const;
  // The event's own list, not a fresh one: a participant changed through it stays changed for the
  // next caller. The reference follows the member, so replacing the list changes what it shows.
  const ParticipantList& attendees() const { return attendees_; }
  // Made from the record and not kept, unlike the attendees, so changing the returned participant
  // leaves the event as it was.
  std::shared_ptr<EKParticipant> organizer() const;
  const std::optional<std::string>& notes() const { return record_.notes; }
  std::int64_t availability() const { return record_.availability; }
  std::int64_t status() const { return record_.status; }
  // The object answered to the message `URL`.
  std::optional<Foundation::URL> URL() const;  // NOLINT(readability-identifier-naming)
  // The qualification is needed: this member hides the inherited static function of the same name,
  // and a plain alarms(...) call would not compile. rules() has a name of its own and needs none.
  std::optional<std::vector<std::shared_ptr<EKAlarm>>> alarms() const { return EKCalendarItem::alarms(record_.alarms); }
  std::optional<std::vector<std::shared_ptr<EKRecurrenceRule>>> recurrenceRules() const {
    return rules(record_.recurrenceRules);
  }

  // The setters change only this object; the store learns of it when the event is saved. A date
  // can be replaced but not cleared, as the parameter is not optional, whereas title, notes and
  // location accept none.
  void setStartDate(Foundation::Date date) { record_.startDate = date; }
  void setEndDate(Foundation::Date date) { record_.endDate = date; }
  void setTitle(std::optional<std::string> title) { record_.title = std::move(title); }
  void setCalendar(const std::shared_ptr<EKCalendar>& calendar);
  void setNotes(std::optional<std::string> notes) { record_.notes = std::move(notes); }
  void setLocation(std::optional<std::string> location) { record_.location = std::move(location); }
  void setAllDay(bool allDay) { record_.allDay = allDay; }

  // The record of the event as it is now, its attendees included.
  EKEventRecord record() const;
  // Takes what the store saved (the identifier it gave, above all).
  void replaceRecord(EKEventRecord record);

 protected:
  const Foundation::KeyValueCodingTable& keyValueCodingTable() const override;

 private:
  // Copies the vector but not the participants, so code that reads "attendees" by key still edits
  // the event's own objects.
  ParticipantList attendeeList() const { return attendees_; }
  // Leaves the record's attendees untouched, so from here on record_ alone may be out of date. Use
  // record() for the full current state.
  void setAttendeeList(ParticipantList list) { attendees_ = std::move(list); }

  EKEventRecord record_;
  // The current attendees. Where this differs from record_.attendees, this one counts.
  ParticipantList attendees_;
};

// Has no setters, so its record never drifts from what was fetched, and record() can return a
// reference where EKEvent must build a value.
class EKReminder : public EKCalendarItem {
 public:
  explicit EKReminder(EKReminderRecord record) : record_(std::move(record)) {}

  std::string className() const override { return "EKReminder"; }
  const std::string& calendarItemIdentifier() const { return record_.calendarItemIdentifier; }
  const std::optional<std::string>& calendarItemExternalIdentifier() const { return record_.externalIdentifier; }
  std::shared_ptr<EKCalendar> calendar() const;
  const std::optional<std::string>& title() const { return record_.title; }
  // Components rather than a moment in time, because a reminder may be due on a day without any
  // hour.
  const std::optional<EKDateComponentsRecord>& startDateComponents() const { return record_.startDateComponents; }
  const std::optional<EKDateComponentsRecord>& dueDateComponents() const { return record_.dueDateComponents; }
  bool isCompleted() const { return record_.completed; }
  const std::optional<Foundation::Date>& completionDate() const { return record_.completionDate; }
  std::int64_t priority() const { return record_.priority; }
  const std::optional<std::string>& timeZone() const { return record_.timeZone; }
  const std::optional<std::string>& location() const { return record_.location; }
  // Builds new participants on each call, unlike EKEvent::attendees(), so edits to them are lost
  // once the caller drops them.
  ParticipantList attendees() const { return participants(record_.attendees); }
  const std::optional<std::string>& notes() const { return record_.notes; }
  std::optional<Foundation::URL> URL() const;  // NOLINT(readability-identifier-naming)
  std::optional<std::vector<std::shared_ptr<EKAlarm>>> alarms() const { return EKCalendarItem::alarms(record_.alarms); }
  std::optional<std::vector<std::shared_ptr<EKRecurrenceRule>>> recurrenceRules() const {
    return rules(record_.recurrenceRules);
  }
  const EKReminderRecord& record() const { return record_; }

 private:
  EKReminderRecord record_;
};

// The classes that code may look up by name (`NSClassFromString`): a maker
// of a new instance, or nothing when the class is not there. The table
// holds "EKAttendee" (a new participant). Any thread.
using EKClassMaker = std::function<std::shared_ptr<Foundation::NSObject>()>;
// Test the result before calling it: calling an empty std::function throws std::bad_function_call.
EKClassMaker classNamed(std::string_view name);
// Tests take a class out of the table (an empty maker) or put one in.
void setClassForTesting(std::string name, EKClassMaker maker);

}  // namespace EventKit
