#pragma once

#include <compare>
#include <concepts>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "TolvaneKit/Coding/Codable.hpp"
#include "TolvaneKit/Text/Base58.hpp"

namespace tolvane {

// How identifiers are read: as unsigned integers or as base58 text.
enum class SnowflakeDecodingStrategy { number, string };
// How identifiers are written: as unsigned integers or as base58 text.
enum class SnowflakeEncodingStrategy { number, string };

// The coder user-information keys under which coders carry the strategies.
struct CodingUserInfoKeys {
  // "SnowflakeDecodingStrategy": a decoder's `SnowflakeDecodingStrategy`.
  static const Foundation::CodingUserInfoKey& snowflakeDecodingStrategy();
  // "SnowflakeEncodingStrategy": an encoder's `SnowflakeEncodingStrategy`.
  static const Foundation::CodingUserInfoKey& snowflakeEncodingStrategy();
};

// A time base that identifiers count from: an `Instant` type, `now()`,
// `makeInstant(seconds)` and `secondsFromReferenceTime(instant)`. An epoch may
// also supply `secondsFromReferenceTime()` and `seconds(from, to)`; the
// helpers below give the defaults otherwise.
template <class E>
concept EpochProtocol = requires(typename E::Instant instant, double seconds) {
  { E::now() } -> std::convertible_to<typename E::Instant>;
  { E::makeInstant(seconds) } -> std::convertible_to<typename E::Instant>;
  { E::secondsFromReferenceTime(instant) } -> std::convertible_to<double>;
};

// The seconds from the epoch's reference time to now.
template <EpochProtocol E>
double epochSecondsFromReferenceTime() {
  if constexpr (requires {
                  { E::secondsFromReferenceTime() } -> std::convertible_to<double>;
                }) {
    return E::secondsFromReferenceTime();
  } else {
    return E::secondsFromReferenceTime(E::now());
  }
}

// The seconds from one instant to another (negative when `to` lies before `from`).
template <EpochProtocol E>
double epochSeconds(const typename E::Instant& from, const typename E::Instant& to) {
  if constexpr (requires {
                  { E::seconds(from, to) } -> std::convertible_to<double>;
                }) {
    return E::seconds(from, to);
  } else {
    return E::secondsFromReferenceTime(to) - E::secondsFromReferenceTime(from);
  }
}

// The generic half of every 64-bit time-ordered identifier type, given to it
// by deriving from `SnowflakeProtocol<Derived>`. The type supplies
// `std::uint64_t rawValue() const`, the checked construction
// `static std::optional<Derived> fromRawValue(std::uint64_t)`, the unchecked
// `static Derived unsafe(std::uint64_t)` and its `codingTypeName`. It gets its
// base58 text, the construction from text, equality and ordering by raw value
// (unsigned), and its coding as a number or as text by the coder's strategy.
template <class Derived>
class SnowflakeProtocol {
 public:
  // The identifier that a base58 text spells, or nothing when the text is
  // not base58, overflows 64 bits or names a raw value the type rejects.
  static std::optional<Derived> fromString(std::string_view text) {
    auto raw = fromBase58<std::uint64_t>(text);
    if (!raw) return std::nullopt;
    return Derived::fromRawValue(*raw);
  }

  // The base58 text of the raw value.
  std::string description() const { return base58(self().rawValue()); }

  friend bool operator==(const Derived& lhs, const Derived& rhs) { return lhs.rawValue() == rhs.rawValue(); }
  friend std::strong_ordering operator<=>(const Derived& lhs, const Derived& rhs) {
    return lhs.rawValue() <=> rhs.rawValue();
  }

  friend void encode(Encoder& encoder, const Derived& value) {
    auto& container = encoder.singleValueContainer();
    const auto* strategy =
        userInfoValue<SnowflakeEncodingStrategy>(encoder.userInfo(), CodingUserInfoKeys::snowflakeEncodingStrategy());
    if (strategy && *strategy == SnowflakeEncodingStrategy::string) {
      container.encode(value.description());
    } else {
      container.encode(static_cast<unsigned long long>(value.rawValue()));
    }
  }

  friend Derived decode(Decoder& decoder, Tag<Derived>) {
    auto& container = decoder.singleValueContainer();
    const auto* strategy =
        userInfoValue<SnowflakeDecodingStrategy>(decoder.userInfo(), CodingUserInfoKeys::snowflakeDecodingStrategy());
    if (strategy) {
      return *strategy == SnowflakeDecodingStrategy::string ? fromText(container, container.decode<std::string>())
                                                            : fromNumber(container);
    }
    // No strategy: a number first, then text.
    try {
      return fromNumber(container);
    } catch (const DecodingError&) {
      if (container.decodeNil()) throw;
    }
    std::optional<std::string> text;
    try {
      text = container.decode<std::string>();
    } catch (const DecodingError&) {
      throw DecodingError::dataCorrupted(
          {decoder.codingPath(), "The decoded Snowflake identifier was neither a unsigned integer nor a string value.",
           nullptr});
    }
    return fromText(container, *text);
  }

 private:
  const Derived& self() const { return static_cast<const Derived&>(*this); }

  static Derived fromText(SingleValueDecodingContainer& container, const std::string& text) {
    auto value = fromString(text);
    if (!value) {
      throw dataCorruptedError(container, "The decoded identifier couldn't be transformed into a valid " +
                                              tolvane::typeName<Derived>() + " value");
    }
    return Derived::unsafe(value->rawValue());
  }

  static Derived fromNumber(SingleValueDecodingContainer& container) {
    auto raw = container.decode<unsigned long long>();
    auto value = Derived::fromRawValue(raw);
    if (!value) {
      throw dataCorruptedError(container,
                               "The decoded identifier overflows the " + tolvane::typeName<Derived>() + " raw value");
    }
    return Derived::unsafe(value->rawValue());
  }
};

// Hashes an identifier by its raw value alone (for std::hash specialisations).
template <class Derived>
struct SnowflakeHash {
  std::size_t operator()(const Derived& value) const noexcept { return std::hash<std::uint64_t>{}(value.rawValue()); }
};

}  // namespace tolvane
