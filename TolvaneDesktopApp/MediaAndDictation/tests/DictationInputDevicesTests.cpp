/*
 * Checks which microphone gets chosen and how later changes to the device list are noticed. The
 * choice tests call the selection functions directly with device lists built in place. The fixture
 * tests go through the manager, with a scripted capture source, stored defaults and a clock moved
 * by hand. A device change takes a fixed path there: setDevices alters the list, notifyChange
 * wakes the listener, and the check runs once the clock has moved far enough. Tests therefore wait
 * for a sleeper on the clock before they advance it.
 */
#include <gtest/gtest.h>

#include "CoreFoundation/PropertyList.hpp"
#include "DictationFixture.hpp"

namespace tolvane::testing::dictation {
namespace {

// The name is derived from the id, so "A" becomes "Mic A". Connected is the default, which leaves
// the disconnected devices to stand out in the cases.
CaptureDevice device(const char* id, bool connected = true) {
  return CaptureDevice{id, std::string("Mic ") + id, connected};
}

// The cases below fill this by position, so a field added or moved here shifts the values in them.
// An empty `resolved` means that no device could be chosen.
struct ChoiceCase {
  const char* name;
  std::vector<CaptureDevice> devices;
  bool useSystemDefault;
  std::vector<std::string> order;
  std::optional<std::string> configured;
  // May name a device that is missing from `devices`: in defaultNotEnumerated the default is X,
  // and the choice falls to A.
  std::optional<CaptureDevice> systemDefault;
  std::optional<std::string> resolved;
  const char* reason;
};

class DictationDeviceChoiceTest : public ::testing::TestWithParam<ChoiceCase> {};

TEST_P(DictationDeviceChoiceTest, ResolvesTheDeviceAndTheReason) {
  const auto& c = GetParam();
  // The settings take the stored choice before the order, the reverse of their places in
  // ChoiceCase.
  InputDeviceSettings settings{c.useSystemDefault, c.configured, c.order};
  auto context = inputDeviceLoggingContext(c.devices, settings, std::nullopt, c.systemDefault);
  EXPECT_EQ(context.resolvedDeviceId, c.resolved);
  EXPECT_EQ(context.selectionReason, c.reason);
  // Disconnected devices count too: onlyDConnected has C off and D on and still expects 2. The
  // cast keeps the comparison between signed values.
  EXPECT_EQ(context.availableDeviceCount, static_cast<std::int64_t>(c.devices.size()));
}

// The order outranks the stored choice: with order B, A and stored A, the result is B and the
// reason says that it differs from what was stored. A disconnected entry is passed over while a
// connected device exists, but if none is connected the first in the list is still returned, here
// C. The case names become part of the test names, so they must be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    Cases, DictationDeviceChoiceTest,
    ::testing::Values(
        ChoiceCase{"orderBeforeStoredChoice",
                   {device("A"), device("B")},
                   false,
                   {"B", "A"},
                   std::string("A"),
                   std::nullopt,
                   std::string("B"),
                   "preferred_device_fallback_connected_device"},
        ChoiceCase{"preferredMatchesConfigured",
                   {device("A"), device("B")},
                   false,
                   {"B", "A"},
                   std::string("B"),
                   std::nullopt,
                   std::string("B"),
                   "preferred_device"},
        ChoiceCase{"noneConfigured",
                   {device("A"), device("B")},
                   false,
                   {"A"},
                   std::nullopt,
                   std::nullopt,
                   std::string("A"),
                   "highest_priority_connected_device"},
        ChoiceCase{"disconnectedSkipped",
                   {device("A", false), device("B")},
                   false,
                   {"A", "B"},
                   std::nullopt,
                   std::nullopt,
                   std::string("B"),
                   "highest_priority_connected_device"},
        ChoiceCase{"onlyDConnected",
                   {device("C", false), device("D")},
                   false,
                   {},
                   std::nullopt,
                   std::nullopt,
                   std::string("D"),
                   "highest_priority_connected_device"},
        ChoiceCase{"nothingConnected",
                   {device("C", false), device("D", false)},
                   false,
                   {},
                   std::nullopt,
                   std::nullopt,
                   std::string("C"),
                   "highest_priority_connected_device"},
        ChoiceCase{"systemDefault",
                   {device("A"), device("B")},
                   true,
                   {},
                   std::nullopt,
                   device("B"),
                   std::string("B"),
                   "system_default"},
        ChoiceCase{"defaultNotEnumerated",
                   {device("A"), device("B")},
                   true,
                   {},
                   std::nullopt,
                   device("X"),
                   std::string("A"),
                   "system_default_fallback_first_available"},
        ChoiceCase{"noDevicesWithDefault",
                   {},
                   true,
                   {},
                   std::nullopt,
                   std::nullopt,
                   std::nullopt,
                   "system_default_fallback_first_available"},
        ChoiceCase{"noDevices", {}, false, {"A"}, std::string("A"), std::nullopt, std::nullopt, "no_available_device"}),
    [](const ::testing::TestParamInfo<ChoiceCase>& info) { return std::string(info.param.name); });

TEST(DictationDevicePreference, FallsBackToTheDefaultThenTheFirst) {
  const std::vector<CaptureDevice> devices{device("A"), device("B")};
  // The default B is in the list, so it wins although A comes first in the order. On the next line
  // X is not in the list and the result is A.
  EXPECT_EQ(fallbackInputDeviceId(devices, {"A", "B"}, device("B")), "B");
  EXPECT_EQ(fallbackInputDeviceId(devices, {"A", "B"}, device("X")), "A");
  EXPECT_EQ(fallbackInputDeviceId({}, {}, std::nullopt), std::nullopt);
  // An id in the order is not enough by itself: with no device to match, nothing is preferred.
  EXPECT_EQ(preferredInputDeviceId({}, {"A"}), std::nullopt);
}

TEST_F(DictationTest, HidesAggregatesAndTheInternalMicrophoneWhileTheLidIsClosed) {
  // The aggregate entry is connected and still missing from both results, so three devices give
  // two with the lid open and one with it closed.
  capture_->setDevices({kBuiltIn, CaptureDevice{"agg", "CADefaultDeviceAggregate-123-4", true}, kUSB});
  // Names the device that the closed lid takes out below; the USB device stays in either case.
  capture_->setInternalMicrophone(kBuiltIn.uniqueID);
  auto open = availableInputDevices(*capture_);
  ASSERT_EQ(open.size(), 2U);
  EXPECT_EQ(open[0], kBuiltIn);
  EXPECT_EQ(open[1], kUSB);
  capture_->setLidClosed(true);
  auto closed = availableInputDevices(*capture_);
  ASSERT_EQ(closed.size(), 1U);
  EXPECT_EQ(closed[0], kUSB);
}

TEST_F(DictationTest, TheFirstCreationRecordsTheFlagAndEveryDevice) {
  // No setter has run before this, so the flag and the order seen here are those that creation
  // itself writes. The order follows the device list.
  auto state = observe();
  EXPECT_TRUE(state.inputDeviceSettings.useSystemDefaultInput);
  EXPECT_EQ(defaults_->objectForKey(kUseSystemDefaultInputKey), std::optional<CoreFoundation::PropertyList>(true));
  EXPECT_EQ(state.inputDeviceSettings.inputDevicePriorityOrder,
            (std::vector<std::string>{kBuiltIn.uniqueID, kUSB.uniqueID}));
}

TEST_F(DictationTest, TurningTheDefaultOnKeepsTheStoredChoiceAndOffWithoutDevicesRemovesIt) {
  // Turning the default off stores a concrete device, the built-in one here, which the next steps
  // build on.
  runBlocking([this] { return manager()->setUseSystemDefaultInput(false); });
  EXPECT_EQ(defaults_->objectForKey(kSelectedInputDeviceIDKey),
            std::optional<CoreFoundation::PropertyList>(kBuiltIn.uniqueID));
  runBlocking([this] { return manager()->setUseSystemDefaultInput(true); });
  EXPECT_EQ(defaults_->objectForKey(kSelectedInputDeviceIDKey),
            std::optional<CoreFoundation::PropertyList>(kBuiltIn.uniqueID));
  // With no device left there is nothing to store, so turning the default off removes the key
  // instead of leaving the old id behind.
  capture_->setDevices({});
  runBlocking([this] { return manager()->setUseSystemDefaultInput(false); });
  EXPECT_EQ(defaults_->objectForKey(kSelectedInputDeviceIDKey), std::nullopt);
}

TEST_F(DictationTest, ThePriorityOrderMergesTheGivenIdsFirst) {
  // The second B and the empty id are dropped, and the known devices missing from the list are
  // added at the end. A and B stay although no such device is present.
  runBlocking([this] { return manager()->setInputDevicePriorityOrder({"B", "A", "B", ""}); });
  EXPECT_EQ(observe().inputDeviceSettings.inputDevicePriorityOrder,
            (std::vector<std::string>{"B", "A", kBuiltIn.uniqueID, kUSB.uniqueID}));
}

TEST_F(DictationTest, BurstsOfChangesLeadToOneCheckAfterTheLast) {
  (void)manager();
  capture_->setDevices({kBuiltIn, kUSB, device("New")});
  // Three changes 50 ms apart, at 0, 50 and 100 ms. Each one restarts the wait of 200 ms, so the
  // check is due at 300 ms and not at 200.
  for (int i = 0; i < 3; ++i) {
    capture_->notifyChange();
    // The listener's task reaches the actor before this read.
    (void)observe();
    // Exactly one sleeper, even after the second and third change: a new wait replaces the old one
    // and does not join it.
    ASSERT_TRUE(waitUntil([this] { return clock_->sleeperCount() == 1; }));
    // No step after the last change, so that the 199 ms below count from it.
    if (i < 2) clock_->advance(std::chrono::milliseconds(50));
  }
  // 199 ms after the last change: still waiting.
  clock_->advance(std::chrono::milliseconds(199));
  // Passes through the same actor, which gives a check that came too early the chance to show in
  // the count.
  feed({1, 2});
  EXPECT_EQ(devicesChangedNotifications_.load(), 0);
  clock_->advance(std::chrono::milliseconds(1));
  ASSERT_TRUE(waitUntil([this] { return devicesChangedNotifications_.load() == 1; }));
  EXPECT_EQ(observe().inputDeviceSettings.inputDevicePriorityOrder.back(), "New");
}

TEST_F(DictationTest, AnUnchangedOrReorderedDeviceListIsSilent) {
  (void)manager();
  // The same two devices in the other order, so the set of devices has not changed.
  capture_->setDevices({kUSB, kBuiltIn});
  capture_->notifyChange();
  ASSERT_TRUE(waitUntil([this] { return clock_->sleeperCount() == 1; }));
  clock_->advance(std::chrono::milliseconds(200));
  // The sleeper is gone once the wait is over, which does not yet prove that the check has run.
  // The feed after it goes through the actor before the count is read.
  ASSERT_TRUE(waitUntil([this] { return clock_->sleeperCount() == 0; }));
  feed({1, 2});
  EXPECT_EQ(devicesChangedNotifications_.load(), 0);
}

TEST_F(DictationTest, AChangeMadeByARequestIsNotReportedAgain) {
  // The manager has already taken in this change when the notification comes, so the later check
  // finds nothing new.
  runBlocking([this] { return manager()->setUseSystemDefaultInput(false); });
  capture_->notifyChange();
  ASSERT_TRUE(waitUntil([this] { return clock_->sleeperCount() == 1; }));
  clock_->advance(std::chrono::milliseconds(200));
  ASSERT_TRUE(waitUntil([this] { return clock_->sleeperCount() == 0; }));
  feed({1, 2});
  EXPECT_EQ(devicesChangedNotifications_.load(), 0);
}

TEST_F(DictationTest, TheCaptureRecordsFromThePreferredDevice) {
  runBlocking([this] { return manager()->setInputDevicePriorityOrder({kUSB.uniqueID}); });
  // The flag starts out true, as the creation test shows. With it off the order decides, and that
  // puts the USB device before the built-in one.
  runBlocking([this] { return manager()->setUseSystemDefaultInput(false); });
  start(demoRequest());
  ASSERT_TRUE(capture_->session(0));
  EXPECT_EQ(capture_->session(0)->device(), kUSB);
}

}  // namespace
}  // namespace tolvane::testing::dictation
