#pragma once

#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace tolvane::Log {

// The mask that hides a fragment in the redacted text: its character repeated
// `count` times, whatever the length of the value it hides.
struct Mask {
  enum class Kind { hash, dash, underline };
  Kind kind = Kind::hash;
  // Zero hides a value completely; a negative count counts as zero.
  std::int64_t count = 4;

  static Mask hash(std::int64_t count = 4) { return {Kind::hash, count}; }
  static Mask dash(std::int64_t count = 4) { return {Kind::dash, count}; }
  static Mask underline(std::int64_t count = 4) { return {Kind::underline, count}; }

  char character() const;
  // Returns the mask's text: its character repeated `count` times.
  std::string description() const;
  bool operator==(const Mask&) const = default;
};

// One piece of a message: a non-empty text and an optional mask.
class Fragment {
 public:
  // Returns a fragment holding a copy of `text`, or nothing when it is empty.
  static std::optional<Fragment> make(std::string_view text, std::optional<Mask> mask = std::nullopt) {
    if (text.empty()) return std::nullopt;
    return Fragment(std::string(text), mask);
  }

  const std::string& value() const { return value_; }
  const std::optional<Mask>& mask() const { return mask_; }
  bool operator==(const Fragment&) const = default;

 private:
  Fragment(std::string value, std::optional<Mask> mask) : value_(std::move(value)), mask_(mask) {}
  std::string value_;
  std::optional<Mask> mask_;
};

using Fragments = std::vector<Fragment>;

// How a value of type T becomes message fragments. Specialise it for a type
// (or give the type a member `Fragments serializeForLogMessage(std::optional<Mask>) const`)
// to let it be embedded in messages. The mask goes on every fragment that holds
// the value's own text; a value whose text is empty gives no fragment. A value
// whose text can fail throws its own error, which ends the building of the
// message.
template <class T, class Enable = void>
struct Interpolation;

template <class T>
concept Interpolable = requires(const T& value, std::optional<Mask> mask) {
  { Interpolation<std::remove_cvref_t<T>>::serialize(value, mask) } -> std::same_as<Fragments>;
};

// Types that serialise themselves through a member function.
template <class T>
requires requires(const T& value, std::optional<Mask> mask) {
  { value.serializeForLogMessage(mask) } -> std::same_as<Fragments>;
}
struct Interpolation<T> {
  static Fragments serialize(const T& value, std::optional<Mask> mask) { return value.serializeForLogMessage(mask); }
};

// Returns the fragments of one value.
template <Interpolable T>
Fragments serializeForLogMessage(const T& value, std::optional<Mask> mask = std::nullopt) {
  return Interpolation<std::remove_cvref_t<T>>::serialize(value, mask);
}

// The text of every record, error text and trace event: an ordered list of
// fragments, each with an optional mask. Rendered late, with or without the
// masks (and, for sinks, with the sensitive-data redactor). A plain value.
class Message {
 public:
  Message() = default;
  // A fixed text: one unmasked fragment, or none when it is empty.
  Message(const char* literal) : Message(std::string_view(literal)) {}
  Message(std::string_view literal) {
    if (auto fragment = Fragment::make(literal)) fragments_.push_back(std::move(*fragment));
  }
  Message(const std::string& literal) : Message(std::string_view(literal)) {}
  explicit Message(Fragments fragments) : fragments_(std::move(fragments)) {}

  // A message made of one value's fragments; throws the value's error.
  template <Interpolable T>
  static Message from(const T& value, std::optional<Mask> mask = std::nullopt) {
    return Message(serializeForLogMessage(value, mask));
  }
  // No message at all (not an empty one) when the value is absent.
  template <Interpolable T>
  static std::optional<Message> from(const std::optional<T>& value, std::optional<Mask> mask = std::nullopt) {
    if (!value) return std::nullopt;
    return from(*value, mask);
  }

  const Fragments& fragments() const { return fragments_; }
  Fragments& fragments() { return fragments_; }
  void setFragments(Fragments fragments) { fragments_ = std::move(fragments); }
  bool isEmpty() const { return fragments_.empty(); }

  // The values of all fragments joined, masks ignored.
  std::string unredacted() const;
  // The fragments joined, each masked fragment replaced by its mask's text.
  std::string redacted() const;
  // The text for a sink: the redacted text passed through the shared
  // sensitive-data redactor when `redact` is set, else the unredacted text.
  std::string formatted(bool redact) const;

  Message& operator+=(const Message& other) {
    fragments_.insert(fragments_.end(), other.fragments_.begin(), other.fragments_.end());
    return *this;
  }
  Message& operator+=(std::string_view text) {
    if (auto fragment = Fragment::make(text)) fragments_.push_back(std::move(*fragment));
    return *this;
  }
  Message& operator+=(const char* text) { return *this += std::string_view(text); }
  Message& operator+=(const std::string& text) { return *this += std::string_view(text); }
  friend Message operator+(Message left, const Message& right) { return left += right; }
  friend Message operator+(Message left, std::string_view right) { return left += right; }
  friend Message operator+(Message left, const char* right) { return left += right; }
  friend Message operator+(Message left, const std::string& right) { return left += right; }

  bool operator==(const Message&) const = default;

 private:
  Fragments fragments_;
};

// A value embedded with a mask: `Log::masked(name, Log::Mask::hash())`.
template <class T>
struct Masked {
  const T& value;
  std::optional<Mask> mask;
};
template <Interpolable T>
Masked<T> masked(const T& value, std::optional<Mask> mask = Mask::hash()) {
  return {value, mask};
}

// An optional value embedded with a fallback text, which is never masked.
template <class T>
struct WithDefault {
  const std::optional<T>& value;
  std::string_view fallback;
  std::optional<Mask> mask;
};
template <Interpolable T>
WithDefault<T> orDefault(const std::optional<T>& value, std::string_view fallback,
                         std::optional<Mask> mask = std::nullopt) {
  return {value, fallback, mask};
}

// The builder that a message template fills in source order.
class Interpolator {
 public:
  // `literalCapacity` is accepted and not used; room is reserved for
  // `interpolationCount` fragments (none for a negative count).
  Interpolator(std::int64_t literalCapacity, std::int64_t interpolationCount) {
    (void)literalCapacity;
    if (interpolationCount > 0) fragments_.reserve(static_cast<std::size_t>(interpolationCount));
  }

  // A literal piece: one unmasked fragment, or nothing when it is empty.
  void appendLiteral(std::string_view literal) {
    if (auto fragment = Fragment::make(literal)) fragments_.push_back(std::move(*fragment));
  }
  // An embedded value; throws the value's error, leaving what was appended before.
  template <Interpolable T>
  void appendInterpolation(const T& value, std::optional<Mask> mask = std::nullopt) {
    Fragments added = serializeForLogMessage(value, mask);
    fragments_.insert(fragments_.end(), std::make_move_iterator(added.begin()), std::make_move_iterator(added.end()));
  }
  // An embedded optional value with a fallback text, appended as a literal
  // piece when the value is absent.
  template <Interpolable T>
  void appendInterpolation(const std::optional<T>& value, std::string_view fallback,
                           std::optional<Mask> mask = std::nullopt) {
    if (value) {
      appendInterpolation(*value, mask);
    } else {
      appendLiteral(fallback);
    }
  }

  const Fragments& fragments() const { return fragments_; }
  Message message() && { return Message(std::move(fragments_)); }

  // One piece of a variadic template: string literals are literal pieces,
  // `masked(...)` and `orDefault(...)` are values with their options, and any
  // other interpolable value is embedded without a mask.
  template <std::size_t N>
  void appendPiece(const char (&literal)[N]) {
    appendLiteral(std::string_view(literal));
  }
  template <class T>
  void appendPiece(const Masked<T>& piece) {
    appendInterpolation(piece.value, piece.mask);
  }
  template <class T>
  void appendPiece(const WithDefault<T>& piece) {
    appendInterpolation(piece.value, piece.fallback, piece.mask);
  }
  template <Interpolable T>
  void appendPiece(const T& value) {
    appendInterpolation(value);
  }

 private:
  Fragments fragments_;
};

template <class T>
inline constexpr bool kIsLiteralPiece = std::is_array_v<std::remove_cvref_t<T>>;

// Builds a message from a template written as its pieces in source order:
// `Log::message("Process ", name, " terminated with status: ", status)`.
// Throws the error of an embedded value whose text fails.
template <class... Pieces>
Message message(const Pieces&... pieces) {
  constexpr std::int64_t kValues = (std::int64_t{0} + ... + (kIsLiteralPiece<Pieces> ? 0 : 1));
  Interpolator interpolator(0, kValues);
  (interpolator.appendPiece(pieces), ...);
  return std::move(interpolator).message();
}

}  // namespace tolvane::Log

#include "TolvaneLog/Interpolation.hpp"
