#include "TolvaneMacOSUtils/Keyboard/CGKeyCode+KeyboardModifiers.hpp"

#include <array>
#include <bit>

#include "Foundation/FatalError.hpp"
#include "Keyboard/ModifierTokens.hpp"
#include "TolvaneKit/Text/String.hpp"

namespace tolvane {

namespace {

using Modifiers = Keyboard::Modifiers;
using Trigger = Keyboard::Modifiers::Trigger;
using ApplicationServices::CGEventFlags;
using ApplicationServices::CGKeyCode;

constexpr std::string_view kLeftMark = "\u23F4";   // ⏴
constexpr std::string_view kRightMark = "\u23F5";  // ⏵
constexpr std::string_view kCapsLockGlyph = "\u21EA";

// One of the four families with sides: its bits, glyph, event flags and
// key codes. The device (side) flag values are the platform's, kept exactly.
struct SidedFamily {
  std::uint16_t family;
  std::uint16_t left;
  std::uint16_t right;
  std::string_view glyph;
  std::uint64_t flag;
  std::uint64_t leftDeviceFlag;
  std::uint64_t rightDeviceFlag;
  CGKeyCode leftKeyCode;
  CGKeyCode rightKeyCode;

  std::uint16_t sides() const { return static_cast<std::uint16_t>(left | right); }
};

constexpr std::array<SidedFamily, 4> kSidedFamilies{{
    {0x0001, 0x0002, 0x0004, "\u2318", 0x100000, 0x8, 0x10, 55, 54},
    {0x0008, 0x0010, 0x0020, "\u2325", 0x80000, 0x20, 0x40, 58, 61},
    {0x0040, 0x0080, 0x0100, "\u2303", 0x40000, 0x1, 0x2000, 59, 62},
    {0x0200, 0x0400, 0x0800, "\u21E7", 0x20000, 0x2, 0x4, 56, 60},
}};

constexpr std::uint16_t kCapsLock = 0x1000;
constexpr std::uint16_t kFn = 0x2000;
constexpr std::uint64_t kCapsLockFlag = 0x10000;
constexpr std::uint64_t kFnFlag = 0x800000;
constexpr CGKeyCode kCapsLockKeyCode = 57;
constexpr CGKeyCode kFnKeyCode = 63;
constexpr std::uint64_t kDeviceIndependentMask = 0xFFFF0000;
constexpr std::uint64_t kDeviceDependentMask = 0xFFFF;

const SidedFamily* familyOfGlyph(std::string_view character) {
  for (const auto& family : kSidedFamilies) {
    if (family.glyph == character) return &family;
  }
  return nullptr;
}

}  // namespace

namespace keyboard_detail {

std::optional<ModifierToken> readModifierToken(const std::vector<std::string_view>& characters, std::size_t index) {
  if (index >= characters.size()) return std::nullopt;
  std::string_view first = characters[index];
  if (first == kCapsLockGlyph) return ModifierToken{Modifiers(kCapsLock), index + 1};
  if (first == "f") {
    if (index + 1 < characters.size() && characters[index + 1] == "n") return ModifierToken{Modifiers(kFn), index + 2};
    return std::nullopt;
  }
  const SidedFamily* family = familyOfGlyph(first);
  if (!family) return std::nullopt;
  std::uint16_t bits = family->family;
  std::size_t next = index + 1;
  auto markBit = [&](std::size_t at) -> std::uint16_t {
    if (at >= characters.size()) return 0;
    if (characters[at] == kLeftMark) return family->left;
    if (characters[at] == kRightMark) return family->right;
    return 0;
  };
  if (std::uint16_t firstMark = markBit(next)) {
    bits |= firstMark;
    ++next;
    // A second mark is read only after a first one; the same mark again is
    // consumed and changes nothing.
    if (std::uint16_t secondMark = markBit(next)) {
      bits |= secondMark;
      ++next;
    }
  }
  return ModifierToken{Modifiers(bits), next};
}

}  // namespace keyboard_detail

Modifiers::Modifiers(CGEventFlags flags) {
  std::uint64_t word = flags.rawValue;
  for (const auto& family : kSidedFamilies) {
    if ((word & (family.flag | family.leftDeviceFlag | family.rightDeviceFlag)) != 0) rawValue_ |= family.family;
    if ((word & family.leftDeviceFlag) != 0) rawValue_ |= family.left;
    if ((word & family.rightDeviceFlag) != 0) rawValue_ |= family.right;
  }
  if ((word & kCapsLockFlag) != 0) rawValue_ |= kCapsLock;
  if ((word & kFnFlag) != 0) rawValue_ |= kFn;
}

Modifiers::Modifiers(const char* literal) {
  auto parsed = fromText(literal);
  if (!parsed) Foundation::fatalError("Invalid keyboard modifiers literal '" + std::string(literal) + "'");
  *this = *parsed;
}

std::optional<Modifiers> Modifiers::fromText(std::string_view text) {
  auto parts = characters(text);
  Modifiers gathered;
  std::size_t index = 0;
  while (index < parts.size()) {
    auto token = keyboard_detail::readModifierToken(parts, index);
    if (!token || !keyboard_detail::addsSomething(token->bits, gathered)) return std::nullopt;
    gathered |= token->bits;
    index = token->next;
  }
  return gathered;
}

std::optional<Modifiers> Modifiers::fromModifierKeyCode(CGKeyCode code) {
  for (const auto& family : kSidedFamilies) {
    if (code == family.leftKeyCode) return Modifiers(static_cast<std::uint16_t>(family.family | family.left));
    if (code == family.rightKeyCode) return Modifiers(static_cast<std::uint16_t>(family.family | family.right));
  }
  if (code == kCapsLockKeyCode) return Modifiers(kCapsLock);
  if (code == kFnKeyCode) return Modifiers(kFn);
  return std::nullopt;
}

int Modifiers::count() const { return std::popcount(static_cast<unsigned>(rawValue_ & kFamilyMask)); }

std::optional<Trigger> Modifiers::side(std::uint16_t familyBit) const {
  for (const auto& family : kSidedFamilies) {
    if (family.family != familyBit) continue;
    if ((rawValue_ & family.family) == 0) return std::nullopt;
    std::uint16_t sides = rawValue_ & family.sides();
    if (sides == family.left) return Trigger::left;
    if (sides == family.right) return Trigger::right;
    return Trigger::any;
  }
  return std::nullopt;
}

std::vector<Modifiers> Modifiers::individualModifiers() const {
  std::vector<Modifiers> entries;
  for (const auto& family : kSidedFamilies) {
    if ((rawValue_ & family.family) == 0) continue;
    std::uint16_t sides = rawValue_ & family.sides();
    if (sides == 0) {
      entries.emplace_back(family.family);
      continue;
    }
    if ((sides & family.left) != 0) entries.emplace_back(static_cast<std::uint16_t>(family.family | family.left));
    if ((sides & family.right) != 0) entries.emplace_back(static_cast<std::uint16_t>(family.family | family.right));
  }
  if (isCapslock()) entries.emplace_back(kCapsLock);
  if (isFunction()) entries.emplace_back(kFn);
  return entries;
}

bool Modifiers::trigger(Modifiers wanted) const {
  if (rawValue_ == wanted.rawValue_) return true;
  if ((rawValue_ & kFamilyMask) != (wanted.rawValue_ & kFamilyMask)) return false;
  for (const auto& family : kSidedFamilies) {
    std::uint16_t wantedSides = wanted.rawValue_ & family.sides();
    if (wantedSides != 0 && (rawValue_ & family.sides()) != wantedSides) return false;
  }
  return true;
}

Trigger Modifiers::directionalTrigger(Modifiers of) const {
  for (const auto& family : kSidedFamilies) {
    if ((of.rawValue_ & family.family) != 0 && (rawValue_ & family.family) != 0) return *side(family.family);
  }
  return Trigger::any;
}

bool Modifiers::isSubset(Modifiers other) const {
  if ((rawValue_ & kFamilyMask & ~other.rawValue_) != 0) return false;
  for (const auto& family : kSidedFamilies) {
    std::uint16_t otherSides = other.rawValue_ & family.sides();
    if (otherSides != 0 && (rawValue_ & family.sides() & ~otherSides) != 0) return false;
  }
  return true;
}

std::pair<bool, Modifiers> Modifiers::insert(Modifiers member) {
  bool inserted = !contains(member);
  *this |= member;
  return {inserted, member};
}

std::optional<Modifiers> Modifiers::remove(Modifiers member) {
  Modifiers common = *this & member;
  subtract(member);
  if (common.isEmpty()) return std::nullopt;
  return common;
}

std::optional<Modifiers> Modifiers::update(Modifiers member) {
  Modifiers common = *this & member;
  *this |= member;
  if (common.isEmpty()) return std::nullopt;
  return common;
}

std::string Modifiers::description() const {
  std::string text;
  for (const auto& family : kSidedFamilies) {
    if ((rawValue_ & family.family) == 0) continue;
    text.append(family.glyph);
    if ((rawValue_ & family.left) != 0) text.append(kLeftMark);
    if ((rawValue_ & family.right) != 0) text.append(kRightMark);
  }
  if (isCapslock()) text.append(kCapsLockGlyph);
  if (isFunction()) text.append("fn");
  return text;
}

std::string_view description(Trigger trigger) {
  switch (trigger) {
    case Trigger::any:
      return "";
    case Trigger::left:
      return kLeftMark;
    case Trigger::right:
      return kRightMark;
  }
  return "";
}

std::optional<Trigger> triggerFromText(std::string_view text) {
  if (text.empty()) return Trigger::any;
  if (text == kLeftMark) return Trigger::left;
  if (text == kRightMark) return Trigger::right;
  return std::nullopt;
}

CGEventFlags eventFlags(Modifiers modifiers) {
  std::uint64_t word = 0;
  for (Modifiers entry : modifiers.individualModifiers()) {
    std::uint16_t raw = entry.rawValue();
    for (const auto& family : kSidedFamilies) {
      if ((raw & family.family) == 0) continue;
      word |= family.flag;
      if ((raw & family.left) != 0) word |= family.leftDeviceFlag;
      if ((raw & family.right) != 0) word |= family.rightDeviceFlag;
    }
    if ((raw & kCapsLock) != 0) word |= kCapsLockFlag;
    if ((raw & kFn) != 0) word |= kFnFlag;
  }
  return CGEventFlags{word};
}

bool strictlyMatch(CGEventFlags flags, Modifiers modifiers) {
  std::uint64_t expected = eventFlags(modifiers).rawValue;
  std::uint64_t actual = flags.rawValue;
  if ((actual & kDeviceIndependentMask) != (expected & kDeviceIndependentMask)) return false;
  std::uint64_t expectedDevice = expected & kDeviceDependentMask;
  return expectedDevice == 0 || (actual & expectedDevice) != 0;
}

std::optional<CGKeyCode> modifierKeyCode(Modifiers modifiers) {
  if (modifiers.count() != 1) return std::nullopt;
  std::uint16_t raw = modifiers.rawValue();
  for (const auto& family : kSidedFamilies) {
    if ((raw & family.family) == 0) continue;
    bool onlyRight = (raw & family.sides()) == family.right;
    return onlyRight ? family.rightKeyCode : family.leftKeyCode;
  }
  if ((raw & kCapsLock) != 0) return kCapsLockKeyCode;
  return kFnKeyCode;
}

}  // namespace tolvane
