#include "EventKit/EKObjects.hpp"

#include <map>
#include <mutex>
#include <utility>

#include "Foundation/NoDestructor.hpp"

namespace EventKit {

std::shared_ptr<EKSource> EKCalendar::source() const {
  if (!record_.source) return nullptr;
  return std::make_shared<EKSource>(*record_.source);
}

std::optional<AppKit::NSColor> EKCalendar::color() const {
  if (!record_.color) return std::nullopt;
  const auto& color = *record_.color;
  return AppKit::NSColor::colorWithSRGBRed(color.red, color.green, color.blue, color.alpha);
}

std::optional<std::string> EKParticipant::name() const {
  if (record_.name) return record_.name;
  // An attendee made by key-value coding has its name in two parts.
  if (record_.firstName && record_.lastName) {
    if (*record_.firstName == *record_.lastName) return record_.firstName;
    return *record_.firstName + " " + *record_.lastName;
  }
  return record_.firstName ? record_.firstName : record_.lastName;
}

std::optional<Foundation::URL> EKParticipant::URL() const {
  if (!record_.url) return std::nullopt;
  return Foundation::URL::fromString(*record_.url);
}

const Foundation::KeyValueCodingTable& EKParticipant::keyValueCodingTable() const {
  using Table = Foundation::KeyValueCodingTable;
  static const Foundation::NoDestructor<Table> table(Table{
      Table::readWrite("UUID", &EKParticipant::uuid, &EKParticipant::setUUID),
      Table::readWrite("name", &EKParticipant::rawName, &EKParticipant::setName),
      Table::readWrite("firstName", &EKParticipant::firstName, &EKParticipant::setFirstName),
      Table::readWrite("lastName", &EKParticipant::lastName, &EKParticipant::setLastName),
      Table::readWrite("emailAddress", &EKParticipant::emailAddress, &EKParticipant::setEmailAddress),
      Table::readWrite("participantRole", &EKParticipant::participantRole, &EKParticipant::setParticipantRole),
      Table::readWrite("participantStatus", &EKParticipant::participantStatus, &EKParticipant::setParticipantStatus),
  });
  return *table;
}

std::optional<CoreLocation::CLLocation> EKStructuredLocation::geoLocation() const {
  if (!record_.geoLocation) return std::nullopt;
  const auto& at = *record_.geoLocation;
  return CoreLocation::CLLocation({at.latitude, at.longitude}, at.altitude, at.horizontalAccuracy, at.verticalAccuracy,
                                  at.course, at.speed, at.timestamp);
}

std::shared_ptr<EKStructuredLocation> EKAlarm::structuredLocation() const {
  if (!record_.structuredLocation) return nullptr;
  return std::make_shared<EKStructuredLocation>(*record_.structuredLocation);
}

std::optional<EKRecurrenceEnd> EKRecurrenceRule::recurrenceEnd() const {
  if (record_.endDate) return EKRecurrenceEnd(record_.endDate, 0);
  if (record_.occurrenceCount) return EKRecurrenceEnd(std::nullopt, *record_.occurrenceCount);
  return std::nullopt;
}

std::optional<std::vector<EKRecurrenceDayOfWeek>> EKRecurrenceRule::daysOfTheWeek() const {
  if (!record_.daysOfTheWeek) return std::nullopt;
  std::vector<EKRecurrenceDayOfWeek> days;
  days.reserve(record_.daysOfTheWeek->size());
  for (const auto& day : *record_.daysOfTheWeek) days.emplace_back(day);
  return days;
}

EKCalendarItem::ParticipantList EKCalendarItem::participants(
    const std::optional<std::vector<EKParticipantRecord>>& records) {
  if (!records) return std::nullopt;
  std::vector<std::shared_ptr<EKParticipant>> list;
  list.reserve(records->size());
  for (const auto& record : *records) list.push_back(std::make_shared<EKParticipant>(record));
  return list;
}

std::optional<std::vector<std::shared_ptr<EKAlarm>>> EKCalendarItem::alarms(
    const std::optional<std::vector<EKAlarmRecord>>& records) {
  if (!records) return std::nullopt;
  std::vector<std::shared_ptr<EKAlarm>> list;
  list.reserve(records->size());
  for (const auto& record : *records) list.push_back(std::make_shared<EKAlarm>(record));
  return list;
}

std::optional<std::vector<std::shared_ptr<EKRecurrenceRule>>> EKCalendarItem::rules(
    const std::optional<std::vector<EKRecurrenceRuleRecord>>& records) {
  if (!records) return std::nullopt;
  std::vector<std::shared_ptr<EKRecurrenceRule>> list;
  list.reserve(records->size());
  for (const auto& record : *records) list.push_back(std::make_shared<EKRecurrenceRule>(record));
  return list;
}

EKEvent::EKEvent(EKEventRecord record) : record_(std::move(record)) { attendees_ = participants(record_.attendees); }

std::shared_ptr<EKCalendar> EKEvent::calendar() const {
  if (!record_.calendar) return nullptr;
  return std::make_shared<EKCalendar>(*record_.calendar);
}

void EKEvent::setCalendar(const std::shared_ptr<EKCalendar>& calendar) {
  record_.calendar = calendar ? std::optional<EKCalendarRecord>(calendar->record()) : std::nullopt;
}

std::shared_ptr<EKStructuredLocation> EKEvent::structuredLocation() const {
  if (!record_.structuredLocation) return nullptr;
  return std::make_shared<EKStructuredLocation>(*record_.structuredLocation);
}

std::shared_ptr<EKParticipant> EKEvent::organizer() const {
  if (!record_.organizer) return nullptr;
  return std::make_shared<EKParticipant>(*record_.organizer);
}

std::optional<Foundation::URL> EKEvent::URL() const {
  if (!record_.url) return std::nullopt;
  return Foundation::URL::fromString(*record_.url);
}

EKEventRecord EKEvent::record() const {
  auto record = record_;
  if (attendees_) {
    std::vector<EKParticipantRecord> list;
    list.reserve(attendees_->size());
    for (const auto& attendee : *attendees_) {
      if (attendee) list.push_back(attendee->record());
    }
    record.attendees = std::move(list);
  } else {
    record.attendees.reset();
  }
  return record;
}

void EKEvent::replaceRecord(EKEventRecord record) {
  record_ = std::move(record);
  attendees_ = participants(record_.attendees);
}

const Foundation::KeyValueCodingTable& EKEvent::keyValueCodingTable() const {
  using Table = Foundation::KeyValueCodingTable;
  static const Foundation::NoDestructor<Table> table(Table{
      Table::readWrite("attendees", &EKEvent::attendeeList, &EKEvent::setAttendeeList),
  });
  return *table;
}

std::shared_ptr<EKCalendar> EKReminder::calendar() const {
  if (!record_.calendar) return nullptr;
  return std::make_shared<EKCalendar>(*record_.calendar);
}

std::optional<Foundation::URL> EKReminder::URL() const {
  if (!record_.url) return std::nullopt;
  return Foundation::URL::fromString(*record_.url);
}

namespace {

struct ClassTable {
  std::mutex mutex;
  std::map<std::string, EKClassMaker, std::less<>> classes{
      {"EKAttendee", [] { return std::static_pointer_cast<Foundation::NSObject>(std::make_shared<EKParticipant>()); }},
  };
};

// Never destroyed: a pool thread may look a class up while the process exits.
ClassTable& classTable() {
  static Foundation::NoDestructor<ClassTable> table;
  return *table;
}

}  // namespace

EKClassMaker classNamed(std::string_view name) {
  auto& table = classTable();
  std::lock_guard lock(table.mutex);
  auto found = table.classes.find(name);
  return found == table.classes.end() ? EKClassMaker() : found->second;
}

void setClassForTesting(std::string name, EKClassMaker maker) {
  auto& table = classTable();
  std::lock_guard lock(table.mutex);
  if (maker) {
    table.classes.insert_or_assign(std::move(name), std::move(maker));
  } else {
    table.classes.erase(name);
  }
}

}  // namespace EventKit
