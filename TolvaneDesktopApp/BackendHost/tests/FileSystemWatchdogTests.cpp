// When and how the application index is fed: against the stand-in backend
// (its request journal) or a scripted coordinator, with a scripted event
// source for the watcher and recording pages.
#include "TolvaneDesktopApp/BackendHost/FileSystemWatchdog.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <tolvane_host/tolvane_host.h>

#include <boost/json.hpp>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "BackendHostTesting.hpp"
#include "FileSystemTestSupport.hpp"
#include "TolvaneDesktopApp/BackendHost/NodeBackend.hpp"
#include "TolvaneDesktopApp/RequestDispatch/ApplicationContext.hpp"
#include "TolvaneDesktopAppRequestDispatchTesting/RecordingDispatcher.hpp"
#include "TolvaneHostSharedTesting/ScriptedCoordinator.hpp"
#include "TolvaneKitTesting/ManualClock.hpp"

namespace tolvane {
namespace {

namespace fs = std::filesystem;
using testing::makeApplication;
using testing::RecordedLog;

constexpr const char* kSignatureSecret = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

// What the watchdogs of a test share: a tree under a root prefix, the
// pages, the event source and a count of the watch loops started.
class WatchdogFixture : public ::testing::Test {
 protected:
  // Makes two folders, home and Applications, but no home/Applications. That one user folder
  // therefore starts out absent in the tests, and
  // AMissingScopeIsSaidOnceWatchedForAndPickedUpWhenItAppears counts on being warned about it.
  WatchdogFixture() {
    fs::create_directories(root_ / "home");
    fs::create_directories(root_ / "Applications");
  }

  // Hands the watchdog the fixture's own objects, so a test steers it through events_ and center_
  // and reads the outcome from pages_ and watching_. The root prefix and home directory keep
  // discovery inside the temporary tree. Without them the applications of the machine running the
  // test would turn up in the lists.
  FileSystemWatchdog::Environment environment() {
    FileSystemWatchdog::Environment environment;
    environment.context.rootPrefix = root_.string();
    environment.context.homeDirectory = (root_ / "home").string();
    environment.context.ownBundleIdentifier = "com.tolvane-m.macos";
    environment.context.hasBattery = [] { return false; };
    environment.application = application_;
    environment.notificationCenter = center_;
    environment.watcher = FileSystem::Watcher::Environment{events_, clock_};
    // The lambda holds its own share of the counter rather than a pointer to the fixture, so a
    // loop that starts late still has a live counter to increase.
    environment.didStartWatchingForTesting = [watching = watching_] { ++*watching; };
    return environment;
  }

  // Blocks until the context has taken the backend, so a watchdog built after this call finds it
  // there. The context itself is created with a null backend.
  void setBackend(std::shared_ptr<BackendHandle> backend) {
    testing::runBlocking([context = application_, backend] { return context->backend().set(backend); });
  }

  // The count runs from the start of the test and is not reset when a refresh ends: 1 means the
  // first loop has started, 2 that a restart has reached its own loop.
  bool waitForWatchLoops(int count) {
    return testing::waitUntil([&] { return watching_->load() >= count; });
  }

  // The page requests' paths, one list per request.
  std::vector<std::vector<std::string>> invalidatedIcons() const {
    // Checks method and destination while collecting, so a page request of another kind fails the
    // test that asks for the paths. The lists keep the order in which the requests were sent.
    std::vector<std::vector<std::string>> lists;
    for (const auto& request : pages_->requests()) {
      EXPECT_EQ(request.method, "general.invalidateAppIcons");
      EXPECT_EQ(request.destination, FrontendIdentifier::main);
      std::vector<std::string> paths;
      auto data = boost::json::parse(*request.data);
      for (const auto& path : data.at("paths").as_array()) {
        paths.emplace_back(path.as_string());
      }
      lists.push_back(std::move(paths));
    }
    return lists;
  }

  std::string path(const std::string& relative) const { return (root_ / relative).string(); }

  RecordedLog log_;
  testing::TemporaryFolder folder_{"watchdog"};
  // Resolves symbolic links, such as the one macOS has at /var, because the tests compare paths as
  // plain strings. The initializer reads folder_, so it has to stay declared after it;
  // application_ depends on pages_ in the same way.
  fs::path root_ = fs::canonical(folder_.path());
  std::shared_ptr<testing::RecordingDispatcher> pages_ = std::make_shared<testing::RecordingDispatcher>();
  std::shared_ptr<ApplicationContext> application_ = std::make_shared<ApplicationContext>(nullptr, pages_);
  std::shared_ptr<Foundation::NotificationCenter> center_ = std::make_shared<Foundation::NotificationCenter>();
  std::shared_ptr<testing::ScriptedEvents> events_ = std::make_shared<testing::ScriptedEvents>();
  std::shared_ptr<testing::ManualClock> clock_ = std::make_shared<testing::ManualClock>();
  std::shared_ptr<std::atomic<int>> watching_ = std::make_shared<std::atomic<int>>(0);
};

// One request as the stand-in backend journaled it.
struct JournalLine {
  std::string method;
  boost::json::value data;
};

// The paths of an entry list.
std::set<std::string> entryPaths(const boost::json::value& entries) {
  // A set, so the order in which discovery found the entries does not matter to a comparison. Two
  // entries with the same identifier would count as one here.
  std::set<std::string> paths;
  for (const auto& entry : entries.as_array()) paths.emplace(entry.at("tolvaneAppId").as_string());
  return paths;
}

// Unlike entryPaths, keeps order and duplicates, so a path that is sent twice shows up in the
// comparison.
std::vector<std::string> texts(const boost::json::value& list) {
  std::vector<std::string> result;
  for (const auto& item : list.as_array()) result.emplace_back(item.as_string());
  return result;
}

class FileSystemWatchdogBackendTest : public WatchdogFixture {
 protected:
  // Runs before the base fixture's members are destroyed, so the pages, the event source and the
  // temporary folder are still there while things wind down. The watchdog goes first, because it
  // is what sends requests; then the coordinator is stopped, the backend released and the host
  // given time to become idle. A test that ends before startBackend has no backend to stop.
  ~FileSystemWatchdogBackendTest() override {
    watchdog_.reset();
    if (backend_) {
      testing::runBlocking([backend = backend_]() -> Async<void> {
        auto coordinator = co_await backend->coordinator();
        co_await coordinator->stop();
      });
    }
    backend_.reset();
    tolvane_host_testing_wait_idle(60);
  }

  // Starts the stand-in backend with its journal and hands it to the
  // requests.
  void startBackend() {
    // Has to come before the watchdog is made, whose first request needs a backend. It returns
    // once start has finished and the context holds the backend.
    NodeBackend::Dependencies dependencies;
    dependencies.locations = NodeBackendLocations{root_ / "data", TOLVANE_RESOURCE_BUNDLE};
    dependencies.databasePassphrase = []() -> Async<std::string> { co_return "3f079b809dc3cd2a1835759a6ca4094f"; };
    dependencies.signatureSecret = kSignatureSecret;
    dependencies.environment = [journal = journal()]() -> Async<BackendEnvironmentVariables> {
      auto variables = minimalBackendEnvironment(Environment::current());
      variables["TOLVANE_BACKEND_JOURNAL"] = journal.string();
      co_return variables;
    };
    dependencies.flags = DeveloperFeatureFlags{};
    backend_ = std::make_shared<NodeBackend>(std::move(dependencies), std::nullopt);
    testing::runBlocking([backend = backend_]() { return backend->start(); });
    setBackend(backend_);
  }

  fs::path journal() const { return folder_.path() / "journal.jsonl"; }

  // Reads the whole file anew at each call. Before the first request there may be no file; the
  // stream then yields no line and the result is empty, which lets waitForJournal poll from the
  // start.
  std::vector<JournalLine> journalLines() const {
    std::vector<JournalLine> lines;
    std::ifstream stream(journal());
    for (std::string line; std::getline(stream, line);) {
      auto value = boost::json::parse(line);
      lines.push_back({std::string(value.at("method").as_string()), value.at("data")});
    }
    return lines;
  }

  // Satisfied by at least this many lines. A test that must rule out extra requests compares the
  // exact size afterwards, as the first test does with five.
  bool waitForJournal(std::size_t count) {
    return testing::waitUntil([&] { return journalLines().size() >= count; });
  }
  bool waitForPages(std::size_t count) {
    return testing::waitUntil([&] { return pages_->requests().size() >= count; });
  }

  std::shared_ptr<NodeBackend> backend_;
  std::unique_ptr<FileSystemWatchdog> watchdog_;
};

TEST_F(FileSystemWatchdogBackendTest, SendsTheWholeListThenEachBatchsChanges) {
  makeApplication(root_ / "Applications/Alpha.app", "com.example.alpha");
  makeApplication(root_ / "Applications/Beta.app", "com.example.beta");
  // A fixed date, so that the later 2'000'000 and 3'000'000 are certain to differ from it,
  // whatever the clock and the resolution of the file system.
  testing::setModificationTime(root_ / "Applications/Alpha.app", 1'000'000);
  startBackend();
  watchdog_ = std::make_unique<FileSystemWatchdog>(std::set<std::string>{}, environment());
  ASSERT_TRUE(waitForWatchLoops(1));
  ASSERT_TRUE(waitForJournal(1));
  auto lines = journalLines();
  EXPECT_EQ(lines[0].method, "indexer.prepopulate");
  EXPECT_EQ(entryPaths(lines[0].data.at("initialItems")),
            (std::set<std::string>{path("Applications/Alpha.app"), path("Applications/Beta.app")}));
  // The user folders are watched, to three levels.
  auto made = events_->made();
  ASSERT_EQ(made.size(), 1u);
  EXPECT_EQ(made[0].maxDepth, 3);
  EXPECT_THAT(made[0].paths, ::testing::Contains(path("Applications")));

  // Each step waits for the previous one's request: the watch loop takes a
  // batch's facts from the disk when it handles it, not when it arrives.
  // A bundle the backend has not accepted yet: one entry, one invalidation.
  events_->deliver({path("Applications/Alpha.app")});
  ASSERT_TRUE(waitForJournal(2));
  // Its date unchanged, and changes that are no bundles: nothing. The next
  // bundle's request shows that nothing came before it.
  fs::create_directories(root_ / "Applications/Folder");
  testing::writeFile(root_ / "Applications/notes.txt", "text");
  makeApplication(root_ / "Applications/Gamma.app", "com.example.gamma");
  events_->deliver({path("Applications/Alpha.app"), path("Applications/notes.txt"), path("Applications/Folder"),
                    path("Applications/Alpha.app/Contents/Info.plist")});
  events_->deliver({path("Applications/Gamma.app")});
  ASSERT_TRUE(waitForJournal(3));
  // Its date changed: sent again.
  testing::setModificationTime(root_ / "Applications/Alpha.app", 2'000'000);
  events_->deliver({path("Applications/Alpha.app")});
  ASSERT_TRUE(waitForJournal(4));
  // A deletion reported with a trailing "/" is sent without it.
  fs::remove_all(root_ / "Applications/Beta.app");
  // No flag marks this as a deletion: the bundle is simply gone from the disk when the batch is
  // handled. Both slashes have to be removed, or the identifier would not match the one sent in
  // the whole list.
  events_->deliver({path("Applications/Beta.app//")});
  ASSERT_TRUE(waitForJournal(5));
  // Three page requests for five journal lines: the two Alpha updates and the Gamma one. Neither
  // the whole list nor the deletion invalidates icons. The wait is separate because a request's
  // journal line does not show that its page request has been sent.
  ASSERT_TRUE(waitForPages(3));
  lines = journalLines();
  ASSERT_EQ(lines.size(), 5u);
  const std::vector<std::string> updated{"Applications/Alpha.app", "Applications/Gamma.app", "Applications/Alpha.app"};
  for (std::size_t index = 1; index <= 3; ++index) {
    SCOPED_TRACE(index);
    EXPECT_EQ(lines[index].method, "indexer.update");
    EXPECT_EQ(entryPaths(lines[index].data.at("newEntries")), std::set<std::string>{path(updated[index - 1])});
    EXPECT_TRUE(lines[index].data.at("deletionTolvaneAppIds").as_array().empty());
    EXPECT_FALSE(lines[index].data.as_object().contains("skipHotkeySync"));
  }
  EXPECT_EQ(lines[4].method, "indexer.update");
  EXPECT_TRUE(lines[4].data.at("newEntries").as_array().empty());
  EXPECT_EQ(texts(lines[4].data.at("deletionTolvaneAppIds")), std::vector<std::string>{path("Applications/Beta.app")});
  EXPECT_EQ(invalidatedIcons(),
            (std::vector<std::vector<std::string>>{
                {path("Applications/Alpha.app")}, {path("Applications/Gamma.app")}, {path("Applications/Alpha.app")}}));

  // A failed update drops the batch's dates: the next event sends it again.
  testing::writeFile(fs::path(journal().string() + ".fail-indexer.update"), "");
  testing::setModificationTime(root_ / "Applications/Alpha.app", 3'000'000);
  events_->deliver({path("Applications/Alpha.app")});
  // The second event must wait for this log line. Delivered earlier, it could be compared with the
  // date 3'000'000 while the failing update still held it, and would then be skipped as unchanged.
  ASSERT_TRUE(testing::waitUntil([&] {
    auto logged = log_.lines();
    return std::find(logged.begin(), logged.end(), "[macos-app] Failed to update index") != logged.end();
  }));
  events_->deliver({path("Applications/Alpha.app")});
  // Five lines so far and two attempts make seven, as the failed request is journaled too. The
  // pages go from three to four, because a failed update invalidates no icons.
  ASSERT_TRUE(waitForJournal(7));
  ASSERT_TRUE(waitForPages(4));
  lines = journalLines();
  for (std::size_t index : {5u, 6u}) {
    EXPECT_EQ(lines[index].method, "indexer.update");
    EXPECT_EQ(entryPaths(lines[index].data.at("newEntries")), (std::set<std::string>{path("Applications/Alpha.app")}));
  }
  EXPECT_EQ(invalidatedIcons().size(), 4u);

  // Dropped events: the whole list again.
  events_->deliver({path("Applications")}, CoreServices::kFSEventStreamEventFlagMustScanSubDirs |
                                               CoreServices::kFSEventStreamEventFlagKernelDropped);
  ASSERT_TRUE(waitForJournal(8));
  lines = journalLines();
  EXPECT_EQ(lines[7].method, "indexer.prepopulate");
  EXPECT_EQ(entryPaths(lines[7].data.at("initialItems")),
            (std::set<std::string>{path("Applications/Alpha.app"), path("Applications/Gamma.app")}));
}

// Uses a scripted coordinator in place of a backend process, so a test can choose the reply or
// error for each method and read the requests in the order they were sent. The constructor sets
// the index replies and the backend before a test body can create its watchdog.
class FileSystemWatchdogSettingsTest : public WatchdogFixture {
 protected:
  FileSystemWatchdogSettingsTest() {
    coordinator_->setReply("indexer.prepopulate", Foundation::Data::fromString("null"));
    coordinator_->setReply("indexer.update", Foundation::Data::fromString("null"));
    setBackend(std::make_shared<testing::FixedBackend>(coordinator_));
  }

  // The argument is pasted in after the enabled field and therefore brings its own leading comma.
  // An empty string gives an object with enabled alone, which is the reply without folders. Set it
  // before the post whose fetch should read it.
  void setSearchScopesReply(const std::string& meta) {
    coordinator_->setReply("settings.getInternalExtensionSettings",
                           Foundation::Data::fromString(R"({"enabled":true)" + meta + "}"));
  }

  void post(std::optional<std::string> extensionId) {
    Foundation::Notification::UserInfo userInfo;
    if (extensionId) userInfo.emplace("extensionId", *extensionId);
    center_->post(Foundation::Notification("tolvane_internalExtensionSettingsUpdated", std::move(userInfo)));
  }

  std::vector<std::string> methods() const {
    std::vector<std::string> result;
    for (const auto& send : coordinator_->sends()) result.push_back(send.method);
    return result;
  }

  // The index counts requests of every method, not whole lists alone: in a run of whole list,
  // settings fetch, whole list, the second list has index 2. Wait for the sends first, since at
  // throws beyond the end.
  std::set<std::string> prepopulated(std::size_t index) const {
    auto sends = coordinator_->sends();
    EXPECT_EQ(sends.at(index).method, "indexer.prepopulate");
    return entryPaths(boost::json::parse(sends.at(index).data.toString()).at("initialItems"));
  }

  std::shared_ptr<testing::ScriptedCoordinator> coordinator_ = std::make_shared<testing::ScriptedCoordinator>();
};

TEST_F(FileSystemWatchdogSettingsTest, ChangedSearchFoldersRestartTheRefreshAndOthersDoNot) {
  makeApplication(root_ / "A/One.app", "com.example.one");
  makeApplication(root_ / "B/Two.app", "com.example.two");
  auto watchdog = std::make_unique<FileSystemWatchdog>(std::set<std::string>{path("A"), path("B")}, environment());
  ASSERT_TRUE(waitForWatchLoops(1));
  // The watch loop may start before the observer is registered, and a notification posted without
  // an observer is lost. Hence the separate wait before the first post.
  ASSERT_TRUE(testing::waitUntil([&] { return center_->observerCount() == 1; }));
  EXPECT_EQ(prepopulated(0), (std::set<std::string>{path("A/One.app"), path("B/Two.app")}));
  // The search folders are watched beside the user folders.
  EXPECT_THAT(events_->made().back().paths, ::testing::IsSupersetOf({path("A"), path("B"), path("Applications")}));

  // Another extension, or none named: no request. The same folders in
  // another order: a new whole list.
  setSearchScopesReply(R"(,"meta":{"userSearchScopes":[")" + path("B") + R"(",")" + path("A") + R"("]})");
  post("e:t:snippets");
  post(std::nullopt);
  post("e:t:applications");
  ASSERT_TRUE(coordinator_->waitForSends(3));
  ASSERT_TRUE(waitForWatchLoops(2));
  EXPECT_EQ(methods(), (std::vector<std::string>{"indexer.prepopulate", "settings.getInternalExtensionSettings",
                                                 "indexer.prepopulate"}));
  EXPECT_EQ(boost::json::parse(coordinator_->sends()[1].data.toString()),
            boost::json::parse(R"({"extensionId":"e:t:applications"})"));
  EXPECT_EQ(prepopulated(2), (std::set<std::string>{path("A/One.app"), path("B/Two.app")}));

  // The same folders in the same order: nothing. A reply without them: none,
  // a change.
  post("e:t:applications");
  // Four is the three earlier requests and a fetch with no whole list after it. Waiting here also
  // keeps the next reply from being read by this fetch. The post after it brings a fetch and a
  // list, which makes six.
  ASSERT_TRUE(coordinator_->waitForSends(4));
  setSearchScopesReply("");
  post("e:t:applications");
  ASSERT_TRUE(coordinator_->waitForSends(6));
  // A failed fetch changes nothing.
  coordinator_->setError("settings.getInternalExtensionSettings", SendError(SendError::Timeout{}).clone());
  post("e:t:applications");
  // The failed fetch is recorded as the seventh request, but that does not show that its error has
  // been handled. The log line does, and the reply is changed after it.
  ASSERT_TRUE(testing::waitUntil([&] {
    auto lines = log_.lines();
    return std::find(lines.begin(), lines.end(), "[macos-app] Failed to fetch updated user search scopes") !=
           lines.end();
  }));
  // An empty meta after no folders: nothing either.
  setSearchScopesReply(R"(,"meta":{})");
  post("e:t:applications");
  ASSERT_TRUE(coordinator_->waitForSends(8));
  // Then a real change, whose whole list ends the record.
  setSearchScopesReply(R"(,"meta":{"userSearchScopes":[")" + path("A") + R"("]})");
  post("e:t:applications");
  ASSERT_TRUE(coordinator_->waitForSends(10));
  // Ten requests: the first list, six fetches and three lists caused by changes. The fetches at 3,
  // 6 and 7 have no list directly after them: same folders, failed fetch and empty meta.
  EXPECT_EQ(methods(),
            (std::vector<std::string>{"indexer.prepopulate", "settings.getInternalExtensionSettings",
                                      "indexer.prepopulate", "settings.getInternalExtensionSettings",
                                      "settings.getInternalExtensionSettings", "indexer.prepopulate",
                                      "settings.getInternalExtensionSettings", "settings.getInternalExtensionSettings",
                                      "settings.getInternalExtensionSettings", "indexer.prepopulate"}));
  // With no search folders left, discovery covers the user folders, and this test puts no
  // application there. An empty list is still sent, so that the backend learns of the change.
  EXPECT_TRUE(prepopulated(5).empty());
  EXPECT_EQ(prepopulated(9), std::set<std::string>{path("A/One.app")});

  // The watchdog's end ends the observer and its refresh.
  auto observer = watchdog->observerTask();
  watchdog.reset();
  testing::waitForValue(observer);
  EXPECT_EQ(center_->observerCount(), 0u);
}

TEST_F(FileSystemWatchdogSettingsTest, AFailedWholeListIsNotFollowedByWatching) {
  // Set before the watchdog is made, as its construction starts the refresh. There are no
  // applications in the tree either, so the log also shows that an empty discovery is reported and
  // the request attempted all the same.
  coordinator_->setError("indexer.prepopulate", SendError(SendError::Timeout{}).clone());
  FileSystemWatchdog watchdog(std::set<std::string>{}, environment());
  ASSERT_TRUE(testing::waitUntil([&] {
    auto lines = log_.lines();
    return std::find(lines.begin(), lines.end(), "[macos-app] Failed to refresh the index") != lines.end();
  }));
  EXPECT_THAT(log_.lines(), ::testing::Contains("[macos-app] No applications or settings found during discovery"));
  EXPECT_TRUE(events_->made().empty());
}

TEST_F(FileSystemWatchdogSettingsTest, AFolderThatCannotBeWatchedEndsTheRefreshWithAWarning) {
  events_->refuseCreation();
  FileSystemWatchdog watchdog(std::set<std::string>{}, environment());
  ASSERT_TRUE(testing::waitUntil([&] {
    auto lines = log_.lines();
    return std::find(lines.begin(), lines.end(), "[macos-app] Unable to monitor file system") != lines.end();
  }));
  // The whole list goes out before the event stream is created, so the index is filled even where
  // watching turns out to be impossible. The loop counter stays at 0.
  EXPECT_EQ(methods(), std::vector<std::string>{"indexer.prepopulate"});
  EXPECT_EQ(watching_->load(), 0);
}

TEST_F(FileSystemWatchdogSettingsTest, AMissingScopeIsSaidOnceWatchedForAndPickedUpWhenItAppears) {
  makeApplication(root_ / "Applications/Old.app", "com.example.old");
  FileSystemWatchdog watchdog(std::set<std::string>{path("Later")}, environment());
  ASSERT_TRUE(waitForWatchLoops(1));
  ASSERT_TRUE(coordinator_->waitForSends(1));
  EXPECT_EQ(prepopulated(0), std::set<std::string>{path("Applications/Old.app")});
  // The rest is watched, and the missing folder is watched for.
  EXPECT_THAT(events_->made().back().paths, ::testing::IsSupersetOf({path("Applications"), path("Later")}));
  auto lines = log_.lines();
  const std::string warning = "[macos-app] Search scope does not exist; watching for it to appear: ";
  // One warning for each absent folder: the configured Later and the user folder
  // home/Applications, which the fixture does not create. Applications exists and gets none.
  EXPECT_EQ(std::count(lines.begin(), lines.end(), warning + path("Later")), 1);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), warning + path("home/Applications")), 1);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), warning + path("Applications")), 0);
  EXPECT_THAT(lines, ::testing::Not(::testing::Contains("[macos-app] Unable to monitor file system")));
  // It appears: the stream says so and the whole list is sent again.
  makeApplication(root_ / "Later/New.app", "com.example.new");
  // The flag reports a change of the watched path itself. The batch names the folder and not the
  // bundle, so New.app can reach the index only through a fresh discovery.
  events_->deliver({path("Later")}, CoreServices::kFSEventStreamEventFlagRootChanged);
  ASSERT_TRUE(coordinator_->waitForSends(2));
  EXPECT_EQ(prepopulated(1), (std::set<std::string>{path("Applications/Old.app"), path("Later/New.app")}));
}

TEST_F(FileSystemWatchdogSettingsTest, NoScopeExistingStillWatchesForThem) {
  // Removes the one user folder the fixture made. Discovery then finds nothing, but the first,
  // empty list is sent nevertheless, which is why the list with First.app is the second request.
  fs::remove_all(root_ / "Applications");
  FileSystemWatchdog watchdog(std::set<std::string>{}, environment());
  ASSERT_TRUE(waitForWatchLoops(1));
  EXPECT_THAT(events_->made().back().paths, ::testing::Contains(path("Applications")));
  EXPECT_THAT(log_.lines(), ::testing::Not(::testing::Contains("[macos-app] Unable to monitor file system")));
  makeApplication(root_ / "Applications/First.app", "com.example.first");
  events_->deliver({path("Applications")}, CoreServices::kFSEventStreamEventFlagRootChanged);
  ASSERT_TRUE(coordinator_->waitForSends(2));
  EXPECT_EQ(prepopulated(1), std::set<std::string>{path("Applications/First.app")});
}

TEST_F(FileSystemWatchdogSettingsTest, ARootMadeAgainBringsTheWholeListAgain) {
  makeApplication(root_ / "Applications/Old.app", "com.example.old");
  FileSystemWatchdog watchdog(std::set<std::string>{}, environment());
  ASSERT_TRUE(waitForWatchLoops(1));
  ASSERT_TRUE(coordinator_->waitForSends(1));
  EXPECT_EQ(prepopulated(0), std::set<std::string>{path("Applications/Old.app")});
  // The folder is removed and made again, with another application in it.
  fs::remove_all(root_ / "Applications");
  makeApplication(root_ / "Applications/New.app", "com.example.new");
  events_->deliver({path("Applications")}, CoreServices::kFSEventStreamEventFlagRootChanged);
  events_->deliver({path("Applications/New.app")});
  ASSERT_TRUE(coordinator_->waitForSends(2));
  // An assertion that ends the test, because prepopulated looks up initialItems, which an update
  // does not carry. The root change is delivered first and must bring a whole list; a mere update
  // for New.app would leave Old.app in the index.
  ASSERT_EQ(methods()[1], "indexer.prepopulate");
  EXPECT_EQ(prepopulated(1), std::set<std::string>{path("Applications/New.app")});
}

}  // namespace
}  // namespace tolvane
