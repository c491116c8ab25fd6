#include "TolvaneMacOSUtils/Shortcut/Shortcut.hpp"

#include <fmt/format.h>
#include <boost/container_hash/hash.hpp>

#include "Keyboard/ModifierTokens.hpp"
#include "TolvaneKit/Coding/Codable.hpp"
#include "TolvaneKit/Text/Character.hpp"
#include "TolvaneKit/Text/String.hpp"
#include "TolvaneLog/CommonError.hpp"
#include "TolvaneMacOSUtils/Log+DesktopUtils.hpp"

namespace tolvane {

namespace {

using Shortcut = Keyboard::Shortcut;
using Modifiers = Keyboard::Modifiers;

using ShortcutError = CommonError<Log::Domains::DesktopUtils>;

[[noreturn]] void failShortcut(const char* reason,
                               Log::SourceCodeLocation location = Log::SourceCodeLocation::current()) {
  throw ShortcutError(Log::Domains::DesktopUtils{}, reason, std::nullopt, std::nullopt, std::nullopt, nullptr, {},
                      Foundation::Date::now(), location);
}

constexpr const char* kNoModifier = "Single step keyboard shortcut must specify at least one keyboard modifier";
constexpr const char* kEmptyEquivalent = "Single step keyboard shortcut must specify a non-empty key equivalent";
constexpr const char* kCodeOutOfRange = "Virtual key code is out of range";
constexpr const char* kRepeated = "Modifier keys cannot be repeated on a keyboard shortcut 'step'";

std::optional<std::string> keptFallback(const std::string& equivalent, std::optional<std::string> fallback) {
  if (!fallback || fallback->empty() || *fallback == equivalent) return std::nullopt;
  return fallback;
}

constexpr std::string_view kShortcutLeftMark = "\u23F4";   // ⏴
constexpr std::string_view kShortcutRightMark = "\u23F5";  // ⏵

// Whether the parser, reading `equivalent` where a step's key word may begin,
// would take its start for something else: a modifier token, or a side mark
// that a family glyph just before it would take as its own.
bool beginsLikeAModifier(std::string_view equivalent) {
  auto parts = characters(equivalent);
  if (parts.empty()) return false;
  if (parts.front() == kShortcutLeftMark || parts.front() == kShortcutRightMark) return true;
  return keyboard_detail::readModifierToken(parts, 0).has_value();
}

// The text of a key-equivalent step or of an equivalent beside modifiers.
// There the parser drops a "#" that is a character of its own in front of a
// longer word ("#x" is the equivalent "x"), so a "#" in front keeps an
// equivalent from reading as something else: one that begins with "#" and
// goes on ("#x" prints as "##x"), and one that begins like a modifier ("⌥"
// prints as "#⌥", not as a tap of ⌘⌥ after ⌘). A lone "#" reads back as "#"
// already.
void appendEquivalentAfterModifiers(std::string& text, const std::string& equivalent) {
  if ((equivalent.size() > 1 && equivalent.front() == '#') || beginsLikeAModifier(equivalent)) text.push_back('#');
  text.append(equivalent);
}

// The whitespace that separates two pieces of the printed text: a blank,
// unless the blank would not stay a character of its own between them (a
// combining mark or a joiner after it, a prepended mark before it would
// take it into their character); then a tab, which never joins.
std::string_view separatorBetween(std::string_view before, std::string_view after) {
  std::string probe;
  probe.reserve(before.size() + 1 + after.size());
  probe.append(before).append(" ").append(after);
  std::size_t offset = 0;
  for (std::string_view character : characters(probe)) {
    if (offset == before.size()) return character == " " ? " " : "\t";
    if (offset > before.size()) break;
    offset += character.size();
  }
  return "\t";
}

bool isWhitespaceCharacter(std::string_view character) {
  auto parsed = Character::from(character);
  return parsed && parsed->isWhitespace();
}

// The parser of the glyph text. It works on whole characters; whitespace is
// any character whose first scalar has the White_Space property.
class Parser {
 public:
  explicit Parser(std::string_view text) : characters_(characters(text)) {}

  Shortcut parse() {
    skipWhitespace();
    if (atEnd()) failShortcut("A keyboard shortcut must specify a modifier key, key code, or key equivalent");
    auto first = keyboard_detail::readModifierToken(characters_, position_);
    if (!first) return withoutModifiers();

    Modifiers gathered = first->bits;
    position_ = first->next;
    if (onlyWhitespaceRemains()) return Shortcut::singleTap(gathered);

    bool spaced = skipWhitespace();
    if (spaced) {
      // A double tap: the same token again, then nothing but whitespace.
      if (auto second = keyboard_detail::readModifierToken(characters_, position_);
          second && second->bits == gathered && onlyWhitespaceFrom(second->next)) {
        return Shortcut::doubleTap(gathered);
      }
    }
    return withModifiers(gathered, spaced);
  }

 private:
  bool atEnd() const { return position_ >= characters_.size(); }
  bool isWhitespaceAt(std::size_t index) const {
    return index < characters_.size() && isWhitespaceCharacter(characters_[index]);
  }
  // Skips whitespace; returns whether there was any.
  bool skipWhitespace() {
    std::size_t start = position_;
    while (isWhitespaceAt(position_)) ++position_;
    return position_ != start;
  }
  bool onlyWhitespaceFrom(std::size_t index) const {
    while (isWhitespaceAt(index)) ++index;
    return index >= characters_.size();
  }
  bool onlyWhitespaceRemains() const { return onlyWhitespaceFrom(position_); }

  // The run of characters up to the next whitespace or the end.
  struct KeyWord {
    std::string_view text;
    // Whether its first character is "#" alone: a "#" that a combining mark
    // or a joiner follows is another character.
    bool numberSign = false;
    // Whether it is more than that "#".
    bool numberSignAndMore() const { return numberSign && text.size() > 1; }
  };
  KeyWord readKeyWord() {
    std::size_t start = position_;
    while (!atEnd() && !isWhitespaceAt(position_)) ++position_;
    if (start == position_) return {};
    const char* begin = characters_[start].data();
    const char* end = characters_[position_ - 1].data() + characters_[position_ - 1].size();
    return {{begin, static_cast<std::size_t>(end - begin)}, characters_[start] == "#"};
  }

  // The code of a key word "#" followed by decimal digits that read as at
  // most 65535 (leading zeros allowed); nothing for any other word.
  static std::optional<std::uint16_t> keyCodeOf(std::string_view word) {
    if (word.size() < 2 || word.front() != '#') return std::nullopt;
    std::uint32_t value = 0;
    for (char c : word.substr(1)) {
      if (c < '0' || c > '9') return std::nullopt;
      value = value * 10 + static_cast<std::uint32_t>(c - '0');
      if (value > 0xFFFF) return std::nullopt;
    }
    return static_cast<std::uint16_t>(value);
  }

  // A key word after modifiers: a lone "#" is the equivalent "#", "#" and a
  // number is a key code, "#" and anything else the equivalent after the
  // "#"; any other word (one that opens with "#" and a combining mark among
  // them) is the equivalent itself.
  static Shortcut::Step stepOf(KeyWord word, Modifiers modifiers) {
    if (auto code = keyCodeOf(word.text)) return Shortcut::KeyCodeStep{*code, modifiers};
    if (word.numberSignAndMore()) word.text.remove_prefix(1);
    return Shortcut::KeyEquivalentStep{std::string(word.text), modifiers};
  }

  Shortcut withoutModifiers() {
    std::string_view word = readKeyWord().text;
    skipWhitespace();
    bool hasTail = !atEnd();
    if (auto code = keyCodeOf(word)) {
      if (hasTail) failShortcut("Single key code shortcuts cannot have additional steps");
      return Shortcut::keyCode(*code);
    }
    if (hasTail) failShortcut("Single key equivalent shortcuts cannot have additional steps");
    return Shortcut::keyEquivalent(std::string(word));
  }

  // Reads further tokens into `gathered`; a token that adds nothing fails.
  void gatherTokens(Modifiers& gathered, bool& spaced) {
    while (auto token = keyboard_detail::readModifierToken(characters_, position_)) {
      if (!keyboard_detail::addsSomething(token->bits, gathered)) failShortcut(kRepeated);
      gathered |= token->bits;
      position_ = token->next;
      if (skipWhitespace()) spaced = true;
    }
  }

  Shortcut withModifiers(Modifiers gathered, bool spaced) {
    gatherTokens(gathered, spaced);
    if (atEnd()) return Shortcut::singleTap(gathered);

    KeyWord word = readKeyWord();
    skipWhitespace();
    Shortcut::Step first = stepOf(word, gathered);
    if (atEnd()) {
      if (auto* code = std::get_if<Shortcut::KeyCodeStep>(&first)) return Shortcut::keyCode(gathered, code->code);
      return Shortcut::keyEquivalent(gathered, std::get<Shortcut::KeyEquivalentStep>(first).equivalent);
    }
    if (spaced) {
      failShortcut(word.numberSign ? "Whitespaces are not allowed on multi-step keyboard shortcuts"
                                   : "Whitespace are not allowed on multi-step keyboard shortcuts");
    }
    std::vector<Shortcut::Step> steps{std::move(first)};
    while (!atEnd()) {
      steps.push_back(readFurtherStep());
      skipWhitespace();
    }
    return Shortcut::multistep(std::move(steps));
  }

  Shortcut::Step readFurtherStep() {
    Modifiers modifiers;
    while (auto token = keyboard_detail::readModifierToken(characters_, position_)) {
      if (!keyboard_detail::addsSomething(token->bits, modifiers)) failShortcut(kRepeated);
      modifiers |= token->bits;
      position_ = token->next;
      if (atEnd() || isWhitespaceAt(position_)) {
        failShortcut("Modifiers without associated characters are not allowed on a keyboard shortcut 'step'");
      }
    }
    return stepOf(readKeyWord(), modifiers);
  }

  std::vector<std::string_view> characters_;
  std::size_t position_ = 0;
};

std::string stepText(const Shortcut::Step& step) {
  std::string text;
  std::visit(
      [&](const auto& payload) {
        text.append(payload.modifiers.description());
        if constexpr (std::is_same_v<std::decay_t<decltype(payload)>, Shortcut::KeyCodeStep>) {
          text.append(fmt::format("#{}", payload.code));
        } else {
          appendEquivalentAfterModifiers(text, payload.equivalent);
        }
      },
      step);
  return text;
}

std::optional<Modifiers> normalizedSet(const std::optional<Modifiers>& modifiers) {
  if (!modifiers) return std::nullopt;
  return modifiers->normalized();
}

bool isSelectiveSet(const std::optional<Modifiers>& modifiers) { return modifiers && modifiers->isSelective(); }

void hashText(std::size_t& seed, const std::string& text) {
  boost::hash_combine(seed, precomposedStringWithCanonicalMapping(text));
}

void hashModifiers(std::size_t& seed, const std::optional<Modifiers>& modifiers) {
  boost::hash_combine(seed, modifiers.has_value());
  if (modifiers) boost::hash_combine(seed, modifiers->rawValue());
}

}  // namespace

bool Shortcut::SingleStepEquivalent::operator==(const SingleStepEquivalent& other) const {
  if (modifiers != other.modifiers || fallback.has_value() != other.fallback.has_value()) return false;
  if (!isEqual(equivalent, other.equivalent)) return false;
  return !fallback || isEqual(*fallback, *other.fallback);
}

bool Shortcut::KeyEquivalentStep::operator==(const KeyEquivalentStep& other) const {
  return modifiers == other.modifiers && isEqual(equivalent, other.equivalent);
}

void Shortcut::requireModifiers(Modifiers modifiers) {
  if (modifiers.isEmpty()) failShortcut(kNoModifier);
}

void Shortcut::throwCodeOutOfRange() { failShortcut(kCodeOutOfRange); }

Shortcut Shortcut::singleTap(Modifiers modifiers) {
  if (modifiers.isEmpty()) failShortcut("Single tap keyboard shortcut must specify at least one keyboard modifier key");
  return Shortcut(SingleTapModifiers{modifiers});
}

Shortcut Shortcut::doubleTap(Modifiers modifiers) {
  if (modifiers.count() != 1) failShortcut("Double tap keyboard shortcut must specify a single keyboard modifier key");
  return Shortcut(DoubleTapModifier{modifiers});
}

Shortcut Shortcut::keyEquivalent(std::string equivalent, std::optional<std::string> fallback) {
  if (equivalent.empty()) failShortcut(kEmptyEquivalent);
  auto kept = keptFallback(equivalent, std::move(fallback));
  return Shortcut(SingleStepEquivalent{std::move(equivalent), std::move(kept), std::nullopt});
}

Shortcut Shortcut::keyEquivalent(Modifiers modifiers, std::string equivalent, std::optional<std::string> fallback) {
  requireModifiers(modifiers);
  if (equivalent.empty()) failShortcut(kEmptyEquivalent);
  auto kept = keptFallback(equivalent, std::move(fallback));
  return Shortcut(SingleStepEquivalent{std::move(equivalent), std::move(kept), modifiers});
}

Shortcut Shortcut::multistep(std::vector<Step> steps) {
  if (steps.empty()) failShortcut("Multi-step keyboard shortcut must contain at least one step");
  auto modifiersOf = [](const Step& step) { return std::visit([](const auto& s) { return s.modifiers; }, step); };
  if (modifiersOf(steps.front()).isEmpty())
    failShortcut("Multi-step keyboard shortcut's 1st step must specify at least one modifier");
  if (steps.size() == 1) {
    if (auto* code = std::get_if<KeyCodeStep>(&steps.front())) return keyCode(code->modifiers, code->code);
    auto& equivalent = std::get<KeyEquivalentStep>(steps.front());
    return keyEquivalent(equivalent.modifiers, std::move(equivalent.equivalent));
  }
  for (const auto& step : steps) {
    if (auto* equivalent = std::get_if<KeyEquivalentStep>(&step); equivalent && equivalent->equivalent.empty()) {
      failShortcut("Multi-step keyboard shortcut must not contain a step with an empty key equivalent");
    }
  }
  return Shortcut(Multistep{std::move(steps)});
}

Shortcut Shortcut::parse(std::string_view text) { return Parser(text).parse(); }

std::string Shortcut::description() const {
  std::string text;
  std::visit(
      [&](const auto& payload) {
        using Payload = std::decay_t<decltype(payload)>;
        if constexpr (std::is_same_v<Payload, SingleTapModifiers>) {
          text = payload.modifiers.description();
        } else if constexpr (std::is_same_v<Payload, DoubleTapModifier>) {
          text = payload.modifiers.description() + " " + payload.modifiers.description();
        } else if constexpr (std::is_same_v<Payload, SingleStepCode>) {
          if (payload.modifiers) text = payload.modifiers->description() + " ";
          text.append(fmt::format("#{}", payload.code));
        } else if constexpr (std::is_same_v<Payload, SingleStepEquivalent>) {
          if (payload.modifiers) {
            std::string modifiers = payload.modifiers->description();
            std::string key;
            appendEquivalentAfterModifiers(key, payload.equivalent);
            text = modifiers;
            text.append(separatorBetween(modifiers, key)).append(key);
          } else {
            text = payload.equivalent;
          }
        } else {
          std::string previous;
          for (std::size_t index = 0; index < payload.steps.size(); ++index) {
            std::string step = stepText(payload.steps[index]);
            if (index > 0) text.append(separatorBetween(previous, step));
            text.append(step);
            previous = std::move(step);
          }
        }
      },
      kind_);
  return text;
}

Shortcut Shortcut::normalized() const {
  Kind kind = kind_;
  std::visit(
      [](auto& payload) {
        using Payload = std::decay_t<decltype(payload)>;
        if constexpr (std::is_same_v<Payload, SingleTapModifiers> || std::is_same_v<Payload, DoubleTapModifier>) {
          payload.modifiers = payload.modifiers.normalized();
        } else if constexpr (std::is_same_v<Payload, Multistep>) {
          for (auto& step : payload.steps) {
            std::visit([](auto& s) { s.modifiers = s.modifiers.normalized(); }, step);
          }
        } else {
          payload.modifiers = normalizedSet(payload.modifiers);
        }
      },
      kind);
  return Shortcut(std::move(kind));
}

bool Shortcut::isSelective() const {
  return std::visit(
      [](const auto& payload) {
        using Payload = std::decay_t<decltype(payload)>;
        if constexpr (std::is_same_v<Payload, SingleTapModifiers> || std::is_same_v<Payload, DoubleTapModifier>) {
          return payload.modifiers.isSelective();
        } else if constexpr (std::is_same_v<Payload, Multistep>) {
          for (const auto& step : payload.steps) {
            if (std::visit([](const auto& s) { return s.modifiers.isSelective(); }, step)) return true;
          }
          return false;
        } else {
          return isSelectiveSet(payload.modifiers);
        }
      },
      kind_);
}

std::size_t hashValue(const Keyboard::Shortcut& shortcut) {
  std::size_t seed = 0;
  const auto& kind = shortcut.kind();
  boost::hash_combine(seed, kind.index());
  std::visit(
      [&](const auto& payload) {
        using Payload = std::decay_t<decltype(payload)>;
        if constexpr (std::is_same_v<Payload, Shortcut::SingleTapModifiers> ||
                      std::is_same_v<Payload, Shortcut::DoubleTapModifier>) {
          boost::hash_combine(seed, payload.modifiers.rawValue());
        } else if constexpr (std::is_same_v<Payload, Shortcut::SingleStepCode>) {
          boost::hash_combine(seed, payload.code);
          hashModifiers(seed, payload.modifiers);
        } else if constexpr (std::is_same_v<Payload, Shortcut::SingleStepEquivalent>) {
          hashText(seed, payload.equivalent);
          boost::hash_combine(seed, payload.fallback.has_value());
          if (payload.fallback) hashText(seed, *payload.fallback);
          hashModifiers(seed, payload.modifiers);
        } else {
          boost::hash_combine(seed, payload.steps.size());
          for (const auto& step : payload.steps) {
            boost::hash_combine(seed, step.index());
            std::visit(
                [&](const auto& s) {
                  if constexpr (std::is_same_v<std::decay_t<decltype(s)>, Shortcut::KeyCodeStep>) {
                    boost::hash_combine(seed, s.code);
                  } else {
                    hashText(seed, s.equivalent);
                  }
                  boost::hash_combine(seed, s.modifiers.rawValue());
                },
                step);
          }
        }
      },
      kind);
  return seed;
}

void encode(Encoder& encoder, const Keyboard::Shortcut& shortcut) {
  encoder.singleValueContainer().encode(shortcut.description());
}

Keyboard::Shortcut decode(Decoder& decoder, Tag<Keyboard::Shortcut>) {
  auto& container = decoder.singleValueContainer();
  std::string text = container.decode<std::string>();
  try {
    return Keyboard::Shortcut::parse(text);
  } catch (const ShortcutError& error) {
    auto failure = dataCorruptedError(container, error.failureReasonMessage().unredacted());
    throw DecodingError::dataCorrupted({failure.codingPath(), failure.contextDescription(), error.clone()});
  }
}

}  // namespace tolvane
