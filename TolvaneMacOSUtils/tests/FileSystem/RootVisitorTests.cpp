/*
 * Checks the search for bundles below a set of root folders: which kinds it reports, how deep it
 * goes, what it does with links, placeholders and cloud items, and how it stops. A test builds a
 * folder tree in a temporary folder, turns scopes into entries and drains the asynchronous
 * sequence they give, mostly through the fixture's run helper. Some tests put their own facts
 * object into the entries; the walk asks it about the items it meets, so the object can mark an
 * item, count items or hold the walk at a chosen one.
 */
#include <gtest/gtest.h>

#include <sys/xattr.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "TolvaneKit/Concurrency/Task.hpp"
#include "TolvaneKitTesting/Blocking.hpp"
#include "TolvaneKitTesting/TemporaryFolder.hpp"
#include "TolvaneMacOSUtils/FileSystem/FileSystem+RootVisitor.hpp"

using namespace tolvane;
namespace kit = tolvane::testing;
namespace fs = std::filesystem;
using FileSystem::RootEntry;
using FileSystem::RootScope;

namespace {

class RootVisitorTest : public ::testing::Test {
 protected:
  // Makes a bundle folder with an Info.plist naming `identifier`.
  fs::path bundle(const fs::path& relative, const std::string& identifier = "com.example.app") {
    auto folder = root_ / relative;
    // Missing parents are made as well, so bundle("Root/Folder/Inner.app") builds the whole chain
    // in one call.
    fs::create_directories(folder / "Contents");
    std::ofstream(folder / "Contents" / "Info.plist")
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
        << "<key>CFBundleIdentifier</key><string>" << identifier << "</string></dict></plist>\n";
    return folder;
  }
  RootScope scope(const fs::path& relative, std::int64_t depth,
                  std::set<RootEntry> entries = {RootEntry::application}) const {
    // The folder need not exist, which is how a missing root is tested.
    return RootScope(Foundation::URL::fileURL((root_ / relative).string(), true), depth, std::move(entries));
  }
  // The paths (relative to the root) one run reports, sorted.
  std::vector<std::string> run(const FileSystem::RootEntries& entries) const {
    // Blocks until the sequence gives an empty element, so the result covers the finished walk.
    auto elements = kit::runBlocking([entries]() -> Async<std::vector<FileSystem::RootElement>> {
      std::vector<FileSystem::RootElement> found;
      auto iterator = entries.makeAsyncIterator();
      while (auto element = co_await iterator.next()) found.push_back(*element);
      co_return found;
    });
    std::vector<std::string> paths;
    for (const auto& element : elements) {
      // Compares just the first path.size() characters, which lets the URL's path have more at its
      // end, such as the "/" of a folder.
      EXPECT_EQ(element.path, element.url.path().substr(0, element.path.size()));
      paths.push_back(fs::path(element.path).lexically_relative(root_).string());
    }
    // Folders are not read in a fixed order, so the expected lists are written in sorted order.
    // Repeats are kept: a bundle reported twice fails the comparison.
    std::sort(paths.begin(), paths.end());
    return paths;
  }
  std::vector<std::string> run(const std::vector<RootScope>& scopes) const {
    return run(FileSystem::rootEntries(scopes));
  }

  kit::TemporaryFolder folder_;
  // Built from folder_, which therefore has to be declared first. The canonical form matters when
  // the temporary folder is itself reached through a link: resolved paths would otherwise not
  // become plain relative ones in run.
  fs::path root_ = fs::canonical(folder_.path());
};

TEST_F(RootVisitorTest, KindsReadFromTheirExtensions) {
  EXPECT_EQ(FileSystem::fromRawValue(Tag<RootEntry>{}, "app"), RootEntry::application);
  EXPECT_EQ(FileSystem::fromRawValue(Tag<RootEntry>{}, "appex"), RootEntry::applicationExtension);
  EXPECT_EQ(FileSystem::fromRawValue(Tag<RootEntry>{}, "prefPane"), RootEntry::preferencePane);
  EXPECT_FALSE(FileSystem::fromRawValue(Tag<RootEntry>{}, "prefpane"));
  EXPECT_FALSE(FileSystem::fromRawValue(Tag<RootEntry>{}, "App"));
}

TEST_F(RootVisitorTest, ARootGivenTwiceIsOneScope) {
  bundle("Root/A.app");
  // The two scopes are not merged. The first one wins: its depth 1 and its application kind stay,
  // and the depth 5 and the preference panes of the second are ignored, or A.app would not be
  // found below.
  auto entries = FileSystem::rootEntries({scope("Root", 1), scope("Root", 5, {RootEntry::preferencePane})});
  ASSERT_EQ(entries.scopes.size(), 1U);
  EXPECT_EQ(entries.scopes[0].maxDepth, 1);
  EXPECT_EQ(run(entries), (std::vector<std::string>{"Root/A.app"}));
}

TEST_F(RootVisitorTest, TheDepthDecidesWhichFoldersAreEntered) {
  bundle("Root/Top.app");
  bundle("Root/Folder/Inner.app");
  bundle("Root/Folder/Deeper/Deepest.app");
  struct Case {
    std::int64_t depth;
    std::vector<std::string> found;
  };
  // Items directly in the root are at level 1, those in Folder at level 2 and those in
  // Folder/Deeper at level 3. A depth of 0 gives the same as 1: the root's own items are still
  // examined.
  const std::vector<Case> cases{
      {0, {"Root/Top.app"}},
      {1, {"Root/Top.app"}},
      {2, {"Root/Folder/Inner.app", "Root/Top.app"}},
      {3, {"Root/Folder/Deeper/Deepest.app", "Root/Folder/Inner.app", "Root/Top.app"}},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.depth);
    EXPECT_EQ(run({scope("Root", test.depth)}), test.found);
  }
}

TEST_F(RootVisitorTest, KindsAndFiltersChooseWhatIsReported) {
  bundle("Root/A.app", "com.example.a");
  bundle("Root/B.app", "com.example.b");
  bundle("Root/E.appex");
  bundle("Root/P.prefPane");
  // A package is not entered even when its kind is not asked for.
  bundle("Root/P.prefPane/Contents/Hidden.app");
  // A name that starts with a dot is left out although its extension is asked for.
  bundle("Root/.Hidden.app");
  EXPECT_EQ(run({scope("Root", 1)}), (std::vector<std::string>{"Root/A.app", "Root/B.app"}));
  EXPECT_EQ(run({scope("Root", 3, {RootEntry::applicationExtension, RootEntry::preferencePane})}),
            (std::vector<std::string>{"Root/E.appex", "Root/P.prefPane"}));
  auto onlyB = scope("Root", 1);
  // The filter is handed the bundle, so it can decide by the identifier in Info.plist instead of
  // by the file name.
  onlyB.filter = [](const Foundation::Bundle& found) { return found.bundleIdentifier() == "com.example.b"; };
  EXPECT_EQ(run({onlyB}), (std::vector<std::string>{"Root/B.app"}));
}

TEST_F(RootVisitorTest, NestedApplicationFoldersAreSearched) {
  bundle("Root/X.app");
  bundle("Root/X.app/Contents/Applications/Y.app");
  bundle("Root/X.app/Contents/Developer/Applications/Z.app");
  // These folders are searched outside the depth count. The depth is 1, yet Y.app is at level 4
  // (X.app, Contents, Applications, Y.app) and Z.app at level 5.
  EXPECT_EQ(run({scope("Root", 1)}), (std::vector<std::string>{"Root/X.app", "Root/X.app/Contents/Applications/Y.app",
                                                               "Root/X.app/Contents/Developer/Applications/Z.app"}));
}

TEST_F(RootVisitorTest, LinksAreFollowedAsFurtherRootsWithoutRepeating) {
  bundle("Elsewhere/Target.app");
  bundle("Elsewhere/Folder/Other.app");
  fs::create_directories(root_ / "Root");
  fs::create_directory_symlink(root_ / "Elsewhere" / "Target.app", root_ / "Root" / "Z.app");
  fs::create_directory_symlink(root_ / "Elsewhere" / "Folder", root_ / "Root" / "Linked");
  fs::create_directory_symlink(root_ / "Elsewhere" / "Folder", root_ / "Root" / "Again");
  fs::create_directory_symlink(root_ / "Root", root_ / "Root" / "Loop");
  // Elsewhere lies outside the scope, so its bundles are reached through the links alone.
  // Other.app comes out under the path of the link's target, not under Root/Linked or Root/Again.
  auto paths = run({scope("Root", 2)});
  // The link is reported under its own path; the folder behind two links
  // and a loop back to the root give each bundle once.
  EXPECT_EQ(paths, (std::vector<std::string>{"Elsewhere/Folder/Other.app", "Root/Z.app"}));
}

TEST_F(RootVisitorTest, ALinkedBundleCarriesItsTargetsBundle) {
  bundle("Elsewhere/Target.app", "com.example.target");
  fs::create_directories(root_ / "Root");
  fs::create_directory_symlink(root_ / "Elsewhere" / "Target.app", root_ / "Root" / "Z.app");
  auto entries = FileSystem::rootEntries({scope("Root", 1)});
  // Drains the sequence here because run keeps the paths alone, and this test needs the bundle and
  // the kind too.
  auto elements = kit::runBlocking([entries]() -> Async<std::vector<FileSystem::RootElement>> {
    std::vector<FileSystem::RootElement> found;
    auto iterator = entries.makeAsyncIterator();
    while (auto element = co_await iterator.next()) found.push_back(*element);
    co_return found;
  });
  ASSERT_EQ(elements.size(), 1U);
  EXPECT_EQ(elements[0].path, (root_ / "Root" / "Z.app").string());
  EXPECT_EQ(elements[0].bundle.bundleIdentifier(), "com.example.target");
  EXPECT_EQ(elements[0].kind, RootEntry::application);
}

TEST_F(RootVisitorTest, PlaceholdersAndCloudItemsAreSkipped) {
  bundle("Root/Dropbox/Cloud.app");
  bundle("Root/Plain/Local.app");
  bundle("Root/Remote.app");
  auto dropbox = (root_ / "Root" / "Dropbox").string();
  // The mark is on the folder, not on Cloud.app, so the whole folder has to be skipped. A file
  // system without user extended attributes fails here, before the walk.
  ASSERT_EQ(::setxattr(dropbox.c_str(), "user.com.dropbox.placeholder", "1", 1, 0), 0);

  struct NotDownloaded final : FileSystem::RootItemFacts {
    std::string path;
    std::optional<Ubiquity> ubiquity(const std::string& item) const override {
      // Both values are true for the one chosen path and false for the other items, so Remote.app
      // alone is skipped on this ground.
      return Ubiquity{item == path, item == path};
    }
  };
  auto facts = std::make_shared<NotDownloaded>();
  facts->path = (root_ / "Root" / "Remote.app").string();
  // A depth of 2 reaches into Dropbox as well as Plain, so Cloud.app is absent because of the mark
  // and not because of the depth.
  auto entries = FileSystem::rootEntries({scope("Root", 2)});
  entries.facts = facts;
  EXPECT_EQ(run(entries), (std::vector<std::string>{"Root/Plain/Local.app"}));
}

TEST_F(RootVisitorTest, TheWalkStopsAt256Levels) {
  fs::path deep = "Root";
  // Adds 255 folders, the last at level 255, so AtLimit.app is an item at level 256 and
  // BelowLimit.app, one folder further down, is at 257. The names have one letter to keep the path
  // short: 255 times "/d" is 510 characters.
  for (int level = 1; level < 256; ++level) deep /= "d";
  // Level 256 is examined; nothing below it is.
  bundle(deep / "AtLimit.app");
  bundle(deep / "d" / "BelowLimit.app");
  // The depth of 1000 is far above the tree, so it is the fixed limit that ends the walk.
  auto paths = run({scope("Root", 1000)});
  ASSERT_EQ(paths.size(), 1U);
  EXPECT_EQ(fs::path(paths[0]).filename(), "AtLimit.app");
}

TEST_F(RootVisitorTest, MissingRootsAreDropped) {
  EXPECT_TRUE(run({scope("Missing", 1)}).empty());
  // The type is written out to pick the overload of run that takes scopes.
  EXPECT_TRUE(run(std::vector<RootScope>{}).empty());
}

TEST_F(RootVisitorTest, StoppingTheIterationCancelsTheRun) {
  bundle("Root/A.app");
  // Slow holds nothing but empty folders, so the one element there is to find comes from Root.
  for (int index = 0; index < 50; ++index) fs::create_directories(root_ / "Slow" / ("f" + std::to_string(index)));
  // Holds the other root's walk on its first folder until the consumer has
  // left, then notes whether the walk has been cancelled.
  struct Gate final : FileSystem::RootItemFacts {
    // The state is behind shared pointers because ubiquity is const and still has to change it
    // while the test looks on.
    std::shared_ptr<kit::Event> release = std::make_shared<kit::Event>();
    std::shared_ptr<std::atomic<bool>> sawCancellation = std::make_shared<std::atomic<bool>>(false);
    std::optional<Ubiquity> ubiquity(const std::string& item) const override {
      // The slash and the full name make this match f0 alone, not f10 or f20.
      if (item.ends_with("/Slow/f0")) {
        release->wait();
        sawCancellation->store(CurrentTask::isCancelled());
      }
      return Ubiquity{};
    }
  };
  auto gate = std::make_shared<Gate>();
  auto entries = FileSystem::rootEntries({scope("Root", 1), scope("Slow", 2)});
  entries.facts = gate;
  auto first = kit::runBlocking([entries]() -> Async<std::optional<FileSystem::RootElement>> {
    // The iterator lives in this coroutine and goes away when it returns. That is what cancels the
    // run, with the walk of Slow still held.
    auto iterator = entries.makeAsyncIterator();
    co_return co_await iterator.next();
  });
  ASSERT_TRUE(first);
  EXPECT_EQ(first->path, (root_ / "Root" / "A.app").string());
  // Released only after runBlocking has returned, so the iterator is gone before the walk reads
  // its cancelled state.
  gate->release->notify();
  EXPECT_TRUE(kit::waitUntil([&] { return gate->sawCancellation->load(); }));
}

TEST_F(RootVisitorTest, AConsumerOnThePoolGetsTheFirstElementAtOnceAndStopsTheWalk) {
  bundle("Root/A.app");
  fs::create_directories(root_ / "Root");
  for (int index = 0; index < 3000; ++index) {
    char name[16];
    // The padding keeps the names in number order when they are sorted as text, and "A.app" sorts
    // before "f0000", the item the walk is held on.
    std::snprintf(name, sizeof name, "f%04d", index);
    std::ofstream(root_ / "Root" / name) << "";
  }
  // Counts the items the walk looks at; holds it on the item after the
  // application until the consumer has stopped, and notes whether it had.
  struct Counter final : FileSystem::RootItemFacts {
    std::shared_ptr<kit::Event> stopped = std::make_shared<kit::Event>();
    std::shared_ptr<kit::Event> gone = std::make_shared<kit::Event>();
    std::shared_ptr<std::atomic<int>> items = std::make_shared<std::atomic<int>>(0);
    std::shared_ptr<std::atomic<bool>> stoppedWhileHeld = std::make_shared<std::atomic<bool>>(false);
    // Runs when the last shared pointer to the facts is dropped, which tells the test that the run
    // has let go of them.
    ~Counter() override { gone->notify(); }
    std::optional<Ubiquity> ubiquity(const std::string& item) const override {
      ++*items;
      // The wait gives false when its bound runs out, so the flag stays false if the consumer
      // could not stop while the walk was held.
      if (item.ends_with("/Root/f0000")) stoppedWhileHeld->store(stopped->wait());
      return Ubiquity{};
    }
  };
  auto counter = std::make_shared<Counter>();
  // The test keeps the events and counters but not the Counter itself: its own pointer to that
  // would put off the destructor and with it the notice that the run has ended.
  auto stopped = counter->stopped;
  auto gone = counter->gone;
  auto items = counter->items;
  auto stoppedWhileHeld = counter->stoppedWhileHeld;
  std::optional<Task<std::optional<std::string>>> consumer;
  {
    // The block ends the test's own copy of the entries, which also holds the facts; the copy in
    // the task remains.
    auto entries = FileSystem::rootEntries({scope("Root", 1)});
    entries.facts = std::move(counter);
    // An ordinary task on the shared pool: it takes the first element and
    // leaves, which cancels the run.
    consumer = startTask([entries, stopped]() -> Async<std::optional<std::string>> {
      std::optional<std::string> first;
      {
        // The inner block destroys the iterator before stopped is notified, so the run is already
        // cancelled when the held walk goes on.
        auto iterator = entries.makeAsyncIterator();
        auto element = co_await iterator.next();
        if (element) first = element->path;
      }
      stopped->notify();
      co_return first;
    });
  }
  // The run has ended once nothing holds the facts any more (a walk that
  // kept the element back has been held for one bound first).
  ASSERT_TRUE(gone->wait(2 * kit::kWaitBound));
  EXPECT_EQ(kit::waitForValue(*consumer), (root_ / "Root" / "A.app").string());
  EXPECT_TRUE(stoppedWhileHeld->load()) << "the element reached the consumer only after the walk";
  // The application and at most 19 items after it: cancellation is seen
  // within 20 items.
  EXPECT_LE(items->load(), 20);
}

}  // namespace
