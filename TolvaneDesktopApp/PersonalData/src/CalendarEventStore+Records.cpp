/*
 * Gives the calendar enumerations their JSON texts, writes the end of a recurrence rule and words
 * the calendar errors. Each enumeration has one constant table indexed by the case's number, and
 * its rawValue() and fromRawValue() read that same table, so both directions agree. The order of a
 * table must therefore follow the order of its cases. Nothing here changes after start-up.
 */
#include "TolvaneDesktopApp/PersonalData/CalendarEventStore+Records.hpp"

#include <array>
#include <utility>

namespace tolvane::PersonalData::CalendarRecords {

namespace {

// The JSON texts of one enumeration, in case order.
template <class E, std::size_t N>
struct EnumTexts {
  // The position is the case's number, so the cases must count from 0 without gaps. A table with
  // too few texts still compiles and leaves empty ones at its end.
  std::array<std::string_view, N> texts;

  // The checked access throws std::out_of_range for a value outside the cases instead of reading
  // past the table.
  std::string_view text(E value) const { return texts.at(static_cast<std::size_t>(value)); }
  // Compares exactly, so "Monday" is not found while "monday" gives index 1. An unknown text gives
  // none and leaves the decision to the caller.
  std::optional<E> find(std::string_view text) const {
    for (std::size_t index = 0; index < N; ++index) {
      if (texts[index] == text) return static_cast<E>(index);
    }
    return std::nullopt;
  }
};

// Sunday stands at 0, which the weekday conversion from the platform's numbers relies on.
constexpr EnumTexts<Weekday, 7> kWeekdays{
    {"sunday", "monday", "tuesday", "wednesday", "thursday", "friday", "saturday"}};
constexpr EnumTexts<Span, 2> kSpans{{"single", "future"}};
constexpr EnumTexts<Participant::Role, 4> kRoles{{"required", "optional", "organizer", "non-participant"}};
// The order is that of the cases, not of the platform: pending is at index 5 here but has the
// platform number 1.
constexpr EnumTexts<Participant::Status, 6> kStatuses{
    {"accepted", "declined", "tentative", "delegated", "completed", "pending"}};
constexpr EnumTexts<Alarm::Method, 4> kMethods{{"alert", "email", "procedure", "sms"}};
constexpr EnumTexts<Alarm::Proximity, 2> kProximities{{"enter", "leave"}};
constexpr EnumTexts<RecurrenceRule::Frequency, 4> kFrequencies{{"daily", "weekly", "monthly", "yearly"}};
// The order is shared with eventStatus() in the conversions, which casts the platform's number
// less one.
constexpr EnumTexts<Event::Status, 3> kEventStatuses{{"confirmed", "tentative", "canceled"}};
// Same order as the platform's numbers from 0, since availability() casts them directly.
constexpr EnumTexts<Event::Availability, 4> kAvailabilities{{"busy", "free", "tentative", "unavailable"}};
constexpr EnumTexts<Reminder::Priority, 3> kPriorities{{"low", "medium", "high"}};
// The platform's numbers run in another order, with exchange before caldav, so sourceType() maps
// them one by one.
constexpr EnumTexts<Source::SourceType, 6> kSourceTypes{
    {"local", "caldav", "exchange", "subscribed", "icloud", "birthdays"}};

}  // namespace

// In each pair the tag argument carries the type to read, because overloads cannot differ by
// return type alone.
std::string_view rawValue(Weekday value) { return kWeekdays.text(value); }
std::optional<Weekday> fromRawValue(Tag<Weekday>, std::string_view text) { return kWeekdays.find(text); }
std::string_view rawValue(Span value) { return kSpans.text(value); }
std::optional<Span> fromRawValue(Tag<Span>, std::string_view text) { return kSpans.find(text); }
std::string_view rawValue(Participant::Role value) { return kRoles.text(value); }
std::optional<Participant::Role> fromRawValue(Tag<Participant::Role>, std::string_view text) {
  return kRoles.find(text);
}
std::string_view rawValue(Participant::Status value) { return kStatuses.text(value); }
std::optional<Participant::Status> fromRawValue(Tag<Participant::Status>, std::string_view text) {
  return kStatuses.find(text);
}
std::string_view rawValue(Alarm::Method value) { return kMethods.text(value); }
std::optional<Alarm::Method> fromRawValue(Tag<Alarm::Method>, std::string_view text) { return kMethods.find(text); }
std::string_view rawValue(Alarm::Proximity value) { return kProximities.text(value); }
std::optional<Alarm::Proximity> fromRawValue(Tag<Alarm::Proximity>, std::string_view text) {
  return kProximities.find(text);
}
std::string_view rawValue(RecurrenceRule::Frequency value) { return kFrequencies.text(value); }
std::optional<RecurrenceRule::Frequency> fromRawValue(Tag<RecurrenceRule::Frequency>, std::string_view text) {
  return kFrequencies.find(text);
}
std::string_view rawValue(Event::Status value) { return kEventStatuses.text(value); }
std::optional<Event::Status> fromRawValue(Tag<Event::Status>, std::string_view text) {
  return kEventStatuses.find(text);
}
std::string_view rawValue(Event::Availability value) { return kAvailabilities.text(value); }
std::optional<Event::Availability> fromRawValue(Tag<Event::Availability>, std::string_view text) {
  return kAvailabilities.find(text);
}
std::string_view rawValue(Reminder::Priority value) { return kPriorities.text(value); }
std::optional<Reminder::Priority> fromRawValue(Tag<Reminder::Priority>, std::string_view text) {
  return kPriorities.find(text);
}
std::string_view rawValue(Source::SourceType value) { return kSourceTypes.text(value); }
std::optional<Source::SourceType> fromRawValue(Tag<Source::SourceType>, std::string_view text) {
  return kSourceTypes.find(text);
}

// Writes one bare value without a key: a count of 10 becomes the number 10, an end date becomes an
// ISO 8601 string. The JSON type alone tells a reader which of the two it is.
void encode(Encoder& encoder, const RecurrenceRule::RecurrenceEnd& value) {
  if (const auto* count = std::get_if<RecurrenceRule::RecurrenceEnd::OccurrenceCount>(&value.value)) {
    encoder.singleValueContainer().encode(static_cast<long>(count->count));
    return;
  }
  const auto& end = std::get<RecurrenceRule::RecurrenceEnd::EndDate>(value.value);
  // The wrapper type selects the text form of the date through overload resolution.
  encode(encoder, DateCodingStrategy::ISO8601String{end.date});
}

// The switch has no default, so compilers can warn when a new case lacks its text. The final
// return serves only values outside the cases.
std::optional<std::string> CalendarsError::errorDescription() const {
  switch (value_) {
    case Case::permissionDenied:
      return "Calendar access denied. Please grant calendar permission in System Settings.";
    case Case::calendarNotFound:
      return "Calendar not found.";
    case Case::eventNotFound:
      return "Calendar event not found.";
    case Case::reminderNotFound:
      return "Calendar reminder not found.";
  }
  return std::nullopt;
}

}  // namespace tolvane::PersonalData::CalendarRecords
