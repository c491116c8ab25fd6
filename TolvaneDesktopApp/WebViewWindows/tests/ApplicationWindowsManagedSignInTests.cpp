/*
 * Runs the window controller on virtual time and checks when a forced "RequiredSignInDomain" lets
 * a page window open, blocks it, or brings the launcher up. A recorder stands in for the pages: a
 * test sets its verdicts, drives the controller and compares the recorded lines with the exact
 * order of requests expected. Forcing a domain starts a refresh of its own, so most tests force it
 * first, let that refresh end, clear the lines and only then take the step under test. The first
 * tests cover how the domain is read and observed, the next the gate, and the last the refresh,
 * the e-mail updates and the presenting.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "Foundation/NotificationCenter.hpp"
#include "MainWindowTestSupport.hpp"
#include "PageWindowTestSupport.hpp"
#include "TolvaneDesktopApp/WebViewWindows/Application+Windows.hpp"
#include "TolvaneDesktopApp/WebViewWindows/ManagedSignInPolicyObserver.hpp"
#include "TolvaneKit/Concurrency/MainActor+Task.hpp"
#include "TolvaneKitTesting/TemporaryFolder.hpp"

namespace tolvane::testing {
namespace {

using namespace std::chrono_literals;
using CoreFoundation::Number;
using CoreFoundation::PropertyList;
using WebViewWindows::ApplicationWindows;
using Verdict = GeneralRefreshManagedSignInPolicyRequestOutput;

// Records what the controller asks the pages about the policy, one line per
// request. A page without a verdict cannot be asked; a forward takes
// `forwardDelay` on `clock`.
class RecordingManagedSignInRequests final : public WebViewWindows::ManagedSignInRequests {
 public:
  Lines lines;
  // An absent page makes both the refresh and the forward throw. For a forward only the presence
  // of an entry counts, as its value is not read; e-mail updates do not look here at all.
  std::map<FrontendIdentifier, Verdict> verdicts;
  // The pages that refuse an e-mail.
  std::set<FrontendIdentifier> refusingEmail;
  // Null until a test sets it. A forward sleeps only when this clock is set and `forwardDelay` is
  // above zero, so tests that care for neither see forwards end without virtual time passing.
  std::shared_ptr<const Clock> clock;
  Duration forwardDelay{};

  Async<Verdict> refreshPolicy(FrontendIdentifier page) override {
    // The line is recorded before the verdict is looked up, so a request that fails still shows
    // up. Tests rely on this to tell a page that was asked in vain from one that was not asked.
    lines.push_back("refresh " + std::string(rawValue(page)));
    auto found = verdicts.find(page);
    if (found == verdicts.end()) throw std::runtime_error("the page cannot be asked");
    co_return found->second;
  }
  Async<void> forwardRefreshPolicy(FrontendIdentifier page) override {
    lines.push_back("forward refresh " + std::string(rawValue(page)));
    // The delay comes before the verdict check, so a failing forward takes just as long as a
    // successful one. That is why the timing test can expect "failed in 1.50ms" for a page without
    // a verdict.
    if (clock && forwardDelay > Duration{}) {
      auto waiting = clock->sleep(forwardDelay);
      co_await std::move(waiting);
    }
    if (!verdicts.contains(page)) throw std::runtime_error("the page cannot be asked");
  }
  Async<void> updateUserEmail(FrontendIdentifier page, std::optional<std::string> email) override {
    lines.push_back("email " + std::string(rawValue(page)) + " " + email.value_or("none"));
    if (refusingEmail.contains(page)) throw std::runtime_error("the page refused");
    // Without this the body would not be a coroutine: the refusal above would leave the call
    // itself instead of reaching the caller through the awaited result.
    co_return;
  }
};

// The controller over the default world with the launcher (ready unless
// told) and the onboarding done; the policy's requests are recorded.
class ManagedSignInTests : public PageWindowFixture {
 protected:
  // Builds the world before the controller: the forced layer, the onboarding flag and the main
  // page's verdict must be in place when `make` runs, and the launcher must exist before
  // `setMain`. The derived fixture passes false to get a launcher whose page is not ready.
  explicit ManagedSignInTests(bool mainReady = true) {
    // The forced layer is the suite's for the process's life: each test
    // starts with none, before anything observes it.
    defaults_.storage()->setManagedValues({});
    defaults_.setValue(Defaults::Key<bool>("tolvane_OnboardingCompleted"), std::optional<bool>(true));
    screens().setOcclusionPolicy({SimulatedDesktop::OcclusionPolicy::Kind::immediate});
    requests_->clock = time().continuous();
    policy_->verdicts[FrontendIdentifier::main] = Verdict{false, "ann@example.com"};
    window_ = makeWindow(mainReady);
    window_->setPresentationMode(MainWindow::PresentationMode::primaryScreen);
    ApplicationWindows::Dependencies dependencies;
    dependencies.clock = time().continuous();
    dependencies.suspending = time().suspending();
    dependencies.defaults = defaults_;
    dependencies.requests = requests_;
    dependencies.placeholders = std::make_shared<PlaceholderSteps>();
    dependencies.pageRequests = pageRequests_;
    dependencies.managedSignInRequests = policy_;
    controller_ = onMain([&dependencies] { return ApplicationWindows::make(std::move(dependencies)); });
    onMain([this] { controller_->setMain(window_); });
  }
  // Forces `domain` and lets the refresh that the change starts end.
  void force(PropertyList domain) {
    // The managed layer is set to a dictionary with just this key. The refresh that follows leaves
    // "refresh main" in `policy_->lines`, so callers clear the lines before the step they want to
    // check.
    defaults_.storage()->setManagedValues({{"RequiredSignInDomain", std::move(domain)}});
    runUntilIdle();
  }
  // Runs `body` to its end; the pages of the windows it opens get ready.
  template <class F>
  auto run(F body, Duration limit = 3s) {
    // The order matters: the task must first run until it waits, so that the windows it creates
    // exist, and only then can their pages be made ready. The task then gets up to `limit` of
    // virtual time, and the last idle run lets work it left behind settle before the caller looks
    // at windows or lines.
    auto task = MainActor::startTask(std::move(body));
    runUntilIdle();
    makePagesReady(*controller_);
    auto result = runUntilDone(task, limit);
    runUntilIdle();
    return result;
  }
  void open(FrontendIdentifier page, Duration limit = 3s) {
    run(
        [this, page]() -> Async<bool> {
          auto opening = controller_->open(page, {});
          co_await std::move(opening);
          // `run` stores the body's result in a variable, which a void result would not allow, so
          // bodies with nothing to tell return true.
          co_return true;
        },
        limit);
  }
  // Asks the gate alone, without opening a window; true means that the page is blocked.
  Async<bool> gate(FrontendIdentifier page) {
    auto gating = controller_->isBlockedByManagedSignIn(page);
    co_return co_await std::move(gating);
  }
  std::shared_ptr<AppKit::NSWindow> window(FrontendIdentifier page) {
    return onMain([this, page] { return controller_->window(page); });
  }
  void hideLauncher() {
    onMain([this] { window_->orderOut({}); });
    runUntilIdle();
  }

  Defaults defaults_ = *Defaults::suite("application-windows-managed-sign-in");
  std::shared_ptr<RecordingWindowRequests> requests_ = std::make_shared<RecordingWindowRequests>();
  std::shared_ptr<RecordingManagedSignInRequests> policy_ = std::make_shared<RecordingManagedSignInRequests>();
  std::shared_ptr<MainWindow> window_;
  // Declared after the window, so on teardown the fixture lets go of the controller first, while
  // it still holds the launcher.
  std::shared_ptr<ApplicationWindows> controller_;
};

// The same with a launcher page that never gets ready.
class ManagedSignInUnreadyMainTests : public ManagedSignInTests {
 protected:
  ManagedSignInUnreadyMainTests() : ManagedSignInTests(false) {}
};

// --- The required domain and the observer ------------------------------------------

TEST_F(ManagedSignInTests, theRequiredDomainIsOnlyAForcedTextTrimmedLowerCasedWithoutOneAt) {
  struct Case {
    const char* name;
    std::optional<PropertyList> forced;
    std::optional<PropertyList> userSet;
    std::optional<std::string> expected;
  };
  // " @Example.COM " loses its outer spaces, then the one leading at-sign, and ends as
  // "example.com". " @ " shrinks to "@" and then to nothing, which counts as no domain rather than
  // as an empty one. "@@example.com" loses a single at-sign and keeps the other.
  for (const auto& c : {
           Case{"spaces, capitals and an at-sign", PropertyList(" @Example.COM "), std::nullopt, "example.com"},
           Case{"Unicode whitespace and case", PropertyList("\u00a0\u2028@\u00c9COLE.fr\n\u3000"), std::nullopt,
                "\u00e9cole.fr"},
           Case{"only one at-sign goes", PropertyList("@@example.com"), std::nullopt, "@example.com"},
           Case{"an at-sign after the spaces only", PropertyList("a@example.com"), std::nullopt, "a@example.com"},
           Case{"the forced value over the user's", PropertyList("managed.example"), PropertyList("user.example"),
                "managed.example"},
           Case{"only spaces", PropertyList(" \t\n "), std::nullopt, std::nullopt},
           Case{"only an at-sign", PropertyList(" @ "), std::nullopt, std::nullopt},
           Case{"empty", PropertyList(""), std::nullopt, std::nullopt},
           Case{"not text", PropertyList(Number::int64(5)), std::nullopt, std::nullopt},
           Case{"set by the user only", std::nullopt, PropertyList("example.com"), std::nullopt},
           Case{"nothing", std::nullopt, std::nullopt, std::nullopt},
       }) {
    auto storage = defaults_.storage();
    // The storage is shared by the cases, so each one sets or clears both layers. Without the
    // clearing, a value forced by an earlier case would still answer in the cases that force
    // nothing.
    storage->setManagedValues(c.forced ? PropertyList::Dictionary{{"RequiredSignInDomain", *c.forced}}
                                       : PropertyList::Dictionary{});
    if (c.userSet) {
      storage->setObject(*c.userSet, "RequiredSignInDomain");
    } else {
      // Drops the user's value of an earlier case; "user.example" would otherwise stay behind
      // under the cases that follow it.
      storage->removeObjectForKey("RequiredSignInDomain");
    }
    EXPECT_EQ(WebViewWindows::requiredSignInDomain(*storage), c.expected) << c.name;
  }
}

// The observer is registered for a foreign key as well, and a change of that key must not count.
// The two counted changes are the forced domain and then the user's value for the same key, which
// is reported even while a forced value lies over it.
TEST_F(ManagedSignInTests, theObserverHearsOnlyItsKeyAndLeavesWhenReleased) {
  auto storage = defaults_.storage();
  // Compared with later instead of zero, because the fixture's controller watches the same key.
  auto before = storage->observerCount("RequiredSignInDomain");
  int changes = 0;
  auto observer = std::make_shared<WebViewWindows::ManagedSignInPolicyObserver>(storage, [&changes] { ++changes; });
  storage->addObserver(observer, "RequiredSignInDomain", Foundation::NSKeyValueObservingOptionNew, nullptr);
  storage->addObserver(observer, "Other", Foundation::NSKeyValueObservingOptionNew, nullptr);
  storage->setObject(PropertyList("x"), "Other");
  force(PropertyList("example.com"));
  storage->setObject(PropertyList("user.example"), "RequiredSignInDomain");
  EXPECT_EQ(changes, 2);
  // Taken back by hand while the observer is still alive, since the call needs a reference to it.
  // Releasing the observer is then left to end the registration for the domain key, which the
  // count below checks.
  storage->removeObserver(*observer, "Other");
  observer.reset();
  EXPECT_EQ(storage->observerCount("RequiredSignInDomain"), before);
  force(PropertyList("other.example"));
  EXPECT_EQ(changes, 2);
}

// --- The gate ------------------------------------------------------------------------

TEST_F(ManagedSignInTests, withoutAForcedDomainWindowsOpenWithoutAnyRequestToThePages) {
  struct Case {
    const char* name;
    std::function<void(Foundation::NSUserDefaults&)> set;
  };
  for (const auto& c : {
           Case{"nothing", [](Foundation::NSUserDefaults&) {}},
           Case{"set by the user only",
                [](Foundation::NSUserDefaults& storage) {
                  storage.setObject(PropertyList("example.com"), "RequiredSignInDomain");
                }},
           Case{"forced spaces only",
                [](Foundation::NSUserDefaults& storage) {
                  storage.setManagedValues({{"RequiredSignInDomain", PropertyList("   ")}});
                }},
       }) {
    auto storage = defaults_.storage();
    // Both layers are emptied before the case sets its own, so that nothing forced or user-set by
    // the previous case decides the opening.
    storage->setManagedValues({});
    storage->removeObjectForKey("RequiredSignInDomain");
    c.set(*storage);
    // A change of the managed value refreshes; the opening must ask nothing.
    runUntilIdle();
    // Takes the settings window of the previous case away from the controller, so that each case
    // opens a new one.
    onMain([this] { controller_->setPageWindow(WindowControllerInterface::PageWindow::settings, nullptr); });
    policy_->lines.clear();
    open(FrontendIdentifier::settings);
    EXPECT_EQ(policy_->lines, Lines{}) << c.name;
    ASSERT_NE(window(FrontendIdentifier::settings), nullptr) << c.name;
    EXPECT_TRUE(window(FrontendIdentifier::settings)->isVisible()) << c.name;
    // A user change sends nothing either.
    run([this]() -> Async<bool> {
      auto updating = controller_->updateManagedSignInUserEmail(std::string("ann@example.com"));
      co_await std::move(updating);
      co_return true;
    });
    EXPECT_EQ(policy_->lines, Lines{}) << c.name;
  }
}

// The fixture's main page is not ready, so a gate that turned to it would have to wait. Both pages
// must get their false without that wait and without a single request, even with a domain forced.
TEST_F(ManagedSignInUnreadyMainTests, theHudAndQuickLookNeverWaitForTheMainPage) {
  force(PropertyList("example.com"));
  policy_->lines.clear();
  for (auto page : {FrontendIdentifier::hud, FrontendIdentifier::quickLook}) {
    // No virtual time may pass.
    auto task = MainActor::startTask([this, page] { return gate(page); });
    EXPECT_FALSE(runUntilDone(task)) << rawValue(page);
  }
  EXPECT_EQ(policy_->lines, Lines{});
}

TEST_F(ManagedSignInUnreadyMainTests, aMainPageThatIsNotReadyBlocksWithoutBeingAsked) {
  force(PropertyList("example.com"));
  policy_->lines.clear();
  // The launcher's readiness wait, then its reveal's.
  open(FrontendIdentifier::playground, 70s);
  // The block comes from the failed wait for readiness and not from an answer, so no request is
  // recorded and no playground window is made.
  EXPECT_EQ(policy_->lines, Lines{});
  EXPECT_EQ(window(FrontendIdentifier::playground), nullptr);
  // Presented all the same once its own reveal gave up.
  EXPECT_TRUE(window_->isVisible());
}

TEST_F(ManagedSignInTests, theWelcomeWindowBeforeTheOnboardingEndedIsNotGated) {
  force(PropertyList("example.com"));
  defaults_.setValue(Defaults::Key<bool>("tolvane_OnboardingCompleted"), std::optional<bool>(false));
  // A blocking verdict is in place so that the test can fail: if the gate asked the main page
  // here, the welcome window would not open and "refresh main" would be recorded.
  policy_->verdicts[FrontendIdentifier::main].isBlocked = true;
  policy_->lines.clear();
  open(FrontendIdentifier::welcome);
  EXPECT_EQ(policy_->lines, Lines{});
  ASSERT_NE(window(FrontendIdentifier::welcome), nullptr);
  EXPECT_TRUE(window(FrontendIdentifier::welcome)->isVisible());
}

TEST_F(ManagedSignInTests, aBlockedUserGetsTheSevenKindsClosedInOrderThenTheLauncher) {
  // The opening order differs from the closing order expected below, so the test cannot pass by
  // the controller simply closing windows in the order, or the reverse order, in which they were
  // opened.
  const std::vector<FrontendIdentifier> kinds{FrontendIdentifier::feedback,    FrontendIdentifier::welcome,
                                              FrontendIdentifier::notes,       FrontendIdentifier::playground,
                                              FrontendIdentifier::themeStudio, FrontendIdentifier::settings,
                                              FrontendIdentifier::ai};
  for (auto page : kinds) open(page);
  hideLauncher();
  std::vector<std::string> closed;
  auto center = Foundation::NotificationCenter::defaultCenter();
  std::vector<Foundation::NotificationCenter::ObserverToken> tokens;
  for (auto page : kinds) {
    ASSERT_TRUE(window(page)->isVisible()) << rawValue(page);
    tokens.push_back(
        center->addObserver(Foundation::Notification::Name(AppKit::NSWindowWillCloseNotification), window(page),
                            [&closed, page](const Foundation::Notification&) { closed.emplace_back(rawValue(page)); }));
  }
  force(PropertyList("example.com"));
  // Set only after the domain was forced and its refresh ended. With the verdict blocking earlier,
  // that refresh itself would present the launcher and close the windows before the opening under
  // test.
  policy_->verdicts[FrontendIdentifier::main].isBlocked = true;
  policy_->lines.clear();
  open(FrontendIdentifier::settings);
  // The callbacks write to the local `closed`, so they must be gone before the test returns.
  for (auto& token : tokens) center->removeObserver(token);
  EXPECT_EQ(closed,
            (std::vector<std::string>{"ai", "settings", "themeStudio", "playground", "notes", "feedback", "welcome"}));
  // A blocking main page ends the gate at once: the settings window was open, yet its page gets
  // neither the e-mail nor a refresh of its own.
  EXPECT_EQ(policy_->lines, Lines{"refresh main"});
  EXPECT_TRUE(window_->isVisible());
  EXPECT_TRUE(window_->isKeyWindow());
  auto settings = window(FrontendIdentifier::settings);
  EXPECT_TRUE(!settings || !settings->isVisible());
}

TEST_F(ManagedSignInTests, aMainPageThatCannotBeAskedBlocksLikeABlockedUser) {
  force(PropertyList("example.com"));
  hideLauncher();
  // With no verdict left the main page's refresh throws. The request is still recorded, and the
  // gate must take the failure as a block: no feedback window, and the launcher comes up.
  policy_->verdicts.clear();
  policy_->lines.clear();
  open(FrontendIdentifier::feedback);
  EXPECT_EQ(policy_->lines, Lines{"refresh main"});
  EXPECT_EQ(window(FrontendIdentifier::feedback), nullptr);
  EXPECT_TRUE(window_->isVisible());
}

// In every round the page's own window is not showing, so the main page's word is enough. When the
// AI chat opens, the settings window of the round before is not asked either. The launcher is
// hidden each time so that the last round opens it from a hidden state.
TEST_F(ManagedSignInTests, aWindowNotYetOpenIsPassedOnTheMainPagesRefreshAlone) {
  force(PropertyList(" @Example.COM "));
  for (auto page : {FrontendIdentifier::settings, FrontendIdentifier::ai, FrontendIdentifier::main}) {
    hideLauncher();
    policy_->lines.clear();
    open(page);
    EXPECT_EQ(policy_->lines, Lines{"refresh main"}) << rawValue(page);
    EXPECT_TRUE(window(page)->isVisible()) << rawValue(page);
  }
}

TEST_F(ManagedSignInTests, anOpenWindowGetsTheMainPagesEmailFirstThenGivesItsOwnVerdict) {
  struct Case {
    const char* name;
    std::optional<Verdict> own;
    bool refusesEmail;
    Lines expected;
    bool blocked;
  };
  // The whole exchange for a window that is already open: the main page's verdict, its e-mail
  // passed on to the page, then the page's own verdict. A refused e-mail breaks it off before the
  // last step and blocks.
  const Lines full{"refresh main", "email ai ann@example.com", "refresh ai"};
  for (const auto& c : {
           Case{"it lets the user in", Verdict{false, std::nullopt}, false, full, false},
           Case{"it blocks the user", Verdict{true, std::nullopt}, false, full, true},
           Case{"it cannot be asked", std::nullopt, false, full, true},
           Case{"it refuses the e-mail", Verdict{false, std::nullopt}, true,
                Lines{"refresh main", "email ai ann@example.com"}, true},
       }) {
    // Lifts the domain so that the AI chat can be opened again without being gated; a blocked case
    // before this one closed it.
    defaults_.storage()->setManagedValues({});
    runUntilIdle();
    onMain([this] { controller_->setPageWindow(WindowControllerInterface::PageWindow::aiChat, nullptr); });
    open(FrontendIdentifier::ai);
    hideLauncher();
    force(PropertyList("example.com"));
    // The previous case's verdict must go, or "it cannot be asked" would be answered with a
    // leftover one.
    policy_->verdicts.erase(FrontendIdentifier::ai);
    if (c.own) policy_->verdicts[FrontendIdentifier::ai] = *c.own;
    policy_->refusingEmail = c.refusesEmail ? std::set{FrontendIdentifier::ai} : std::set<FrontendIdentifier>{};
    policy_->lines.clear();
    bool blocked = run([this] { return gate(FrontendIdentifier::ai); });
    EXPECT_EQ(policy_->lines, c.expected) << c.name;
    EXPECT_EQ(blocked, c.blocked) << c.name;
    // Only a refusal brings the launcher up and closes the AI chat.
    EXPECT_EQ(window_->isVisible(), c.blocked) << c.name;
    auto ai = window(FrontendIdentifier::ai);
    EXPECT_EQ(ai && ai->isVisible(), !c.blocked) << c.name;
  }
}

// --- The refresh, the e-mail updates and the managed value's changes -----------------

TEST_F(ManagedSignInTests, theRefreshAsksTheMainPageThenForwardsToEveryOtherOpenPageTimed) {
  // No domain is forced in this test: an explicit refresh asks the pages all the same. The logger
  // is put into the shared `requests_` object after the controller was built and measures on the
  // same virtual clock as the forwards' delay, which makes the logged times exact.
  TemporaryFolder folder;
  requests_->logger = PerformanceLogger::make(
      Foundation::Date::now(), true, Foundation::URL::fileURL((folder / "logs").string(), true), time().continuous());
  ASSERT_NE(requests_->logger, nullptr);
  open(FrontendIdentifier::settings);
  open(FrontendIdentifier::ai);
  policy_->clock = time().continuous();
  policy_->forwardDelay = 1500us;
  // Settings would block if its verdict counted, while the AI chat has no verdict and so fails its
  // forward. Neither may change the result, which follows the main page alone.
  policy_->verdicts[FrontendIdentifier::settings] = Verdict{true, std::nullopt};
  struct Case {
    const char* name;
    std::optional<Verdict> main;
    bool blocked;
  };
  for (const auto& c : {Case{"the main page lets in", Verdict{false, std::nullopt}, false},
                        Case{"the main page blocks", Verdict{true, std::nullopt}, true},
                        Case{"the main page cannot be asked", std::nullopt, true}}) {
    policy_->verdicts.erase(FrontendIdentifier::main);
    if (c.main) policy_->verdicts[FrontendIdentifier::main] = *c.main;
    policy_->lines.clear();
    bool blocked = run([this]() -> Async<bool> {
      auto refreshing = controller_->refreshManagedSignInPolicy();
      co_return co_await std::move(refreshing);
    });
    EXPECT_EQ(blocked, c.blocked) << c.name;
    // One after another, in case order; the other pages' verdicts do not count.
    EXPECT_EQ(policy_->lines, (Lines{"refresh main", "forward refresh ai", "forward refresh settings"})) << c.name;
  }
  // The lines are read back from the file, so they must be written out first.
  requests_->logger->flush();
  std::ifstream stream(requests_->logger->url().path());
  Lines timings;
  for (std::string line; std::getline(stream, line);) {
    // Cuts the line after its first "] ", which drops the leading bracketed part and leaves text
    // that starts with "[host]".
    if (line.find("ManagedSignIn") != std::string::npos) timings.push_back(line.substr(line.find("] ") + 2));
  }
  // Three cases with two forwards each give six lines. The check must stop the test, as the
  // entries are indexed right after it.
  ASSERT_EQ(timings.size(), 6U);
  EXPECT_EQ(timings[0], "[host] ipc.request frontend:ai.general.refreshManagedSignInPolicy failed in 1.50ms");
  EXPECT_EQ(timings[1], "[host] ipc.request frontend:settings.general.refreshManagedSignInPolicy took 1.50ms");
}

// The recorded lines are the same in all four cases: a main page that refuses the e-mail stops
// neither the telling of the notes page nor the refresh and its forward. Only whether the launcher
// comes up differs.
TEST_F(ManagedSignInTests, aUserChangeTellsEveryOpenPageThenRefreshesAndPresentsOnAFailureOrABlock) {
  struct Case {
    const char* name;
    std::optional<std::string> email;
    bool mainRefusesEmail;
    bool mainBlocks;
    bool presented;
  };
  policy_->verdicts[FrontendIdentifier::notes] = Verdict{false, std::nullopt};
  for (const auto& c : {Case{"all is well", "bob@example.com", false, false, false},
                        Case{"nobody signed in", std::nullopt, false, false, false},
                        Case{"the main page refuses", "bob@example.com", true, false, true},
                        Case{"the main page blocks", "bob@example.com", false, true, true}}) {
    // A presenting closes the notes window: it opens again each time.
    defaults_.storage()->setManagedValues({});
    runUntilIdle();
    // Back to letting in before the domain is forced again. A block left from the previous case
    // would make that refresh present the launcher and close the notes window too early.
    policy_->verdicts[FrontendIdentifier::main].isBlocked = false;
    open(FrontendIdentifier::notes);
    hideLauncher();
    force(PropertyList("example.com"));
    // Switched on only now, so that the block is first met by the refresh that follows the e-mail
    // update.
    policy_->verdicts[FrontendIdentifier::main].isBlocked = c.mainBlocks;
    policy_->refusingEmail = c.mainRefusesEmail ? std::set{FrontendIdentifier::main} : std::set<FrontendIdentifier>{};
    policy_->lines.clear();
    run([this, email = c.email]() -> Async<bool> {
      auto updating = controller_->updateManagedSignInUserEmail(email);
      co_await std::move(updating);
      co_return true;
    });
    auto told = c.email.value_or("none");
    EXPECT_EQ(policy_->lines,
              (Lines{"email main " + told, "email notes " + told, "refresh main", "forward refresh notes"}))
        << c.name;
    EXPECT_EQ(window_->isVisible(), c.presented) << c.name;
  }
}

TEST_F(ManagedSignInTests, aChangeOfTheManagedValueRefreshesAndPresentsOnlyWithADomain) {
  hideLauncher();
  force(PropertyList("example.com"));
  EXPECT_EQ(policy_->lines, Lines{"refresh main"});
  EXPECT_FALSE(window_->isVisible());
  // A domain that goes away still refreshes, but brings nothing up.
  policy_->verdicts[FrontendIdentifier::main].isBlocked = true;
  // The verdict already blocks when the domain goes away. The refresh therefore ends in a block,
  // and only the missing domain keeps the launcher hidden.
  policy_->lines.clear();
  defaults_.storage()->setManagedValues({});
  runUntilIdle();
  EXPECT_EQ(policy_->lines, Lines{"refresh main"});
  EXPECT_FALSE(window_->isVisible());
  // A forced domain and a blocked user bring the launcher up.
  policy_->lines.clear();
  force(PropertyList("example.com"));
  // Gives the launcher time to come up; a second refresh in that second would show as an extra
  // line below.
  runFor(1s);
  EXPECT_EQ(policy_->lines, Lines{"refresh main"});
  EXPECT_TRUE(window_->isVisible());
  // A user's own value is no change of the managed one: nothing is asked.
  policy_->lines.clear();
  defaults_.storage()->setObject(PropertyList("user.example"), "Unrelated");
  runUntilIdle();
  EXPECT_EQ(policy_->lines, Lines{});
}

TEST_F(ManagedSignInTests, presentingBeforeTheOnboardingEndedOpensTheWelcomeWindowInstead) {
  hideLauncher();
  defaults_.setValue(Defaults::Key<bool>("tolvane_OnboardingCompleted"), std::optional<bool>(false));
  // Calls the presenting directly, with no domain forced and no verdict asked for, so the
  // unfinished onboarding alone explains why the welcome window opens in the launcher's place.
  run([this]() -> Async<bool> {
    auto presenting = controller_->presentMainWindowForManagedSignIn();
    co_await std::move(presenting);
    co_return true;
  });
  ASSERT_NE(window(FrontendIdentifier::welcome), nullptr);
  EXPECT_TRUE(window(FrontendIdentifier::welcome)->isVisible());
  EXPECT_FALSE(window_->isVisible());
}

}  // namespace
}  // namespace tolvane::testing
