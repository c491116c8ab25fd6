// The running-applications model on the simulated desktop: the initial
// fill on its queue, the lists its iterators deliver at launches, ends,
// hides and unhides, and the observers each iterator installs and removes.
#include <gtest/gtest.h>

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "AppKit/NSWorkspace.hpp"
#include "Foundation/URL.hpp"
#include "SimulatedDesktop/SimulatedWorkspace.hpp"
#include "SimulatedDesktop/World.hpp"
#include "SimulatedDesktopTesting/DesktopFixture.hpp"
#include "TolvaneDesktopApp/ApplicationObservers/NSWorkspace+RunningApplications.hpp"
#include "TolvaneKit/Concurrency/MainActor+Task.hpp"

namespace tolvane::testing {
namespace {

using SimulatedDesktop::ActivationPolicy;
using SimulatedDesktop::World;
using Model = NSWorkspace::RunningApplications;
using Record = Model::Record;
using List = Model::List;

// The simulated workspace, with two things a test needs on top: the
// hidden-state reads can be held at a gate (the model reads them on its
// queue, so a held gate holds the initial fill), and the live
// "runningApplications" registrations are counted.
class GatedWorkspace final : public AppKit::WorkspaceService {
 public:
  // Opening at once gives opened_ a ready future; waiting on a default-constructed one would be
  // undefined.
  explicit GatedWorkspace(std::shared_ptr<const AppKit::WorkspaceService> inner) : inner_(std::move(inner)) { open(); }

  // Holds the hidden-state reads until `open`.
  void close() {
    std::lock_guard lock(mutex_);
    // A fresh promise for each closing, since a promise can be fulfilled only once. Reads that
    // copied the earlier, ready future are not held back.
    gate_ = std::make_shared<std::promise<void>>();
    opened_ = gate_->get_future().share();
  }
  void open() {
    std::lock_guard lock(mutex_);
    // Frees the readers already waiting on the held gate. The ready future made below serves those
    // that come later.
    if (gate_) gate_->set_value();
    gate_.reset();
    std::promise<void> done;
    done.set_value();
    opened_ = done.get_future().share();
  }
  // Counts live registrations made through this wrapper, whoever made them, so tests compare it
  // with a baseline and not with zero.
  std::size_t runningApplicationsObservations() const { return *live_; }
  // Holds the removals the world reports one application at a time, so
  // that `releaseRemovalsAsOne` hands them over as one change naming all.
  void holdRemovals() {
    std::lock_guard lock(held_->mutex);
    held_->holding = true;
  }
  void releaseRemovalsAsOne() {
    AppKit::NSWorkspaceRunningApplicationsChange change;
    change.kind = Foundation::NSKeyValueChange::removal;
    std::vector<AppKit::NSWorkspaceRunningApplicationsHandler> handlers;
    {
      // The lock covers only the hand-over. The handlers run after it is released, because one
      // that registered an observer would lock the same non-recursive mutex again and deadlock.
      std::lock_guard lock(held_->mutex);
      held_->holding = false;
      // Takes the collected applications and leaves the list empty for the next hold.
      change.oldValue = std::exchange(held_->applications, {});
      handlers = held_->handlers;
    }
    for (const auto& handler : handlers) handler(change);
  }

  std::optional<AppKit::NSRunningApplication> runningApplication(pid_t pid) const override {
    return inner_->runningApplication(pid);
  }
  std::optional<AppKit::NSRunningApplication> frontmostApplication() const override {
    return inner_->frontmostApplication();
  }
  std::vector<AppKit::NSRunningApplication> runningApplications() const override {
    return inner_->runningApplications();
  }
  void openApplication(const Foundation::URL& url, const AppKit::NSWorkspaceOpenConfiguration& configuration,
                       AppKit::NSWorkspaceOpenCompletion completion) const override {
    inner_->openApplication(url, configuration, std::move(completion));
  }
  std::optional<AppKit::NSRunningApplication> menuBarOwningApplication() const override {
    return inner_->menuBarOwningApplication();
  }
  std::optional<Foundation::URL> urlForApplication(std::string_view bundleIdentifier) const override {
    return inner_->urlForApplication(bundleIdentifier);
  }
  std::optional<pid_t> typingFocusProcessIdentifier() const override { return inner_->typingFocusProcessIdentifier(); }
  void openURL(const Foundation::URL& url, const AppKit::NSWorkspaceOpenConfiguration& configuration,
               AppKit::NSWorkspaceOpenURLCompletion completion) const override {
    inner_->openURL(url, configuration, std::move(completion));
  }
  void activateFileViewerSelecting(const std::vector<Foundation::URL>& fileURLs) const override {
    inner_->activateFileViewerSelecting(fileURLs);
  }
  std::vector<AppKit::NSRunningApplication> runningApplicationsWithBundleIdentifier(
      std::string_view bundleIdentifier) const override {
    return inner_->runningApplicationsWithBundleIdentifier(bundleIdentifier);
  }
  bool isTerminated(const AppKit::NSRunningApplication& application) const override {
    return inner_->isTerminated(application);
  }
  std::unique_ptr<AppKit::NSRunningApplicationObservation> observeTerminated(
      const AppKit::NSRunningApplication& application, Foundation::NSKeyValueObservingOptions options,
      AppKit::NSRunningApplicationTerminatedHandler handler) const override {
    return inner_->observeTerminated(application, options, std::move(handler));
  }
  bool isApplicationHidden(const AppKit::NSRunningApplication& application) const override {
    std::shared_future<void> opened;
    {
      // Copies the future under the lock and waits outside it. Waiting with the mutex held would
      // keep open from ever fulfilling the promise.
      std::lock_guard lock(mutex_);
      opened = opened_;
    }
    // Bounded so that a test that fails before opening the gate still ends;
    // the test opens it long before.
    opened.wait_for(std::chrono::seconds(30));
    return inner_->isApplicationHidden(application);
  }
  std::unique_ptr<AppKit::NSRunningApplicationObservation> observeApplicationVisibility(
      AppKit::NSWorkspaceVisibilityHandler handler) const override {
    return inner_->observeApplicationVisibility(std::move(handler));
  }
  std::unique_ptr<AppKit::NSRunningApplicationObservation> observeRunningApplications(
      Foundation::NSKeyValueObservingOptions options,
      AppKit::NSWorkspaceRunningApplicationsHandler handler) const override {
    {
      std::lock_guard lock(held_->mutex);
      // The bare handler is stored, not the wrapped one, so the combined change goes straight to
      // the observer without passing the holding check.
      held_->handlers.push_back(handler);
    }
    // Captures the shared held state and not this workspace, so a late notification does not reach
    // into a destroyed object.
    auto wrapped = [held = held_, handler](const AppKit::NSWorkspaceRunningApplicationsChange& change) {
      {
        std::lock_guard lock(held->mutex);
        // Only removals are held; launches pass through even while holding. A removal without an
        // old value adds nothing.
        if (held->holding && change.kind == Foundation::NSKeyValueChange::removal) {
          for (const auto& application : change.oldValue.value_or(std::vector<AppKit::NSRunningApplication>{})) {
            held->applications.push_back(application);
          }
          return;
        }
      }
      // Outside the lock's scope, for the same reason as in releaseRemovalsAsOne.
      handler(change);
    };
    auto inner = inner_->observeRunningApplications(options, std::move(wrapped));
    return std::make_unique<Counted>(std::move(inner), live_);
  }

 private:
  // A registration that counts itself while it lasts.
  class Counted final : public AppKit::NSRunningApplicationObservation {
   public:
    Counted(std::unique_ptr<AppKit::NSRunningApplicationObservation> inner, std::shared_ptr<std::atomic<int>> live)
        : inner_(std::move(inner)), live_(std::move(live)) {
      // The count rises when the wrapper is built, after the inner registration has been made.
      ++*live_;
    }
    ~Counted() override { invalidate(); }
    void invalidate() override {
      // The exchange lets the first call through and no other, so an explicit invalidate followed
      // by the destructor lowers the count once.
      if (ended_.exchange(true)) return;
      // The inner registration ends before the count falls, so a lowered count means that its
      // invalidation has already returned.
      if (inner_) inner_->invalidate();
      --*live_;
    }

   private:
    std::unique_ptr<AppKit::NSRunningApplicationObservation> inner_;
    std::shared_ptr<std::atomic<int>> live_;
    std::atomic<bool> ended_ = false;
  };

  std::shared_ptr<const AppKit::WorkspaceService> inner_;
  // Mutable because isApplicationHidden is const and still has to lock.
  mutable std::mutex mutex_;
  // Set only while the gate is closed; open fulfils and drops it.
  std::shared_ptr<std::promise<void>> gate_;
  std::shared_future<void> opened_;
  // Shared with each Counted, which may outlive this workspace and still has to lower the count.
  std::shared_ptr<std::atomic<int>> live_ = std::make_shared<std::atomic<int>>(0);
  // Kept behind a shared pointer with a mutex of its own, apart from the gate's, so a read of the
  // gate never contends with a change being delivered.
  struct HeldRemovals {
    std::mutex mutex;
    bool holding = false;
    std::vector<AppKit::NSRunningApplication> applications;
    std::vector<AppKit::NSWorkspaceRunningApplicationsHandler> handlers;
  };
  std::shared_ptr<HeldRemovals> held_ = std::make_shared<HeldRemovals>();
};

// The lists one iterator delivered, taken on the main actor.
struct Consumer {
  // Shared between the test and the running task, so the Consumer can be returned by value while
  // the task goes on appending to the same vector.
  std::shared_ptr<std::vector<List>> lists = std::make_shared<std::vector<List>>();
  std::optional<Task<void>> task;
};

// service_ is declared before workspace_, which is built from it; members are initialised in
// declaration order, so swapping the two would pass on an unset pointer.
class RunningApplicationsTest : public SimulatedDesktop::testing::DesktopFixture {
 protected:
  RunningApplicationsTest()
      : service_(std::make_shared<GatedWorkspace>(
            std::make_shared<SimulatedDesktop::SimulatedWorkspace>(sharedLink(), selfPid()))),
        workspace_(service_) {
    seed(R"({"screens":[{"frame":{"x":0,"y":0,"width":1512,"height":982}}]})");
    // Four applications, of which two can have a record: Editor, and Helper as an accessory. Agent
    // has the prohibited policy and Loose has no bundle path. The expected lists keep this launch
    // order.
    editor_ = launch({.bundleIdentifier = "com.example.Editor",
                      .bundlePath = "/Applications/Editor.app",
                      .localizedName = "Editor"});
    agent_ = launch({.bundleIdentifier = "com.example.Agent",
                     .bundlePath = "/Applications/Agent.app",
                     .localizedName = "Agent",
                     .activationPolicy = ActivationPolicy::prohibited});
    helper_ = launch({.bundleIdentifier = "com.example.Helper",
                      .bundlePath = "/Applications/Helper.app",
                      .localizedName = "Helper",
                      .activationPolicy = ActivationPolicy::accessory});
    launch({.bundleIdentifier = "com.example.Loose", .localizedName = "Loose"});
    runUntilIdle();
  }

  std::shared_ptr<Model> makeModel() {
    auto model = Model::make(TaskPriority::low, workspace_);
    // Lets the initial fill finish, so tests that start here see a filled model.
    runUntilIdle();
    return model;
  }
  Consumer consume(const std::shared_ptr<Model>& model) {
    Consumer consumer;
    // The iterator is made before the task starts, and the task holds its own copy of it.
    auto stream = model->makeAsyncIterator();
    consumer.task = MainActor::startTask([stream, lists = consumer.lists]() -> Async<void> {
      for (;;) {
        auto list = co_await stream.next();
        // An empty result ends the loop and with it the task, which is how a cancelled consumer
        // comes to be finished.
        if (!list) break;
        lists->push_back(std::move(*list));
      }
    });
    // Drains the work so that the task is waiting for its first list before the caller changes the
    // world.
    runUntilIdle();
    return consumer;
  }
  // One step of the world, settled before the next, so that lists can be matched to the changes
  // that caused them.
  template <class F>
  void change(F body) {
    query("change", std::move(body));
    runUntilIdle();
  }

  // Builds the expected record by the naming used at the launches: record("Helper", true) has the
  // path /Applications/Helper.app, is hidden, and carries the identifier com.example.Helper and
  // the name Helper.
  static Record record(std::string_view name, bool hidden = false) {
    return Record{"/Applications/" + std::string(name) + ".app", hidden, "com.example." + std::string(name),
                  std::string(name)};
  }

  std::shared_ptr<GatedWorkspace> service_;
  AppKit::NSWorkspace workspace_;
  pid_t editor_ = 0;
  pid_t agent_ = 0;
  pid_t helper_ = 0;
};

TEST_F(RunningApplicationsTest, TheInitialFillComesOnItsQueueWithTheVisibleApplicationsThatHaveABundle) {
  // Hidden before the model exists, so only the fill itself can have read the state. A hidden
  // application still has a record; it is the policy and the bundle that decide.
  change([this](World& world) { world.setHidden(helper_, true); });
  // The gate closes before the model is made, or the fill could be over before the check for an
  // empty list.
  service_->close();
  auto model = Model::make(TaskPriority::low, workspace_);
  EXPECT_EQ(model->queue().label(), "com.tolvane.running-applications");
  EXPECT_EQ(model->queue().qos(), Dispatch::DispatchQoS::utility);
  EXPECT_TRUE(model->queue().isSerial());
  // The fill waits on the queue: nothing is recorded yet.
  EXPECT_EQ(model->runningApplications(), List{});
  service_->open();
  runUntilIdle();
  // The prohibited agent and the application without a bundle have none.
  EXPECT_EQ(model->runningApplications(), (List{record("Editor"), record("Helper", true)}));
}

TEST_F(RunningApplicationsTest, AnIteratorDeliversTheWholeListAtEachChangeAndNothingBefore) {
  auto model = makeModel();
  auto consumer = consume(model);
  // The model was already filled, yet the iterator reports changes only and does not replay the
  // current list.
  EXPECT_TRUE(consumer.lists->empty());

  pid_t notes = 0;
  change([&notes](World& world) {
    // The process identifier is written through a reference, because a later step ends this
    // application.
    notes = world.launch(
        {.bundleIdentifier = "com.example.Notes", .bundlePath = "/Applications/Notes.app", .localizedName = "Notes"});
  });
  change([this](World& world) { world.setHidden(editor_, true); });
  // The agent has no record: the list comes again unchanged.
  change([this](World& world) { world.setHidden(agent_, true); });
  // Launches that make no record, and the end of an unrecorded one, deliver
  // nothing.
  change([](World& world) {
    world.launch({.bundleIdentifier = "com.example.Daemon",
                  .bundlePath = "/Applications/Daemon.app",
                  .localizedName = "Daemon",
                  .activationPolicy = ActivationPolicy::prohibited});
    world.launch({.bundleIdentifier = "com.example.Bare", .localizedName = "Bare"});
  });
  change([this](World& world) { world.terminate(agent_); });
  change([notes](World& world) { world.terminate(notes); });
  change([this](World& world) { world.setHidden(editor_, false); });

  // Seven changes, five lists: the launch of Notes, the hiding of Editor, the hiding of Agent, the
  // end of Notes and the unhiding of Editor. The second and third are equal because Agent's change
  // touches no record.
  const std::vector<List> expected{
      {record("Editor"), record("Helper"), record("Notes")},
      {record("Editor", true), record("Helper"), record("Notes")},
      {record("Editor", true), record("Helper"), record("Notes")},
      {record("Editor", true), record("Helper")},
      {record("Editor"), record("Helper")},
  };
  EXPECT_EQ(*consumer.lists, expected);
  EXPECT_EQ(model->runningApplications(), expected.back());
  // Its observers hold the stream until its consumer is cancelled.
  consumer.task->cancel();
  runUntilIdle();
}

TEST_F(RunningApplicationsTest, OneRemovalNamingSeveralApplicationsRemovesEach) {
  auto model = makeModel();
  auto consumer = consume(model);
  // Holding starts after the consumer has registered, so both ends are collected for it.
  service_->holdRemovals();
  change([this](World& world) {
    world.terminate(editor_);
    world.terminate(helper_);
  });
  // The applications are already gone from the world, but no observer has been told.
  EXPECT_TRUE(consumer.lists->empty());
  service_->releaseRemovalsAsOne();
  runUntilIdle();
  // One list for the one change, without either application.
  EXPECT_EQ(*consumer.lists, std::vector<List>{List{}});
  EXPECT_EQ(model->runningApplications(), List{});
  consumer.task->cancel();
  runUntilIdle();
}

TEST_F(RunningApplicationsTest, TwoIteratorsEachGetEveryListAndCancellingOneRemovesOnlyItsObservers) {
  auto model = makeModel();
  auto center = workspace_.notificationCenter();
  // The baselines are taken after the model and the centre exist, so the differences below belong
  // to the iterators alone.
  const auto before = center->observerCount();
  // The centre's own feed observes launches for as long as it lives.
  const auto observed = service_->runningApplicationsObservations();
  auto first = consume(model);
  auto second = consume(model);
  // Each iterator accounts for two notification observers and one running-applications
  // registration; two iterators double that.
  EXPECT_EQ(center->observerCount(), before + 4);
  EXPECT_EQ(service_->runningApplicationsObservations(), observed + 2);

  change([this](World& world) { world.setHidden(editor_, true); });
  const std::vector<List> hidden{{record("Editor", true), record("Helper")}};
  EXPECT_EQ(*first.lists, hidden);
  EXPECT_EQ(*second.lists, hidden);

  first.task->cancel();
  runUntilIdle();
  // Cancelling must end the task as well as remove its observers, and the counts fall by one
  // iterator's share only.
  EXPECT_TRUE(first.task->isFinished());
  EXPECT_EQ(center->observerCount(), before + 2);
  EXPECT_EQ(service_->runningApplicationsObservations(), observed + 1);

  change([this](World& world) { world.terminate(helper_); });
  // The cancelled consumer keeps its single list while the other one receives the next.
  EXPECT_EQ(*first.lists, hidden);
  EXPECT_EQ(*second.lists, (std::vector<List>{hidden[0], {record("Editor", true)}}));
  second.task->cancel();
  runUntilIdle();
  // Back at both baselines: nothing an iterator installed is left behind.
  EXPECT_EQ(center->observerCount(), before);
  EXPECT_EQ(service_->runningApplicationsObservations(), observed);
}

TEST_F(RunningApplicationsTest, ARecordIsMadeOnlyForAVisibleApplicationWithABundleAndKeepsItsPathWithoutTheSlash) {
  struct Case {
    std::optional<std::string> bundleURL;  // a file URL's text
    AppKit::NSApplicationActivationPolicy policy;
    std::optional<std::string> tolvaneAppId;  // none: no record
  };
  using Policy = AppKit::NSApplicationActivationPolicy;
  // One trailing slash is removed and no more: A.app/ becomes A.app, but A.app// keeps one. The
  // root stays a slash, since removing it would leave an empty path. Percent escapes are decoded,
  // so Two%20Words turns into Two Words. A prohibited policy or an absent URL gives no record.
  const std::vector<Case> cases{
      {"file:///Applications/A.app/", Policy::regular, "/Applications/A.app"},
      {"file:///Applications/A.app", Policy::accessory, "/Applications/A.app"},
      {"file:///Applications/Two%20Words.app/", Policy::regular, "/Applications/Two Words.app"},
      {"file:///Applications/A.app//", Policy::regular, "/Applications/A.app/"},
      {"file:///", Policy::regular, "/"},
      {"file:///Applications/A.app/", Policy::prohibited, std::nullopt},
      {std::nullopt, Policy::regular, std::nullopt},
  };
  for (const auto& [url, policy, expected] : cases) {
    // The application is built by hand and not launched, because the table needs exact URL texts,
    // including the doubled slash.
    AppKit::NSRunningApplication application{42, std::nullopt, "com.example.A", "A", policy};
    if (url) application.bundleURL = Foundation::URL::fromString(*url);
    auto made = Model::record(application, workspace_);
    // Compares optionals, so a record that should not exist fails as clearly as one with the wrong
    // path.
    EXPECT_EQ(made ? std::optional(made->tolvaneAppId) : std::nullopt, expected) << url.value_or("<none>");
    if (made) {
      EXPECT_EQ(made->bundleId, "com.example.A");
      EXPECT_EQ(made->name, "A");
      EXPECT_FALSE(made->hidden);
    }
  }
}

TEST_F(RunningApplicationsTest, TheSharedModelIsMadeOnceOverTheInstalledWorkspace) {
  AppKit::NSWorkspace::install(service_);
  // Drops any shared model made earlier; the next call to shared then builds one over the
  // workspace installed just above.
  Model::resetSharedForTesting();
  auto shared = Model::shared();
  EXPECT_EQ(Model::shared(), shared);
  EXPECT_EQ(shared->priority(), TaskPriority::low);
  runUntilIdle();
  EXPECT_EQ(shared->runningApplications(), (List{record("Editor"), record("Helper")}));
  // Both globals are put back, so no later test meets a model over this fixture's workspace. The
  // checks above are expectations and not assertions, so a mismatch does not skip this.
  Model::resetSharedForTesting();
  AppKit::NSWorkspace::install(nullptr);
}

}  // namespace
}  // namespace tolvane::testing
