#pragma once

#include <cmath>
#include <cstdint>
#include <functional>
#include <optional>

#include "CoreFoundation/PropertyList.hpp"
#include "Foundation/FatalError.hpp"
#include "TolvaneFoundation/Epoch.hpp"
#include "TolvaneFoundation/SnowflakeEnvironment.hpp"
#include "TolvaneKit/Values/Snowflake.hpp"

namespace tolvane {

// The system's 64-bit, time-ordered identifier, counted from the epoch E:
//
//   bit 63      always 0 in an identifier made from an instant
//   bits 62-22  milliseconds from E's reference instant (truncated)
//   bits 21-16  environment
//   bits 15-0   sequence, chosen by the caller
//
// so raw values order identifiers by instant, then environment, then
// sequence. Base58 text, coding, equality and ordering come from
// `SnowflakeProtocol`. Every identifier the system makes uses
// `Epoch::Apple`, `currentSnowflakeEnvironment()` and 16 random bits.
template <EpochProtocol E>
class Snowflake : public SnowflakeProtocol<Snowflake<E>> {
 public:
  using Instant = typename E::Instant;

  // 2^41: the first millisecond count that does not fit.
  static constexpr std::uint64_t kMillisecondLimit = std::uint64_t{1} << 41;

  // The identifier of `instant`, or nothing when the instant lies 2^41
  // milliseconds or more after the reference, more than a millisecond
  // before it, or is not finite.
  static std::optional<Snowflake> make(const Instant& instant, SnowflakeEnvironment environment,
                                       std::uint16_t sequence) {
    double milliseconds = E::secondsFromReferenceTime(instant) * 1000.0;
    // Checked before the conversion: finite, above -1 and below 2^41.
    if (!std::isfinite(milliseconds) || !(milliseconds > -1.0) ||
        !(milliseconds < static_cast<double>(kMillisecondLimit))) {
      return std::nullopt;
    }
    auto whole = milliseconds <= 0.0 ? std::uint64_t{0} : static_cast<std::uint64_t>(milliseconds);
    return Snowflake((whole << 22) | (std::uint64_t{::tolvane::rawValue(environment)} << 16) | sequence);
  }

  // The identifier of now. Now lies decades before the last representable
  // instant; a clock past it is a broken system and stops the process.
  Snowflake(SnowflakeEnvironment environment, std::uint16_t sequence) {
    auto made = make(E::now(), environment, sequence);
    if (!made) Foundation::fatalError("The current date lies outside the range of Snowflake identifiers");
    raw_ = made->raw_;
  }

  // The identifier with this raw value, or nothing when bit 63 is set.
  static std::optional<Snowflake> fromRawValue(std::uint64_t raw) {
    if (raw >> 63) return std::nullopt;
    return Snowflake(raw);
  }
  // Any raw value, unchecked.
  static Snowflake unsafe(std::uint64_t raw) { return Snowflake(raw); }

  std::uint64_t rawValue() const { return raw_; }
  // The instant, at millisecond precision.
  Instant instant() const { return E::makeInstant(static_cast<double>(raw_ >> 22) / 1000.0); }
  // The environment, or nothing for the codes 4 to 63 (which only raw values,
  // text and decoded input can carry).
  std::optional<SnowflakeEnvironment> environment() const {
    return ::tolvane::fromRawValue(Tag<SnowflakeEnvironment>{}, static_cast<std::uint8_t>((raw_ >> 16) & 0x3F));
  }
  std::uint16_t sequence() const { return static_cast<std::uint16_t>(raw_ & 0xFFFF); }

  // Stands in log metadata as its base58 text; nothing in it is redacted.
  CoreFoundation::PropertyList serializeForLogMetadata(bool) const { return this->description(); }

 private:
  explicit Snowflake(std::uint64_t raw) : raw_(raw) {}
  std::uint64_t raw_ = 0;
};

template <class E>
struct TypeName<Snowflake<E>> {
  static TypeNameInfo info() { return type_name_detail::genericIn<E>("TolvaneFoundation", "Snowflake"); }
};

}  // namespace tolvane

template <class E>
struct std::hash<tolvane::Snowflake<E>> : tolvane::SnowflakeHash<tolvane::Snowflake<E>> {};
