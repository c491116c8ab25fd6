/*
 * Decodes menu-bar trees from JSON and checks which texts are accepted, when two trees are equal
 * and how deep nesting may go, then follows shortcut texts into glyph strings and into the key
 * equivalent of a menu item. Tree tests go through decodeTree, and the accept-or-reject ones
 * through decodes, which turns a DecodingError into false. Shortcut texts reach a menu item
 * through applied. The tests that create menu items run on a fixture holding a driven main loop;
 * the others are plain tests without one.
 */
#include "TolvaneDesktopApp/MenuBarExtras/MenuBarStatusItem.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "AppKit/NSMenu.hpp"
#include "TolvaneDesktopApp/MenuBarExtras/MenuBarExtraKeyboardShortcuts.hpp"
#include "TolvaneIPC/JSON.hpp"
#include "TolvaneKitTesting/CodingFailures.hpp"
#include "TolvaneKitTesting/DrivenMainLoop.hpp"

namespace {

using tolvane::KeyboardShortcut;
using tolvane::MenuBarItemKind;
using tolvane::MenuBarStatusItem;

MenuBarStatusItem decodeTree(const std::string& json) {
  return tolvane::JSON::decoder().decode<MenuBarStatusItem>(json);
}

// Only a DecodingError counts as a refusal. An exception of another type passes through and fails
// the test, so a row marked false shows that the decoder itself rejected the text.
bool decodes(const std::string& json) {
  try {
    decodeTree(json);
    return true;
  } catch (const tolvane::DecodingError&) {
    return false;
  }
}

TEST(MenuBarStatusItemTest, ARootAloneHasEveryOtherFieldAbsent) {
  auto root = decodeTree(R"({"kind":"MenuBarExtra"})");
  EXPECT_EQ(root.kind, MenuBarItemKind::root);
  // One present field makes the whole expression true, so this covers six fields at once, but a
  // failure does not say which one was set.
  EXPECT_FALSE(root.title || root.subtitle || root.icon || root.tooltip || root.shortcut || root.actionCallbackId);
  // Absence is checked, not emptiness: EqualityIsStructural holds a missing list and an empty one
  // to be different trees.
  EXPECT_FALSE(root.items.has_value());
  EXPECT_FALSE(root.alternate);
}

TEST(MenuBarStatusItemTest, DecodingTable) {
  struct Case {
    std::string json;
    // Reached only through an entry, so the call in the loop below still finds the free function
    // of the same name.
    bool decodes;
  };
  const std::vector<Case> cases = {
      {R"({"kind":"Item"})", true},
      {R"({"kind":"Submenu","items":[]})", true},
      {R"({"kind":"Separator"})", true},
      {R"({"kind":"Section","title":"A","items":[{"kind":"Item"}]})", true},
      // Only the raw values, exactly.
      {R"({"kind":"item"})", false},
      {R"({"kind":"menuItem"})", false},
      {R"({"kind":"MENUBAREXTRA"})", false},
      {R"({"title":"no kind"})", false},
      {R"({"kind":7})", false},
      // The nested texts are strings only.
      {R"({"kind":"Item","icon":{"raw":"{}"}})", false},
      {R"({"kind":"Item","shortcut":{"key":"k"}})", false},
      {R"({"kind":"Item","title":5})", false},
      // A bad node anywhere fails the whole tree.
      {R"({"kind":"MenuBarExtra","items":[{"kind":"Item"},{"kind":"Item","alternate":{"kind":"nope"}}]})", false},
      {R"({"kind":"MenuBarExtra","items":[{"kind":"Submenu","items":[{"kind":"Item","tooltip":[]}]}]})", false},
      // Unknown keys are ignored, nulls are absent.
      {R"({"kind":"Item","colour":"red","title":null,"items":null,"alternate":null})", true},
  };
  for (const auto& entry : cases) EXPECT_EQ(decodes(entry.json), entry.decodes) << entry.json;
}

TEST(MenuBarStatusItemTest, NullIsAbsent) {
  EXPECT_EQ(decodeTree(R"({"kind":"Item","title":null,"icon":null})"), decodeTree(R"({"kind":"Item"})"));
}

TEST(MenuBarStatusItemTest, EqualityIsStructural) {
  // Each use makes its own std::string from this literal, so base can be decoded twice and also
  // serve as the left side of several rows.
  auto base =
      R"({"kind":"MenuBarExtra","items":[{"kind":"Item","title":"A","alternate":{"kind":"Item","title":"B"}}]})";
  EXPECT_EQ(decodeTree(base), decodeTree(base));
  // Binding the returned temporary to a const reference keeps it alive to the end of the test.
  // Comparing it with itself covers the same-object case, which the two separate decodes above
  // cannot reach.
  const auto& same = decodeTree(base);
  EXPECT_EQ(same, same);
  struct Case {
    std::string left;
    std::string right;
  };
  // The two sides of a row differ in one respect, such as absent against empty items, the
  // alternate's title, the kind or the number of children. An equality that skipped that field
  // would fail on its row.
  const std::vector<Case> unequal = {
      {R"({"kind":"MenuBarExtra"})", R"({"kind":"MenuBarExtra","items":[]})"},
      {base,
       R"({"kind":"MenuBarExtra","items":[{"kind":"Item","title":"A","alternate":{"kind":"Item","title":"C"}}]})"},
      {base, R"({"kind":"MenuBarExtra","items":[{"kind":"Item","title":"A"}]})"},
      {R"({"kind":"Item","subtitle":"x"})", R"({"kind":"Item"})"},
      {R"({"kind":"Item","actionCallbackId":"a"})", R"({"kind":"Item","actionCallbackId":"b"})"},
      {R"({"kind":"Item"})", R"({"kind":"Separator"})"},
      {R"({"kind":"Submenu","items":[{"kind":"Item"}]})",
       R"({"kind":"Submenu","items":[{"kind":"Item"},{"kind":"Item"}]})"},
  };
  for (const auto& entry : unequal) EXPECT_NE(decodeTree(entry.left), decodeTree(entry.right)) << entry.right;
}

TEST(MenuBarStatusItemTest, NestingPastTheDecodersDepthFailsAndManySiblingsDecode) {
  // Each level is an object and an array: 128 nodes reach 256 levels.
  auto nested = [](int levels) {
    std::string json;
    // Only the wrapping submenus are counted; the innermost item adds one more object. With levels
    // = 2 the text has two submenus around one item, which is 2 * 2 + 1 = 5 levels.
    for (int level = 0; level < levels; ++level) json += R"({"kind":"Submenu","items":[)";
    json += R"({"kind":"Item"})";
    for (int level = 0; level < levels; ++level) json += "]}";
    return json;
  };
  // By that count 127 submenus reach 255 levels and 128 reach 257, so the pair encloses the limit
  // from both sides.
  EXPECT_TRUE(decodes(nested(127)));
  EXPECT_FALSE(decodes(nested(128)));
  // These nodes sit side by side, three levels deep at most, so the depth limit must not be
  // mistaken for a limit on the number of nodes.
  std::string siblings = R"({"kind":"MenuBarExtra","items":[)";
  for (int index = 0; index < 100000; ++index)
    siblings += index == 0 ? R"({"kind":"Separator"})" : R"(,{"kind":"Separator"})";
  siblings += "]}";
  auto wide = decodeTree(siblings);
  ASSERT_TRUE(wide.items);
  EXPECT_EQ(wide.items->size(), 100000u);
}

TEST(MenuBarStatusItemTest, GlyphTextOfAShortcut) {
  struct Case {
    std::vector<std::string> modifiers;
    std::string key;
    std::string text;
  };
  // Glyphs follow the order of the modifiers and repeats are kept, so cmd twice gives two signs. A
  // name that is unknown or in another case adds nothing, opt and alt share one glyph, and the key
  // keeps its case.
  const std::vector<Case> cases = {
      {{"cmd", "shift"}, "k", "\u2318\u21E7k"},
      {{"cmd", "cmd"}, "K", "\u2318\u2318K"},
      {{"Cmd"}, "k", "k"},
      {{"hyper"}, "k", "k"},
      {{"ctrl", "opt", "alt"}, "p", "\u2303\u2325\u2325p"},
      {{}, "x", "x"},
  };
  for (const auto& entry : cases) {
    // The extra parentheses keep the preprocessor from splitting the braced initializer at its
    // comma.
    EXPECT_EQ((KeyboardShortcut{entry.modifiers, entry.key}.keyEquivalentText()), entry.text) << entry.key;
  }
}

TEST(MenuBarStatusItemTest, ShortcutTextsPreferThePlatformForm) {
  // The platform form is taken whole: the result is opt with p, and neither the outer key nor the
  // outer empty modifier list is mixed in.
  auto platform =
      KeyboardShortcut::fromShortcutText(R"({"macOS":{"modifiers":["opt"],"key":"p"},"modifiers":[],"key":"x"})");
  ASSERT_TRUE(platform);
  EXPECT_EQ(platform->keyEquivalentText(), "\u2325p");
  auto plain = KeyboardShortcut::fromShortcutText(R"({"modifiers":["cmd"],"key":"x"})");
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->keyEquivalentText(), "\u2318x");
  // A platform form that does not decode leaves the plain one.
  auto fallback = KeyboardShortcut::fromShortcutText(R"({"macOS":{"key":1},"modifiers":["cmd"],"key":"x"})");
  ASSERT_TRUE(fallback);
  EXPECT_EQ(fallback->keyEquivalentText(), "\u2318x");
  // There is no plain form to fall back on here. The next two rows show that a plain form needs
  // both its modifiers and its key.
  EXPECT_FALSE(KeyboardShortcut::fromShortcutText(R"({"macOS":{"key":1}})"));
  EXPECT_FALSE(KeyboardShortcut::fromShortcutText(R"({"key":"k"})"));
  EXPECT_FALSE(KeyboardShortcut::fromShortcutText(R"({"modifiers":["cmd"]})"));
  EXPECT_FALSE(KeyboardShortcut::fromShortcutText("not json"));
  // Brackets nested this deep must end as "no shortcut" and not as an escaping exception, both in
  // the parser and in the menu entry's lookup.
  std::string deep(300, '[');
  deep += std::string(300, ']');
  EXPECT_FALSE(KeyboardShortcut::fromShortcutText(deep));
  EXPECT_FALSE(tolvane::MenuBarExtras::menuEntryShortcut(deep));
}

TEST(MenuBarStatusItemTest, TheBuiltInIconTextRoundTrips) {
  auto text = MenuBarStatusItem::serializedIcon("tolvane-notes");
  ASSERT_TRUE(text);
  // The icon text is JSON whose raw member is again JSON text, so reaching the source takes two
  // decodes, one inside the other.
  auto outer = tolvane::JSON::decoder().decode<MenuBarStatusItem::HostSerializedIcon>(*text);
  EXPECT_EQ(outer.extensionPath, "");
  EXPECT_FALSE(outer.hasTintColor);
  EXPECT_EQ(tolvane::JSON::decoder().decode<MenuBarStatusItem::HostRawIcon>(outer.raw).source, "tolvane-notes");
}

TEST(MenuBarStatusItemTest, TheNotesToggle) {
  const auto& toggle = MenuBarStatusItem::notesToggle();
  // Equal addresses mean that every caller shares one object, so a reference to it may be kept
  // between calls.
  EXPECT_EQ(&toggle, &MenuBarStatusItem::notesToggle());
  EXPECT_EQ(toggle.kind, MenuBarItemKind::root);
  EXPECT_EQ(toggle.icon, MenuBarStatusItem::serializedIcon("tolvane-notes"));
  EXPECT_EQ(toggle.tooltip, "Toggle Tolvane Notes window");
  EXPECT_EQ(toggle.actionCallbackId, "toggle-notes-window");
  EXPECT_FALSE(toggle.title || toggle.items || toggle.alternate || toggle.shortcut);
}

// Menu items live on the main thread: the test's.
class MenuBarKeyEquivalentTest : public ::testing::Test {
 protected:
  tolvane::testing::DrivenMainLoop loop_;
};

// The key equivalent a menu entry gets from its shortcut text.
struct AppliedKey {
  std::string key;
  AppKit::NSEvent::ModifierFlags mask;
};

AppliedKey applied(const std::string& shortcutText) {
  AppKit::NSMenuItem item("Entry");
  // A marker that tells two outcomes apart: text without a shortcut leaves "z" in place, while a
  // shortcut that has no key equivalent replaces it with an empty string.
  item.setKeyEquivalent("z");
  if (auto shortcut = tolvane::MenuBarExtras::menuEntryShortcut(shortcutText)) {
    tolvane::MenuBarExtras::applyKeyboardShortcut(item, shortcut);
  }
  return {item.keyEquivalent(), item.keyEquivalentModifierMask()};
}

TEST_F(MenuBarKeyEquivalentTest, KeyEquivalentsOfShortcutTexts) {
  using Flags = AppKit::NSEvent::ModifierFlags;
  struct Case {
    std::string text;
    std::string key;
    Flags mask;
  };
  const std::vector<Case> cases = {
      {R"({"modifiers":["cmd","shift"],"key":"K"})", "k", Flags::command() | Flags::shift()},
      {R"({"macOS":{"modifiers":["opt"],"key":"p"}})", "p", Flags::option()},
      // The glyph text "⌘\r" reads as a tap of ⌘ alone: no key equivalent.
      {R"({"modifiers":["cmd"],"key":"\r"})", "", Flags{}},
      {R"({"modifiers":["cmd"],"key":"\u21a9"})", "\r", Flags::command()},
      {R"({"modifiers":["cmd"],"key":"\u23ce"})", "\r", Flags::command()},
      {R"({"modifiers":["cmd"],"key":"\u232b"})", "\b", Flags::command()},
  };
  for (const auto& entry : cases) {
    auto result = applied(entry.text);
    EXPECT_EQ(result.key, entry.key) << entry.text;
    EXPECT_EQ(result.mask, entry.mask) << entry.text;
  }
  // No shortcut: the item keeps what it had.
  EXPECT_EQ(applied(R"({"key":"k"})").key, "z");
}

TEST_F(MenuBarKeyEquivalentTest, ApplyingShortcutsByKindAndCode) {
  using Modifiers = tolvane::Keyboard::Modifiers;
  using Shortcut = tolvane::Keyboard::Shortcut;
  // The same item takes each shortcut in turn, so the checks also show that a new shortcut
  // replaces the key left by the one before.
  AppKit::NSMenuItem item("Entry");
  tolvane::MenuBarExtras::applyKeyboardShortcut(item, Shortcut::keyCode(Modifiers::command(), 36));
  EXPECT_EQ(item.keyEquivalent(), "\r");
  EXPECT_EQ(item.keyEquivalentModifierMask(), AppKit::NSEvent::ModifierFlags::command());
  // Escape's last representation.
  tolvane::MenuBarExtras::applyKeyboardShortcut(item, Shortcut::keyCode(Modifiers::control(), 53));
  EXPECT_EQ(item.keyEquivalent(), "\x1B");
  // A code of no action key (the letter a).
  tolvane::MenuBarExtras::applyKeyboardShortcut(item, Shortcut::keyCode(Modifiers::command(), 0));
  // The Escape character from the step before is gone, yet the mask is still set to command. The
  // double tap below clears both.
  EXPECT_EQ(item.keyEquivalent(), "");
  EXPECT_EQ(item.keyEquivalentModifierMask(), AppKit::NSEvent::ModifierFlags::command());
  tolvane::MenuBarExtras::applyKeyboardShortcut(item, Shortcut::doubleTap(Modifiers::command()));
  EXPECT_EQ(item.keyEquivalent(), "");
  EXPECT_EQ(item.keyEquivalentModifierMask(), AppKit::NSEvent::ModifierFlags{});
  // The result need not be a single character: return_ gives a carriage return, mute gives a word.
  EXPECT_EQ(tolvane::MenuBarExtras::keyEquivalentCharacter(tolvane::Keys::Action::return_), "\r");
  EXPECT_EQ(tolvane::MenuBarExtras::keyEquivalentCharacter(tolvane::Keys::Action::mute), "mute");
}

}  // namespace
