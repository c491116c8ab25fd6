#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "CoreServices/FSEvents.hpp"
#include "TolvaneKitTesting/Blocking.hpp"
#include "TolvaneKitTesting/ManualClock.hpp"
#include "TolvaneKitTesting/TemporaryFolder.hpp"
#include "TolvaneMacOSUtils/FileSystem/FileSystem+Watcher.hpp"

using namespace tolvane;
using namespace std::chrono_literals;
namespace kit = tolvane::testing;
using FileSystem::Watcher;
using Foundation::URL;

namespace {

// An event stream whose deliveries a test scripts.
class ScriptedStream final : public CoreServices::FSEventStream {
 public:
  explicit ScriptedStream(CoreServices::FSEventStreamCallback callback, bool starts)
      : callback_(std::move(callback)), starts_(starts) {}
  void setDispatchQueue(Dispatch::DispatchQueue queue) override { queue_ = std::move(queue); }
  bool start() override { return starts_; }
  void stop() override {}
  void invalidate() override {}
  // A stream told not to start gives ENOSPC, the error inotify uses when the limit on watches is
  // reached.
  int lastError() const override { return starts_ ? 0 : ENOSPC; }

  // Hands one delivery to the watcher on its queue and waits until it has
  // been handled.
  void deliver(std::vector<CoreServices::FSEventStreamEvent> events) {
    // queue_ is empty until the watcher calls setDispatchQueue, so a delivery needs a watcher that
    // has set up its stream. Because the call is synchronous, a test's deliveries are handled in
    // the order it makes them, and events can be captured by reference.
    queue_->sync([&] { callback_(events); });
  }

 private:
  CoreServices::FSEventStreamCallback callback_;
  bool starts_;
  std::optional<Dispatch::DispatchQueue> queue_;
};

// Stands in for the event stream service: it keeps the arguments of the latest successful creation
// for the tests to read, and can refuse at either of two steps, creating the stream or starting
// it.
class ScriptedEvents final : public CoreServices::FSEvents {
 public:
  std::shared_ptr<CoreServices::FSEventStream> create(CoreServices::FSEventStreamCallback callback,
                                                      std::vector<std::string> paths,
                                                      CoreServices::FSEventStreamEventId sinceWhen, double latency,
                                                      CoreServices::FSEventStreamCreateFlags flags,
                                                      std::optional<std::uint8_t>) override {
    // Returns before anything is recorded, so the fields below keep the values of the creation
    // before.
    if (refuseCreation) return nullptr;
    this->paths = std::move(paths);
    this->sinceWhen = sinceWhen;
    this->latency = latency;
    this->flags = flags;
    // Replaces the stream of the watcher made before, so a test that makes several watchers
    // reaches just the newest through this member.
    stream = std::make_shared<ScriptedStream>(std::move(callback), !refuseStart);
    return stream;
  }

  bool refuseCreation = false;
  bool refuseStart = false;
  std::vector<std::string> paths;
  CoreServices::FSEventStreamEventId sinceWhen = 0;
  // Starts below zero so that a latency that was not recorded cannot pass for the 0 of an
  // immediate watcher.
  double latency = -1;
  CoreServices::FSEventStreamCreateFlags flags = 0;
  std::shared_ptr<ScriptedStream> stream;
};

CoreServices::FSEventStreamEvent raw(std::string path, std::uint32_t flags = 0x100, std::uint64_t id = 1) {
  return {CoreFoundation::PropertyList(std::move(path)), flags, id};
}

class WatcherTest : public ::testing::Test {
 protected:
  // Passes the scripted events and the manual clock to the watcher. Roots that do not exist are
  // handled by the default, which skips them; the test for awaited roots calls make itself.
  std::shared_ptr<Watcher> watch(std::vector<URL> urls, std::optional<std::uint8_t> depth = std::nullopt,
                                 Watcher::Interval interval = Watcher::Immediate{}, std::int64_t flags = 0) {
    return Watcher::make(urls, Watcher::Flags{flags}, depth, interval, std::nullopt, {events_, clock_});
  }
  URL folderURL(const std::string& name = "") const {
    return URL::fileURL(name.empty() ? root_.string() : (root_ / name).string(), true);
  }
  std::string path(const std::string& name) const { return (root_ / name).string(); }

  // Waits for the subscription's next batch.
  static Watcher::Batch next(const AsyncStream<Watcher::Batch>& subscription) {
    auto batch = kit::runBlocking(
        [subscription]() -> Async<std::optional<Watcher::Batch>> { co_return co_await subscription.next(); });
    // Throws because the function returns a value, and an ASSERT of the test library can stand
    // only in a function that returns void.
    if (!batch) throw std::runtime_error("the subscription ended");
    return *batch;
  }

  kit::TemporaryFolder folder_;
  // The watcher hands over resolved paths, so the expected ones are built from a resolved root;
  // folder_ has to be declared before it.
  std::filesystem::path root_ = std::filesystem::canonical(folder_.path());
  std::shared_ptr<ScriptedEvents> events_ = std::make_shared<ScriptedEvents>();
  std::shared_ptr<kit::ManualClock> clock_ = std::make_shared<kit::ManualClock>();
};

TEST_F(WatcherTest, OnlyExistingPathsAreWatched) {
  try {
    watch({URL::fileURL(path("missing")), URL::fileURL(path("also-missing"))});
    FAIL() << "the watcher was made";
  } catch (const Watcher::Error& error) {
    EXPECT_EQ(error.value, Watcher::Error::Case::inexistentURLs);
  }
  // One root that exists is enough: the missing one is dropped without an error and does not reach
  // the stream.
  auto watcher = watch({URL::fileURL(path("missing")), folderURL()});
  EXPECT_EQ(watcher->urls(), (std::set<URL>{folderURL()}));
  EXPECT_EQ(events_->paths, (std::vector<std::string>{root_.string()}));
  EXPECT_EQ(events_->sinceWhen, CoreServices::kFSEventStreamEventIdSinceNow);
}

TEST_F(WatcherTest, APathAndALinkToItAreOneTarget) {
  std::filesystem::create_directory(root_ / "real");
  std::filesystem::create_directory_symlink(root_ / "real", root_ / "link");
  // Links are resolved before the paths are compared, so the two URLs fall together and the stream
  // gets the target's path once.
  auto watcher = watch({folderURL("real"), folderURL("link")});
  EXPECT_EQ(events_->paths, (std::vector<std::string>{path("real")}));
  EXPECT_EQ(watcher->urls().size(), 1U);
}

TEST_F(WatcherTest, TheStreamsRefusalsAreTheWatchersErrors) {
  events_->refuseStart = true;
  try {
    watch({folderURL()});
    FAIL() << "the watcher was made";
  } catch (const Watcher::Error& error) {
    EXPECT_EQ(error.value, Watcher::Error::Case::unableToStartEventStream);
  }
  // refuseStart is still set, but the stream is created before it is started, so this refusal is
  // met first and gives the other error.
  events_->refuseCreation = true;
  try {
    watch({folderURL()});
    FAIL() << "the watcher was made";
  } catch (const Watcher::Error& error) {
    EXPECT_EQ(error.value, Watcher::Error::Case::unableToCreateEventStream);
  }
}

TEST_F(WatcherTest, TheErrorsDescribeThemselves) {
  const std::pair<Watcher::Error::Case, std::string> cases[] = {
      {Watcher::Error::Case::inexistentURLs, "None of the folders to watch exists"},
      {Watcher::Error::Case::unableToCreateEventStream, "The file system event stream could not be created"},
      {Watcher::Error::Case::unableToStartEventStream, "The file system event stream could not be started"},
  };
  for (const auto& [value, text] : cases) {
    Watcher::Error error(value);
    EXPECT_EQ(error.localizedDescription(), text);
    // The platform form keeps its domain and code.
    EXPECT_EQ(error.nsError().domain(), "TolvaneMacOSUtils.FileSystem.Watcher.Error");
    // The code is the number of the case itself, so renumbering the cases changes the codes that
    // callers see.
    EXPECT_EQ(error.nsError().code(), static_cast<std::int64_t>(value));
  }
}

TEST_F(WatcherTest, AwaitedRootsAreWatchedForEvenWhenNoneExists) {
  auto later = URL::fileURL(path("later/apps"), true);
  auto missing = URL::fileURL(path("missing"), true);
  auto watcher = Watcher::make({later, missing}, Watcher::Flags{0}, 1, Watcher::Immediate{}, std::nullopt,
                               {events_, clock_}, Watcher::MissingRoots::awaited);
  EXPECT_EQ(watcher->urls(), (std::set<URL>{later, missing}));
  // Both paths reach the stream although neither exists yet.
  EXPECT_EQ(events_->paths, (std::vector<std::string>{path("later/apps"), path("missing")}));
  // Once the folder appears the stream reports it; its events pass the
  // depth filter as any root's do.
  auto subscription = watcher->makeAsyncIterator();
  // With a depth of 1 the root itself (level 0) and New.app (level 1) pass, while a/b is at level
  // 2 and is dropped, which leaves two of the three events.
  events_->stream->deliver({raw(path("later/apps"), CoreServices::kFSEventStreamEventFlagRootChanged, 1),
                            raw(path("later/apps/New.app"), 0x100, 2), raw(path("later/apps/a/b"), 0x100, 3)});
  auto batch = next(subscription);
  ASSERT_EQ(batch.size(), 2U);
  EXPECT_TRUE(batch[0].isRootChanged());
  EXPECT_EQ(batch[1].url.path(), path("later/apps/New.app"));
  // Skipped by default, as before.
  EXPECT_THROW(watch({later, missing}), Watcher::Error);
}

TEST_F(WatcherTest, TheDepthFilterKeepsEventsWithinItsLevels) {
  struct Case {
    std::optional<std::uint8_t> depth;
    std::string relative;
    bool passes;
  };
  // The depth counts the path components below the root: "" is level 0, "child" 1 and
  // "child/grand" 2. An event passes when its level is not above the depth, and without a depth
  // there is no limit.
  const std::vector<Case> cases{
      {0, "", true},
      {0, "child", false},
      {1, "child", true},
      {1, "child/grand", false},
      {2, "child/grand", true},
      {std::nullopt, "a/b/c/d/e", true},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.relative + " at depth " + (test.depth ? std::to_string(*test.depth) : "none"));
    // A new watcher for each case also gives a new scripted stream, so the deliveries below reach
    // this case's depth filter.
    auto watcher = watch({folderURL()}, test.depth);
    auto subscription = watcher->makeAsyncIterator();
    std::string eventPath = test.relative.empty() ? root_.string() : path(test.relative);
    // A batch whose every event is dropped is not delivered at all; the
    // root's own event always passes and marks the end.
    events_->stream->deliver({raw(eventPath, 0x100, 1)});
    events_->stream->deliver({raw(root_.string(), 0x400, 2)});
    auto batch = next(subscription);
    // Without an interval one delivery becomes one batch. An event that passes is therefore alone
    // in the first batch, with id 1; if it was dropped, the first batch to arrive is the marker
    // with id 2. For "child/grand" at depth 1 that is 2.
    if (test.passes) {
      ASSERT_EQ(batch.size(), 1U);
      EXPECT_EQ(batch[0].id, 1U);
      EXPECT_EQ(batch[0].url.path(), eventPath);
    } else {
      ASSERT_EQ(batch.size(), 1U);
      EXPECT_EQ(batch[0].id, 2U);
    }
  }
}

TEST_F(WatcherTest, PathsAreNormalised) {
  std::filesystem::create_directory(root_ / "real");
  std::filesystem::create_directory_symlink(root_ / "real", root_ / "link");
  auto watcher = watch({folderURL()});
  auto subscription = watcher->makeAsyncIterator();
  // Here the path is an entry in a dictionary instead of plain text. Its trailing "/" has to go as
  // well.
  CoreServices::FSEventStreamEvent extended{
      CoreFoundation::PropertyList(CoreFoundation::PropertyList::Dictionary{{"path", path("real/")}}), 0x100, 4};
  // The four events go in as one delivery and come out as one batch in the same order. No depth is
  // given, so "/" is kept although it lies outside the root.
  events_->stream->deliver({raw(path("file/"), 0x100, 1), raw(path("link"), 0x40000, 2), raw("/", 0x20, 3), extended});
  auto batch = next(subscription);
  ASSERT_EQ(batch.size(), 4U);
  // One trailing "/" goes; an ordinary path has no original path.
  EXPECT_EQ(batch[0].url, URL::fileURL(path("file")));
  EXPECT_FALSE(batch[0].originalPath);
  // A link is delivered as its target, with the link's own path beside it.
  EXPECT_EQ(batch[1].url, URL::fileURL(path("real")));
  EXPECT_EQ(batch[1].originalPath, path("link"));
  EXPECT_TRUE(batch[1].isSymlink());
  // "/" stays "/".
  EXPECT_EQ(batch[2].url.path(), "/");
  EXPECT_TRUE(batch[2].isRootChanged());
  // Extended data: the path comes from the dictionary.
  EXPECT_EQ(batch[3].url, URL::fileURL(path("real")));
  EXPECT_EQ(batch[3].id, 4U);
  EXPECT_EQ(batch[3].flags, 0x100U);
}

TEST_F(WatcherTest, TheIntervalSetsTheLatency) {
  using CoreServices::kFSEventStreamCreateFlagNoDefer;
  struct Case {
    Watcher::Interval interval;
    Watcher::Interval stored;
    double latency;
    bool noDefer;
  };
  // A throttle of 0 and a debounce of 0.1 are stored as immediate. A debounce of 0.15 is split:
  // 0.05 is the stream's latency, and the watcher's own timer of 0.1 makes up the rest. A throttle
  // becomes the latency as a whole, and its second value decides about the no-defer flag: false
  // sets it, so that the first event after a quiet time comes at once, and true leaves it clear.
  const std::vector<Case> cases{
      {Watcher::Throttle{0, false}, Watcher::Immediate{}, 0, false},
      {Watcher::Debounce{0.1}, Watcher::Immediate{}, 0, false},
      {Watcher::Debounce{0.15}, Watcher::Debounce{0.15}, 0.05, false},
      {Watcher::Throttle{1, false}, Watcher::Throttle{1, false}, 1, true},
      {Watcher::Throttle{1, true}, Watcher::Throttle{1, true}, 1, false},
      {Watcher::Immediate{}, Watcher::Immediate{}, 0, false},
  };
  for (const auto& test : cases) {
    auto watcher = watch({folderURL()}, std::nullopt, test.interval, Watcher::Flags::files);
    EXPECT_EQ(watcher->interval(), test.stored);
    // Compared with a small tolerance, since 0.15 and 0.05 have no exact binary form and a
    // computed latency can differ in its last bits.
    EXPECT_DOUBLE_EQ(events_->latency, test.latency);
    EXPECT_DOUBLE_EQ(watcher->latency(), test.latency);
    EXPECT_EQ((events_->flags & kFSEventStreamCreateFlagNoDefer) != 0, test.noDefer);
    // The behaviour's bits pass unchanged, with paths as text objects.
    EXPECT_EQ(events_->flags & ~kFSEventStreamCreateFlagNoDefer, 0x10U | 0x01U);
  }
}

TEST_F(WatcherTest, ADebounceDeliversOneBatchOnceQuiet) {
  // 0.15 s: a timer of 0.1 s from the latest delivery.
  auto watcher = watch({folderURL()}, std::nullopt, Watcher::Debounce{0.15});
  auto subscription = watcher->makeAsyncIterator();
  events_->stream->deliver({raw(path("a"), 0x100, 1)});
  // The clock may move only once the timer sleeps on it. Otherwise the 50 ms would pass before the
  // timer starts to count.
  ASSERT_TRUE(clock_->waitForSleepers(1));
  clock_->advance(50ms);
  // Arrives at 50 ms and starts the wait again, which moves the end from 100 ms to 150 ms.
  events_->stream->deliver({raw(path("b"), 0x100, 2)});
  ASSERT_TRUE(clock_->waitForSleepers(1));
  // The clock now stands at 149 ms, past the 100 ms at which the first timer would have ended, and
  // still nothing may be delivered. The 1 ms after it reaches 150 ms and sends both events in one
  // batch.
  clock_->advance(99ms);
  EXPECT_EQ(clock_->sleeperCount(), 1U) << "delivered before the timer";
  clock_->advance(1ms);
  auto batch = next(subscription);
  ASSERT_EQ(batch.size(), 2U);
  EXPECT_EQ(batch[0].id, 1U);
  EXPECT_EQ(batch[1].id, 2U);
}

TEST_F(WatcherTest, APendingDebouncedBatchIsDroppedWhenTheLastConsumerLeaves) {
  auto watcher = watch({folderURL()}, std::nullopt, Watcher::Debounce{0.3});
  {
    // The block ends the only subscription while the timer is still asleep; the watcher itself
    // lives on.
    auto leaving = watcher->makeAsyncIterator();
    events_->stream->deliver({raw(path("early"), 0x100, 1)});
    ASSERT_TRUE(clock_->waitForSleepers(1));
  }
  // The job was cancelled with the last subscription.
  EXPECT_TRUE(kit::waitUntil([&] { return clock_->sleeperCount() == 0; }));
  auto later = watcher->makeAsyncIterator();
  events_->stream->deliver({raw(path("late"), 0x100, 2)});
  ASSERT_TRUE(clock_->waitForSleepers(1));
  // One second is well past the interval of 0.3 s, so what is pending now is delivered. Had the
  // early event been kept, the batch would hold two events.
  clock_->advance(1s);
  auto batch = next(later);
  ASSERT_EQ(batch.size(), 1U);
  EXPECT_EQ(batch[0].id, 2U);
}

TEST_F(WatcherTest, EverySubscriberGetsEveryLaterBatch) {
  auto watcher = watch({folderURL()});
  auto first = watcher->makeAsyncIterator();
  events_->stream->deliver({raw(path("one"), 0x100, 1)});
  // Joins between the two deliveries, which decides what it gets.
  auto second = watcher->makeAsyncIterator();
  events_->stream->deliver({raw(path("two"), 0x100, 2)});
  // Both deliveries are over before anything is read, so a subscription has to store its batches.
  // Reading from one takes nothing away from the other.
  EXPECT_EQ(next(first)[0].id, 1U);
  EXPECT_EQ(next(first)[0].id, 2U);
  // Subscribed after the first change: it never sees it.
  EXPECT_EQ(next(second)[0].id, 2U);
}

// The Linux event streams on inotify, through the watcher.
class InotifyWatcherTest : public ::testing::Test {
 protected:
  kit::TemporaryFolder folder_;
  std::filesystem::path root_ = std::filesystem::canonical(folder_.path());

  static Watcher::Batch next(const AsyncStream<Watcher::Batch>& subscription) {
    auto batch = kit::runBlocking(
        [subscription]() -> Async<std::optional<Watcher::Batch>> { co_return co_await subscription.next(); });
    if (!batch) throw std::runtime_error("the subscription ended");
    return *batch;
  }
  static void touch(const std::filesystem::path& path) {
    // O_EXCL makes the call fail when the file exists, so a touch that succeeds is a real creation
    // and not just an opening.
    int descriptor = ::open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
    // A failure here leaves this function alone; the calling test goes on.
    ASSERT_GE(descriptor, 0);
    ::close(descriptor);
  }
  // Every event until the one for `marker`, which ends the list.
  static std::vector<Watcher::Event> eventsUntil(const AsyncStream<Watcher::Batch>& subscription,
                                                 const std::filesystem::path& marker) {
    std::vector<Watcher::Event> seen;
    for (;;) {
      for (const auto& event : next(subscription)) {
        seen.push_back(event);
        // Returns in the middle of a batch, and what follows the marker there is lost, so a test
        // has to make the marker its last change. If the marker is not reported, the loop keeps
        // asking for batches.
        if (event.url.path() == marker.string()) return seen;
      }
    }
  }
  // The inotify watches the process holds, over all its instances.
  static int inotifyWatches() {
    // Counts over the whole process, so the number is meaningful only while no watcher from
    // elsewhere is alive. Linux shows each inotify descriptor as a link to "anon_inode:inotify",
    // and its fdinfo file has one "inotify wd:" line for each watch.
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
      // A descriptor can be closed between the listing and this read. The error code turns that
      // into a skipped entry instead of an exception.
      std::error_code error;
      auto target = std::filesystem::read_symlink(entry.path(), error);
      if (error || target.string() != "anon_inode:inotify") continue;
      std::ifstream info("/proc/self/fdinfo/" + entry.path().filename().string());
      for (std::string line; std::getline(info, line);) {
        if (line.starts_with("inotify wd:")) ++count;
      }
    }
    return count;
  }
};

TEST_F(InotifyWatcherTest, CreatingAFileGivesOneCreatedFileEvent) {
  auto watcher = Watcher::make({URL::fileURL(root_.string(), true)}, Watcher::Flags{Watcher::Flags::files},
                               std::nullopt, Watcher::Immediate{});
  auto subscription = watcher->makeAsyncIterator();
  touch(root_ / "new.txt");
  // touch also closes a file it had open for writing, yet the batch must hold one event, the
  // creation.
  auto batch = next(subscription);
  ASSERT_EQ(batch.size(), 1U);
  EXPECT_EQ(batch[0].url, URL::fileURL((root_ / "new.txt").string()));
  EXPECT_TRUE(batch[0].isCreated());
  EXPECT_TRUE(batch[0].isFile());
  EXPECT_FALSE(batch[0].isDirectory());
}

TEST_F(InotifyWatcherTest, FoldersThatAppearAreWatchedToo) {
  // The depth of 2 is the least that lets the file through: sub is at level 1 and sub/inner.txt at
  // level 2.
  auto watcher = Watcher::make({URL::fileURL(root_.string(), true)}, Watcher::Flags{Watcher::Flags::files}, 2,
                               Watcher::Immediate{});
  auto subscription = watcher->makeAsyncIterator();
  std::filesystem::create_directory(root_ / "sub");
  auto created = next(subscription);
  ASSERT_FALSE(created.empty());
  EXPECT_TRUE(created[0].isDirectory());
  touch(root_ / "sub" / "inner.txt");
  std::set<std::string> seen;
  // The loop is the check itself: it ends when the file's path has been reported, in whichever
  // batch that is.
  while (!seen.contains((root_ / "sub" / "inner.txt").string())) {
    for (const auto& event : next(subscription)) seen.insert(event.url.path());
  }
}

TEST_F(InotifyWatcherTest, ManyFilesAtOnceAreAllReportedOrTheLossIsSaid) {
  auto watcher = Watcher::make({URL::fileURL(root_.string(), true)}, Watcher::Flags{Watcher::Flags::files},
                               std::nullopt, Watcher::Immediate{});
  auto subscription = watcher->makeAsyncIterator();
  // Nothing is read from the subscription while the files are made, so the system's event queue
  // may or may not overflow. Both outcomes are accepted below.
  constexpr int kCount = 10000;
  for (int index = 0; index < kCount; ++index) touch(root_ / ("f" + std::to_string(index)));
  // A set, so a file reported more than once still counts once towards the 10000.
  std::set<std::string> created;
  bool dropped = false;
  while (!dropped && created.size() < kCount) {
    for (const auto& event : next(subscription)) {
      // Marks the loss of events. It is reported for the root, since the lost changes can be
      // anywhere below it.
      if (event.mustScanSubDirectories()) {
        dropped = true;
        EXPECT_EQ(event.url.path(), root_.string());
      }
      if (event.isCreated()) created.insert(event.url.path());
    }
  }
  // After a loss the number of creations seen says nothing, so the full count is required only
  // without one.
  if (!dropped) {
    EXPECT_EQ(created.size(), static_cast<std::size_t>(kCount));
  }
}

TEST_F(InotifyWatcherTest, DeletingAWatchedTargetChangesTheRoot) {
  std::filesystem::create_directory(root_ / "target");
  auto target = (root_ / "target").string();
  auto watcher =
      Watcher::make({URL::fileURL(target, true)}, Watcher::Flags{Watcher::Flags::root | Watcher::Flags::files},
                    std::nullopt, Watcher::Immediate{});
  auto subscription = watcher->makeAsyncIterator();
  std::filesystem::remove(root_ / "target");
  bool rootChanged = false;
  // Other events about the removed folder may come first, so batches are read until the root
  // change arrives.
  while (!rootChanged) {
    for (const auto& event : next(subscription)) {
      if (event.isRootChanged()) {
        rootChanged = true;
        EXPECT_EQ(event.url.path(), target);
      }
    }
  }
}

TEST_F(InotifyWatcherTest, ARootThatComesBackIsWatchedAgain) {
  namespace fs = std::filesystem;
  struct Case {
    std::string name;
    std::function<void(const fs::path& target)> remove;
    std::function<void(const fs::path& target)> remake;
  };
  // The target is base/parent/target, so its second parent is base. A folder moved to base/moved,
  // or prepared as base/fresh, is therefore outside both watched roots.
  const std::vector<Case> cases{
      {"removed and made again", [](const fs::path& target) { fs::remove_all(target); },
       [](const fs::path& target) { fs::create_directory(target); }},
      {"its parent removed, both made again", [](const fs::path& target) { fs::remove_all(target.parent_path()); },
       [](const fs::path& target) { fs::create_directories(target); }},
      {"moved away, another made in its place",
       [](const fs::path& target) { fs::rename(target, target.parent_path().parent_path() / "moved"); },
       [](const fs::path& target) { fs::create_directory(target); }},
      {"removed, another moved in", [](const fs::path& target) { fs::remove_all(target); },
       [](const fs::path& target) {
         // The new root is made elsewhere and renamed into place, so it appears through a move and
         // not through a creation.
         fs::create_directory(target.parent_path().parent_path() / "fresh");
         fs::rename(target.parent_path().parent_path() / "fresh", target);
       }},
  };
  int round = 0;
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    // Each round has its own folder, so what a round leaves behind, such as "moved", cannot
    // disturb the next.
    auto base = root_ / ("case" + std::to_string(++round));
    auto target = base / "parent" / "target";
    auto markers = base / "markers";
    fs::create_directories(target);
    fs::create_directories(markers);
    // The second root is not touched by the removal, so its marker file is reported even if the
    // watch on the target were lost for good.
    auto watcher = Watcher::make({URL::fileURL(target.string(), true), URL::fileURL(markers.string(), true)},
                                 Watcher::Flags{Watcher::Flags::files}, std::nullopt, Watcher::Immediate{});
    auto subscription = watcher->makeAsyncIterator();
    // One watch for each of the two empty roots. As the count covers the process, this also shows
    // that the watcher of the round before has given its watches back.
    ASSERT_EQ(inotifyWatches(), 2);
    test.remove(target);
    bool gone = false;
    // Waits until the watcher has noticed the loss, so that the target is made again only after
    // the root is known to be gone.
    while (!gone) {
      for (const auto& event : next(subscription))
        gone = gone || (event.isRootChanged() && event.url.path() == target.string());
    }
    // Changes in the moved folder are no longer the root's.
    if (fs::exists(base / "moved")) touch(base / "moved" / "stray");
    test.remake(target);
    // Made straight after the folder, possibly before the watcher has its watch there, so files
    // that are already present when the watch is set have to be reported too.
    touch(target / "inside");
    touch(markers / "end");
    bool cameBack = false;
    bool inside = false;
    for (const auto& event : eventsUntil(subscription, markers / "end")) {
      cameBack = cameBack || (event.isRootChanged() && event.url.path() == target.string());
      inside = inside || (event.isCreated() && event.url.path() == (target / "inside").string());
      // An inotify watch stays with the folder itself when it is renamed. A watch left on the
      // moved folder would report "stray" under the target's old path, which this line rules out;
      // the next one rules out the new path.
      EXPECT_NE(event.url.path(), (target / "stray").string());
      EXPECT_NE(event.url.path(), (base / "moved" / "stray").string());
    }
    EXPECT_TRUE(cameBack) << "no root-changed event when the root came back";
    EXPECT_TRUE(inside) << "a file in the root that came back was not reported";
    // The root's own watch again, and nothing left over from the wait.
    EXPECT_EQ(inotifyWatches(), 2);
  }
}

TEST_F(InotifyWatcherTest, AnAwaitedRootIsWatchedOnceItAppears) {
  namespace fs = std::filesystem;
  auto target = root_ / "later" / "apps";
  auto markers = root_ / "markers";
  fs::create_directories(markers);
  // Two rounds: the awaited root alone, then together with a root that exists.
  for (const auto& urls :
       {std::vector<URL>{URL::fileURL(target.string(), true)},
        std::vector<URL>{URL::fileURL(target.string(), true), URL::fileURL(markers.string(), true)}}) {
    SCOPED_TRACE(urls.size());
    // The first round made the target, so it has to go before the second can wait for it again.
    fs::remove_all(root_ / "later");
    // Also when it is the only root: nothing else needs to exist.
    auto watcher = Watcher::make(urls, Watcher::Flags{Watcher::Flags::files}, std::nullopt, Watcher::Immediate{},
                                 std::nullopt, {}, Watcher::MissingRoots::awaited);
    auto subscription = watcher->makeAsyncIterator();
    // Makes "later" and "apps" one straight after the other, so the watcher has to catch up with
    // two new levels at once.
    fs::create_directories(target);
    touch(target / "inside");
    bool cameBack = false;
    bool inside = false;
    // Ends with the batch that reports the file, so the root change has to come before that batch
    // or in it for the check below to pass.
    while (!inside) {
      for (const auto& event : next(subscription)) {
        cameBack = cameBack || (event.isRootChanged() && event.url.path() == target.string());
        inside = inside || (event.isCreated() && event.url.path() == (target / "inside").string());
      }
    }
    EXPECT_TRUE(cameBack) << "no root-changed event when the root appeared";
  }
}

TEST_F(InotifyWatcherTest, FoldersMadeWhileTheQueueOverflowedAreWatched) {
  // The value stays at 16384 if the file cannot be opened, because a stream that failed to open
  // leaves its target unchanged.
  int queued = 16384;
  std::ifstream("/proc/sys/fs/inotify/max_queued_events") >> queued;
  // Holds the reader before it reads, once armed, until released.
  struct Hold {
    std::atomic<bool> armed{false};
    kit::Event held;
    kit::Event release;
  };
  auto hold = std::make_shared<Hold>();
  auto events = CoreServices::FSEvents::inotify([hold] {
    // Takes the arming away as it tests it, so one read is held and later ones pass straight
    // through.
    if (!hold->armed.exchange(false)) return;
    hold->held.notify();
    hold->release.wait();
  });
  auto watcher = Watcher::make({URL::fileURL(root_.string(), true)}, Watcher::Flags{Watcher::Flags::files},
                               std::nullopt, Watcher::Immediate{}, std::nullopt, {events, nullptr});
  auto subscription = watcher->makeAsyncIterator();
  // Armed once the watcher stands, so its setup is not held up. The two files then give the reader
  // something to wake for, and they serve again as the targets of the mode changes.
  hold->armed = true;
  touch(root_ / "a");
  touch(root_ / "b");
  // From here on the reader takes nothing out of the kernel's queue, so the changes below pile up.
  // Going on earlier could let it drain some of them.
  ASSERT_TRUE(hold->held.wait());
  // Alternate changes are never merged: more of them than the kernel
  // queues, then the folders, whose creations are lost.
  for (int index = 0; index <= queued; ++index) {
    // Setting the same mode again still counts as a change. The index runs from 0 to the limit
    // itself, so with 16384 there are 16385 changes, one more than fits.
    ASSERT_EQ(::chmod((root_ / (index % 2 == 0 ? "a" : "b")).c_str(), 0600), 0);
  }
  constexpr int kFolders = 40;
  for (int index = 0; index < kFolders; ++index)
    std::filesystem::create_directory(root_ / ("d" + std::to_string(index)));
  hold->release.notify();
  bool overflowed = false;
  // Waits for the report of the loss, which is made for the root, before anything is put into the
  // new folders.
  while (!overflowed) {
    for (const auto& event : next(subscription)) {
      if (!event.mustScanSubDirectories()) continue;
      overflowed = true;
      EXPECT_EQ(event.url.path(), root_.string());
      EXPECT_EQ(event.flags & 0x7U, 0x1U | 0x4U);
    }
  }
  // The creations of the folders were lost, so these files can be reported only if the watcher has
  // looked through the root again after the overflow.
  for (int index = 0; index < kFolders; ++index) touch(root_ / ("d" + std::to_string(index)) / "inside");
  touch(root_ / "end");
  std::set<std::string> inside;
  for (const auto& event : eventsUntil(subscription, root_ / "end")) {
    if (event.isCreated() && event.url.lastPathComponent() == "inside") inside.insert(event.url.path());
  }
  // The marker lies in the root, whose watch was there from the start, so the list ends even if
  // folders were missed; the count then falls short of 40.
  EXPECT_EQ(inside.size(), static_cast<std::size_t>(kFolders));
}

}  // namespace
