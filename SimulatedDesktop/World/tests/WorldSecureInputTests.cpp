/*
 * Checks the world's secure-input state: who holds it, who owns it, which registered callbacks
 * fire and what the console user's session shows. Callbacks registered through `listen` append to
 * one mutex-guarded record, because they run off the world's queue while the test reads the record
 * on its own thread. After a change the tests call `runUntilIdle` before they read `heard`, so
 * that pending notifications have been delivered.
 */
#include "SimulatedDesktop/WorldSecureInput.hpp"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "ApplicationServices/CGSSymbolicHotKey.hpp"
#include "SimulatedDesktop/World.hpp"
#include "SimulatedDesktopTesting/DesktopFixture.hpp"

using namespace SimulatedDesktop;

namespace {

// What the callbacks heard: the type, the key's user data, and whether it
// ran on the world's queue.
struct Heard {
  std::uint32_t type;
  std::uintptr_t userData;
  bool onWorldQueue;
  bool operator==(const Heard&) const = default;
};

class WorldSecureInputTest : public SimulatedDesktop::testing::DesktopFixture {
 protected:
  // Registers a callback for `type` under `userData` that records what it hears.
  std::int32_t listen(std::uint32_t type, std::uintptr_t userData) {
    // The callback captures its own shared pointer to the record, not `this`, so the record stays
    // valid for as long as the world keeps the callback, even past the fixture's end.
    auto heard = heard_;
    return query("register", [type, userData, heard](World& world) {
      const auto* queue = &world.queue();
      return world.secureInputState().registerNotifyProc({1, type, userData},
                                                         [heard, userData, queue](std::uint32_t fired) {
                                                           std::lock_guard lock(heard->mutex);
                                                           heard->list.push_back({fired, userData, queue->isCurrent()});
                                                         });
    });
  }
  std::vector<Heard> heard() {
    std::lock_guard lock(heard_->mutex);
    return heard_->list;
  }
  void secureInput(bool on, pid_t pid) {
    query("secureInput", [on, pid](World& world) { world.secureInput(on, pid); });
  }

  struct Record {
    std::mutex mutex;
    std::vector<Heard> list;
  };
  std::shared_ptr<Record> heard_ = std::make_shared<Record>();
};

TEST_F(WorldSecureInputTest, EveryProcessThatTurnsItOnOrOffIsOneNotificationOffTheWorldsQueue) {
  ASSERT_EQ(listen(kSecureInputEnabledNotifyType, 11), 0);
  ASSERT_EQ(listen(kSecureInputDisabledNotifyType, 12), 0);
  auto a = query("launch", [](World& world) { return world.launch({}); });
  auto b = query("launch", [](World& world) { return world.launch({}); });
  secureInput(true, a);
  secureInput(true, a);  // held already: nothing
  secureInput(true, b);
  runUntilIdle();
  EXPECT_TRUE(query("enabled", [](World& world) { return world.secureInputEnabled(); }));
  // Two processes hold it now and the later one, b, is the owner. When b lets go below, ownership
  // falls back to a.
  EXPECT_EQ(query("owner", [](World& world) { return world.secureInputState().owner(); }), b);
  secureInput(false, b);
  runUntilIdle();
  // Still on: a holds it.
  EXPECT_TRUE(query("enabled", [](World& world) { return world.secureInputEnabled(); }));
  EXPECT_EQ(query("owner", [](World& world) { return world.secureInputState().owner(); }), a);
  // The end of a process lets go of its secure input.
  query("terminate", [a](World& world) { world.terminate(a); });
  runUntilIdle();
  EXPECT_FALSE(query("enabled", [](World& world) { return world.secureInputEnabled(); }));
  // Four notifications: a on, b on, b off, a off by termination. The repeated `secureInput(true,
  // a)` adds none. 752 and 753 are the enabled and disabled types; 11 and 12 are the user data
  // given to `listen`.
  EXPECT_EQ(heard(), (std::vector<Heard>{{752, 11, false}, {752, 11, false}, {753, 12, false}, {753, 12, false}}));
  auto journaled = query("journal", [](World& world) {
    std::vector<std::string> values;
    for (const auto& event : world.journal()) {
      if (event.kind == "secureInput") values.push_back(event.fields.at("enabled"));
    }
    return values;
  });
  // The journal tells each process's own change, not the overall state: the third entry is "false"
  // for b although a still keeps secure input on.
  EXPECT_EQ(journaled, (std::vector<std::string>{"true", "true", "false", "false"}));
}

TEST_F(WorldSecureInputTest, RemovalStopsLaterNotificationsAndAnUnknownKeyIsRefused) {
  ASSERT_EQ(listen(kSecureInputEnabledNotifyType, 7), 0);
  EXPECT_EQ(
      query("count",
            [](World& world) { return world.secureInputState().registeredNotifyProcs(kSecureInputEnabledNotifyType); }),
      1u);
  EXPECT_EQ(query("remove",
                  [](World& world) {
                    // The key must equal the one `listen` registered: 1, the type and the user
                    // data 7. Once it is gone, the same key is an illegal argument.
                    return world.secureInputState().removeNotifyProc({1, kSecureInputEnabledNotifyType, 7});
                  }),
            0);
  EXPECT_EQ(query("remove again",
                  [](World& world) {
                    return world.secureInputState().removeNotifyProc({1, kSecureInputEnabledNotifyType, 7});
                  }),
            ApplicationServices::kCGErrorIllegalArgument);
  secureInput(true, 5'000'000);
  runUntilIdle();
  EXPECT_TRUE(heard().empty());
}

TEST_F(WorldSecureInputTest, AScriptedFailureRegistersNothingForThatTypeOnce) {
  // The scripted -5 is used up by the first registration of type 752, so the later one of that
  // type succeeds.
  query("fail", [](World& world) { world.secureInputState().failNextRegistration(752, -5); });
  EXPECT_EQ(listen(kSecureInputEnabledNotifyType, 1), -5);
  EXPECT_EQ(listen(kSecureInputDisabledNotifyType, 2), 0);
  EXPECT_EQ(listen(kSecureInputEnabledNotifyType, 3), 0);
  secureInput(true, 5'000'000);
  runUntilIdle();
  // Only key 3 hears it: key 1 was never registered, and key 2 waits for the disabled type.
  EXPECT_EQ(heard(), (std::vector<Heard>{{752, 3, false}}));
}

TEST_F(WorldSecureInputTest, TheConsoleUserNamesTheOwnerOnlyWhileSecureInputIsOn) {
  auto users = [this] { return query("users", [](World& world) { return world.secureInputState().consoleUsers(); }); };
  // Empty when the list is not exactly one session, or when that session has no secure-input pid;
  // otherwise the pid as a property list.
  auto pidOf = [](const CoreFoundation::PropertyList& list) -> std::optional<CoreFoundation::PropertyList> {
    const auto* array = list.get<CoreFoundation::PropertyList::Array>();
    if (!array || array->size() != 1) return std::nullopt;
    const auto& session = *(*array)[0].get<CoreFoundation::PropertyList::Dictionary>();
    EXPECT_EQ(session.at("kCGSSessionOnConsoleKey"), CoreFoundation::PropertyList(true));
    auto it = session.find("kCGSSessionSecureInputPID");
    if (it == session.end()) return std::nullopt;
    return it->second;
  };
  EXPECT_FALSE(pidOf(users()));
  secureInput(true, 5'000'123);
  EXPECT_EQ(pidOf(users()), CoreFoundation::PropertyList(CoreFoundation::Number::int32(5'000'123)));
  secureInput(false, 5'000'123);
  EXPECT_FALSE(pidOf(users()));
}

}  // namespace
