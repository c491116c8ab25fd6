/*
 * Drives an application object through launch, termination, activation, appearance and Apple
 * events, with a recording connection in the window server's place. Tests push events in through
 * that connection; the delegate and three notification observers append to one shared transcript,
 * so comparing that list checks both what happened and in which order. Tests of the running
 * application go through `runWith`; the others call it or deliver an event and check straight
 * after. The application, the notification centre and the Apple event manager are shared across
 * the process, so the fixture sets them up before each test and resets them afterwards.
 */
#include "AppKit/NSApplication.hpp"

#include <gtest/gtest.h>

#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "AppKit/NSView.hpp"
#include "AppKitTesting/RecordingWindowServerConnection.hpp"
#include "Foundation/NSAppleEventManager.hpp"
#include "Foundation/NotificationCenter.hpp"
#include "TolvaneKitTesting/Blocking.hpp"
#include "TolvaneKitTesting/DrivenMainLoop.hpp"

namespace {

using namespace AppKit;
using AppKit::testing::RecordingWindowServerConnection;

// A delegate that writes what it is asked into one transcript and answers
// the terminate question from a script.
class TranscriptDelegate : public NSApplicationDelegate {
 public:
  explicit TranscriptDelegate(std::vector<std::string>& transcript) : transcript_(transcript) {}

  // Answers are taken from the front, one for each question. With none left the reply is `now`, so
  // a test that scripts nothing lets the application terminate at the first request.
  std::vector<NSApplicationTerminateReply> replies;
  // Taken during the question, since the manager's current event is gone again by the time a test
  // could look.
  std::optional<Foundation::NSAppleEventDescriptor> appleEventWhileAsked;

  void applicationWillFinishLaunching(NSApplication&) override { transcript_.push_back("willFinishLaunching"); }
  void applicationDidFinishLaunching(NSApplication&) override { transcript_.push_back("didFinishLaunching"); }
  NSApplicationTerminateReply applicationShouldTerminate(NSApplication&) override {
    transcript_.push_back("shouldTerminate");
    appleEventWhileAsked = Foundation::NSAppleEventManager::shared().currentAppleEvent();
    if (replies.empty()) return NSApplicationTerminateReply::now;
    auto reply = replies.front();
    replies.erase(replies.begin());
    return reply;
  }
  void applicationWillTerminate(NSApplication&) override { transcript_.push_back("willTerminate"); }
  void applicationDidBecomeActive(NSApplication&) override { transcript_.push_back("didBecomeActive"); }
  void applicationDidResignActive(NSApplication&) override { transcript_.push_back("didResignActive"); }
  bool applicationShouldHandleReopen(NSApplication&, bool hasVisibleWindows) override {
    transcript_.push_back(std::string("reopen ") + (hasVisibleWindows ? "visible" : "none"));
    return true;
  }
  void applicationOpenURLs(NSApplication&, const std::vector<Foundation::URL>& urls) override {
    for (const auto& url : urls) transcript_.push_back("open " + url.absoluteString());
  }

 private:
  std::vector<std::string>& transcript_;
};

class NSApplicationTest : public ::testing::Test {
 protected:
  NSApplicationTest() {
    NSApplication::install(connection_);
    application_ = NSApplication::shared();
    application_->setDelegate(delegate_);
    for (auto name : {NSApplicationWillTerminateNotification, NSApplicationDidBecomeActiveNotification,
                      NSApplicationDidResignActiveNotification}) {
      // A null object means posts from any sender are heard, which the reply table relies on when
      // it installs further applications. The callback holds `this`, so the tokens are kept for
      // removal in the destructor.
      tokens_.push_back(center_->addObserver(Foundation::Notification::Name(name), nullptr,
                                             [this](const Foundation::Notification& notification) {
                                               transcript_.push_back("post " + notification.name().rawValue);
                                             }));
    }
  }
  ~NSApplicationTest() override {
    // The default centre outlives the fixture; an observer left in it would write to a destroyed
    // transcript at the next post.
    for (const auto& token : tokens_) center_->removeObserver(token);
    Foundation::NSAppleEventManager::shared().setCurrentAppleEvent(std::nullopt);
    // Puts another application in place of this one, so a later test does not start with this
    // fixture's connection, delegate or termination state.
    NSApplication::install(std::make_shared<NullWindowServerConnection>());
  }

  // Runs the application until it ends, with `work` posted to the loop
  // first; the loop's own work guard keeps `run` waiting otherwise.
  void runWith(std::function<void()> work) {
    // Only queues the work. The loop serves it once `run` has finished launching, so it lands
    // after both launch entries in the transcript.
    boost::asio::post(loop_.executor(), std::move(work));
    // A run that never ends stops after the wait bound instead of hanging
    // the test; its checks then fail.
    boost::asio::steady_timer bound(loop_.context(), tolvane::testing::kWaitBound);
    // `cancel` below completes a pending wait with an error, so only a real expiry stops the
    // application.
    bound.async_wait([this](const boost::system::error_code& error) {
      if (!error) application_->stop();
    });
    application_->run();
    bound.cancel();
  }

  // Members are built from top to bottom and destroyed in reverse. The loop stands first, so it
  // outlives the rest, and `transcript_` must precede `delegate_`, which is built with a reference
  // to it.
  tolvane::testing::DrivenMainLoop loop_;
  std::shared_ptr<RecordingWindowServerConnection> connection_ = std::make_shared<RecordingWindowServerConnection>();
  std::shared_ptr<NSApplication> application_;
  std::vector<std::string> transcript_;
  std::shared_ptr<TranscriptDelegate> delegate_ = std::make_shared<TranscriptDelegate>(transcript_);
  std::shared_ptr<Foundation::NotificationCenter> center_ = Foundation::NotificationCenter::defaultCenter();
  std::vector<Foundation::NotificationCenter::ObserverToken> tokens_;
};

TEST_F(NSApplicationTest, RunFinishesLaunchingThenRunsPostedWorkUntilATerminateAnsweredNow) {
  // The first request is refused and the second granted, so the transcript holds two questions but
  // a single `willTerminate`.
  delegate_->replies = {NSApplicationTerminateReply::cancel, NSApplicationTerminateReply::now};
  runWith([this] {
    transcript_.push_back("posted work");
    application_->terminate();
    EXPECT_FALSE(application_->isTerminated());
    // The loop goes on after a cancel: this runs in a later turn of it.
    boost::asio::post(loop_.executor(), [this] { application_->terminate(); });
  });
  EXPECT_TRUE(application_->isTerminated());
  EXPECT_FALSE(application_->isRunning());
  EXPECT_EQ(transcript_, (std::vector<std::string>{"willFinishLaunching", "didFinishLaunching", "posted work",
                                                   "shouldTerminate", "shouldTerminate", "willTerminate",
                                                   "post NSApplicationWillTerminateNotification"}));
}

// A program may finish launching in a handler of its own before it runs the
// application: the launch happens once, and the run does not repeat it.
TEST_F(NSApplicationTest, ALaunchFinishedBeforeTheRunIsNotRepeated) {
  application_->finishLaunching();
  application_->finishLaunching();
  EXPECT_EQ(transcript_, (std::vector<std::string>{"willFinishLaunching", "didFinishLaunching"}));
  runWith([this] {
    transcript_.push_back("posted work");
    application_->terminate();
  });
  EXPECT_EQ(transcript_,
            (std::vector<std::string>{"willFinishLaunching", "didFinishLaunching", "posted work", "shouldTerminate",
                                      "willTerminate", "post NSApplicationWillTerminateNotification"}));
}

// Each row scripts one reply and, after a `later`, possibly the delayed answer, then checks the
// end state and that the notification went out once or not at all. In the `later` row with a late
// true, the first call leaves the application unterminated; the reply then ends it and one post is
// counted.
TEST_F(NSApplicationTest, TerminateRepliesTable) {
  struct Case {
    std::vector<NSApplicationTerminateReply> replies;
    // Empty means the question is left open, which is not the same as a late false; both leave the
    // application unterminated.
    std::optional<bool> lateAnswer;
    bool terminated;
  };
  const std::vector<Case> cases = {
      {{NSApplicationTerminateReply::cancel}, std::nullopt, false},
      {{NSApplicationTerminateReply::now}, std::nullopt, true},
      {{NSApplicationTerminateReply::later}, std::nullopt, false},
      {{NSApplicationTerminateReply::later}, true, true},
      {{NSApplicationTerminateReply::later}, false, false},
  };
  for (std::size_t index = 0; index < cases.size(); ++index) {
    SCOPED_TRACE(index);
    // A new application for each row: a terminated one, or one still waiting for its answer, would
    // carry over into the next row. The shared transcript is cleared for the same reason.
    NSApplication::install(connection_);
    auto application = NSApplication::shared();
    application->setDelegate(delegate_);
    transcript_.clear();
    delegate_->replies = cases[index].replies;
    application->terminate();
    if (cases[index].lateAnswer) application->replyToApplicationShouldTerminate(*cases[index].lateAnswer);
    EXPECT_EQ(application->isTerminated(), cases[index].terminated);
    auto posts = std::count(transcript_.begin(), transcript_.end(), "post NSApplicationWillTerminateNotification");
    EXPECT_EQ(posts, cases[index].terminated ? 1 : 0);
  }
}

// The delegate has one scripted reply. A second question would find the script empty, get `now`
// and add another "shouldTerminate", so a count of one shows that the pending request absorbs the
// repeat.
TEST_F(NSApplicationTest, ASecondTerminateWhileALaterAnswerIsPendingIsNotAskedAgain) {
  delegate_->replies = {NSApplicationTerminateReply::later};
  application_->terminate();
  application_->terminate();
  EXPECT_EQ(std::count(transcript_.begin(), transcript_.end(), "shouldTerminate"), 1);
}

TEST_F(NSApplicationTest, TerminateActionOfAMenuItemReachesTheApplicationAlongTheChain) {
  auto menu = std::make_shared<NSMenu>();
  // The item gets only a title and an action, no target, so the application has to be found as the
  // one that answers `terminate:`. The empty script then replies `now`.
  menu->addItem(std::make_shared<NSMenuItem>("Quit", "terminate:"));
  EXPECT_TRUE(menu->isItemEnabled(*menu->items()[0]));
  EXPECT_TRUE(menu->performActionForItem(0));
  EXPECT_TRUE(application_->isTerminated());
}

TEST_F(NSApplicationTest, ActivationEventsUpdateIsActiveAndPostOnlyOnChange) {
  EXPECT_FALSE(application_->isActive());
  connection_->deliver(ApplicationActivationChanged{true});
  EXPECT_TRUE(application_->isActive());
  // Already active, so this one changes nothing: three events give two transitions and four
  // entries, a delegate call and a post for each transition.
  connection_->deliver(ApplicationActivationChanged{true});
  connection_->deliver(ApplicationActivationChanged{false});
  EXPECT_FALSE(application_->isActive());
  EXPECT_EQ(transcript_,
            (std::vector<std::string>{"didBecomeActive", "post NSApplicationDidBecomeActiveNotification",
                                      "didResignActive", "post NSApplicationDidResignActiveNotification"}));
}

TEST_F(NSApplicationTest, ActivationRequestsAndPolicyGoToTheWindowServer) {
  application_->activate(true);
  application_->yieldActivation(4242);
  EXPECT_TRUE(application_->setActivationPolicy(NSApplicationActivationPolicy::accessory));
  EXPECT_EQ(application_->activationPolicy(), NSApplicationActivationPolicy::accessory);
  application_->beep();
  EXPECT_EQ(connection_->messageNames(),
            (std::vector<std::string>{"ActivateApplication", "YieldActivation", "SetActivationPolicy", "Beep"}));
  EXPECT_TRUE(connection_->messagesOf<ActivateApplication>().front().ignoringOtherApps);
  EXPECT_EQ(connection_->messagesOf<YieldActivation>().front().pid, 4242);
  // Activation is the window server's to grant: asking changes nothing yet.
  EXPECT_FALSE(application_->isActive());
}

TEST_F(NSApplicationTest, APolicySwitchTheWindowServerRefusesReportsFalseAndChangesNothing) {
  ASSERT_TRUE(application_->setActivationPolicy(NSApplicationActivationPolicy::accessory));
  connection_->refuseActivationPolicy(true);
  // A refusal shows in the return value, and the policy stays at `accessory` from the accepted
  // switch above.
  EXPECT_FALSE(application_->setActivationPolicy(NSApplicationActivationPolicy::regular));
  EXPECT_EQ(application_->activationPolicy(), NSApplicationActivationPolicy::accessory);

  connection_->refuseActivationPolicy(false);
  EXPECT_TRUE(application_->setActivationPolicy(NSApplicationActivationPolicy::regular));
  EXPECT_EQ(application_->activationPolicy(), NSApplicationActivationPolicy::regular);
}

TEST_F(NSApplicationTest, AppearanceFollowsTheSystemUnlessSet) {
  EXPECT_EQ(application_->effectiveAppearance(), NSAppearanceNameAqua);
  connection_->deliver(SystemAppearanceChanged{std::string(NSAppearanceNameDarkAqua)});
  EXPECT_EQ(application_->effectiveAppearance(), NSAppearanceNameDarkAqua);
  application_->setAppearance(std::string(NSAppearanceNameAqua));
  EXPECT_EQ(application_->effectiveAppearance(), NSAppearanceNameAqua);
  application_->setAppearance(std::nullopt);
  EXPECT_EQ(application_->effectiveAppearance(), NSAppearanceNameDarkAqua);
}

// An observed view hears each change of its effective appearance's name,
// from whichever level it came, and nothing once the change keeps the name
// or the observation ended.
TEST_F(NSApplicationTest, AnObservedViewHearsEachChangeOfItsEffectiveAppearance) {
  auto parent = std::make_shared<NSView>();
  auto child = std::make_shared<NSView>();
  parent->addSubview(child);
  std::vector<std::string> heard;
  auto observation = child->observeEffectiveAppearance(
      [&heard](const std::shared_ptr<const NSAppearance>& old, const std::shared_ptr<const NSAppearance>& now) {
        heard.push_back(old->name() + " > " + now->name());
      });
  // The steps share one hierarchy and depend on their order: each starts from the appearance the
  // one before it left. An empty `heard` means that a nearer level already decides the name, or
  // that the name stays the same.
  struct Step {
    const char* what;
    std::function<void()> change;
    std::vector<std::string> heard;
  };
  const std::string aqua(NSAppearanceNameAqua);
  const std::string dark(NSAppearanceNameDarkAqua);
  const std::string contrast(NSAppearanceNameAccessibilityHighContrastDarkAqua);
  // The nearest level with an appearance decides: an ancestor, then the application, then the
  // system. With the application on dark and the parent on high contrast, a system change to aqua
  // is hidden twice over; leaving the parent then uncovers the application's dark, not the
  // system's aqua.
  std::vector<Step> steps{
      {"the system turns dark", [&] { connection_->deliver(SystemAppearanceChanged{dark}); }, {aqua + " > " + dark}},
      {"the application picks the same", [&] { application_->setAppearance(dark); }, {}},
      {"an ancestor's own appearance",
       [&] { parent->setAppearance(NSAppearance::named(contrast)); },
       {dark + " > " + contrast}},
      {"the system changes under the ancestor's", [&] { connection_->deliver(SystemAppearanceChanged{aqua}); }, {}},
      {"moved out of the ancestor", [&] { child->removeFromSuperview(); }, {contrast + " > " + dark}},
      {"moved back in", [&] { parent->addSubview(child); }, {dark + " > " + contrast}},
  };
  for (const auto& step : steps) {
    heard.clear();
    step.change();
    EXPECT_EQ(heard, step.heard) << step.what;
  }
  observation->invalidate();
  heard.clear();
  // This moves the view from high contrast to the application's dark, a real change, so the
  // silence comes from the ended observation.
  parent->setAppearance(nullptr);
  EXPECT_TRUE(heard.empty());
  // A view that is gone is not asked for its appearance.
  auto gone = std::make_shared<NSView>();
  // The handle is still held while its view is released: the observation must neither keep the
  // view alive nor call back for it.
  auto orphan = gone->observeEffectiveAppearance([&heard](const auto&, const auto&) { heard.emplace_back("gone"); });
  gone.reset();
  // The system last said aqua, so dropping the application's dark is again a real change of name.
  application_->setAppearance(std::nullopt);
  EXPECT_TRUE(heard.empty());
}

// The application's own observation hears its effective appearance change,
// whichever of its own or the system's moved it, and nothing once ended.
TEST_F(NSApplicationTest, TheApplicationsEffectiveAppearanceIsObserved) {
  std::vector<std::string> heard;
  auto observation = application_->observeEffectiveAppearance(
      [&heard](const std::shared_ptr<const NSAppearance>& old, const std::shared_ptr<const NSAppearance>& now) {
        heard.push_back(old->name() + " > " + now->name());
      });
  const std::string aqua(NSAppearanceNameAqua);
  const std::string dark(NSAppearanceNameDarkAqua);
  struct Step {
    const char* what;
    std::function<void()> change;
    std::vector<std::string> heard;
  };
  // Once the application has picked light, the system's turn to light passes unheard. Following
  // the system then moves from aqua to aqua, which is no change either.
  std::vector<Step> steps{
      {"the system turns dark", [&] { connection_->deliver(SystemAppearanceChanged{dark}); }, {aqua + " > " + dark}},
      {"the system says dark again", [&] { connection_->deliver(SystemAppearanceChanged{dark}); }, {}},
      {"the application picks light", [&] { application_->setAppearance(aqua); }, {dark + " > " + aqua}},
      {"the system turns light under it", [&] { connection_->deliver(SystemAppearanceChanged{aqua}); }, {}},
      {"the application follows the system", [&] { application_->setAppearance(std::nullopt); }, {}},
  };
  for (const auto& step : steps) {
    heard.clear();
    step.change();
    EXPECT_EQ(heard, step.heard) << step.what;
  }
  observation->invalidate();
  heard.clear();
  // With no appearance of its own left, the application goes from aqua to dark here, which a live
  // observation would hear.
  connection_->deliver(SystemAppearanceChanged{dark});
  EXPECT_TRUE(heard.empty());
}

TEST_F(NSApplicationTest, AQuitEventIsTheCurrentAppleEventWhileTheDelegateDecides) {
  delegate_->replies = {NSApplicationTerminateReply::cancel};
  // Delivery runs through to the delegate's answer before it returns, so the checks below need no
  // loop. The 777 sent with the request comes back as the event's `spid` attribute.
  connection_->deliver(QuitRequested{777});
  ASSERT_TRUE(delegate_->appleEventWhileAsked);
  EXPECT_EQ(delegate_->appleEventWhileAsked->eventClass, Foundation::fourCharCode("aevt"));
  EXPECT_EQ(delegate_->appleEventWhileAsked->eventID, Foundation::fourCharCode("quit"));
  EXPECT_EQ(delegate_->appleEventWhileAsked->int32AttributeValue(Foundation::fourCharCode("spid")), 777);
  // The event is current only while the request is handled; even a cancelled quit must not leave
  // it set.
  EXPECT_FALSE(Foundation::NSAppleEventManager::shared().currentAppleEvent());
  EXPECT_FALSE(application_->isTerminated());
}

TEST_F(NSApplicationTest, ReopenTellsWhetherAWindowIsVisibleAndOpenURLsReachTheDelegate) {
  connection_->deliver(ReopenRequested{});
  auto window = std::make_shared<NSWindow>(Foundation::CGRect{{0, 0}, {100, 100}});
  window->orderFront();
  connection_->deliver(ReopenRequested{});
  connection_->deliver(OpenURLsRequested{
      {Foundation::URL::fromString("tolvane-m://a").value(), Foundation::URL::fromString("tolvane-m://b").value()}});
  EXPECT_EQ(transcript_,
            (std::vector<std::string>{"reopen none", "reopen visible", "open tolvane-m://a", "open tolvane-m://b"}));
}

TEST_F(NSApplicationTest, RunMainLoopUntilRunsWorkPostedMeanwhile) {
  bool answered = false;
  std::vector<std::string> ran;
  // The answer is posted from within other posted work, so running just the first handler cannot
  // satisfy the predicate; it has to be tested again after later work. The ten seconds only bound
  // a failing run.
  boost::asio::post(loop_.executor(), [&] {
    ran.push_back("other work");
    boost::asio::post(loop_.executor(), [&] {
      ran.push_back("answer");
      answered = true;
    });
  });
  EXPECT_TRUE(NSApplication::runMainLoopUntil([&] { return answered; }, std::chrono::seconds(10)));
  EXPECT_EQ(ran, (std::vector<std::string>{"other work", "answer"}));
}

// A plain TEST with no fixture, so it sets up no `DrivenMainLoop` before `shared` is called. The
// call runs in the death test's child process, which keeps the test program itself alive.
TEST(NSApplicationThreadTest, UseOffTheMainThreadStopsTheProcess) {
  EXPECT_DEATH(NSApplication::shared(), "NSApplication must be used from the main thread only");
}

}  // namespace
