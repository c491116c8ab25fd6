#include "TolvaneDesktopApp/Records/SettingsHyperKeyRequestOutputs.hpp"

#include <cmath>

#include "TolvaneKit/Values/RawRepresentable.hpp"

namespace tolvane {

namespace {

using Severity = SettingsHyperKeyHealthSnapshotRequestOutput::ConflictingApplication::Severity;

constexpr RawTextTable<Severity, 2> kSeverities{{{
    {Severity::blocking, "blocking"},
    {Severity::warning, "warning"},
}}};

}  // namespace

std::optional<long> unixMilliseconds(Foundation::Date date) {
  double milliseconds = std::round(date.timeIntervalSince1970() * 1000);
  // 2^63 is exact as a double; the range is [-2^63, 2^63).
  constexpr double kLimit = 9223372036854775808.0;
  if (!std::isfinite(milliseconds) || milliseconds < -kLimit || milliseconds >= kLimit) return std::nullopt;
  return static_cast<long>(milliseconds);
}

std::string_view rawValue(Severity value) { return kSeverities.text(value); }
std::optional<Severity> fromRawValue(Tag<Severity>, std::string_view text) { return kSeverities.find(text); }

}  // namespace tolvane
