#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "TolvaneKit/Coding/TypeName.hpp"

namespace tolvane {

class Encoder;
class Decoder;

// A release version of three or four non-negative numbers ("0.71.5.0"):
// read from text, written as text, ordered numerically. A plain value.
//
// Ordering compares major, minor and hotfix as numbers; when they are equal,
// a version without `internal` orders before one with it, and two with
// `internal` order by it (1.2.3 < 1.2.3.0 < 1.2.3.1 < 1.2.4).
struct Version {
  std::int64_t major = 0;
  std::int64_t minor = 0;
  std::int64_t hotfix = 0;
  std::optional<std::int64_t> internal;

  // Makes a version from its numbers; stops the process when one is negative
  // (a programming error).
  Version(std::int64_t major, std::int64_t minor, std::int64_t hotfix,
          std::optional<std::int64_t> internal = std::nullopt);

  // Makes a version from a literal written in code; stops the process when
  // the literal gives no version. Use `from` for text from outside.
  explicit Version(const char* literal);

  // Reads a version from text: the text is split at "." into at most four
  // pieces (the fourth keeps any further full stops), each piece that reads
  // as a decimal integer of 0 or more is kept and every other piece is
  // dropped; three kept numbers give a version without `internal`, four give
  // one with it, any other count gives nothing.
  static std::optional<Version> from(std::string_view text);

  // The version of the running program, read once from the build.
  static const Version& current();

  // "1.2.3", or "1.2.3.4" with `internal`.
  std::string description() const;

  bool isHotFix() const { return hotfix > 0; }
  bool isInternal() const { return internal.has_value() && *internal > 0; }

  // Returns whether this version orders strictly before `other`.
  bool isOutdated(const Version& other) const { return *this < other; }

  // std::optional orders an absent value before any present one, which is
  // exactly the rule for `internal`.
  friend bool operator==(const Version&, const Version&) = default;
  friend std::strong_ordering operator<=>(const Version&, const Version&) = default;
};

// A version is coded as one text value, its description. Decoding a text
// that gives no version fails as corrupt data: "Invalid semantic version".
void encode(Encoder& encoder, const Version& version);
Version decode(Decoder& decoder, Tag<Version>);
constexpr TypeNameDeclaration codingTypeName(Tag<Version>) { return {"TolvaneKit", "Version"}; }

}  // namespace tolvane

template <>
struct std::hash<tolvane::Version> {
  std::size_t operator()(const tolvane::Version& version) const noexcept;
};
