/*
 * Simulates a calendar store: sources, calendars, events and reminders, filled from a seed and
 * used by processes through requests. A repeating event is held as one series: its first
 * occurrence, the rule as text, and the single occurrences that were moved or removed. Occurrences
 * are worked out with libical whenever events are asked for, and pass through published on the way
 * out. Reads and writes by a process check its permission first, while the seeding methods do not.
 * Every change goes through the world's queue check.
 */
#include "SimulatedDesktop/WorldCalendars.hpp"

#include <libical/ical.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <set>
#include <utility>

#include "SimulatedDesktop/World.hpp"
#include "SimulatedDesktop/WorldJournal.hpp"
#include "SimulatedDesktop/WorldPermissions.hpp"
#include "WorldAccess.hpp"

namespace SimulatedDesktop {

namespace {

// The permission statuses that matter here. Full access allows reading and writing; write-only
// passes writes() but not reads().
constexpr std::int64_t kFullAccess = 3;
constexpr std::int64_t kWriteOnly = 4;
// The span that reaches later occurrences too. The code treats every other value as a single
// occurrence.
constexpr std::int64_t kFutureEvents = 1;

// A parsed rule, its text form owned here; none for text libical refuses.
std::optional<icalrecurrencetype> parsedRule(const std::string& text) {
  // libical keeps its last error until it is cleared; without this an earlier failure would make a
  // good rule look bad.
  icalerror_clear_errno();
  auto rule = icalrecurrencetype_from_string(text.c_str());
  if (rule.rscale) {
    // Calendars other than the Gregorian one are not simulated.
    icalmemory_free_buffer(rule.rscale);
    return std::nullopt;
  }
  if (rule.freq == ICAL_NO_RECURRENCE || icalerrno != ICAL_NO_ERROR) return std::nullopt;
  return rule;
}

std::string ruleText(icalrecurrencetype rule) {
  // The _r form hands over a buffer that the caller must free, so the text is copied before the
  // buffer goes.
  char* text = icalrecurrencetype_as_string_r(&rule);
  std::string owned = text ? text : "";
  icalmemory_free_buffer(text);
  return owned;
}

icaltimetype icalTime(Foundation::Date date) {
  // The years 1 to 9999 only (a date past them, or not finite, stops at the
  // nearer end), so the cast to whole seconds is always defined.
  constexpr double kEarliest = -62135596800.0;  // 0001-01-01T00:00:00Z
  constexpr double kLatest = 253402300799.0;    // 9999-12-31T23:59:59Z
  double seconds = date.timeIntervalSince1970();
  // Positive infinity goes to the latest date. NaN fails the comparison and goes to the earliest,
  // as negative infinity does.
  if (!std::isfinite(seconds)) seconds = seconds > 0 ? kLatest : kEarliest;
  // Rounds down before the cast, which would otherwise round towards zero: -0.5 becomes -1, not 0.
  seconds = std::clamp(std::floor(seconds), kEarliest, kLatest);
  return icaltime_from_timet_with_zone(static_cast<time_t>(seconds), 0, icaltimezone_get_utc_timezone());
}

// The way back from icalTime, in whole seconds: a fraction dropped there does not return.
Foundation::Date dateOf(icaltimetype time) {
  return Foundation::Date::fromTimeIntervalSince1970(
      static_cast<double>(icaltime_as_timet_with_zone(time, icaltimezone_get_utc_timezone())));
}

std::optional<std::vector<std::int64_t>> numbers(const short* list, std::size_t size) {
  // libical ends a list shorter than its array with this marker. A list that starts with it was
  // not in the rule, and stays absent rather than becoming an empty list.
  if (size == 0 || list[0] == ICAL_RECURRENCE_ARRAY_MAX) return std::nullopt;
  std::vector<std::int64_t> values;
  for (std::size_t index = 0; index < size && list[index] != ICAL_RECURRENCE_ARRAY_MAX; ++index) {
    values.push_back(list[index]);
  }
  return values;
}

// The platform's form of a rule: its numbers as the store gives them.
EventKit::EKRecurrenceRuleRecord platformRule(const icalrecurrencetype& rule) {
  EventKit::EKRecurrenceRuleRecord record;
  switch (rule.freq) {
    case ICAL_WEEKLY_RECURRENCE:
      record.frequency = 1;
      break;
    case ICAL_MONTHLY_RECURRENCE:
      record.frequency = 2;
      break;
    case ICAL_YEARLY_RECURRENCE:
      record.frequency = 3;
      break;
    default:
      // Daily rules end up here, as does any frequency not listed above.
      record.frequency = 0;
      break;
  }
  record.interval = rule.interval;
  // An end date wins over a count. With neither, both fields stay unset and the rule has no end.
  if (!icaltime_is_null_time(rule.until)) {
    record.endDate = dateOf(rule.until);
  } else if (rule.count > 0) {
    record.occurrenceCount = rule.count;
  }
  // libical numbers the weekdays as the platform does: 1 Sunday to 7 Saturday.
  record.firstDayOfTheWeek = static_cast<std::int64_t>(rule.week_start);
  if (rule.by_day[0] != ICAL_RECURRENCE_ARRAY_MAX) {
    std::vector<EventKit::EKRecurrenceDayOfWeekRecord> days;
    for (std::size_t index = 0; index < ICAL_BY_DAY_SIZE && rule.by_day[index] != ICAL_RECURRENCE_ARRAY_MAX; ++index) {
      // One number packs the weekday and its position: 2MO gives day 2, position 2; -1FR gives day
      // 6, position -1; a plain FR gives position 0.
      days.push_back({static_cast<std::int64_t>(icalrecurrencetype_day_day_of_week(rule.by_day[index])),
                      icalrecurrencetype_day_position(rule.by_day[index])});
    }
    record.daysOfTheWeek = std::move(days);
  }
  record.daysOfTheMonth = numbers(rule.by_month_day, ICAL_BY_MONTHDAY_SIZE);
  record.daysOfTheYear = numbers(rule.by_year_day, ICAL_BY_YEARDAY_SIZE);
  record.weeksOfTheYear = numbers(rule.by_week_no, ICAL_BY_WEEKNO_SIZE);
  record.monthsOfTheYear = numbers(rule.by_month, ICAL_BY_MONTH_SIZE);
  record.setPositions = numbers(rule.by_set_pos, ICAL_BY_SETPOS_SIZE);
  return record;
}

// The number under which a series files its moved and removed occurrences. It is compared exactly,
// so callers must pass the date the rule gives, not the date an occurrence was moved to.
double key(Foundation::Date date) { return date.timeIntervalSinceReferenceDate(); }

// Whether an occurrence of [start, end) shows in the range [from, to).
bool overlaps(Foundation::Date start, Foundation::Date end, Foundation::Date from, Foundation::Date to) {
  if (start >= to) return false;
  // An event from 9 to 10 does not show in the range 10 to 11, because its end is not after 10.
  // The second test lets in an event without length: one from 10 to 10 shows there.
  return end > from || start >= from;
}

bool namesCalendar(const std::optional<std::vector<std::string>>& calendars, const std::string& identifier) {
  // No list means all calendars, while an empty list matches none.
  return !calendars || std::find(calendars->begin(), calendars->end(), identifier) != calendars->end();
}

// Attendees keep the address form the platform hands out ("mailto:").
void fillParticipantURLs(std::optional<std::vector<EventKit::EKParticipantRecord>>& attendees) {
  // Fills only what is missing; a URL or name already present is kept.
  if (!attendees) return;
  for (auto& attendee : *attendees) {
    if (!attendee.url && attendee.emailAddress) attendee.url = "mailto:" + *attendee.emailAddress;
    if (!attendee.name && (attendee.firstName || attendee.lastName)) {
      // If both names are the same, the name is used once: "Kim" and "Kim" give "Kim", not "Kim
      // Kim".
      if (attendee.firstName && attendee.lastName && *attendee.firstName != *attendee.lastName) {
        attendee.name = *attendee.firstName + " " + *attendee.lastName;
      } else {
        attendee.name = attendee.firstName ? attendee.firstName : attendee.lastName;
      }
    }
  }
}

// A reply holds an error and no event when a write is refused.
CalendarStoreWriteReply refusal(std::int64_t code, std::string text) {
  return {std::nullopt, CalendarStoreError{code, std::move(text)}};
}

}  // namespace

WorldCalendars& World::calendars() {
  checkOnQueue();
  if (!calendars_) calendars_ = std::make_unique<WorldCalendars>(*this);
  return *calendars_;
}

const WorldCalendars& World::calendars() const {
  checkOnQueue();
  // The store keeps a mutable reference to the world, so making it from a const world needs the
  // cast.
  if (!calendars_) calendars_ = std::make_unique<WorldCalendars>(const_cast<World&>(*this));
  return *calendars_;
}

WorldCalendars::WorldCalendars(World& world) : world_(world) {}

void WorldCalendars::checkOnQueue() const { World::Access(world_).checkOnQueue(); }

// Entity type 1 asks for the reminders permission, any other type for the calendars permission.
// Write-only access is not enough.
bool WorldCalendars::reads(pid_t pid, std::int64_t entityType) const {
  auto kind = entityType == 1 ? PermissionKind::reminders : PermissionKind::calendars;
  return world_.permissions().status(PermissionKey{pid, kind}) == kFullAccess;
}

bool WorldCalendars::writes(pid_t pid) const {
  auto status = world_.permissions().status(PermissionKey{pid, PermissionKind::calendars});
  return status == kFullAccess || status == kWriteOnly;
}

void WorldCalendars::addSource(EventKit::EKSourceRecord source) {
  checkOnQueue();
  // Copied first, because the record it belongs to is moved in the next statement.
  auto identifier = source.sourceIdentifier;
  sources_.insert_or_assign(std::move(identifier), std::move(source));
}

void WorldCalendars::addCalendar(const EventKit::EKCalendarRecord& calendar, const std::string& sourceIdentifier) {
  checkOnQueue();
  auto record = calendar;
  // The calendar gets a copy of the source, so sources must be added before their calendars. With
  // an unknown identifier the calendar keeps the source it came with.
  if (auto found = sources_.find(sourceIdentifier); found != sources_.end()) record.source = found->second;
  // A calendar with the same identifier is replaced, and the new one goes to the end of the list.
  std::erase_if(calendars_, [&](const auto& held) { return held.calendarIdentifier == record.calendarIdentifier; });
  calendars_.push_back(std::move(record));
}

void WorldCalendars::setDefaultCalendar(std::string identifier) {
  checkOnQueue();
  // Not checked here: defaultCalendar looks the identifier up on each call and returns none if no
  // calendar has it.
  defaultCalendar_ = std::move(identifier);
}

std::optional<EventKit::EKCalendarRecord> WorldCalendars::calendarRecord(const std::string& identifier) const {
  for (const auto& calendar : calendars_) {
    if (calendar.calendarIdentifier == identifier) return calendar;
  }
  return std::nullopt;
}

// Adds or replaces a series without a permission check or journal entry. An identifier, both dates
// and a calendar are required because later code reads them from the series without testing. It
// returns false and changes nothing if one is missing or the rule does not parse.
bool WorldCalendars::addEvent(EventKit::EKEventRecord event, const std::string& calendarIdentifier,
                              const std::optional<std::string>& rule) {
  checkOnQueue();
  auto calendar = calendarRecord(calendarIdentifier);
  if (!calendar || calendar->entityType != 0 || !event.eventIdentifier || !event.startDate || !event.endDate) {
    return false;
  }
  if (rule && !parsedRule(*rule)) return false;
  event.calendar = calendar;
  // A series' first occurrence always has its occurrence date equal to its start; saveEvent and
  // removeEvent compare against it to tell whether the whole series is meant.
  event.occurrenceDate = event.startDate;
  fillParticipantURLs(event.attendees);
  auto identifier = *event.eventIdentifier;
  // seriesOrder_ keeps the order of adding and must hold each key of series_ exactly once: a
  // second entry would list the event twice, and one without a series would make at() throw in
  // events.
  if (!series_.contains(identifier)) seriesOrder_.push_back(identifier);
  // Replacing a series also forgets its moved and removed occurrences.
  series_.insert_or_assign(identifier, Series{std::move(event), rule, {}, {}});
  return true;
}

bool WorldCalendars::addReminder(EventKit::EKReminderRecord reminder, const std::string& calendarIdentifier) {
  checkOnQueue();
  auto calendar = calendarRecord(calendarIdentifier);
  if (!calendar || calendar->entityType != 1 || reminder.calendarItemIdentifier.empty()) return false;
  reminder.calendar = calendar;
  auto identifier = reminder.calendarItemIdentifier;
  // The same pairing as for events: reminderOrder_ and reminders_ must hold the same identifiers.
  if (!reminders_.contains(identifier)) reminderOrder_.push_back(identifier);
  reminders_.insert_or_assign(identifier, std::move(reminder));
  return true;
}

void WorldCalendars::failNextWrite(CalendarStoreError error) {
  checkOnQueue();
  // Holds one failure only; setting another before a write replaces it.
  failNextWrite_ = std::move(error);
}

void WorldCalendars::failNextReminderFetch() {
  checkOnQueue();
  failNextReminderFetch_ = true;
}

std::vector<EventKit::EKCalendarRecord> WorldCalendars::calendars(pid_t pid, std::int64_t entityType) const {
  checkOnQueue();
  std::vector<EventKit::EKCalendarRecord> found;
  // Without access the result is an empty list, the same as for a store without calendars.
  if (!reads(pid, entityType)) return found;
  for (const auto& calendar : calendars_) {
    if (calendar.entityType == entityType) found.push_back(calendar);
  }
  return found;
}

std::optional<EventKit::EKCalendarRecord> WorldCalendars::defaultCalendar(pid_t pid) const {
  checkOnQueue();
  // Write access is enough, so a process that may only add events can still learn where to put
  // them.
  if (!writes(pid) || !defaultCalendar_) return std::nullopt;
  return calendarRecord(*defaultCalendar_);
}

// Completes an occurrence for the caller. The rule is kept as text in the series, so its platform
// form is made here on each call.
EventKit::EKEventRecord WorldCalendars::published(const Series& series, EventKit::EKEventRecord occurrence) const {
  if (series.rule) {
    if (auto rule = parsedRule(*series.rule)) occurrence.recurrenceRules = std::vector{platformRule(*rule)};
  }
  // The calendar as it is now (a calendar may have changed since).
  if (occurrence.calendar) {
    // If the identifier is no longer found, the copy held by the event stays.
    if (auto calendar = calendarRecord(occurrence.calendar->calendarIdentifier)) occurrence.calendar = calendar;
  }
  return occurrence;
}

std::vector<EventKit::EKEventRecord> WorldCalendars::events(
    pid_t pid, Foundation::Date start, Foundation::Date end,
    const std::optional<std::vector<std::string>>& calendars) const {
  checkOnQueue();
  std::vector<EventKit::EKEventRecord> found;
  if (!reads(pid, 0)) return found;
  // Results are grouped by series in the order of adding, not sorted by date across series.
  for (const auto& identifier : seriesOrder_) {
    const auto& series = series_.at(identifier);
    const auto& first = series.first;
    if (!first.calendar || !namesCalendar(calendars, first.calendar->calendarIdentifier)) continue;
    // Each generated occurrence gets this length: a first one from 9:00 to 10:00 gives 3600
    // seconds, so one starting at 9:00 on a later day ends at 10:00.
    auto length = first.endDate->timeIntervalSince(*first.startDate);
    if (!series.rule) {
      if (overlaps(*first.startDate, *first.endDate, start, end)) found.push_back(published(series, first));
      continue;
    }
    auto rule = parsedRule(*series.rule);
    // The iterator below needs a parsed rule, so a series whose text does not parse is left out.
    if (!rule) continue;
    auto* walk = icalrecur_iterator_new(*rule, icalTime(*first.startDate));
    if (!walk) continue;
    // The walk begins at the series' start, not at the range, so occurrences before the range
    // count towards the cap too. The cap also ends the walk for rules without an end.
    for (std::size_t step = 0; step < kMaximumOccurrences; ++step) {
      auto next = icalrecur_iterator_next(walk);
      if (icaltime_is_null_time(next)) break;
      auto at = dateOf(next);
      // The rule gives its dates in rising order, so nothing after this one can start before the
      // end of the range.
      if (at >= end) break;
      // Tested before moved, so an occurrence that was changed and later removed stays hidden.
      if (series.removed.contains(key(at))) continue;
      EventKit::EKEventRecord occurrence = first;
      // Looked up by the date the rule gives. The whole stored record is used, with its own start,
      // end and other fields.
      if (auto moved = series.moved.find(key(at)); moved != series.moved.end()) {
        occurrence = moved->second;
      } else {
        occurrence.startDate = at;
        occurrence.endDate = at.addingTimeInterval(length);
      }
      // A moved occurrence keeps the date its series gives it.
      occurrence.occurrenceDate = at;
      // Uses the dates after a move, so an occurrence moved out of the range is left out.
      if (overlaps(*occurrence.startDate, *occurrence.endDate, start, end)) {
        found.push_back(published(series, std::move(occurrence)));
      }
    }
    // Each way out of the loop leads here. A return inside the loop would leak the iterator.
    icalrecur_iterator_free(walk);
  }
  return found;
}

std::optional<std::vector<EventKit::EKReminderRecord>> WorldCalendars::reminders(
    pid_t pid, const std::optional<std::vector<std::string>>& calendars) {
  checkOnQueue();
  // The flag is taken before access is tested, so a scripted failure is used up even by a process
  // without access. No value means the fetch failed; an empty list means nothing matched.
  if (std::exchange(failNextReminderFetch_, false) || !reads(pid, 1)) return std::nullopt;
  std::vector<EventKit::EKReminderRecord> found;
  for (const auto& identifier : reminderOrder_) {
    const auto& reminder = reminders_.at(identifier);
    if (reminder.calendar && namesCalendar(calendars, reminder.calendar->calendarIdentifier)) {
      found.push_back(reminder);
    }
  }
  return found;
}

CalendarStoreItem WorldCalendars::item(pid_t pid, const std::string& identifier) const {
  checkOnQueue();
  CalendarStoreItem found;
  if (reads(pid, 0)) {
    // Events are tried before reminders. For a repeating series this gives the first occurrence.
    if (auto series = series_.find(identifier); series != series_.end()) {
      found.event = published(series->second, series->second.first);
      return found;
    }
  }
  if (reads(pid, 1)) {
    if (auto reminder = reminders_.find(identifier); reminder != reminders_.end()) found.reminder = reminder->second;
  }
  return found;
}

// Hands out the scripted failure once and clears it. Callers ask after the permission check, so a
// process without access does not use it up.
std::optional<CalendarStoreError> WorldCalendars::takeScriptedFailure() {
  if (!failNextWrite_) return std::nullopt;
  return std::exchange(failNextWrite_, std::nullopt);
}

void WorldCalendars::journal(pid_t pid, bool saved, const std::string& identifier, std::int64_t span) {
  World::Access(world_).record(pid, saved ? journal::kCalendarItemSaved : journal::kCalendarItemRemoved,
                               {{"identifier", identifier}, {"span", span == kFutureEvents ? "future" : "single"}});
}

// Saves an event in one of four ways: as a new series, over a whole series, as a split of a
// series, or as a change to one occurrence. Permission is checked first, then the scripted
// failure, then the event itself, and a refusal leaves the series unchanged.
CalendarStoreWriteReply WorldCalendars::saveEvent(pid_t pid, EventKit::EKEventRecord event, std::int64_t span) {
  checkOnQueue();
  if (!writes(pid)) return refusal(29, "Calendar access is not granted.");
  if (auto failure = takeScriptedFailure()) return {std::nullopt, std::move(*failure)};
  if (!event.calendar || !calendarRecord(event.calendar->calendarIdentifier)) {
    return refusal(1, "The event has no calendar.");
  }
  if (!event.startDate || !event.endDate) return refusal(2, "The event has no start date or no end date.");
  if (*event.endDate < *event.startDate) return refusal(4, "The start date must be before the end date.");
  // Takes the store's own record, so calendar fields sent by the caller are not kept.
  event.calendar = calendarRecord(event.calendar->calendarIdentifier);
  if (event.calendar->entityType != 0) return refusal(5, "The calendar does not take events.");
  fillParticipantURLs(event.attendees);
  // The rules sent by the caller are dropped. The series' text is what counts, and published puts
  // the rule back into the reply.
  event.recurrenceRules.reset();
  auto found = event.eventIdentifier ? series_.find(*event.eventIdentifier) : series_.end();
  if (found == series_.end()) {
    // A new event (or one that is gone, saved again as new).
    auto identifier = "event-" + std::to_string(nextIdentifier_++);
    event.eventIdentifier = identifier;
    event.occurrenceDate = event.startDate;
    seriesOrder_.push_back(identifier);
    series_.insert_or_assign(identifier, Series{event, std::nullopt, {}, {}});
    journal(pid, true, identifier, span);
    return {published(series_.at(identifier), event), {}};
  }
  auto& series = found->second;
  // A copy, because a split below switches to the new series' identifier while the old key must
  // stay.
  auto identifier = found->first;
  // Without an occurrence date the first occurrence is meant.
  auto at = event.occurrenceDate.value_or(*series.first.occurrenceDate);
  std::optional<icalrecurrencetype> rule;
  if (series.rule) rule = parsedRule(*series.rule);
  // An event without a rule has no other occurrences, so it is replaced whatever the span.
  if (!rule || (span == kFutureEvents && at == *series.first.occurrenceDate)) {
    // The whole event, or a series from its first occurrence on.
    event.occurrenceDate = event.startDate;
    // Single changes are dropped, so the series follows its new first occurrence again. Removed
    // occurrences stay recorded.
    series.moved.clear();
    series.first = event;
  } else if (span == kFutureEvents) {
    // The series ends before this occurrence; a new one starts with it.
    auto ending = *rule;
    // A rule may have a count or an end date, not both, so the count has to go before the end date
    // is set.
    ending.count = 0;
    // The end date is inclusive, so it lies one second earlier: a split at 9:00:00 ends the old
    // series at 8:59:59 and leaves the 9:00 occurrence to the new one.
    ending.until = icalTime(at.addingTimeInterval(-1));
    series.rule = ruleText(ending);
    identifier = "event-" + std::to_string(nextIdentifier_++);
    event.eventIdentifier = identifier;
    event.occurrenceDate = event.startDate;
    seriesOrder_.push_back(identifier);
    // The new series gets the rule as parsed before the end date was put in, and starts without
    // moved or removed occurrences.
    series_.insert_or_assign(identifier, Series{event, ruleText(*rule), {}, {}});
  } else {
    // This occurrence only: it keeps the date its series gives it.
    event.occurrenceDate = at;
    // Filed under the date from the rule, where events looks for it: an occurrence moved from 9:00
    // to 11:00 is stored under 9:00.
    series.moved.insert_or_assign(key(at), event);
  }
  journal(pid, true, identifier, span);
  return {published(series_.at(identifier), event), {}};
}

CalendarStoreWriteReply WorldCalendars::removeEvent(pid_t pid, const EventKit::EKEventRecord& event,
                                                    std::int64_t span) {
  checkOnQueue();
  if (!writes(pid)) return refusal(29, "Calendar access is not granted.");
  // Unlike in saveEvent, an unknown event is refused before the scripted failure is taken, so that
  // failure waits for a later write.
  if (!event.eventIdentifier) return refusal(3, "The event is not in the store.");
  auto found = series_.find(*event.eventIdentifier);
  if (found == series_.end()) return refusal(3, "The event is not in the store.");
  if (auto failure = takeScriptedFailure()) return {std::nullopt, std::move(*failure)};
  auto& series = found->second;
  auto identifier = found->first;
  auto at = event.occurrenceDate.value_or(*series.first.startDate);
  if (!series.rule || (span == kFutureEvents && at == *series.first.occurrenceDate)) {
    series_.erase(found);
    // Both containers must lose the identifier together, or events would look up a series that is
    // gone.
    std::erase(seriesOrder_, identifier);
  } else if (span == kFutureEvents) {
    if (auto rule = parsedRule(*series.rule)) {
      // Shortens the series as a split in saveEvent does, but starts no new one.
      rule->count = 0;
      rule->until = icalTime(at.addingTimeInterval(-1));
      series.rule = ruleText(*rule);
    }
  } else {
    // The rule itself does not change; events skips this date as it walks.
    series.removed.insert(key(at));
  }
  journal(pid, false, identifier, span);
  // A reply with neither event nor error means success.
  return {};
}

CalendarStoreWriteReply WorldCalendars::removeReminder(pid_t pid, const std::string& identifier) {
  checkOnQueue();
  if (!writes(pid)) return refusal(29, "Calendar access is not granted.");
  if (!reminders_.contains(identifier)) return refusal(3, "The reminder is not in the store.");
  if (auto failure = takeScriptedFailure()) return {std::nullopt, std::move(*failure)};
  reminders_.erase(identifier);
  // Without this, reminders would look up an entry that no longer exists and throw.
  std::erase(reminderOrder_, identifier);
  // A reminder has no span; 0 is journaled as "single".
  journal(pid, false, identifier, 0);
  return {};
}

// --- The seed ----------------------------------------------------------------------

namespace {

std::optional<Foundation::Date> seedDate(const std::string& text) {
  icalerror_clear_errno();
  auto time = icaltime_from_string(text.c_str());
  // A date and time in UTC ("…Z"); a bare date or a floating time is not one instant.
  if (icaltime_is_null_time(time) || !icaltime_is_valid_time(time) || icalerrno != ICAL_NO_ERROR ||
      icaltime_is_date(time) || !icaltime_is_utc(time)) {
    return std::nullopt;
  }
  return dateOf(time);
}

}  // namespace

// Returns the first fault with its place, such as "events[2].start", or none. It goes through
// sources, calendars, events and reminders in that order, because each step checks its references
// against names gathered before. Run it ahead of applyCalendarsSeed, which does not report entries
// the store refuses.
std::optional<CalendarsSeedFault> calendarsSeedFault(const SeedCalendars& seed) {
  std::set<std::string> sources;
  for (const auto& source : seed.sources.value_or(std::vector<EventKit::EKSourceRecord>{})) {
    sources.insert(source.sourceIdentifier);
  }
  std::map<std::string, std::int64_t> calendars;
  const auto seedCalendars = seed.calendars.value_or(std::vector<SeedCalendar>{});
  for (std::size_t index = 0; index < seedCalendars.size(); ++index) {
    std::string where = "calendars[" + std::to_string(index) + "]";
    const auto& calendar = seedCalendars[index];
    if (calendar.id.empty()) return CalendarsSeedFault{where + ".id", "empty"};
    if (!sources.contains(calendar.source)) return CalendarsSeedFault{where + ".source", "no such source"};
    if (calendar.entityType != 0 && calendar.entityType != 1) {
      return CalendarsSeedFault{where + ".entityType", "neither 0 (events) nor 1 (reminders)"};
    }
    // If an identifier appears twice the last entry type counts, matching addCalendar, where the
    // later calendar replaces the earlier.
    calendars[calendar.id] = calendar.entityType;
  }
  if (seed.defaultCalendar && calendars.find(*seed.defaultCalendar) == calendars.end()) {
    return CalendarsSeedFault{"defaultCalendar", "no such calendar"};
  }
  const auto events = seed.events.value_or(std::vector<SeedCalendarEvent>{});
  for (std::size_t index = 0; index < events.size(); ++index) {
    std::string where = "events[" + std::to_string(index) + "]";
    const auto& event = events[index];
    if (event.id.empty()) return CalendarsSeedFault{where + ".id", "empty"};
    auto calendar = calendars.find(event.calendar);
    if (calendar == calendars.end() || calendar->second != 0) {
      return CalendarsSeedFault{where + ".calendar", "no calendar of events"};
    }
    auto start = seedDate(event.start);
    if (!start) return CalendarsSeedFault{where + ".start", "not a date such as 20240101T090000Z"};
    auto end = seedDate(event.end);
    // An end equal to the start is accepted.
    if (!end || *end < *start) return CalendarsSeedFault{where + ".end", "not a date at or after the start"};
    if (event.rrule && !parsedRule(*event.rrule)) return CalendarsSeedFault{where + ".rrule", "not a sound RRULE"};
  }
  const auto reminders = seed.reminders.value_or(std::vector<SeedReminder>{});
  for (std::size_t index = 0; index < reminders.size(); ++index) {
    std::string where = "reminders[" + std::to_string(index) + "]";
    if (reminders[index].id.empty()) return CalendarsSeedFault{where + ".id", "empty"};
    auto calendar = calendars.find(reminders[index].calendar);
    if (calendar == calendars.end() || calendar->second != 1) {
      return CalendarsSeedFault{where + ".calendar", "no reminder list"};
    }
  }
  return std::nullopt;
}

// The order matters: addCalendar copies its source, and addEvent and addReminder refuse a calendar
// the store does not have yet.
void applyCalendarsSeed(World& world, const SeedCalendars& seed) {
  auto& store = world.calendars();
  for (const auto& source : seed.sources.value_or(std::vector<EventKit::EKSourceRecord>{})) store.addSource(source);
  for (const auto& calendar : seed.calendars.value_or(std::vector<SeedCalendar>{})) {
    EventKit::EKCalendarRecord record;
    record.calendarIdentifier = calendar.id;
    record.title = calendar.title;
    record.entityType = calendar.entityType;
    record.color = calendar.color;
    record.subscribed = calendar.subscribed.value_or(false);
    store.addCalendar(record, calendar.source);
  }
  if (seed.defaultCalendar) store.setDefaultCalendar(*seed.defaultCalendar);
  for (const auto& event : seed.events.value_or(std::vector<SeedCalendarEvent>{})) {
    EventKit::EKEventRecord record;
    record.eventIdentifier = event.id;
    record.externalIdentifier = event.externalId;
    record.title = event.title;
    // Text that is not a UTC time leaves the date unset, and addEvent then refuses the event.
    record.startDate = seedDate(event.start);
    record.endDate = seedDate(event.end);
    record.allDay = event.allDay.value_or(false);
    record.timeZone = event.timeZone;
    record.location = event.location;
    record.notes = event.notes;
    record.url = event.url;
    record.availability = event.availability.value_or(-1);
    record.status = event.status.value_or(0);
    record.attendees = event.attendees;
    record.organizer = event.organizer;
    record.alarms = event.alarms;
    record.structuredLocation = event.structuredLocation;
    store.addEvent(std::move(record), event.calendar, event.rrule);
  }
  for (const auto& reminder : seed.reminders.value_or(std::vector<SeedReminder>{})) {
    EventKit::EKReminderRecord record;
    record.calendarItemIdentifier = reminder.id;
    record.title = reminder.title;
    record.startDateComponents = reminder.start;
    record.dueDateComponents = reminder.due;
    record.completed = reminder.completed.value_or(false);
    record.priority = reminder.priority.value_or(0);
    record.notes = reminder.notes;
    store.addReminder(std::move(record), reminder.calendar);
  }
}

// --- Requests ------------------------------------------------------------------------

CalendarStoreCalendars::Reply CalendarStoreCalendars::handle(World& world) const {
  // Like the handlers below, this passes on the request's pid, and the store decides what that
  // process may see or change.
  return world.calendars().calendars(pid, entityType);
}
CalendarStoreDefaultCalendar::Reply CalendarStoreDefaultCalendar::handle(World& world) const {
  return world.calendars().defaultCalendar(pid);
}
CalendarStoreEvents::Reply CalendarStoreEvents::handle(World& world) const {
  return world.calendars().events(pid, start, end, calendars);
}
CalendarStoreReminders::Reply CalendarStoreReminders::handle(World& world) const {
  return world.calendars().reminders(pid, calendars);
}
CalendarStoreFindItem::Reply CalendarStoreFindItem::handle(World& world) const {
  return world.calendars().item(pid, identifier);
}
CalendarStoreSaveEvent::Reply CalendarStoreSaveEvent::handle(World& world) const {
  return world.calendars().saveEvent(pid, event, span);
}
CalendarStoreRemoveEvent::Reply CalendarStoreRemoveEvent::handle(World& world) const {
  return world.calendars().removeEvent(pid, event, span);
}
CalendarStoreRemoveReminder::Reply CalendarStoreRemoveReminder::handle(World& world) const {
  return world.calendars().removeReminder(pid, identifier);
}

// Puts the request types handled above into the table.
void addCalendarsRequests(WorldRequestTable& table) {
  table.add<CalendarStoreCalendars>();
  table.add<CalendarStoreDefaultCalendar>();
  table.add<CalendarStoreEvents>();
  table.add<CalendarStoreReminders>();
  table.add<CalendarStoreFindItem>();
  table.add<CalendarStoreSaveEvent>();
  table.add<CalendarStoreRemoveEvent>();
  table.add<CalendarStoreRemoveReminder>();
}

}  // namespace SimulatedDesktop
