/*
 * Two stateless clocks with the same set of static members, so a template can take either one as
 * its time base; both use the same date type, and only the zero point of the second counts
 * differs.
 */
#pragma once

#include "Foundation/Date.hpp"
#include "TolvaneKit/Coding/TypeName.hpp"

// The two time bases that identifiers count from. Both measure instants as
// dates (seconds since 2001-01-01T00:00:00Z).
namespace tolvane::Epoch {

// Counts from 2001-01-01T00:00:00Z.
struct Apple {
  using Instant = Foundation::Date;
  static Instant now() { return Foundation::Date::now(); }
  static Instant makeInstant(double seconds) { return Foundation::Date::fromTimeIntervalSinceReferenceDate(seconds); }
  static double secondsFromReferenceTime() { return now().timeIntervalSinceReferenceDate(); }
  static double secondsFromReferenceTime(const Instant& instant) { return instant.timeIntervalSinceReferenceDate(); }
  // Positive when `to` is the later instant, negative when it is earlier.
  static double seconds(const Instant& from, const Instant& to) { return to.timeIntervalSince(from); }
};

// Counts from 1970-01-01T00:00:00Z.
struct Unix {
  using Instant = Foundation::Date;
  static Instant now() { return Foundation::Date::now(); }
  static Instant makeInstant(double seconds) { return Foundation::Date::fromTimeIntervalSince1970(seconds); }
  static double secondsFromReferenceTime() {
    // The date counts from 2001, so the span between the two zero points is added: 0 there becomes
    // 978307200 here.
    return now().timeIntervalSinceReferenceDate() + Foundation::kTimeIntervalBetween1970AndReferenceDate;
  }
  static double secondsFromReferenceTime(const Instant& instant) { return instant.timeIntervalSince1970(); }
  // No offset is needed, since a difference does not depend on the zero point.
  static double seconds(const Instant& from, const Instant& to) { return to.timeIntervalSince(from); }
};

// The name is literal text, so renaming the struct does not change it.
constexpr TypeNameDeclaration codingTypeName(Tag<Apple>) { return {"TolvaneFoundation", "Epoch.Apple"}; }
constexpr TypeNameDeclaration codingTypeName(Tag<Unix>) { return {"TolvaneFoundation", "Epoch.Unix"}; }

}  // namespace tolvane::Epoch
