// The labels of key codes and the layouts the pages get: the named keys,
// the fallback between two layouts, and the selection of the system's
// keyboard pair on the default world (U.S. selected; U.S. International;
// Russian), encoded as JSON.
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Keyboard/KeyboardLayoutIdentifiers.hpp"
#include "SimulatedDesktop/SimulatedCarbon.hpp"
#include "SimulatedDesktop/WorldKeyLayouts.hpp"
#include "SimulatedDesktop/WorldSeed.hpp"
#include "SimulatedDesktopTesting/DesktopFixture.hpp"
#include "TolvaneKit/Coding/JSONEncoder.hpp"
#include "TolvaneMacOSUtils/Keyboard/Keyboard+Layout.hpp"
#include "TolvaneMacOSUtils/Keyboard/Keyboard+Layouts.hpp"

using namespace tolvane;

namespace {

std::string json(const Keyboard::Layout::Selection& selection) {
  JSONEncoder encoder;
  encoder.outputFormatting.sortedKeys = true;
  return encoder.encode(selection);
}

class KeyboardLayoutSelectionTest : public SimulatedDesktop::testing::DesktopFixture {
 protected:
  KeyboardLayoutSelectionTest() {
    seed(SimulatedDesktop::defaultWorldSeedText());
    SimulatedDesktop::installCarbon(sharedLink(), ::getpid());
    translator_ = std::make_shared<SimulatedDesktop::TableKeyTranslator>();
    Carbon::installKeyTranslator(translator_);
  }
  ~KeyboardLayoutSelectionTest() override { KeyboardLayouts::resetForTesting(); }

  // A keyboard of a table of plain keys (code → text), built as the
  // system builds a layout's model.
  std::shared_ptr<const Keyboard> keyboardOf(const std::string& name,
                                             const std::vector<std::pair<std::uint16_t, std::u16string>>& keys) {
    SimulatedDesktop::KeyLayoutTable table;
    table.name = name;
    for (const auto& [code, text] : keys) table.keys[code] = {text, text, false, false};
    translator_->addTable(table);
    auto mapping = std::make_shared<const Keyboard::Mapping>(SimulatedDesktop::keyLayoutData(name), 40);
    return std::make_shared<const Keyboard>("com.example." + name, "com.example.layouts", name,
                                            TISInputSource::Kind::keyboard(TISInputSource::KeyboardKind::layout()),
                                            mapping);
  }

  std::shared_ptr<SimulatedDesktop::TableKeyTranslator> translator_;
};

TEST(KeyNameTest, FiftyThreeKeysHaveFixedNames) {
  const std::vector<std::pair<std::uint16_t, const char*>> rows = {{36, "Enter"},
                                                                   {48, "Tab"},
                                                                   {51, "Backspace"},
                                                                   {53, "Escape"},
                                                                   {64, "F17"},
                                                                   {65, "NumpadDecimal"},
                                                                   {67, "NumpadMultiply"},
                                                                   {69, "NumpadAdd"},
                                                                   {71, "NumpadClear"},
                                                                   {74, "Mute"},
                                                                   {75, "NumpadDivide"},
                                                                   {76, "NumpadEnter"},
                                                                   {78, "NumpadSubtract"},
                                                                   {79, "F18"},
                                                                   {80, "F19"},
                                                                   {81, "NumpadEqual"},
                                                                   {82, "Numpad0"},
                                                                   {83, "Numpad1"},
                                                                   {84, "Numpad2"},
                                                                   {85, "Numpad3"},
                                                                   {86, "Numpad4"},
                                                                   {87, "Numpad5"},
                                                                   {88, "Numpad6"},
                                                                   {89, "Numpad7"},
                                                                   {90, "F20"},
                                                                   {91, "Numpad8"},
                                                                   {92, "Numpad9"},
                                                                   {96, "F5"},
                                                                   {97, "F6"},
                                                                   {98, "F7"},
                                                                   {99, "F3"},
                                                                   {100, "F8"},
                                                                   {101, "F9"},
                                                                   {103, "F11"},
                                                                   {105, "F13"},
                                                                   {106, "F16"},
                                                                   {107, "F14"},
                                                                   {109, "F10"},
                                                                   {111, "F12"},
                                                                   {113, "F15"},
                                                                   {114, "Insert"},
                                                                   {115, "Home"},
                                                                   {116, "PageUp"},
                                                                   {117, "Delete"},
                                                                   {118, "F4"},
                                                                   {119, "End"},
                                                                   {120, "F2"},
                                                                   {121, "PageDown"},
                                                                   {122, "F1"},
                                                                   {123, "ArrowLeft"},
                                                                   {124, "ArrowRight"},
                                                                   {125, "ArrowDown"},
                                                                   {126, "ArrowUp"}};
  ASSERT_EQ(rows.size(), 53U);
  for (const auto& [code, name] : rows) EXPECT_EQ(namedKeyName(code), name) << code;
  // No other code has a name: space, the volume keys, Caps Lock and the
  // modifiers are the layout's.
  int named = 0;
  for (std::uint32_t code = 0; code <= 0xFFFF; ++code) {
    if (namedKeyName(static_cast<std::uint16_t>(code))) ++named;
  }
  EXPECT_EQ(named, 53);
  for (std::uint16_t code : {49, 72, 73, 57, 55, 56, 58, 59, 63, 0, 127}) EXPECT_FALSE(namedKeyName(code)) << code;
}

TEST_F(KeyboardLayoutSelectionTest, KeyNamesFallBackOnlyBetweenTwoKeyboards) {
  auto own = keyboardOf("Own", {{0, u"\u0444"}, {36, u"\r"}});
  auto other = keyboardOf("Other", {{0, u"a"}, {1, u"s"}});
  struct Case {
    const char* what;
    std::uint16_t code;
    std::shared_ptr<const Keyboard> keyboard;
    std::shared_ptr<const Keyboard> fallback;
    KeyName expected;
  };
  const Case cases[] = {
      {"a named key, whatever the layouts", 36, own, other, {"Enter", std::nullopt}},
      {"a named key neither maps", 126, own, other, {"ArrowUp", std::nullopt}},
      {"the same keyboard: its text", 0, own, own, {"\u0444", std::nullopt}},
      {"the same keyboard without text: empty", 1, own, own, {"", std::nullopt}},
      {"two keyboards: its text and the fallback's", 0, own, other, {"\u0444", "a"}},
      {"two keyboards, only the fallback maps it", 1, own, other, {"s", "s"}},
      {"two keyboards, neither maps it", 2, own, other, {"", std::nullopt}},
      {"two keyboards, only the first maps it", 0, own, keyboardOf("Empty", {}), {"\u0444", std::nullopt}},
  };
  for (const auto& entry : cases) {
    EXPECT_EQ(keyName(entry.code, *entry.keyboard, *entry.fallback), entry.expected) << entry.what;
  }
}

TEST_F(KeyboardLayoutSelectionTest, ALayoutLabelsOnlyTheKeysItMapsAndGroupsEqualLabels) {
  // 36 and 53 type control characters here, 48 is not mapped, and two
  // keys type "x".
  auto sparse = keyboardOf("Sparse", {{0, u"x"}, {7, u"x"}, {18, u"1"}, {36, u"\r"}, {53, u"q"}});
  Keyboard::Layout layout(*sparse, *sparse);
  EXPECT_EQ(layout.id, "com.example.layouts-com.example.Sparse");
  EXPECT_EQ(layout.localizedName, "Sparse");
  // The model names the function keys itself; the rest are the table's.
  std::map<std::string, std::string> labels;
  for (const auto& [code, label] : layout.scanCodeToEquivalent) {
    if (!label.starts_with("F")) labels.emplace(code, label);
  }
  const std::map<std::string, std::string> expected = {
      {"0", "x"}, {"7", "x"}, {"18", "1"}, {"36", "Enter"}, {"53", "Escape"}};
  EXPECT_EQ(labels, expected);
  EXPECT_EQ(layout.scanCodeToEquivalent.at("122"), "F1");
  EXPECT_EQ(layout.equivalentToScanCodes.at("x"), (std::vector<std::uint16_t>{0, 7}));
  EXPECT_EQ(layout.equivalentToScanCodes.at("Enter"), std::vector<std::uint16_t>{36});
  EXPECT_FALSE(layout.equivalentToScanCodes.contains("q"));
  // Every label lists exactly the codes that carry it.
  std::size_t listed = 0;
  for (const auto& [label, codes] : layout.equivalentToScanCodes) {
    for (auto code : codes) EXPECT_EQ(layout.scanCodeToEquivalent.at(std::to_string(code)), label);
    listed += codes.size();
  }
  EXPECT_EQ(listed, layout.scanCodeToEquivalent.size());
  EXPECT_FALSE(layout.scanCodeToEquivalent.contains("48"));
}

TEST(LayoutLabelsTest, LabelsWithoutTextShareTheEmptyKeyAndARepeatedCodeKeepsItsFirstLabel) {
  Keyboard::Layout layout("b-u", "N", {{3, ""}, {9, "k"}, {1, ""}, {9, "other"}, {200, ""}});
  const std::map<std::string, std::string> labels = {{"3", ""}, {"9", "k"}, {"1", ""}, {"200", ""}};
  EXPECT_EQ(layout.scanCodeToEquivalent, labels);
  const std::map<std::string, std::vector<std::uint16_t>> codes = {{"", {3, 1, 200}}, {"k", {9}}};
  EXPECT_EQ(layout.equivalentToScanCodes, codes);
  JSONEncoder encoder;
  EXPECT_EQ(encoder.encode(Keyboard::Layout::Selection{layout, std::nullopt}),
            R"({"selectedLayout":{"id":"b-u","localizedName":"N","scanCodeToEquivalent":{"1":"","200":"","3":"",)"
            R"("9":"k"},"equivalentToScanCodes":{"":[3,1,200],"k":[9]}}})");
}

TEST_F(KeyboardLayoutSelectionTest, TheSameKeyboardTwiceLeavesTheASCIILayoutOut) {
  auto selection = Keyboard::Layout::Selection::current();
  // The world's U.S. layout has no bundle identifier.
  EXPECT_EQ(selection.selectedLayout.id, "-com.apple.keylayout.US");
  EXPECT_EQ(selection.selectedLayout.localizedName, "U.S.");
  EXPECT_EQ(selection.selectedLayout.scanCodeToEquivalent.at("0"), "a");
  EXPECT_EQ(selection.selectedLayout.scanCodeToEquivalent.at("36"), "Enter");
  EXPECT_EQ(selection.selectedLayout.scanCodeToEquivalent.at("123"), "ArrowLeft");
  EXPECT_FALSE(selection.asciiCapableLayout);
  auto text = json(selection);
  EXPECT_EQ(text.find("asciiCapableLayout"), std::string::npos);
  EXPECT_EQ(text.find("null"), std::string::npos);
  EXPECT_NE(text.find(R"("selectedLayout":{"equivalentToScanCodes":{)"), std::string::npos);
}

TEST_F(KeyboardLayoutSelectionTest, ANonLatinLayoutCarriesTheASCIILayoutWithItsOwnLabels) {
  ASSERT_TRUE(keyboard().setInputSource(kRussian));
  runUntilIdle();
  auto selection = Keyboard::Layout::Selection::current();
  EXPECT_EQ(selection.selectedLayout.localizedName, "Russian");
  EXPECT_EQ(selection.selectedLayout.scanCodeToEquivalent.at("0"), "\u0444");
  EXPECT_EQ(selection.selectedLayout.equivalentToScanCodes.at("\u0444"), std::vector<std::uint16_t>{0});
  EXPECT_EQ(selection.selectedLayout.scanCodeToEquivalent.at("53"), "Escape");
  ASSERT_TRUE(selection.asciiCapableLayout);
  EXPECT_EQ(selection.asciiCapableLayout->localizedName, "U.S.");
  EXPECT_EQ(selection.asciiCapableLayout->scanCodeToEquivalent.at("0"), "a");
  EXPECT_FALSE(selection.asciiCapableLayout->equivalentToScanCodes.contains("\u0444"));
  EXPECT_NE(json(selection).find(R"("asciiCapableLayout":{)"), std::string::npos);

  // A second Latin layout is ASCII-capable itself: no second layout.
  ASSERT_TRUE(keyboard().setInputSource(kInternational));
  runUntilIdle();
  EXPECT_FALSE(Keyboard::Layout::Selection::current().asciiCapableLayout);
}

}  // namespace
