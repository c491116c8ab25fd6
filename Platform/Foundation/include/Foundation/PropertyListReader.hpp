#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "Foundation/Data.hpp"

namespace Foundation {

// The deepest nesting of arrays and dictionaries that property lists may
// have, read or written: the top-level container is depth 1.
inline constexpr int kMaximumPropertyListDepth = 256;

// The most values one property list may produce: every value, container and
// dictionary key counts one, and an object of a binary list that is referred
// to again counts again at each reference (so shared references cannot
// expand a small list into a huge tree).
inline constexpr std::size_t kMaximumPropertyListValues = 100000;

// The bytes of texts, keys and data that one list may produce beyond its own
// length (16 MiB): a text a binary list refers to again counts again.
inline constexpr std::size_t kMaximumPropertyListExpansionBytes = std::size_t{16} * 1024 * 1024;

// Receives a property list's values in order as a reader reads them: a
// container's members come between its begin and `endContainer`, and a
// dictionary's members each after their `key`. A reader that fails may have
// handed over part of a list: the receiver drops what it built.
class PropertyListHandler {
 public:
  virtual void key(std::string name) = 0;
  virtual void text(std::string value) = 0;
  virtual void boolean(bool value) = 0;
  virtual void integer(std::int64_t value) = 0;
  // An integer above the signed 64-bit range.
  virtual void unsignedInteger(std::uint64_t value) = 0;
  virtual void real(double value) = 0;
  virtual void date(double secondsSinceReferenceDate) = 0;
  virtual void data(Data value) = 0;
  virtual void beginArray() = 0;
  virtual void beginDictionary() = 0;
  virtual void endContainer() = 0;

 protected:
  ~PropertyListHandler() = default;
};

// Reads a property list in binary ("bplist00") or XML form and hands its
// values to `handler`, walking nesting of at most `kMaximumPropertyListDepth`
// and producing at most `kMaximumPropertyListValues` values and
// `kMaximumPropertyListExpansionBytes` bytes beyond the list's length.
// False for anything else: malformed bytes, a binary object or reference out
// of range, a container that holds itself, a keyed-archive identifier, a
// null, a set, an XML entity declaration, numbers and dates that do not read
// exactly.
bool readPropertyList(const Data& bytes, PropertyListHandler& handler);

// The XML form of a date given as seconds since 2001-01-01 00:00 UTC:
// "YYYY-MM-DDTHH:MM:SSZ", with the fraction of a second as decimal digits
// before the "Z" when there is one ("2000-12-31T23:59:59.5Z" for -0.5), so
// that reading it gives the same double back. Years outside 0000…9999 carry
// a sign and at least four digits ("+10000", "-0001"). Nothing for seconds
// that are not finite or lie beyond ±2^62.
std::optional<std::string> propertyListDateText(double secondsSinceReferenceDate);

// Reads that form back; nothing when the text is not one.
std::optional<double> propertyListDateFromText(std::string_view text);

}  // namespace Foundation
