/*
 * Drives a loaded SkyLight library through its C functions and checks that its calls and callbacks
 * work over a link to a served world. The tests change the world directly through query, and the
 * callbacks this sets off append to one locked list that the tests wait on and compare. A second
 * test reads the registry and the HID keyboards through a remote and an in-process link to the
 * same world and expects equal answers.
 */
#include <dlfcn.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "ServedWorldTest.hpp"
#include "SimulatedDesktop/SimulatedHIDEventSystem.hpp"
#include "SimulatedDesktop/SimulatedIORegistry.hpp"
#include "SimulatedDesktop/SkyLightBackend.h"
#include "SimulatedDesktop/SkyLightConnection.hpp"
#include "SimulatedDesktop/World.hpp"
#include "SimulatedDesktop/WorldCallbacks.hpp"
#include "SimulatedDesktop/WorldSecureInput.hpp"
#include "SimulatedDesktop/WorldValueCoding.hpp"

namespace SimulatedDesktop {
namespace {

using RegisterFunction = std::int32_t (*)(SLSNotifyProc, std::uint32_t, void*);
using FocusFunction = std::int32_t (*)();

// What the callback heard, from whichever thread called it.
struct Heard {
  std::uint32_t type;
  // Kept as a number because the tests pass small tags such as 41 as the pointer; it is never
  // dereferenced.
  std::uintptr_t userData;
  bool operator==(const Heard&) const = default;
};
// The callback is a plain function pointer and cannot capture, so what it hears goes to globals
// under this lock.
std::mutex heardMutex;
std::vector<Heard> heardList;

void heardCallback(std::uint32_t type, void* /*data*/, std::uint32_t /*length*/, void* userData) {
  std::lock_guard lock(heardMutex);
  heardList.push_back({type, reinterpret_cast<std::uintptr_t>(userData)});
}

// Returns a copy, so callers compare it without holding the lock while callbacks arrive.
std::vector<Heard> heard() {
  std::lock_guard lock(heardMutex);
  return heardList;
}

class RemoteSecureInputTest : public testing::ServedWorldTest {
 protected:
  RemoteSecureInputTest() {
    handle_ = ::dlopen(SKYLIGHT_FRAMEWORK, RTLD_NOW | RTLD_LOCAL);
    // Throwing from the constructor means the destructor does not run, so dlclose never gets a
    // null handle.
    if (!handle_) throw std::runtime_error("the stand-in does not load");
    // dlsym gives null for a name it does not find; the test that calls these pointers checks them
    // first.
    register_ = reinterpret_cast<RegisterFunction>(::dlsym(handle_, "SLSRegisterNotifyProc"));
    remove_ = reinterpret_cast<RegisterFunction>(::dlsym(handle_, "SLSRemoveNotifyProc"));
    focus_ = reinterpret_cast<FocusFunction>(::dlsym(handle_, "SLPSGetTypingFocusProcess"));
    std::lock_guard lock(heardMutex);
    // The list is global and outlives a test, so entries from an earlier one must go.
    heardList.clear();
  }
  ~RemoteSecureInputTest() override { ::dlclose(handle_); }

  void* handle_ = nullptr;
  RegisterFunction register_ = nullptr;
  RegisterFunction remove_ = nullptr;
  FocusFunction focus_ = nullptr;
};

// The window server's notification callbacks registered over the link are
// called through their addresses at each change; a removed one hears
// nothing more and its address closes.
TEST_F(RemoteSecureInputTest, NotificationCallbacksComeBackOverTheLink) {
  auto connection = connectSkyLight(SKYLIGHT_FRAMEWORK, remoteLink());
  ASSERT_TRUE(register_ && remove_ && focus_);
  EXPECT_EQ(register_(&heardCallback, kSecureInputEnabledNotifyType, reinterpret_cast<void*>(41)), 0);
  EXPECT_EQ(register_(&heardCallback, kSecureInputDisabledNotifyType, reinterpret_cast<void*>(42)), 0);
  auto addresses = [this] {
    return query("addresses", [](World& world) { return world.callbacks()->openAddresses(); });
  };
  // One address is open for each registration.
  EXPECT_EQ(addresses(), 2u);
  query("on", [](World& world) { world.secureInput(true, 5'000'000); });
  // Waiting for this call before turning secure input off fixes the order of the two entries.
  ASSERT_TRUE(runUntilDelivered([] { return heard().size() == 1; }));
  query("off", [](World& world) { world.secureInput(false, 5'000'000); });
  ASSERT_TRUE(runUntilDelivered([] { return heard().size() == 2; }));
  // 752 is the enabled type and 753 the disabled one; each comes with the tag it was registered
  // with.
  EXPECT_EQ(heard(), (std::vector<Heard>{{752, 41}, {753, 42}}));

  EXPECT_EQ(remove_(&heardCallback, 752, reinterpret_cast<void*>(41)), 0);
  // The same registration cannot be removed twice: the second call finds nothing and returns 1001.
  EXPECT_EQ(remove_(&heardCallback, 752, reinterpret_cast<void*>(41)), 1001);
  EXPECT_EQ(focus_(), 0);  // a question over the link, answered after the address closed
  EXPECT_EQ(addresses(), 1u);
  query("failing", [](World& world) { world.secureInputState().failNextRegistration(752, 1000); });
  EXPECT_EQ(register_(&heardCallback, 752, reinterpret_cast<void*>(43)), 1000);
  EXPECT_EQ(focus_(), 0);
  EXPECT_EQ(addresses(), 1u) << "a refused registration keeps no address";
  // Tag 41 is removed and 43 was refused, so turning on adds no entry. Turning off adds one for
  // 42, which takes the list from 2 to 3.
  query("on", [](World& world) { world.secureInput(true, 5'000'000); });
  query("off", [](World& world) { world.secureInput(false, 5'000'000); });
  ASSERT_TRUE(runUntilDelivered([] { return heard().size() == 3; }));
  EXPECT_EQ(heard().back(), (Heard{753, 42}));

  query("focus", [](World& world) { world.setTypingFocus(5'000'007); });
  EXPECT_EQ(focus_(), 5'000'007);
}

// The registry's console users and the HID keyboards answer the same over
// a link as in process.
TEST_F(RemoteSecureInputTest, TheRegistryAndTheKeyboardsMatchTheInProcessLink) {
  query("keyboards", [](World& world) {
    // Gives both links something to report; equal empty answers would prove little.
    world.hidKeyboards().push_back({0x05AC, 0x0342, 0x1000, "Magic Keyboard"});
    world.secureInput(true, 5'000'000);
  });
  SimulatedIORegistry localRegistry(sharedLink());
  SimulatedIORegistry remoteRegistry(remoteLink());
  auto users = remoteRegistry.property("IOService:/IOResources", "IOConsoleUsers");
  ASSERT_TRUE(users);
  EXPECT_EQ(users, localRegistry.property("IOService:/IOResources", "IOConsoleUsers"));
  // Looks for the process number 5'000'000, set above, in the coded text of the record.
  EXPECT_EQ(encodeWorldReply(*users).find("5000000") != std::string::npos, true) << "the owner is in the record";
  SimulatedHIDEventSystem local(sharedLink());
  SimulatedHIDEventSystem remote(remoteLink());
  auto services = remote.services();
  ASSERT_TRUE(services);
  // Stops the test unless there is exactly one service, as at(0) is read below.
  ASSERT_EQ(services->size(), 1u);
  auto expected = local.services();
  EXPECT_EQ(services->at(0).usages, expected->at(0).usages);
  EXPECT_EQ(services->at(0).properties, expected->at(0).properties);
  EXPECT_EQ(services->at(0).properties.at("Product"), CoreFoundation::PropertyList("Magic Keyboard"));
}

}  // namespace
}  // namespace SimulatedDesktop
