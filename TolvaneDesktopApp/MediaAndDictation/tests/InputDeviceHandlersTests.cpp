#include "TolvaneDesktopApp/MediaAndDictation/InputDeviceHandlers.hpp"

#include <gtest/gtest.h>

#include "DictationFixture.hpp"
#include "TolvaneDesktopApp/MediaAndDictation/DictationHandlers.hpp"
#include "TolvaneIPC/JSON.hpp"
#include "TolvaneIPC/RequestHandlersProvider.hpp"

namespace tolvane::testing::dictation {
namespace {

struct InputDeviceHandlersProvider {
  static RequestHandlerSlots requestHandlerSlots() {
    auto slots = RequestHandlersProvider::requestHandlerSlots();
    replaceInputDeviceHandlers(slots);
    return slots;
  }
};

class InputDeviceHandlersTest : public DictationTest {
 protected:
  InputDeviceHandlersTest() { setDictationManagerForTesting(manager()); }
  ~InputDeviceHandlersTest() override { setDictationManagerForTesting(nullptr); }

  std::string call(std::string_view method, std::string data) {
    auto entry = table_.at(std::string(method));
    try {
      auto result = runBlocking([entry, data]() { return entry(data, IPCComponent::backend(), RequestOptions{}); });
      if (!result) return "<none>";
      return JSON::encoder().encodeRef(result->ref());
    } catch (const Foundation::Error& error) {
      return "error: " + error.localizedDescription();
    }
  }
  std::vector<std::string> order() { return observe().inputDeviceSettings.inputDevicePriorityOrder; }

  RequestHandlerTable table_ = makeRequestHandlerTable<InputDeviceHandlersProvider>();
};

TEST_F(InputDeviceHandlersTest, ListsTheDevicesWithTheOneInUse) {
  EXPECT_EQ(
      call("media.getInputDevices", "null"),
      R"({"inputDevices":[{"id":"BuiltInMicrophoneDevice","localizedName":"MacBook Pro Microphone","isSelected":true,"isConnected":true},)"
      R"({"id":"USBMicrophone-42","localizedName":"USB Microphone","isSelected":false,"isConnected":true}],)"
      R"("useSystemDefaultInput":true,"inputDevicePriorityOrder":["BuiltInMicrophoneDevice","USBMicrophone-42"]})");
}

TEST_F(InputDeviceHandlersTest, AnEmptyRequestChangesNothing) {
  const auto before = observe().inputDeviceSettings;
  EXPECT_EQ(call("media.setInputDevice", "{}"), "<none>");
  const auto after = observe().inputDeviceSettings;
  EXPECT_EQ(after.useSystemDefaultInput, before.useSystemDefaultInput);
  EXPECT_EQ(after.inputDevicePriorityOrder, before.inputDevicePriorityOrder);
}

TEST_F(InputDeviceHandlersTest, AnOrderIsMergedBeforeTheStoredOne) {
  capture_->setDevices({CaptureDevice{"A", "A", true}, CaptureDevice{"B", "B", true}, CaptureDevice{"C", "C", true}});
  runBlocking([m = manager()] { return m->setInputDevicePriorityOrder({}); });
  EXPECT_EQ(call("media.setInputDevice", R"({"inputDevicePriorityOrder":["B","A","B",""]})"), "<none>");
  auto merged = order();
  ASSERT_GE(merged.size(), 3U);
  EXPECT_EQ(std::vector<std::string>(merged.begin(), merged.begin() + 2), (std::vector<std::string>{"B", "A"}));
}

TEST_F(InputDeviceHandlersTest, TheFlagWinsOverADeviceId) {
  EXPECT_EQ(call("media.setInputDevice", R"({"useSystemDefaultInput":true,"inputDeviceId":"USBMicrophone-42"})"),
            "<none>");
  EXPECT_TRUE(observe().inputDeviceSettings.useSystemDefaultInput);
}

TEST_F(InputDeviceHandlersTest, ADeviceIdAloneTurnsTheDefaultOffAndTheOrderChooses) {
  capture_->setDevices({CaptureDevice{"A", "A", true}, CaptureDevice{"B", "B", true}});
  EXPECT_EQ(call("media.setInputDevice", R"({"inputDevicePriorityOrder":["B","A"]})"), "<none>");
  EXPECT_EQ(call("media.setInputDevice", R"({"inputDeviceId":"A"})"), "<none>");
  auto settings_ = observe().inputDeviceSettings;
  EXPECT_FALSE(settings_.useSystemDefaultInput);
  EXPECT_EQ(settings_.selectedInputDeviceId, "B");
}

TEST_F(InputDeviceHandlersTest, APluggedMicrophoneIsListedAndAppended) {
  capture_->setDevices({kBuiltIn, kUSB, CaptureDevice{"Headset-7", "Headset", true}});
  auto reply = call("media.getInputDevices", "null");
  EXPECT_NE(reply.find(R"({"id":"Headset-7","localizedName":"Headset","isSelected":false,"isConnected":true})"),
            std::string::npos);
  EXPECT_EQ(order().back(), "Headset-7");
}

TEST_F(InputDeviceHandlersTest, BadDataChangesNothing) {
  EXPECT_EQ(call("media.setInputDevice", R"({"useSystemDefaultInput":"no"})"), "error: Failed to decode request");
  EXPECT_TRUE(observe().inputDeviceSettings.useSystemDefaultInput);
}

}  // namespace
}  // namespace tolvane::testing::dictation
