#include "Carbon/CarbonEvents.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Carbon/HotKeyService.hpp"
#include "Carbon/UnicodeKeyTranslation.hpp"

namespace Carbon {
namespace {

// A hot-key service that answers with scripted statuses and hands its
// sink to the test.
class ScriptedHotKeys final : public HotKeyService {
 public:
  // A refused registration returns before the counter moves and leaves the reference unwritten.
  // The first accepted one gets 1.
  OSStatus registerHotKey(std::uint32_t, std::uint32_t, EventHotKeyID, std::uint64_t& reference) override {
    if (registerStatus != noErr) return registerStatus;
    reference = ++last;
    return noErr;
  }
  // Only the newest reference is accepted; after two registrations, 1 is refused and 2 succeeds.
  OSStatus unregisterHotKey(std::uint64_t reference) override {
    return reference == last ? noErr : eventHotKeyInvalidErr;
  }
  OSStatus installEventHandlerStatus() override { return installStatus; }
  // Kept so that a test can call it as though the system had reported a hot key.
  void setEventSink(std::function<void(const HotKeyEvent&)> newSink) override { sink = std::move(newSink); }

  OSStatus registerStatus = noErr;
  OSStatus installStatus = noErr;
  std::uint64_t last = 0;
  std::function<void(const HotKeyEvent&)> sink;
};

class CarbonEventsTest : public ::testing::Test {
 protected:
  void SetUp() override { installHotKeyService(service_); }
  // The handlers capture the fixture, so they must leave the chain before it is destroyed. The
  // result is ignored because a test may have removed some of them already.
  void TearDown() override {
    for (auto handler : installed_) RemoveEventHandler(handler);
    installHotKeyService(nullptr);
  }

  // Installs for hot-key presses only and records the reference for TearDown. A handler for
  // another kind has to be installed and recorded by hand.
  EventHandlerRef install(EventHandlerProcPtr proc) {
    EventHandlerRef ref;
    EXPECT_EQ(InstallEventHandler(GetApplicationEventTarget(), std::move(proc),
                                  {{kEventClassKeyboard, kEventHotKeyPressed}}, &ref),
              noErr);
    installed_.push_back(ref);
    return ref;
  }

  std::shared_ptr<ScriptedHotKeys> service_ = std::make_shared<ScriptedHotKeys>();
  std::vector<EventHandlerRef> installed_;
  std::vector<std::string> calls_;
};

// The handler installed last runs first, and the older one runs only because the newer calls
// CallNextEventHandler.
TEST_F(CarbonEventsTest, HandlersRunNewestFirstAndPassOnThroughTheNextHandler) {
  install([this](EventHandlerCallRef, EventRef event) {
    // The id 7 given to the sink below must come back out of the event as its direct-object
    // parameter.
    EventHotKeyID id;
    EXPECT_EQ(GetEventParameter(event, kEventParamDirectObject, typeEventHotKeyID, &id), noErr);
    calls_.push_back("oldest " + std::to_string(id.id));
    return noErr;
  });
  install([this](EventHandlerCallRef call, EventRef event) {
    calls_.push_back("newest");
    // Runs the older handler inside this one and returns its noErr, which is why the list later
    // holds "after next 0".
    OSStatus status = CallNextEventHandler(call, event);
    calls_.push_back("after next " + std::to_string(status));
    // A second call for the same position runs nothing.
    EXPECT_EQ(CallNextEventHandler(call, event), eventNotHandledErr);
    return status;
  });
  // Drives the whole path from the service's sink to the handlers.
  service_->sink(HotKeyEvent{{fourCharCode("THKI"), 7}, kEventHotKeyPressed});
  EXPECT_EQ(calls_, (std::vector<std::string>{"newest", "oldest 7", "after next 0"}));
}

// The newest handler returns noErr without calling the next one, so the older handler must not
// run.
TEST_F(CarbonEventsTest, AHandlerThatTakesTheEventEndsTheChain) {
  install([this](EventHandlerCallRef, EventRef) {
    calls_.push_back("oldest");
    return noErr;
  });
  install([this](EventHandlerCallRef, EventRef) {
    calls_.push_back("newest");
    return noErr;
  });
  // Built by hand with no parameters, since these handlers look only at being called.
  auto event = std::make_shared<OpaqueEventRef>(OpaqueEventRef{kEventClassKeyboard, kEventHotKeyPressed, {}, nullptr});
  EXPECT_EQ(SendEventToEventTarget(event, GetApplicationEventTarget()), noErr);
  EXPECT_EQ(calls_, (std::vector<std::string>{"newest"}));
}

// Returning eventNotHandledErr moves the event to the next older handler, and the sender gets the
// same status once no handler is left.
TEST_F(CarbonEventsTest, NotHandledPassesOnAndTheEndOfTheChainIsNotHandled) {
  install([this](EventHandlerCallRef, EventRef) {
    calls_.push_back("oldest");
    return eventNotHandledErr;
  });
  install([this](EventHandlerCallRef, EventRef) {
    calls_.push_back("newest");
    return eventNotHandledErr;
  });
  // A handler of another kind is skipped.
  EventHandlerRef other;
  // Installed last, so it would run first if kinds were not compared; "released" must be absent
  // from the list.
  ASSERT_EQ(InstallEventHandler(
                GetApplicationEventTarget(),
                [this](EventHandlerCallRef, EventRef) {
                  calls_.push_back("released");
                  return noErr;
                },
                {{kEventClassKeyboard, kEventHotKeyReleased}}, &other),
            noErr);
  // Recorded by hand because install() was not used, so that TearDown removes it too.
  installed_.push_back(other);
  auto event = std::make_shared<OpaqueEventRef>(OpaqueEventRef{kEventClassKeyboard, kEventHotKeyPressed, {}, nullptr});
  EXPECT_EQ(SendEventToEventTarget(event, GetApplicationEventTarget()), eventNotHandledErr);
  EXPECT_EQ(calls_, (std::vector<std::string>{"newest", "oldest"}));
  EventHotKeyID id;
  // The hand-made event carries no parameters, so the lookup reports the parameter as not found.
  EXPECT_EQ(GetEventParameter(event, kEventParamDirectObject, typeEventHotKeyID, &id), eventParameterNotFoundErr);
}

// A dispatch works on the chain as it stood when it began: a handler removed halfway still runs in
// that dispatch and is gone from the next.
TEST_F(CarbonEventsTest, RemovedHandlersStopAndARemovalDuringDispatchKeepsTheStartedChain) {
  EventHandlerRef oldest = install([this](EventHandlerCallRef, EventRef) {
    calls_.push_back("oldest");
    return noErr;
  });
  install([this, &oldest](EventHandlerCallRef, EventRef) {
    calls_.push_back("newest");
    // The list has one entry only during the first dispatch. In the second, "newest" is the third
    // entry, so the removal is not repeated.
    if (calls_.size() == 1) {
      EXPECT_EQ(RemoveEventHandler(oldest), noErr);
    }
    return eventNotHandledErr;
  });
  auto event = std::make_shared<OpaqueEventRef>(OpaqueEventRef{kEventClassKeyboard, kEventHotKeyPressed, {}, nullptr});
  SendEventToEventTarget(event, GetApplicationEventTarget());
  SendEventToEventTarget(event, GetApplicationEventTarget());
  // The first send gives "newest" and "oldest", the second only "newest".
  EXPECT_EQ(calls_, (std::vector<std::string>{"newest", "oldest", "newest"}));
  // A handler that has already been removed is refused as a bad parameter.
  EXPECT_EQ(RemoveEventHandler(oldest), paramErr);
}

// Statuses from the service must reach the caller unchanged, and a failure must leave nothing
// behind.
TEST_F(CarbonEventsTest, RegistrationAndInstallationTakeTheServicesStatus) {
  EventHotKeyRef hotKey;
  service_->registerStatus = eventHotKeyExistsErr;
  EXPECT_EQ(RegisterEventHotKey(40, cmdKey, {1, 1}, GetApplicationEventTarget(), 0, &hotKey), eventHotKeyExistsErr);
  // The refused registration must leave the caller's reference empty.
  EXPECT_FALSE(hotKey);
  service_->registerStatus = noErr;
  EXPECT_EQ(RegisterEventHotKey(40, cmdKey, {1, 1}, GetApplicationEventTarget(), 0, &hotKey), noErr);
  EXPECT_TRUE(hotKey);
  EXPECT_EQ(UnregisterEventHotKey(hotKey), noErr);
  EXPECT_EQ(UnregisterEventHotKey(EventHotKeyRef{}), eventHotKeyInvalidErr);

  // Compared as a before-and-after pair, so the check does not depend on how many handlers exist
  // already.
  std::size_t before = installedEventHandlerCountForTesting();
  // The same value is expected back from InstallEventHandler below.
  service_->installStatus = -108;
  EventHandlerRef handler;
  EXPECT_EQ(InstallEventHandler(
                GetApplicationEventTarget(), [](EventHandlerCallRef, EventRef) { return noErr; },
                {{kEventClassKeyboard, kEventHotKeyPressed}}, &handler),
            -108);
  EXPECT_FALSE(handler);
  EXPECT_EQ(installedEventHandlerCountForTesting(), before);
}

// A translator that types the text it was made with.
class FixedTranslator final : public KeyTranslator {
 public:
  explicit FixedTranslator(std::u16string text) : text_(std::move(text)) {}
  OSStatus translate(std::span<const std::uint8_t>, std::uint16_t, std::uint16_t, std::uint32_t, std::uint32_t,
                     OptionBits, std::uint32_t& deadKeyState, std::u16string& output) override {
    // A nonzero state lets the test see that it is copied back to the caller.
    deadKeyState = 3;
    output = text_;
    return noErr;
  }

 private:
  std::u16string text_;
};

// Three UTF-16 units are offered to a buffer of 2 and then of 4. The first call reports the needed
// length and writes no text, the second delivers it.
TEST(UCKeyTranslateTest, ATextLongerThanTheBufferIsRefusedWithItsLength) {
  installKeyTranslator(std::make_shared<FixedTranslator>(u"abc"));
  std::uint32_t dead = 0;
  UniCharCount length = 0;
  UniChar buffer[4] = {};
  EXPECT_EQ(UCKeyTranslate({}, 0, kUCKeyActionDown, 0, 0, 0, &dead, 2, &length, buffer), kUCOutputBufferTooSmall);
  EXPECT_EQ(length, 3U);
  // Still zero from the initialiser, so not even a part of the text was copied.
  EXPECT_EQ(buffer[0], 0);
  EXPECT_EQ(UCKeyTranslate({}, 0, kUCKeyActionDown, 0, 0, 0, &dead, 4, &length, buffer), noErr);
  // The text is built from the reported length because no terminator is promised.
  EXPECT_EQ(std::u16string(buffer, length), u"abc");
  EXPECT_EQ(dead, 3U);
  EXPECT_EQ(UCKeyTranslate({}, 0, kUCKeyActionDown, 0, 0, 0, nullptr, 4, &length, buffer), paramErr);
  // The translator slot outlives this test, so it is emptied here.
  installKeyTranslator(nullptr);
}

}  // namespace
}  // namespace Carbon
