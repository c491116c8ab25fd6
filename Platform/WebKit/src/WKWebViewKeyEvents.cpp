// The web view's keyboard input: a key-down becomes the page's `keydown`.
#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "AppKit/NSEvent.hpp"
#include "Dispatch/MainThreadPrecondition.hpp"
#include "WebKit/WKWebView.hpp"

namespace WebKit {

namespace {

// A key the document names by itself, by the platform's key code.
struct NamedPageKey {
  std::uint16_t keyCode;
  std::string_view key;
  std::string_view code;
  std::int64_t legacyCode;
};

constexpr std::array<NamedPageKey, 16> kNamedPageKeys{{
    {53, "Escape", "Escape", 27},
    {36, "Enter", "Enter", 13},
    {76, "Enter", "NumpadEnter", 13},
    {48, "Tab", "Tab", 9},
    {49, " ", "Space", 32},
    {51, "Backspace", "Backspace", 8},
    {117, "Delete", "Delete", 46},
    {123, "ArrowLeft", "ArrowLeft", 37},
    {124, "ArrowRight", "ArrowRight", 39},
    {125, "ArrowDown", "ArrowDown", 40},
    {126, "ArrowUp", "ArrowUp", 38},
    {115, "Home", "Home", 36},
    {119, "End", "End", 35},
    {116, "PageUp", "PageUp", 33},
    {121, "PageDown", "PageDown", 34},
    {114, "Help", "Insert", 45},
}};

// The letters A to Z and the digits 0 to 9 by the platform's key codes of
// the ANSI keyboard.
constexpr std::array<std::uint16_t, 26> kLetterKeyCodes{0,  11, 8,  2,  14, 3, 5,  4,  34, 38, 40, 37, 46,
                                                        45, 31, 35, 12, 15, 1, 17, 32, 9,  13, 7,  16, 6};
constexpr std::array<std::uint16_t, 10> kDigitKeyCodes{29, 18, 19, 20, 21, 23, 22, 26, 28, 25};

}  // namespace

PageKeyEvent pageKeyEvent(const AppKit::NSEvent& event) {
  using Flags = AppKit::NSEvent::ModifierFlags;
  PageKeyEvent result;
  result.altKey = event.modifierFlags.contains(Flags::option());
  result.ctrlKey = event.modifierFlags.contains(Flags::control());
  result.metaKey = event.modifierFlags.contains(Flags::command());
  result.shiftKey = event.modifierFlags.contains(Flags::shift());
  result.repeat = event.isARepeat;
  const auto* named = std::find_if(kNamedPageKeys.begin(), kNamedPageKeys.end(),
                                   [&event](const NamedPageKey& known) { return known.keyCode == event.keyCode; });
  if (named != kNamedPageKeys.end()) {
    result.key = named->key;
    result.code = named->code;
    result.keyCode = named->legacyCode;
    return result;
  }
  // The value is the text the key typed; a key that typed none (a dead
  // key, a command) still names what it types alone.
  result.key = !event.characters.empty()                    ? event.characters
               : !event.charactersIgnoringModifiers.empty() ? event.charactersIgnoringModifiers
                                                            : std::string("Unidentified");
  if (const auto* letter = std::find(kLetterKeyCodes.begin(), kLetterKeyCodes.end(), event.keyCode);
      letter != kLetterKeyCodes.end()) {
    auto index = static_cast<char>(letter - kLetterKeyCodes.begin());
    result.code = std::string("Key") + static_cast<char>('A' + index);
    result.keyCode = 'A' + index;
  } else if (const auto* digit = std::find(kDigitKeyCodes.begin(), kDigitKeyCodes.end(), event.keyCode);
             digit != kDigitKeyCodes.end()) {
    auto index = static_cast<char>(digit - kDigitKeyCodes.begin());
    result.code = std::string("Digit") + static_cast<char>('0' + index);
    result.keyCode = '0' + index;
  }
  return result;
}

void WKWebView::keyDown(const AppKit::NSEvent& event) {
  Dispatch::preconditionMainThread("WKWebView::keyDown");
  // The engine takes every key-down its view is handed; a page that has
  // not been made has no listener to run.
  if (port_) port_->keyDown(pageKeyEvent(event));
}

}  // namespace WebKit
