/*
 * Checks an observable object that mirrors one entry of a defaults store and supplies a default
 * value when the entry is missing. Changes pass both ways: setting the object or its binding
 * writes the entry, and a change in the store reaches the object through a follow task. The object
 * is used on the main actor, so the tests run on their own thread, hop over with runSync, and poll
 * for whatever arrives later. A rename hook counts the files written, which exposes superfluous
 * writes.
 */
#include <gtest/gtest.h>
#include <stdio.h>

#include <atomic>

#include "TolvaneFoundation/DefaultsObservable.hpp"
#include "TolvaneFoundation/MainActor+Run.hpp"
#include "TolvaneKitTesting/Blocking.hpp"
#include "TolvaneKitTesting/MainActorLoop.hpp"
#include "TolvaneKitTesting/ScopedEnvironment.hpp"
#include "TolvaneKitTesting/TemporaryFolder.hpp"
#include "TolvaneLogTesting/RecordingSystemLog.hpp"

namespace {

using namespace tolvane;
using CoreFoundation::Number;
using CoreFoundation::PropertyList;

const Defaults::Key<long> kVolume{"volume"};

// Global, so that the hook below can reach it without a capture, and atomic, because a write can
// come from the main loop's thread while the test thread reads the count.
std::atomic<int> writes{0};

// A store in a private folder, a running main loop, and a count of the
// files the store writes.
class DefaultsObservableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    writes = 0;
    // The hook counts and then performs the real rename, so the store's files still reach their
    // place.
    Foundation::NSUserDefaults::setRenameForTesting([](int from, const char* old, int to, const char* name) {
      ++writes;
      return ::renameat(from, old, to, name);
    });
  }
  // The hook belongs to the process and not to the fixture, so it would otherwise stay active in
  // later tests.
  void TearDown() override { Foundation::NSUserDefaults::setRenameForTesting(nullptr); }

  std::shared_ptr<DefaultsObservable<long>> make() {
    // Without this wait a test could change the store before the object is following it, and the
    // change might go unseen.
    auto object = MainActor::runSync([&] { return DefaultsObservable<long>::make(kVolume, 50, defaults_); });
    // Following has begun once the store has the follow task's observer.
    EXPECT_TRUE(tolvane::testing::waitUntil([&] { return defaults_.storage()->observerCount("volume") == 1; }));
    return object;
  }
  long shown(const std::shared_ptr<DefaultsObservable<long>>& object) {
    return MainActor::runSync([&] { return object->wrappedValue(); });
  }
  bool eventuallyShows(const std::shared_ptr<DefaultsObservable<long>>& object, long value) {
    return tolvane::testing::waitUntil([&] { return shown(object) == value; });
  }

  // The order of these members matters: the environment variable takes its value from the folder's
  // path, and the store is opened last, once the variable points to that folder. They are
  // destroyed in reverse, so the folder goes last.
  tolvane::testing::TemporaryFolder folder_;
  tolvane::testing::ScopedEnvironment config_{"XDG_CONFIG_HOME", folder_.path().c_str()};
  tolvane::testing::LoggingScope logging_;
  tolvane::testing::MainActorLoop loop_;
  Defaults defaults_ = *Defaults::suite("settings");
};

TEST_F(DefaultsObservableTest, AnAbsentEntryShowsTheDefaultAndWritesNothing) {
  auto object = make();
  EXPECT_EQ(shown(object), 50);
  EXPECT_FALSE(defaults_.storage()->objectForKey("volume"));
  EXPECT_EQ(writes, 0);
  // The last reference is dropped on the main actor, where the object was made; the tests here all
  // end its life this way.
  MainActor::runSync([&] { object.reset(); });
}

TEST_F(DefaultsObservableTest, ARemovalElsewhereShowsAndWritesBackTheDefaultOnce) {
  defaults_.setValue(kVolume, std::optional<long>(80));
  auto object = make();
  EXPECT_EQ(shown(object), 80);
  // Clears the count of the initial write of 80. From here the removal, the write-back of 50, the
  // text "loud" and a second write-back make 4.
  writes = 0;
  defaults_.setValue(kVolume, std::optional<long>());
  EXPECT_TRUE(eventuallyShows(object, 50));
  EXPECT_TRUE(tolvane::testing::waitUntil([&] { return defaults_.value(kVolume) == 50L; }));
  // The removal and the write-back; the write-back's own report changes nothing.
  defaults_.storage()->setObject("loud", "volume");
  EXPECT_TRUE(tolvane::testing::waitUntil([&] { return defaults_.value(kVolume) == 50L && writes == 4; }));
  // The empty hops give work already queued on the main loop a chance to run. If the object
  // answered its own write-back with another write, the count would then be past 4.
  MainActor::runSync([] {});
  MainActor::runSync([] {});
  EXPECT_EQ(writes, 4);
  MainActor::runSync([&] { object.reset(); });
}

TEST_F(DefaultsObservableTest, SettingWritesTheEntryAndTellsTrackers) {
  auto object = make();
  bool told = MainActor::runSync([&] {
    bool changed = false;
    // The first closure registers the value it reads, and the second is called when that value
    // changes. Reading, setting and returning happen in one main-actor job, so the local flag is
    // still alive when it is set.
    Observation::withObservationTracking([&] { (void)object->wrappedValue(); }, [&] { changed = true; });
    object->setWrappedValue(70);
    return changed;
  });
  EXPECT_TRUE(told);
  EXPECT_EQ(defaults_.value(kVolume), 70);
  MainActor::runSync([&] { object.reset(); });
}

TEST_F(DefaultsObservableTest, TheBindingWritesTheEntryAndTheValueFollows) {
  auto object = make();
  auto binding = MainActor::runSync([&] { return object->projectedValue(); });
  MainActor::runSync([&] { binding.setWrappedValue(20); });
  EXPECT_EQ(defaults_.value(kVolume), 20);
  EXPECT_TRUE(eventuallyShows(object, 20));
  EXPECT_EQ(MainActor::runSync([&] { return binding.wrappedValue(); }), 20);
  MainActor::runSync([&] {
    object.reset();
    // A binding that captures nothing takes the old one's place, so whatever the old one held is
    // also released on the main actor and not at the end of the test on this thread.
    binding = SwiftUI::Binding<long>([] { return 0L; }, [](long) {});
  });
}

TEST_F(DefaultsObservableTest, ReleasingTheObjectEndsItsFollowTask) {
  auto object = make();
  MainActor::runSync([&] { object.reset(); });
  EXPECT_TRUE(tolvane::testing::waitUntil([&] { return defaults_.storage()->observerCount("volume") == 0; }));
  defaults_.setValue(kVolume, std::optional<long>(10));
  // The one write is the test's own: with the follow task gone, nothing reacts to the new value.
  EXPECT_EQ(writes, 1);
}

}  // namespace
