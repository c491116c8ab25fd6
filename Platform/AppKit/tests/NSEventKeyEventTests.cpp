// The key events a program makes itself: what it gets back, the types and
// texts of which no event is made, and where a key's release goes.
#include "AppKit/NSEvent+KeyEvent.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using AppKit::NSEvent;

TEST(NSEventKeyEventTest, AKeyEventHoldsWhatItWasMadeOf) {
  auto event = AppKit::keyEvent(NSEvent::EventType::keyUp, {3, 4}, NSEvent::ModifierFlags::shift(), 12.5, 7, "\xC3\xA9",
                                "e", true, 36);
  ASSERT_TRUE(event.has_value());
  EXPECT_EQ(event->type, NSEvent::EventType::keyUp);
  EXPECT_EQ(event->locationInWindow, (Foundation::CGPoint{3, 4}));
  EXPECT_EQ(event->modifierFlags, NSEvent::ModifierFlags::shift());
  EXPECT_EQ(event->timestamp, 12.5);
  EXPECT_EQ(event->windowNumber, 7);
  EXPECT_EQ(event->characters, "\xC3\xA9");
  EXPECT_EQ(event->charactersIgnoringModifiers, "e");
  EXPECT_TRUE(event->isARepeat);
  EXPECT_EQ(event->keyCode, 36);
}

TEST(NSEventKeyEventTest, NoEventOfAnotherTypeOrOfTextThatIsNotUTF8) {
  const auto make = [](NSEvent::EventType type, const std::string& characters, const std::string& ignoring) {
    return AppKit::keyEvent(type, {}, {}, 0, 0, characters, ignoring, false, 0).has_value();
  };
  EXPECT_TRUE(make(NSEvent::EventType::keyDown, "a", "a"));
  EXPECT_TRUE(make(NSEvent::EventType::flagsChanged, "", ""));
  EXPECT_FALSE(make(NSEvent::EventType::leftMouseDown, "a", "a"));
  // Four-byte characters and the last code point are UTF-8.
  EXPECT_TRUE(make(NSEvent::EventType::keyDown, "\xF0\x9F\x8E\x89", "\xF4\x8F\xBF\xBF"));
  // Each text alone: a lone continuation byte, a cut sequence, an overlong
  // form, a surrogate, a code point past U+10FFFF.
  for (const std::string bad : {"\x80", "\xE2\x82", "\xC0\xAF", "\xE0\x80\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80"}) {
    EXPECT_FALSE(make(NSEvent::EventType::keyDown, bad, "a")) << bad.size();
    EXPECT_FALSE(make(NSEvent::EventType::keyDown, "a", bad)) << bad.size();
  }
}

class KeyUpTaker final : public AppKit::NSResponder, public AppKit::NSKeyUpResponding {
 public:
  void keyUp(const NSEvent& event) override { released.push_back(event.characters); }
  std::vector<std::string> released;
};

TEST(NSEventKeyUpTest, TheFirstResponderOfTheChainThatTakesReleasesGetsIt) {
  auto taker = std::make_shared<KeyUpTaker>();
  auto middle = std::make_shared<AppKit::NSResponder>();
  auto start = std::make_shared<AppKit::NSResponder>();
  start->setNextResponder(middle);
  middle->setNextResponder(taker);
  auto event = AppKit::keyEvent(NSEvent::EventType::keyUp, {}, {}, 0, 0, "q", "q", false, 12);
  ASSERT_TRUE(event.has_value());
  AppKit::sendKeyUp(*start, *event);
  AppKit::sendKeyUp(*taker, *event);
  EXPECT_EQ(taker->released, (std::vector<std::string>{"q", "q"}));
  // A chain that loops back without a taker ends (bounded) and loses it.
  auto first = std::make_shared<AppKit::NSResponder>();
  auto second = std::make_shared<AppKit::NSResponder>();
  first->setNextResponder(second);
  second->setNextResponder(first);
  AppKit::sendKeyUp(*first, *event);
  EXPECT_EQ(taker->released.size(), 2U);
}

}  // namespace
