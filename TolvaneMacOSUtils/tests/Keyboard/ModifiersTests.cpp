#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "TolvaneMacOSUtils/Keyboard/CGKeyCode+KeyboardModifiers.hpp"

using namespace tolvane;
using Modifiers = Keyboard::Modifiers;
using Trigger = Keyboard::Modifiers::Trigger;
using AppKit::NSEvent;
using ApplicationServices::CGEventFlags;

namespace {

TEST(ModifiersTest, ReadsEventFlags) {
  struct Case {
    std::uint64_t flags;
    std::uint16_t raw;
  };
  for (const auto& [flags, raw] : std::vector<Case>{
           {0x100008, 0x3},     // command mask and the left command device bit
           {0x8, 0x3},          // a device bit alone sets its family
           {0x100018, 0x7},     // both command keys
           {0x100000, 0x1},     // command, no side
           {0x80040, 0x28},     // right option
           {0x42001, 0x1C0},    // both control keys
           {0x20002, 0x600},    // left shift
           {0x10000, 0x1000},   // caps lock
           {0x800000, 0x2000},  // fn
           {0x600000, 0x0},     // numeric pad and help are not modifiers
       }) {
    EXPECT_EQ(Modifiers(CGEventFlags{flags}).rawValue(), raw) << std::hex << flags;
    EXPECT_EQ(Modifiers(NSEvent::ModifierFlags{flags}).rawValue(), raw) << std::hex << flags;
  }
}

TEST(ModifiersTest, WritesEventFlags) {
  struct Case {
    std::uint16_t raw;
    std::uint64_t flags;
  };
  for (const auto& [raw, flags] : std::vector<Case>{
           {0x7, 0x100018},
           {0x1, 0x100000},
           {0x201, 0x120000},
           {0x28, 0x80040},
           {0x140, 0x42000},
           {0x3000, 0x810000},
           {0x6, 0x0},  // side bits without their family write nothing
       }) {
    EXPECT_EQ(eventFlags(Modifiers(raw)).rawValue, flags) << std::hex << raw;
    EXPECT_EQ(eventModifierFlags(Modifiers(raw)).rawValue, flags) << std::hex << raw;
  }
}

TEST(ModifiersTest, StrictlyMatchesEventFlags) {
  struct Case {
    std::uint64_t flags;
    Modifiers wanted;
    bool matches;
  };
  for (const auto& [flags, wanted, matches] : std::vector<Case>{
           {0x100010, Modifiers::command(Trigger::left), false},
           {0x100010, Modifiers::command(), true},
           {0x100010, Modifiers(0x7), true},
           {0x300000, Modifiers::command(), false},  // numeric pad flag as well
           {0x120000, Modifiers::command(), false},
           {0x100000, Modifiers({Modifiers::command(), Modifiers::shift()}), false},
           {0x1'0000'0000'100000, Modifiers::command(), true},  // bits above 32 are not looked at
           {0x0, Modifiers(), true},
       }) {
    EXPECT_EQ(strictlyMatch(CGEventFlags{flags}, wanted), matches)
        << std::hex << flags << " against " << wanted.rawValue();
    EXPECT_EQ(strictlyMatch(NSEvent::ModifierFlags{flags}, wanted), matches)
        << std::hex << flags << " against " << wanted.rawValue();
  }
}

TEST(ModifiersTest, ParsesAndPrintsGlyphText) {
  struct Case {
    std::string text;
    std::optional<std::uint16_t> raw;
  };
  for (const auto& [text, raw] : std::vector<Case>{
           {"", 0x0},
           {"⌘⏴⏵⇧", 0x207},
           {"⇧⌘", 0x201},
           {"⌘⏴⌘⏵", 0x7},
           {"⌘⏴⏴", 0x3},
           {"⌥⏵", 0x28},
           {"⌃⏴", 0xC0},
           {"⇪fn", 0x3000},
           {"fn", 0x2000},
           {"⌘⌘", std::nullopt},
           {"⌘⌘⏴", std::nullopt},
           {"⌘⏴⌘", std::nullopt},
           {"⌘⏴⏵⏵", std::nullopt},
           {"⏴", std::nullopt},
           {"f", std::nullopt},
           {"fx", std::nullopt},
           {"n", std::nullopt},
           {"⌘ ", std::nullopt},
       }) {
    auto parsed = Modifiers::fromText(text);
    ASSERT_EQ(parsed.has_value(), raw.has_value()) << text;
    if (parsed) {
      EXPECT_EQ(parsed->rawValue(), *raw) << text;
    }
  }
  EXPECT_EQ(Modifiers("⇧⌘").description(), "⌘⇧");
  EXPECT_EQ(Modifiers(0x7).description(), "⌘⏴⏵");
  EXPECT_EQ(Modifiers(0x6).description(), "");  // sides of an absent family
  EXPECT_EQ(Modifiers().description(), "");
}

TEST(ModifiersTest, PrintingAndParsingAreInverse) {
  // Every set whose side bits belong to present families.
  for (std::uint32_t raw = 0; raw <= 0x3FFF; ++raw) {
    Modifiers set(static_cast<std::uint16_t>(raw));
    bool sidesBelong = true;
    for (std::uint16_t family : {0x1, 0x8, 0x40, 0x200}) {
      if ((raw & family) == 0 && (raw & ((family << 1) | (family << 2))) != 0) sidesBelong = false;
    }
    if (!sidesBelong) continue;
    EXPECT_EQ(Modifiers::fromText(set.description()), set) << set.description();
  }
}

TEST(ModifiersTest, ModifierKeyCodesBothWays) {
  struct Case {
    std::uint16_t code;
    std::uint16_t raw;
  };
  for (const auto& [code, raw] : std::vector<Case>{{54, 0x5},
                                                   {55, 0x3},
                                                   {56, 0x600},
                                                   {57, 0x1000},
                                                   {58, 0x18},
                                                   {59, 0xC0},
                                                   {60, 0xA00},
                                                   {61, 0x28},
                                                   {62, 0x140},
                                                   {63, 0x2000}}) {
    EXPECT_EQ(Modifiers::fromModifierKeyCode(code), Modifiers(raw)) << code;
    EXPECT_EQ(modifierKeyCode(Modifiers(raw)), code) << code;
  }
  EXPECT_EQ(Modifiers::fromModifierKeyCode(53), std::nullopt);
  EXPECT_EQ(modifierKeyCode(Modifiers::command()), 55);
  EXPECT_EQ(modifierKeyCode(Modifiers(0x7)), 55);  // both sides map to the left key
  EXPECT_EQ(modifierKeyCode(Modifiers({Modifiers::command(), Modifiers::shift()})), std::nullopt);
  EXPECT_EQ(modifierKeyCode(Modifiers()), std::nullopt);
}

TEST(ModifiersTest, SubsetHonoursNamedSides) {
  struct Case {
    std::uint16_t a;
    std::uint16_t b;
    bool subset;
  };
  for (const auto& [a, b, subset] : std::vector<Case>{
           {0x1, 0x3, true},   // command is a subset of command left
           {0x3, 0x1, true},   // and command left of command
           {0x5, 0x3, false},  // command right is not a subset of command left
           {0x5, 0x7, true},
           {0x201, 0x1, false},
           {0x1, 0x201, true},
           {0x0, 0x0, true},
           {0x1000, 0x3000, true},
       }) {
    EXPECT_EQ(Modifiers(a).isSubset(Modifiers(b)), subset) << std::hex << a << " in " << b;
    EXPECT_EQ(Modifiers(b).contains(Modifiers(a)), subset);
    EXPECT_EQ(Modifiers(b).isSuperset(Modifiers(a)), subset);
  }
}

TEST(ModifiersTest, TriggersWhenWantedSidesMatch) {
  struct Case {
    std::uint16_t observed;
    std::uint16_t wanted;
    bool triggers;
  };
  for (const auto& [observed, wanted, triggers] : std::vector<Case>{
           {0x3, 0x1, true},     // observed command left, wanted command
           {0x1, 0x3, false},    // observed command, wanted command left
           {0x201, 0x1, false},  // observed command and shift, wanted command
           {0x7, 0x7, true},
           {0x5, 0x3, false},
           {0x203, 0x205, false},
           {0x603, 0x201, true},
       }) {
    EXPECT_EQ(Modifiers(observed).trigger(Modifiers(wanted)), triggers) << std::hex << observed << " / " << wanted;
  }
}

TEST(ModifiersTest, DirectionalTriggerTakesTheFirstSharedFamily) {
  EXPECT_EQ(Modifiers(0x601).directionalTrigger(Modifiers(0x201)), Trigger::any);  // command decides, not shift
  EXPECT_EQ(Modifiers(0x403).directionalTrigger(Modifiers(0x201)), Trigger::left);
  EXPECT_EQ(Modifiers(0xA01).directionalTrigger(Modifiers(0x200)), Trigger::right);
  EXPECT_EQ(Modifiers(0x7).directionalTrigger(Modifiers(0x1)), Trigger::any);
  EXPECT_EQ(Modifiers(0x3).directionalTrigger(Modifiers(0x200)), Trigger::any);
}

TEST(ModifiersTest, FamiliesSidesAndViews) {
  EXPECT_EQ(Modifiers(0x3).isCommand(), Trigger::left);
  EXPECT_EQ(Modifiers(0x5).isCommand(), Trigger::right);
  EXPECT_EQ(Modifiers(0x7).isCommand(), Trigger::any);
  EXPECT_EQ(Modifiers(0x6).isCommand(), std::nullopt);
  EXPECT_EQ(Modifiers(0x28).isOption(), Trigger::right);
  EXPECT_EQ(Modifiers(0xC0).isControl(), Trigger::left);
  EXPECT_EQ(Modifiers(0xA00).isShift(), Trigger::right);
  EXPECT_EQ(Modifiers(0x3249).count(), 6);
  EXPECT_EQ(Modifiers(0x7).count(), 1);
  EXPECT_TRUE(Modifiers(0x3).isSelective());
  EXPECT_TRUE(Modifiers(0x8000).isSelective());
  EXPECT_FALSE(Modifiers(0x3249).isSelective());
  EXPECT_EQ(Modifiers(0xFFFF).normalized(), Modifiers(0x3249));
  EXPECT_EQ(Modifiers::control(Trigger::right), Modifiers(0x140));
  EXPECT_EQ(Modifiers::shift(Trigger::left), Modifiers(0x600));
  EXPECT_EQ(Modifiers::option(Trigger::any), Modifiers(0x8));
}

TEST(ModifiersTest, IndividualModifiersSplitBothSides) {
  EXPECT_EQ(
      Modifiers(0x3207).individualModifiers(),
      (std::vector<Modifiers>{Modifiers(0x3), Modifiers(0x5), Modifiers(0x200), Modifiers(0x1000), Modifiers(0x2000)}));
  EXPECT_TRUE(Modifiers().individualModifiers().empty());
}

TEST(ModifiersTest, SetOperationsReportCommonBits) {
  Modifiers set(0x201);
  EXPECT_EQ(set.remove(Modifiers(0x41)), Modifiers(0x1));
  EXPECT_EQ(set, Modifiers(0x200));
  EXPECT_EQ(set.remove(Modifiers(0x1)), std::nullopt);
  EXPECT_EQ(set.update(Modifiers(0x208)), Modifiers(0x200));
  EXPECT_EQ(set, Modifiers(0x208));
  EXPECT_EQ(set.update(Modifiers(0x1)), std::nullopt);

  Modifiers command(0x3);
  EXPECT_EQ(command.insert(Modifiers(0x1)), std::make_pair(false, Modifiers(0x1)));  // already contained
  EXPECT_EQ(command.insert(Modifiers(0x5)), std::make_pair(true, Modifiers(0x5)));
  EXPECT_EQ(command, Modifiers(0x7));
}

TEST(ModifiersTest, TriggerText) {
  EXPECT_EQ(triggerFromText("⏴"), Trigger::left);
  EXPECT_EQ(triggerFromText("⏵"), Trigger::right);
  EXPECT_EQ(triggerFromText(""), Trigger::any);
  EXPECT_EQ(triggerFromText("⏴⏵"), std::nullopt);
  EXPECT_EQ(triggerFromText("L"), std::nullopt);
  EXPECT_EQ(description(Trigger::right), "⏵");
  EXPECT_TRUE(isSelective(Trigger::left));
  EXPECT_FALSE(isSelective(Trigger::any));
}

TEST(ModifiersDeathTest, ALiteralThatDoesNotParseStopsTheProcess) {
  EXPECT_DEATH(Modifiers("⌘⌘"), "Invalid keyboard modifiers literal");
}

}  // namespace
