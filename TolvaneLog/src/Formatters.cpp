#include "TolvaneLog/Formatters.hpp"

#include <fmt/format.h>
#include <unicode/calendar.h>
#include <unicode/locid.h>
#include <unicode/numberformatter.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>

#include "Foundation/NoDestructor.hpp"
#include "HostTimeZone.hpp"
#include "TolvaneLog/FloatingFormatStyle.hpp"
#include "TolvaneLog/IntegerFormatStyle.hpp"
#include "TolvaneLog/Interpolation.hpp"

namespace tolvane::Log {

namespace {

namespace number = icu::number;

std::string toUTF8(const icu::UnicodeString& text) {
  std::string out;
  text.toUTF8String(out);
  return out;
}

UNumberFormatRoundingMode icuRoundingMode(RoundingRule rule) {
  switch (rule) {
    case RoundingRule::toNearestOrAwayFromZero:
      return UNUM_ROUND_HALFUP;
    case RoundingRule::toNearestOrEven:
      return UNUM_ROUND_HALFEVEN;
    case RoundingRule::up:
      return UNUM_ROUND_CEILING;
    case RoundingRule::down:
      return UNUM_ROUND_FLOOR;
    case RoundingRule::towardZero:
      return UNUM_ROUND_DOWN;
    case RoundingRule::awayFromZero:
      return UNUM_ROUND_UP;
  }
  return UNUM_ROUND_HALFEVEN;
}

int digits(int value) { return std::clamp(value, 0, 999); }

number::LocalizedNumberFormatter makeFloatingRenderer(const FloatingFormat& style) {
  auto formatter = number::NumberFormatter::withLocale(icu::Locale("en_US_POSIX"))
                       .grouping(UNUM_GROUPING_OFF)
                       .decimal(UNUM_DECIMAL_SEPARATOR_ALWAYS)
                       .roundingMode(icuRoundingMode(style.roundingRule()));
  const auto& precision = style.precision();
  const auto* lengths = precision ? std::get_if<NumberPrecision::IntegerAndFractionLength>(&precision->value) : nullptr;
  if (lengths) {
    auto width = number::IntegerWidth::zeroFillTo(std::max(1, digits(lengths->minimumInteger)));
    if (lengths->maximumInteger) width = width.truncateAt(std::max(1, digits(*lengths->maximumInteger)));
    formatter = formatter.integerWidth(width);
  }
  auto increment = style.roundingIncrement();
  if (increment && std::isfinite(*increment) && *increment > 0) {
    auto rounding = number::Precision::increment(*increment);
    if (lengths) return formatter.precision(rounding.withMinFraction(digits(lengths->minimumFraction)));
    return formatter.precision(rounding);
  }
  if (precision) {
    if (auto* significant = std::get_if<NumberPrecision::SignificantDigits>(&precision->value)) {
      int minimum = std::max(1, digits(significant->minimum));
      if (significant->maximum) {
        return formatter.precision(
            number::Precision::minMaxSignificantDigits(minimum, std::max(minimum, digits(*significant->maximum))));
      }
      return formatter.precision(number::Precision::minSignificantDigits(minimum));
    }
    int minimum = digits(lengths->minimumFraction);
    if (lengths->maximumFraction) {
      return formatter.precision(
          number::Precision::minMaxFraction(minimum, std::max(minimum, digits(*lengths->maximumFraction))));
    }
    return formatter.precision(number::Precision::minFraction(minimum));
  }
  // The default: at most six fraction digits.
  return formatter;
}

std::string render(const number::LocalizedNumberFormatter& formatter, double value) {
  UErrorCode status = U_ZERO_ERROR;
  auto formatted = formatter.formatDouble(value, status);
  auto text = formatted.toString(status);
  if (U_FAILURE(status)) return std::to_string(value);
  return toUTF8(text);
}

// ICU compiles a formatter in place after its first uses, publishing the
// result with atomics of its own. Each thread therefore formats with its own
// copy of a prototype that is never used to format itself: nothing mutable is
// shared between threads.
thread_local std::optional<number::LocalizedNumberFormatter> threadDefaultRenderer;
thread_local std::optional<number::LocalizedNumberFormatter> threadDoubleFormatter;

const number::LocalizedNumberFormatter& perThread(const number::LocalizedNumberFormatter& prototype,
                                                  std::optional<number::LocalizedNumberFormatter>& copy) {
  if (!copy) copy.emplace(prototype);
  return *copy;
}

const FloatingFormat& messageFloatingFormat() {
  // Never destroyed: pool threads may still log during exit.
  static const Foundation::NoDestructor<FloatingFormat> format(FloatingFormat({3, " "}, "."));
  return *format;
}

}  // namespace

std::string FloatingFormat::formatDouble(double value) const {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "\u221E" : "-\u221E";

  // The message texts use one fixed configuration: its renderer is made once
  // per thread (see `perThread`).
  bool isDefault = roundingRule_ == RoundingRule::toNearestOrEven && !roundingIncrement_ && !precision_;
  std::string rendering;
  if (isDefault) {
    // Never destroyed: pool threads may still log during exit.
    static const Foundation::NoDestructor<number::LocalizedNumberFormatter> prototype(
        makeFloatingRenderer(messageFloatingFormat()));
    rendering = render(perThread(*prototype, threadDefaultRenderer), value);
  } else {
    rendering = render(makeFloatingRenderer(*this), value);
  }

  bool negative = !rendering.empty() && rendering.front() == '-';
  std::string_view body(rendering);
  if (negative) body.remove_prefix(1);
  auto point = body.find('.');
  std::string_view integerDigits = body.substr(0, point);
  std::string_view fractionDigits = point == std::string_view::npos ? std::string_view() : body.substr(point + 1);

  std::string integerPart;
  integerPart.reserve(integerDigits.size() * 2);
  for (std::size_t i = 0; i < integerDigits.size(); ++i) {
    std::size_t fromRight = integerDigits.size() - i;  // digits still to write, this one included
    integerPart.push_back(integerDigits[i]);
    if (groupSize_ > 0 && fromRight > 1 && (fromRight - 1) % groupSize_ == 0) integerPart.append(groupSeparator_);
  }
  std::string fractionPart;
  bool nonZeroFraction = false;
  for (std::size_t i = 0; i < fractionDigits.size(); ++i) {
    if (i > 0 && groupSize_ > 0 && i % groupSize_ == 0) fractionPart.append(groupSeparator_);
    fractionPart.push_back(fractionDigits[i]);
    if (fractionDigits[i] != '0') nonZeroFraction = true;
  }

  // Negative zero, and negative values that show no non-zero digit, have no sign.
  bool showsZero = !nonZeroFraction && integerPart == "0";
  std::string result;
  if (!nonZeroFraction && !precision_) {
    result = std::move(integerPart);
  } else {
    result = integerPart + decimalSeparator_ + fractionPart;
  }
  if (negative && !showsZero) result.insert(0, "-");
  return result;
}

std::string DoubleFormatter::format(double value) const {
  // Never destroyed: pool threads may still log during exit.
  static const Foundation::NoDestructor<number::LocalizedNumberFormatter> prototype(
      number::NumberFormatter::withLocale(icu::Locale("en", "US"))
          .grouping(UNUM_GROUPING_OFF)
          .integerWidth(number::IntegerWidth::zeroFillTo(1))
          .precision(number::Precision::minMaxFraction(0, 3))
          .roundingMode(UNUM_ROUND_HALFEVEN));
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "\u221E" : "-\u221E";
  return render(perThread(*prototype, threadDoubleFormatter), value);
}

const DoubleFormatter& doubleFormatter() {
  static const DoubleFormatter formatter;
  return formatter;
}

namespace {

// The time of day from the host zone's offset at the instant, written as
// fixed ASCII digits (what "HH:mm:ss.SSS" gives in "en_US_POSIX" with the
// ISO 8601 calendar). The zone is an ICU zone, guarded by a lock; it is looked
// up again when TZ changes and otherwise at most once a second (the look-up
// reads the zone files and costs far more than the format), so a change of
// the system zone shows within a second.
class TimeFormat {
 public:
  std::string string(Foundation::Date date) {
    // Milliseconds since 1970, fractions of a millisecond cut off (after
    // removing the noise of the binary representation).
    double micros = std::round(date.timeIntervalSince1970() * 1e6);
    double millis = std::floor(micros / 1000.0);
    std::int32_t rawOffset = 0;
    std::int32_t dstOffset = 0;
    {
      std::lock_guard lock(mutex_);
      refreshZone();
      if (zone_) {
        UErrorCode status = U_ZERO_ERROR;
        zone_->getOffset(millis, false, rawOffset, dstOffset, status);
        if (U_FAILURE(status)) rawOffset = dstOffset = 0;
      }
    }
    constexpr double kDay = 86400000.0;
    double local = millis + rawOffset + dstOffset;
    // A date without a time of day (not finite, or beyond what the
    // milliseconds hold) gets a marker of the same width.
    if (!std::isfinite(local)) return "--:--:--.---";
    // `fmod` is exact, also for instants far from 1970.
    double remainder = std::fmod(local, kDay);
    if (remainder < 0) remainder += kDay;
    auto ofDay = remainder < kDay ? static_cast<std::int64_t>(remainder) : std::int64_t{0};
    auto hours = static_cast<int>(ofDay / 3600000);
    auto minutes = static_cast<int>(ofDay / 60000 % 60);
    auto seconds = static_cast<int>(ofDay / 1000 % 60);
    auto fraction = static_cast<int>(ofDay % 1000);
    return fmt::format("{:02}:{:02}:{:02}.{:03}", hours, minutes, seconds, fraction);
  }

 private:
  void refreshZone() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    const char* variable = std::getenv("TZ");
    std::string_view tz = variable ? std::string_view(variable) : std::string_view();
    bool tzChanged = (variable != nullptr) != hasTZ_ || tz != tz_;
    if (zone_ && !tzChanged && now.tv_sec == checkedAt_) return;
    checkedAt_ = now.tv_sec;
    hasTZ_ = variable != nullptr;
    tz_.assign(tz);
    if (auto zone = detectHostTimeZone()) zone_ = std::move(zone);
  }

  std::mutex mutex_;
  std::unique_ptr<icu::TimeZone> zone_;
  std::time_t checkedAt_ = 0;
  bool hasTZ_ = false;
  std::string tz_;
};

}  // namespace

std::unique_ptr<icu::TimeZone> detectHostTimeZone() {
  // Never destroyed: pool threads may still log during exit.
  static std::mutex mutex;
  std::lock_guard lock(mutex);
  return std::unique_ptr<icu::TimeZone>(icu::TimeZone::detectHostTimeZone());
}

std::string TimeFormatter::string(Foundation::Date date) const {
  static Foundation::NoDestructor<TimeFormat> format;
  return format->string(date);
}

const TimeFormatter& timeFormatter() {
  static const TimeFormatter formatter;
  return formatter;
}

std::string messageText(std::int64_t value) { return IntegerFormatStyle<std::int64_t>(10, {3, " "}).format(value); }

std::string messageText(std::uint64_t value) { return IntegerFormatStyle<std::uint64_t>(10, {3, " "}).format(value); }

std::string messageText(double value) { return messageFloatingFormat().formatDouble(value); }

namespace {
std::string braced(std::initializer_list<double> numbers) {
  std::string text = "{";
  bool first = true;
  for (double number : numbers) {
    if (!first) text.append(", ");
    text.append(doubleFormatter().format(number));
    first = false;
  }
  text.push_back('}');
  return text;
}
}  // namespace

std::string messageText(const Foundation::CGPoint& point) { return braced({point.x, point.y}); }
std::string messageText(const Foundation::CGSize& size) { return braced({size.width, size.height}); }
std::string messageText(const Foundation::CGRect& rect) {
  return braced({rect.origin.x, rect.origin.y, rect.size.width, rect.size.height});
}
std::string messageText(const Foundation::NSEdgeInsets& insets) {
  return braced({insets.top, insets.left, insets.bottom, insets.right});
}
std::string messageText(Foundation::Date date) { return timeFormatter().string(date); }
std::string messageText(const Foundation::URL& url) { return url.isFileURL() ? url.path() : url.absoluteString(); }

std::string repairedUTF8(std::string_view bytes) {
  return toUTF8(icu::UnicodeString::fromUTF8(icu::StringPiece(bytes.data(), static_cast<int32_t>(bytes.size()))));
}

}  // namespace tolvane::Log
