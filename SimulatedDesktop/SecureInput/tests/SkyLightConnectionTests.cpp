#include "SimulatedDesktop/SkyLightConnection.hpp"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include "IOKit/IOKitLib.hpp"
#include "SimulatedDesktop/SimulatedIORegistry.hpp"
#include "SimulatedDesktop/SimulatedSecureEventInput.hpp"
#include "SimulatedDesktop/SkyLightBackend.h"
#include "SimulatedDesktop/World.hpp"
#include "SimulatedDesktop/WorldSecureInput.hpp"
#include "SimulatedDesktopTesting/DesktopFixture.hpp"

using namespace SimulatedDesktop;

namespace {

using RegisterFunction = std::int32_t (*)(SLSNotifyProc, std::uint32_t, void*);
using FocusFunction = std::int32_t (*)();

// What the test callback heard, from whichever thread called it.
struct Heard {
  std::uint32_t type;
  std::uintptr_t userData;
  bool operator==(const Heard&) const = default;
};
// Guards `heardList`, which is global because a plain C callback cannot capture the fixture.
std::mutex heardMutex;
std::vector<Heard> heardList;

void heardCallback(std::uint32_t type, void* /*data*/, std::uint32_t /*length*/, void* userData) {
  std::lock_guard lock(heardMutex);
  heardList.push_back({type, reinterpret_cast<std::uintptr_t>(userData)});
}

class SkyLightConnectionTest : public SimulatedDesktop::testing::DesktopFixture {
 protected:
  SkyLightConnectionTest() {
    // This handle and the one `connectSkyLight` opens name the same loaded library, so calls
    // through these pointers reach the backend connected there.
    handle_ = ::dlopen(SKYLIGHT_FRAMEWORK, RTLD_NOW | RTLD_LOCAL);
    // Throwing from the constructor means the destructor does not run, so `dlclose` never gets a
    // null handle.
    if (!handle_) throw std::runtime_error("the stand-in does not load");
    register_ = reinterpret_cast<RegisterFunction>(::dlsym(handle_, "SLSRegisterNotifyProc"));
    remove_ = reinterpret_cast<RegisterFunction>(::dlsym(handle_, "SLSRemoveNotifyProc"));
    focus_ = reinterpret_cast<FocusFunction>(::dlsym(handle_, "SLPSGetTypingFocusProcess"));
    // The list outlives each fixture, so what an earlier test heard is dropped here.
    std::lock_guard lock(heardMutex);
    heardList.clear();
  }
  ~SkyLightConnectionTest() override { ::dlclose(handle_); }

  std::vector<Heard> heard() {
    std::lock_guard lock(heardMutex);
    return heardList;
  }

  void* handle_ = nullptr;
  RegisterFunction register_ = nullptr;
  RegisterFunction remove_ = nullptr;
  FocusFunction focus_ = nullptr;
};

TEST_F(SkyLightConnectionTest, TheLibrarysCallsReachTheConnectedWorld) {
  auto connection = connectSkyLight(SKYLIGHT_FRAMEWORK, sharedLink());
  ASSERT_TRUE(register_ && remove_ && focus_);
  EXPECT_EQ(register_(&heardCallback, 752, reinterpret_cast<void*>(41)), 0);
  EXPECT_EQ(register_(&heardCallback, 753, reinterpret_cast<void*>(42)), 0);
  // A null callback is refused with 1001, the illegal argument error, before the world is asked.
  EXPECT_EQ(register_(nullptr, 753, reinterpret_cast<void*>(43)), 1001);
  query("on", [](World& world) { world.secureInput(true, 5'000'000); });
  runUntilIdle();
  query("off", [](World& world) { world.secureInput(false, 5'000'000); });
  runUntilIdle();
  // Turning secure input on fires 752 and turning it off fires 753, each once and with its own
  // user data.
  EXPECT_EQ(heard(), (std::vector<Heard>{{752, 41}, {753, 42}}));
  EXPECT_EQ(remove_(&heardCallback, 752, reinterpret_cast<void*>(41)), 0);
  // The first removal ended the registration, so the same triple is now unknown.
  EXPECT_EQ(remove_(&heardCallback, 752, reinterpret_cast<void*>(41)), 1001);
  query("on", [](World& world) { world.secureInput(true, 5'000'000); });
  runUntilIdle();
  // Turning it on again would have added a third entry had 752 still been registered.
  EXPECT_EQ(heard().size(), 2u);

  // With no typing focus in the world, the backend answers 0.
  EXPECT_EQ(focus_(), 0);
  query("focus", [](World& world) { world.setTypingFocus(5'000'007); });
  EXPECT_EQ(focus_(), 5'000'007);
}

TEST_F(SkyLightConnectionTest, AReplacedConnectionLeavesTheNewerOneAndADisconnectedLibraryFails) {
  // A second world with a different focus shows which connection the library is using.
  auto other = std::make_shared<LocalWorldLink>(World::make(Clocks{time().continuous(), time().suspending()}));
  other->query("focus", [](World& world) { world.setTypingFocus(5'000'009); });
  query("focus", [](World& world) { world.setTypingFocus(5'000'001); });
  auto first = connectSkyLight(SKYLIGHT_FRAMEWORK, sharedLink());
  EXPECT_EQ(focus_(), 5'000'001);
  auto second = connectSkyLight(SKYLIGHT_FRAMEWORK, other);
  EXPECT_EQ(focus_(), 5'000'009);
  // The library now holds the second connection's context, so a disconnect naming the first one's
  // leaves it in place.
  first.disconnect();
  EXPECT_EQ(focus_(), 5'000'009);
  second.disconnect();
  EXPECT_FALSE(second.isConnected());
  EXPECT_EQ(focus_(), 0);
  // With no backend left the library answers by itself: 1000 for both calls, and 0 for the focus.
  EXPECT_EQ(register_(&heardCallback, 752, reinterpret_cast<void*>(1)), 1000);
  EXPECT_EQ(remove_(&heardCallback, 752, reinterpret_cast<void*>(1)), 1000);
}

TEST_F(SkyLightConnectionTest, APathThatIsNotTheStandInIsRefused) {
  EXPECT_THROW(connectSkyLight("/nonexistent/SkyLight", sharedLink()), std::runtime_error);
  // The null link is checked before the path is loaded, hence invalid_argument and not
  // runtime_error.
  EXPECT_THROW(connectSkyLight("", nullptr), std::invalid_argument);
}

TEST_F(SkyLightConnectionTest, TheRegistryAndTheSecureInputStateAnswerFromTheWorld) {
  SimulatedSecureEventInput state(sharedLink());
  SimulatedIORegistry registry(sharedLink());
  EXPECT_FALSE(state.isSecureEventInputEnabled());
  query("on", [](World& world) { world.secureInput(true, 5'000'003); });
  EXPECT_TRUE(state.isSecureEventInputEnabled());
  EXPECT_EQ(registry.matchingService(IOKit::IOServiceMatching("IOResources")), "IOService:/IOResources");
  EXPECT_FALSE(registry.matchingService(IOKit::IOServiceMatching("IOUSBDevice")));
  auto users = registry.property("IOService:/IOResources", "IOConsoleUsers");
  ASSERT_TRUE(users);
  // Compared with the world's own answer, so the test does not fix the property's layout.
  EXPECT_EQ(users, query("users", [](World& world) { return world.secureInputState().consoleUsers(); }));
  EXPECT_FALSE(registry.property("IOService:/IOResources", "IOOther"));
  // Entry and key must both fit: the right key on another entry finds nothing.
  EXPECT_FALSE(registry.property("IOService:/Other", "IOConsoleUsers"));
}

}  // namespace
