/*
 * Drives windows, panels and views through a window server connection that records messages, and
 * checks what the server, the delegates and the application end up with. The fixture installs a
 * new connection for each test and activates the application, since an inactive one gives a plain
 * window no key. Windows made by the fixture share one delegate, so the order of calls across
 * several windows can be read from a single list. Input enters through the connection as a
 * delivered event; the mouse tests then poll the main loop before they read their logs. Windows
 * are owned by the tests, and several tests let go of one on purpose to see what the application
 * still yields.
 */
#include "AppKit/NSWindow.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "AppKit/NSApplication.hpp"
#include "AppKit/NSButton.hpp"
#include "AppKit/NSTrackingArea.hpp"
#include "AppKit/NSView.hpp"
#include "AppKitTesting/RecordingWindowServerConnection.hpp"
#include "Dispatch/DispatchQueue.hpp"
#include "Foundation/NSException.hpp"
#include "Foundation/NotificationCenter.hpp"
#include "TolvaneKitTesting/DrivenMainLoop.hpp"

namespace {

using namespace AppKit;
using AppKit::testing::RecordingWindowServerConnection;

// Each entry carries the window's title, which lets one delegate serve several windows and still
// show whose call came when.
class RecordingWindowDelegate : public NSWindowDelegate {
 public:
  // The answer to `windowShouldClose`. The question is recorded whether or not it is refused.
  bool allowClose = true;
  std::vector<std::string> calls;
  bool windowShouldClose(NSWindow& window) override {
    calls.push_back("shouldClose " + window.title());
    return allowClose;
  }
  void windowWillClose(NSWindow& window) override { calls.push_back("willClose " + window.title()); }
  void windowDidBecomeKey(NSWindow& window) override { calls.push_back("becomeKey " + window.title()); }
  void windowDidResignKey(NSWindow& window) override { calls.push_back("resignKey " + window.title()); }
};

// A delegate that runs `onResignKey` after recording the call.
class HookedWindowDelegate : public RecordingWindowDelegate {
 public:
  std::function<void()> onResignKey;
  void windowDidResignKey(NSWindow& window) override {
    RecordingWindowDelegate::windowDidResignKey(window);
    // Calling an empty std::function throws, so a delegate without a hook only records.
    if (onResignKey) onResignKey();
  }
};

class NSWindowTest : public ::testing::Test {
 protected:
  // The connection goes in before the shared application is fetched, and the activation comes last
  // because it travels through that connection. Without it `makeKeyAndOrderFront` would leave a
  // plain window without the key.
  NSWindowTest() {
    NSApplication::install(connection_);
    application_ = NSApplication::shared();
    connection_->deliver(ApplicationActivationChanged{true});
  }
  // The application is static state, so the recording connection is replaced rather than left
  // installed after the test that owns it.
  ~NSWindowTest() override { NSApplication::install(std::make_shared<NullWindowServerConnection>()); }

  // The window is not ordered front yet. The drag tests count on the origin (10, 20) given here.
  std::shared_ptr<NSWindow> window(std::string title) {
    auto made = std::make_shared<NSWindow>(Foundation::CGRect{{10, 20}, {300, 200}}, std::move(title));
    made->setDelegate(delegate_);
    return made;
  }

  tolvane::testing::DrivenMainLoop loop_;
  std::shared_ptr<RecordingWindowServerConnection> connection_ = std::make_shared<RecordingWindowServerConnection>();
  std::shared_ptr<NSApplication> application_;
  std::shared_ptr<RecordingWindowDelegate> delegate_ = std::make_shared<RecordingWindowDelegate>();
};

TEST_F(NSWindowTest, AWindowIsMadeInTheWindowServerAndOrderedByMessages) {
  auto settings = window("Settings");
  // The server window exists from construction on, before the window is first shown.
  ASSERT_EQ(connection_->createdWindows().size(), 1u);
  EXPECT_EQ(connection_->createdWindows()[0].title, "Settings");
  EXPECT_EQ(settings->windowNumber(), 1);
  EXPECT_EQ(application_->windows(), (std::vector<std::shared_ptr<NSWindow>>{settings}));
  EXPECT_FALSE(settings->isVisible());

  settings->orderFront();
  settings->setFrame({{0, 0}, {10, 10}});
  settings->orderOut();
  // Making the window is not among the messages; it is read through `createdWindows` instead. The
  // frame is sent because it differs from the one the window was made with.
  EXPECT_EQ(connection_->messageNames(), (std::vector<std::string>{"OrderWindow", "SetWindowFrame", "OrderWindow"}));
  // Index 0 is the ordering front, index 1 the ordering out.
  EXPECT_EQ(connection_->messagesOf<OrderWindow>()[1].place, OrderWindow::Place::out);
}

// The runtime's class name of a plain window and a panel, and a plain
// window's key-value reading, which knows no key.
TEST_F(NSWindowTest, AWindowAnswersItsClassNameAndRaisesForEveryKeyItLacks) {
  auto plain = window("plain");
  auto panel = std::make_shared<NSPanel>(Foundation::CGRect{{0, 0}, {100, 100}});
  EXPECT_EQ(plain->className(), "NSWindow");
  EXPECT_EQ(panel->className(), "NSPanel");
  // "title" raises as well: having a `title()` method does not make a window answer to that key.
  for (const auto& key : {"inspectedWebView", "title", ""}) {
    try {
      (void)plain->valueForKey(key);
      // Reached only if the read returned, which has to fail the test since the catch below would
      // then check nothing.
      ADD_FAILURE() << "no exception for \"" << key << "\"";
    } catch (const Foundation::NSException& exception) {
      EXPECT_EQ(exception.name(), "NSUnknownKeyException") << key;
      EXPECT_NE(exception.reason().value_or("").find("[<NSWindow>"), std::string::npos) << key;
    }
  }
}

TEST_F(NSWindowTest, KeyAndMainFollowTheRulesOfActivationAndPanels) {
  auto main = window("Main");
  auto panel = std::make_shared<NSPanel>(Foundation::CGRect{{0, 0}, {10, 10}}, "Panel");
  main->makeKeyAndOrderFront();
  EXPECT_TRUE(main->isKeyWindow());
  EXPECT_TRUE(main->isMainWindow());

  panel->makeKeyAndOrderFront();
  EXPECT_TRUE(panel->isKeyWindow());
  // A panel takes the key, never the main window.
  EXPECT_TRUE(main->isMainWindow());
  EXPECT_FALSE(panel->isMainWindow());

  // An inactive application has no key window, unless a non-activating
  // panel holds it.
  connection_->deliver(ApplicationActivationChanged{false});
  // The panel had the key before the application became inactive. The key window is therefore gone
  // although the panel was neither ordered out nor closed.
  EXPECT_EQ(application_->keyWindow(), nullptr);
  EXPECT_EQ(application_->mainWindow(), nullptr);
  panel->setNonactivating(true);
  // Marking the panel is enough to get the key back; it is not ordered front or made key again.
  EXPECT_EQ(application_->keyWindow(), panel);
  connection_->deliver(ApplicationActivationChanged{true});

  // Ordering the key window out passes the key back.
  panel->orderOut();
  EXPECT_EQ(application_->keyWindow(), main);
  // Only "Main" has a delegate, so the panel's own changes do not show. Main gains the key, loses
  // it to the panel and regains it when the panel goes out. Deactivating and reactivating adds
  // nothing for it, as the panel held the key then.
  EXPECT_EQ(delegate_->calls, (std::vector<std::string>{"becomeKey Main", "resignKey Main", "becomeKey Main"}));
}

TEST_F(NSWindowTest, CloseAsksOnlyThroughPerformCloseAndTakesTheWindowAway) {
  auto first = window("First");
  auto second = window("Second");
  first->makeKeyAndOrderFront();
  second->makeKeyAndOrderFront();
  std::vector<std::string> posted;
  auto center = Foundation::NotificationCenter::defaultCenter();
  // Observes `second` alone, so closing `first` would not count here.
  auto token =
      center->addObserver(Foundation::Notification::Name(NSWindowWillCloseNotification), second,
                          [&](const Foundation::Notification& note) { posted.push_back(note.name().rawValue); });

  delegate_->allowClose = false;
  // The refusal leaves the window open and, as the single entry in `posted` shows, comes before
  // any notification of closing.
  second->performClose();
  EXPECT_FALSE(second->isClosed());
  delegate_->allowClose = true;
  // Read before the close, because a closed window answers -1 while the message to the window
  // server names the number it had.
  auto number = second->windowNumber();
  second->performClose();
  center->removeObserver(token);

  EXPECT_TRUE(second->isClosed());
  EXPECT_FALSE(second->isVisible());
  EXPECT_EQ(second->windowNumber(), -1);
  EXPECT_EQ(posted, (std::vector<std::string>{"NSWindowWillCloseNotification"}));
  EXPECT_EQ(application_->windows(), (std::vector<std::shared_ptr<NSWindow>>{first}));
  EXPECT_EQ(application_->keyWindow(), first);
  auto closes = connection_->messagesOf<CloseWindow>();
  ASSERT_EQ(closes.size(), 1u);
  EXPECT_EQ(closes[0].window, number);

  // `close` itself does not ask; a closed window comes back as a new one.
  delegate_->allowClose = false;
  first->close();
  EXPECT_TRUE(first->isClosed());
  first->orderFront();
  EXPECT_FALSE(first->isClosed());
  // The two windows took the numbers 1 and 2. The reopened one gets a third and does not return to
  // its old number.
  EXPECT_EQ(first->windowNumber(), 3);
  EXPECT_EQ(application_->windows(), (std::vector<std::shared_ptr<NSWindow>>{first}));
}

TEST_F(NSWindowTest, TheParentChainLeadsToTheOutermostWindowAndClosingAParentHidesItsChildren) {
  auto outer = window("Outer");
  auto middle = window("Middle");
  auto inner = window("Inner");
  outer->addChildWindow(middle);
  middle->addChildWindow(inner);
  for (const auto& each : {outer, middle, inner}) each->orderFront();
  inner->makeKeyWindow();

  auto top = application_->keyWindow();
  int steps = 0;
  // Climbs from the key window until a window has no parent: Inner to Middle to Outer, which is
  // two steps.
  while (top->parentWindow()) {
    top = top->parentWindow();
    ++steps;
  }
  EXPECT_EQ(top, outer);
  EXPECT_EQ(steps, 2);
  // A window lists its direct children only; Inner belongs to Middle.
  EXPECT_EQ(outer->childWindows(), (std::vector<std::shared_ptr<NSWindow>>{middle}));
  // A cycle would make a climb like the one above endless, so the attempt ends the process. The
  // death test runs it in a child process, which leaves the windows here as they were.
  EXPECT_DEATH(inner->addChildWindow(outer), "child of its own child");

  // Hiding reaches the grandchild too. With none of the three visible, the key has nowhere to
  // pass.
  outer->close();
  EXPECT_FALSE(middle->isVisible());
  EXPECT_FALSE(inner->isVisible());
  EXPECT_EQ(application_->keyWindow(), nullptr);
}

TEST_F(NSWindowTest, AKeyWindowThatDiesLeavesTheListAndTheWindowServerAndPassesTheKeyOnSilently) {
  auto kept = window("Kept");
  kept->makeKeyAndOrderFront();
  {
    // This is the last owner, so the window dies at the end of the block: the application's list
    // does not keep a window alive.
    auto gone = window("Gone");
    gone->makeKeyAndOrderFront();
  }
  EXPECT_EQ(application_->windows(), (std::vector<std::shared_ptr<NSWindow>>{kept}));
  EXPECT_EQ(application_->keyWindow(), kept);
  // The destructor takes the window out of the window server even though `close` was not called.
  EXPECT_EQ(connection_->messagesOf<CloseWindow>().size(), 1u);
  // The dying window's delegate hears nothing after it became key.
  EXPECT_EQ(delegate_->calls,
            (std::vector<std::string>{"becomeKey Kept", "resignKey Kept", "becomeKey Gone", "becomeKey Kept"}));
}

TEST_F(NSWindowTest, AWindowDestroyedWhileKeyAndMainIsNeverYieldedAgain) {
  auto dying = window("Dying");
  dying->makeKeyAndOrderFront();
  ASSERT_EQ(application_->keyWindow(), dying);
  ASSERT_EQ(application_->mainWindow(), dying);
  // The window dies while it holds both roles, with no other window to take either, so both must
  // read as null and not as a dead window.
  dying.reset();

  EXPECT_TRUE(application_->windows().empty());
  EXPECT_EQ(application_->keyWindow(), nullptr);
  EXPECT_EQ(application_->mainWindow(), nullptr);
  EXPECT_FALSE(application_->hasVisibleWindows());

  // Ordering, keying and closing go on over the remaining windows only.
  auto next = window("Next");
  next->orderFront();
  // Making a plain visible window key makes it the main window as well.
  next->makeKeyWindow();
  EXPECT_EQ(application_->windows(), (std::vector<std::shared_ptr<NSWindow>>{next}));
  EXPECT_EQ(application_->keyWindow(), next);
  EXPECT_EQ(application_->mainWindow(), next);
  next->close();
  EXPECT_EQ(application_->keyWindow(), nullptr);
  // A window that dies is silent, as "Dying" shows, whereas one that is closed hears
  // `windowWillClose` first and then `windowDidResignKey`.
  EXPECT_EQ(delegate_->calls,
            (std::vector<std::string>{"becomeKey Dying", "becomeKey Next", "willClose Next", "resignKey Next"}));
}

TEST_F(NSWindowTest, AMainWindowThatDiesWhileAPanelIsKeyLeavesOnlyThePanel) {
  auto main = window("Main");
  auto panel = std::make_shared<NSPanel>(Foundation::CGRect{{0, 0}, {10, 10}}, "Panel");
  main->makeKeyAndOrderFront();
  panel->makeKeyAndOrderFront();
  ASSERT_EQ(application_->mainWindow(), main);
  main.reset();

  EXPECT_EQ(application_->windows(), (std::vector<std::shared_ptr<NSWindow>>{panel}));
  EXPECT_EQ(application_->keyWindow(), panel);
  // The panel cannot take over as main window, so that role falls vacant while the key stays where
  // it was.
  EXPECT_EQ(application_->mainWindow(), nullptr);
  // No visible window remains to receive the key, so it becomes null here.
  panel->orderOut();
  EXPECT_EQ(application_->keyWindow(), nullptr);
}

TEST_F(NSWindowTest, AWindowLetGoWhileTheKeyPassesToItIsToldBeforeItGoes) {
  auto next = window("Next");
  next->orderFront();
  auto leaving = std::make_shared<NSWindow>(Foundation::CGRect{{0, 0}, {10, 10}}, "Leaving");
  // A delegate of its own keeps the calls of "Leaving" apart from those of "Next", which go to the
  // fixture's delegate.
  auto leavingDelegate = std::make_shared<HookedWindowDelegate>();
  leaving->setDelegate(leavingDelegate);
  leaving->makeKeyAndOrderFront();
  // The key passes to "Next" as "Leaving" closes; the resigning window's
  // delegate lets go of the last owner of "Next" meanwhile.
  leavingDelegate->onResignKey = [&next] { next.reset(); };
  leaving->close();

  EXPECT_EQ(leavingDelegate->calls,
            (std::vector<std::string>{"becomeKey Leaving", "willClose Leaving", "resignKey Leaving"}));
  // The hook has already dropped the test's owner when this call comes. "Next" can only be told
  // because it is kept alive for as long as the key is being passed to it.
  EXPECT_EQ(delegate_->calls, (std::vector<std::string>{"becomeKey Next"}));
  EXPECT_EQ(next, nullptr);
  // Once told, "Next" has no owner left and dies, so the application must not be left with it as
  // its key or main window.
  EXPECT_TRUE(application_->windows().empty());
  EXPECT_EQ(application_->keyWindow(), nullptr);
  EXPECT_EQ(application_->mainWindow(), nullptr);
}

TEST_F(NSWindowTest, AWindowThatDiesOffTheMainThreadLeavesNoEntryBehind) {
  auto kept = window("Kept");
  kept->orderFront();
  auto elsewhere = window("Elsewhere");
  elsewhere->makeKeyAndOrderFront();
  // The last owner goes on another thread while the main thread waits.
  std::thread([last = std::move(elsewhere)]() mutable { last.reset(); }).join();

  // The join comes first, so the window is already destroyed when the list is read.
  EXPECT_EQ(application_->windows(), (std::vector<std::shared_ptr<NSWindow>>{kept}));
  // Unlike a death on the main thread, this one does not pass the key on: "Kept" is visible, yet
  // it has to ask for the key itself below.
  EXPECT_EQ(application_->keyWindow(), nullptr);
  EXPECT_EQ(application_->mainWindow(), nullptr);
  kept->makeKeyWindow();
  EXPECT_EQ(application_->keyWindow(), kept);
}

}  // namespace

namespace {

// A view that records the mouse events it gets, by kind.
class MouseRecordingView : public NSView {
 public:
  // The log belongs to the test. Views of one test write to the same one, so it shows in which
  // order events reached them.
  MouseRecordingView(Foundation::CGRect frame, std::string name, std::vector<std::string>& log)
      : NSView(frame), name_(std::move(name)), log_(log) {}
  void mouseDown(const NSEvent&) override { log_.push_back(name_ + " down"); }
  void mouseUp(const NSEvent&) override { log_.push_back(name_ + " up"); }
  void mouseDragged(const NSEvent&) override { log_.push_back(name_ + " dragged"); }
  void mouseEntered(const NSEvent&) override { log_.push_back(name_ + " entered"); }
  void mouseMoved(const NSEvent&) override { log_.push_back(name_ + " moved"); }
  void mouseExited(const NSEvent&) override { log_.push_back(name_ + " exited"); }

 private:
  std::string name_;
  std::vector<std::string>& log_;
};

// The event finds its window by number, so make it while the window is open: a closed window would
// give -1.
NSEvent mouse(NSEvent::EventType type, Foundation::CGPoint location, const NSWindow& window) {
  return NSEvent::mouseEvent(type, location, window.windowNumber(), type == NSEvent::EventType::mouseMoved ? 0 : 1);
}

}  // namespace

TEST_F(NSWindowTest, APressGoesToTheDeepestViewUnderItWhichKeepsTheDragsAndTheRelease) {
  auto made = window("Mouse");
  std::vector<std::string> log;
  auto outer = std::make_shared<MouseRecordingView>(Foundation::CGRect{{0, 0}, {200, 200}}, "outer", log);
  auto inner = std::make_shared<MouseRecordingView>(Foundation::CGRect{{10, 10}, {50, 50}}, "inner", log);
  made->contentView()->addSubview(outer);
  outer->addSubview(inner);
  using Type = NSEvent::EventType;
  // The point (20, 20) is in both views, and the inner one, reaching from 10 to 60, wins. The drag
  // and the release at (150, 150) are outside it but still go to it, because it took the press.
  connection_->deliver(InputEventReceived{mouse(Type::leftMouseDown, {20, 20}, *made)});
  connection_->deliver(InputEventReceived{mouse(Type::leftMouseDragged, {150, 150}, *made)});
  connection_->deliver(InputEventReceived{mouse(Type::leftMouseUp, {150, 150}, *made)});
  // The release has ended the hold on the inner view, so this press is looked up afresh and finds
  // the outer view at the same point.
  connection_->deliver(InputEventReceived{mouse(Type::leftMouseDown, {150, 150}, *made)});
  loop_.poll();
  EXPECT_EQ(log, (std::vector<std::string>{"inner down", "inner dragged", "inner up", "outer down"}));
}

TEST_F(NSWindowTest, AButtonIsClickedByAPressAndAReleaseInsideIt) {
  auto made = window("Buttons");
  auto button = std::make_shared<NSButton>(Foundation::CGRect{{10, 10}, {40, 20}});
  made->contentView()->addSubview(button);
  std::vector<std::string> clicks;
  // Notes the state as the action sees it, which tells whether the flip comes before or after the
  // action.
  button->setOnPress(
      [&](NSButton& pressed) { clicks.push_back(pressed.state() == NSControlStateValue::on ? "on" : "off"); });
  using Type = NSEvent::EventType;
  // Polls after each pair, so that one click is finished before the button is changed for the
  // next.
  auto click = [&](Foundation::CGPoint down, Foundation::CGPoint up) {
    connection_->deliver(InputEventReceived{mouse(Type::leftMouseDown, down, *made)});
    connection_->deliver(InputEventReceived{mouse(Type::leftMouseUp, up, *made)});
    loop_.poll();
  };
  // Press and release differ but are both inside the button, which spans 10 to 50 across and 10 to
  // 30 up. Its state stays off, as it is not yet a checkbox.
  click({20, 20}, {25, 25});
  button->setButtonType(NSButtonType::switchButton);
  // A checkbox flips its state before its action runs.
  click({20, 20}, {20, 20});
  click({20, 20}, {20, 20});
  // A release outside gives the click up; a disabled button takes none.
  click({20, 20}, {100, 100});
  button->setEnabled(false);
  click({20, 20}, {20, 20});
  // Clicking from code respects the disabled state as well.
  button->performClick();
  // The plain click gives "off" and the two checkbox clicks "on" and "off". The release outside,
  // the disabled click and `performClick` add nothing.
  EXPECT_EQ(clicks, (std::vector<std::string>{"off", "on", "off"}));
  EXPECT_EQ(button->state(), NSControlStateValue::off);
}

TEST_F(NSWindowTest, MovesTellTrackingAreasOfEnteringMovingAndLeaving) {
  auto made = window("Tracking");
  std::vector<std::string> log;
  auto view = std::make_shared<MouseRecordingView>(Foundation::CGRect{{10, 10}, {50, 50}}, "view", log);
  made->contentView()->addSubview(view);
  // The rectangle passed is empty, and still the area answers over the view's own 10 to 60, as the
  // moves below show.
  view->addTrackingArea(
      std::make_shared<NSTrackingArea>(Foundation::CGRect{}, NSTrackingAreaOptions{0x01 | 0x02 | 0x80 | 0x200}, view));
  using Type = NSEvent::EventType;
  // The first point is outside and logs nothing. Entering at (20, 20) gives an "entered" and a
  // "moved" from the same event, (30, 30) only a "moved", and going back out only an "exited". The
  // last point enters again.
  for (Foundation::CGPoint at : {Foundation::CGPoint{100, 100}, {20, 20}, {30, 30}, {100, 100}, {20, 20}}) {
    connection_->deliver(InputEventReceived{mouse(Type::mouseMoved, at, *made)});
  }
  loop_.poll();
  EXPECT_EQ(log, (std::vector<std::string>{"view entered", "view moved", "view moved", "view exited", "view entered",
                                           "view moved"}));
  // A view that hides while the pointer is in it is left at the next move.
  log.clear();
  view->setHidden(true);
  // The point is still within the hidden view's frame, so what is logged is the leaving and no
  // further move.
  connection_->deliver(InputEventReceived{mouse(Type::mouseMoved, {21, 21}, *made)});
  loop_.poll();
  EXPECT_EQ(log, (std::vector<std::string>{"view exited"}));
}

// A window that records the key changes it hears and the keys it is handed,
// and uses the key equivalents it is told to.
class KeyRecordingWindow : public NSPanel {
 public:
  using NSPanel::NSPanel;
  // Has to be set before the window can become key or get a key, since the overrides use it
  // unchecked.
  std::vector<std::string>* calls = nullptr;
  // The characters that `performKeyEquivalent` reports as used. A key with other characters goes
  // on to `keyDown`.
  std::string swallowed;
  // Neither this nor `resignKeyWindow` calls the base class. The delegate is told all the same, so
  // that does not depend on these methods.
  void becomeKeyWindow() override { calls->push_back("window becomeKey " + title()); }
  void resignKeyWindow() override { calls->push_back("window resignKey " + title()); }
  bool performKeyEquivalent(const NSEvent& event) override {
    calls->push_back("equivalent " + event.characters);
    return event.characters == swallowed;
  }
  void keyDown(const NSEvent& event) override { calls->push_back("keyDown " + event.characters); }
};

TEST_F(NSWindowTest, AlphaIsKeptWithinZeroAndOneAndToldToTheWindowServer) {
  auto settings = window("Settings");
  struct Case {
    double requested;
    double kept;
  };
  // Out of range values are pulled to the nearer end, -2 to 0 and 7 to 1. Not a number is ignored,
  // so the 1 expected there is the value set just before it.
  for (auto [requested, kept] : {Case{0, 0}, Case{0.5, 0.5}, Case{-2, 0}, Case{7, 1}, Case{std::nan(""), 1}}) {
    // Back to 1 each round, so that a result does not depend on the round before.
    settings->setAlphaValue(1);
    settings->setAlphaValue(requested);
    EXPECT_EQ(settings->alphaValue(), kept) << requested;
  }
  auto sent = connection_->messagesOf<SetWindowAlpha>();
  std::vector<double> alphas;
  for (const auto& message : sent) alphas.push_back(message.alpha);
  // Only changes are told; 7 is kept at 1 and no number changes nothing.
  EXPECT_EQ(alphas, (std::vector<double>{0, 1, 0.5, 1, 0, 1}));
  EXPECT_EQ(sent.front().window, settings->windowNumber());
}

TEST_F(NSWindowTest, TheWindowHearsOfKeyChangesBeforeItsDelegate) {
  std::vector<std::string> calls;
  auto make = [&](std::string title) {
    auto made = std::make_shared<KeyRecordingWindow>(Foundation::CGRect{{0, 0}, {10, 10}}, std::move(title));
    made->calls = &calls;
    auto delegate = std::make_shared<HookedWindowDelegate>();
    made->setDelegate(delegate);
    // The delegate is handed back along with the window so the test can read its list.
    return std::pair{made, delegate};
  };
  auto [first, firstDelegate] = make("First");
  auto [second, secondDelegate] = make("Second");
  first->makeKeyAndOrderFront();
  second->makeKeyAndOrderFront();
  // The old key window resigns before the new one becomes key. Delegate calls are missing because
  // they go to the lists of the delegates.
  EXPECT_EQ(calls,
            (std::vector<std::string>{"window becomeKey First", "window resignKey First", "window becomeKey Second"}));
  EXPECT_EQ(firstDelegate->calls, (std::vector<std::string>{"becomeKey First", "resignKey First"}));
}

TEST_F(NSWindowTest, AKeyDownGoesToTheKeyWindowAfterTheMenuAndStaysTheCurrentEvent) {
  std::vector<std::string> calls;
  auto panel = std::make_shared<KeyRecordingWindow>(Foundation::CGRect{{0, 0}, {10, 10}}, "Panel");
  panel->calls = &calls;
  panel->swallowed = "k";
  panel->makeKeyAndOrderFront();
  // Drops the entry for becoming key, which leaves only what the two keys cause.
  calls.clear();

  // The panel uses this one as a key equivalent, so it does not reach `keyDown`.
  connection_->deliver(InputEventReceived{NSEvent::keyDown("k", NSEvent::ModifierFlags::command(), 40)});
  // Offered as an equivalent too, though it has no modifier, and passed on to `keyDown` when that
  // is declined.
  connection_->deliver(InputEventReceived{NSEvent::keyDown("a", {}, 0)});
  // The key equivalent is taken first; the rest goes to the first
  // responder, here the window itself.
  EXPECT_EQ(calls, (std::vector<std::string>{"equivalent k", "equivalent a", "keyDown a"}));
  // The event remains the current one after its handling has ended.
  ASSERT_TRUE(application_->currentEvent());
  EXPECT_EQ(application_->currentEvent()->characters, "a");
}

TEST_F(NSWindowTest, APanelWithTheNonActivatingStyleTakesKeysWhileItsApplicationIsInactive) {
  auto panel = std::make_shared<NSPanel>(Foundation::CGRect{{0, 0}, {10, 10}}, "Launcher");
  // The style mask alone makes the panel non-activating; `setNonactivating` is not called.
  panel->setStyleMask(NSWindowStyleMask{0x8081});
  // Inactive before the panel asks for the key, so a panel without that style would not get it.
  connection_->deliver(ApplicationActivationChanged{false});
  panel->makeKeyAndOrderFront();
  EXPECT_TRUE(panel->isNonactivating());
  EXPECT_EQ(application_->keyWindow(), panel);
}

// The window server gives the keyboard focus by the key window it is told
// of: once per change, with whether it is a non-activating panel.
TEST_F(NSWindowTest, TheWindowServerIsToldEachChangeOfTheKeyWindow) {
  auto settings = window("Settings");
  auto panel = std::make_shared<NSPanel>(Foundation::CGRect{{0, 0}, {10, 10}}, "Launcher");
  panel->setStyleMask(NSWindowStyleMask{0x8081});
  // Returns the messages and clears them, so each check sees just the changes since the one
  // before. Calling it without using the result discards them.
  auto told = [this] {
    auto messages = connection_->messagesOf<SetKeyWindow>();
    connection_->clearMessages();
    return messages;
  };
  settings->makeKeyAndOrderFront();
  EXPECT_EQ(told(), (std::vector<SetKeyWindow>{{settings->windowNumber(), false}}));
  panel->makeKeyAndOrderFront();
  // The panel is key already, so asking again must not send a second message.
  panel->makeKeyWindow();
  EXPECT_EQ(told(), (std::vector<SetKeyWindow>{{panel->windowNumber(), true}}));
  // The key passes back to the window ordered front before it.
  panel->orderOut();
  EXPECT_EQ(told(), (std::vector<SetKeyWindow>{{settings->windowNumber(), false}}));
  panel->makeKeyAndOrderFront();
  told();
  // Another application took the keyboard: no key window is left.
  connection_->deliver(KeyFocusRevoked{});
  // Losing the key is told as well, with no window number. The panel is still open but no longer
  // key, and the key does not pass to Settings as it does when the panel is ordered out.
  EXPECT_EQ(told(), (std::vector<SetKeyWindow>{{std::nullopt, false}}));
  EXPECT_FALSE(panel->isKeyWindow());
  settings->close();
  panel->close();
  // With no key window left, closing the two changes nothing that the server would have to be
  // told, and the first close does not hand the key to the panel.
  EXPECT_TRUE(told().empty());
}

TEST_F(NSWindowTest, SheetsShowOneAtATimeAndEndWithTheirCompletion) {
  auto settings = window("Settings");
  settings->orderFront();
  auto first = window("First");
  auto second = window("Second");
  std::vector<std::int64_t> codes;
  settings->beginSheet(first, [&](std::int64_t code) { codes.push_back(code); });
  // Waits its turn: it is neither attached nor visible until the first sheet ends.
  settings->beginSheet(second, [&](std::int64_t code) { codes.push_back(code); });
  EXPECT_EQ(settings->attachedSheet(), first);
  EXPECT_TRUE(first->isVisible());
  EXPECT_FALSE(second->isVisible());

  settings->endSheet(settings, 3);  // not a sheet of its own: ignored
  // Ending the attached sheet hides it, passes its code to its own completion and brings up the
  // next one in the same call.
  settings->endSheet(first, 1);
  EXPECT_FALSE(first->isVisible());
  EXPECT_EQ(settings->attachedSheet(), second);
  EXPECT_TRUE(second->isVisible());
  settings->endSheet(second, 2);
  EXPECT_EQ(settings->attachedSheet(), nullptr);
  // The 3 passed with the ignored call is absent, and each completion ran once, in the order the
  // sheets ended.
  EXPECT_EQ(codes, (std::vector<std::int64_t>{1, 2}));
}

TEST_F(NSWindowTest, TheDelegateHearsOfAResizeButNotOfAMove) {
  struct ResizeDelegate : NSWindowDelegate {
    int resizes = 0;
    void windowDidResize(NSWindow&) override { ++resizes; }
  };
  auto delegate = std::make_shared<ResizeDelegate>();
  auto settings = window("Settings");
  settings->setDelegate(delegate);
  // Only the origin differs from the fixture's frame, since the size stays 300 by 200.
  settings->setFrame({{50, 50}, {300, 200}});
  EXPECT_EQ(delegate->resizes, 0);
  settings->setFrame({{50, 50}, {320, 200}});
  EXPECT_EQ(delegate->resizes, 1);
  // A delegate that does not override this method hands the proposed options back unchanged: 4 in,
  // 4 out.
  EXPECT_EQ(delegate->windowWillUseFullScreenPresentationOptions(*settings, {4}), NSApplicationPresentationOptions{4});
}

TEST_F(NSWindowTest, CloseOrdersOutThroughThePlatformEvenWhenASubclassRefuses) {
  struct StubbornWindow : NSWindow {
    using NSWindow::NSWindow;
    // Overrides ordering out with nothing, so a `close` that relied on this method would leave the
    // window on screen.
    void orderOut(const NSActionSender& /*sender*/ = {}) override {}
  };
  auto stubborn = std::make_shared<StubbornWindow>(Foundation::CGRect{{0, 0}, {10, 10}}, "Stubborn");
  stubborn->orderFront();
  stubborn->orderOut();
  // Proves that the override is in effect; without this check the result after `close` would say
  // little.
  EXPECT_TRUE(stubborn->isVisible());
  stubborn->close();
  EXPECT_FALSE(stubborn->isVisible());
  EXPECT_TRUE(stubborn->isClosed());
}

namespace {

// A view that drags its window from every press and records what reaches it.
class DraggingView : public MouseRecordingView {
 public:
  using MouseRecordingView::MouseRecordingView;
  void mouseDown(const NSEvent& event) override {
    MouseRecordingView::mouseDown(event);
    // The press is recorded before the drag starts, because the drag takes in the following events
    // from within this handler and returns only when it is over. A view outside a window has no
    // owner to drag.
    if (auto owner = window()) owner->performWindowDrag(event);
  }
};

// Hands `event` to the application on a later turn of the main loop, as
// the window server's events come, so a tracking loop finds it.
void postInput(const std::shared_ptr<RecordingWindowServerConnection>& connection, const NSEvent& event) {
  // Captures by value, since the block runs after the caller has returned. Delivering at once
  // would leave the drag's loop with nothing to find.
  Dispatch::DispatchQueue::main().async([connection, event] { connection->deliver(InputEventReceived{event}); });
}

// Sets the deltas apart from the location, as the drag test moves its window by them. A positive
// `dy` means downwards.
NSEvent dragged(Foundation::CGPoint location, double dx, double dy, const NSWindow& window) {
  auto event = NSEvent::mouseEvent(NSEvent::EventType::leftMouseDragged, location, window.windowNumber(), 1);
  event.deltaX = dx;
  event.deltaY = dy;
  return event;
}

}  // namespace

TEST_F(NSWindowTest, AWindowDragFollowsThePressUntilItsReleaseWhichStillReachesThePressedView) {
  auto made = window("Drag");
  std::vector<std::string> log;
  auto view = std::make_shared<DraggingView>(Foundation::CGRect{{0, 0}, {300, 200}}, "view", log);
  made->contentView()->addSubview(view);
  using Type = NSEvent::EventType;
  // All four events are queued before the loop is polled. The press starts the drag inside the
  // view's handler, and the drag then picks up the other three.
  postInput(connection_, mouse(Type::leftMouseDown, {20, 20}, *made));
  postInput(connection_, dragged({25, 17}, 5, 3, *made));
  postInput(connection_, dragged({45, 7}, 20, 10, *made));
  postInput(connection_, mouse(Type::leftMouseUp, {45, 7}, *made));
  loop_.poll();
  // The deltas grow downwards, the frame upwards.
  EXPECT_EQ(made->frame(), (Foundation::CGRect{{35, 7}, {300, 200}}));
  // The moves are used up by the drag, so no "view dragged" appears, but the release is passed on.
  // Without it the view would still count as pressed.
  EXPECT_EQ(log, (std::vector<std::string>{"view down", "view up"}));
  // Once released, a drag has no press to follow and waits for nothing.
  made->performWindowDrag(mouse(Type::leftMouseDown, {20, 20}, *made));
  EXPECT_EQ(made->frame(), (Foundation::CGRect{{35, 7}, {300, 200}}));
}

TEST_F(NSWindowTest, ADragStartedLateCatchesUpWithThePointerSinceThePress) {
  auto made = window("Late");
  std::vector<std::string> log;
  auto view = std::make_shared<MouseRecordingView>(Foundation::CGRect{{0, 0}, {300, 200}}, "view", log);
  made->contentView()->addSubview(view);
  using Type = NSEvent::EventType;
  connection_->deliver(InputEventReceived{mouse(Type::leftMouseDown, {20, 20}, *made)});
  loop_.poll();
  // Queued before the drag starts, because the call below follows the pointer until it finds a
  // release.
  postInput(connection_, mouse(Type::leftMouseUp, {24, 23}, *made));
  made->performWindowDrag(dragged({24, 23}, 4, -3, *made));
  loop_.poll();
  // The pointer went from the press at (20, 20) to (24, 23), so the origin moves by (4, 3) from
  // (10, 20) to (14, 23). The release is at the same point and adds nothing.
  EXPECT_EQ(made->frame(), (Foundation::CGRect{{14, 23}, {300, 200}}));
  EXPECT_EQ(log, (std::vector<std::string>{"view down", "view up"}));
}

TEST_F(NSWindowTest, WhileASheetIsAttachedThePressesOfItsWindowGoToTheSheet) {
  auto made = window("Parent");
  std::vector<std::string> log;
  auto view = std::make_shared<MouseRecordingView>(Foundation::CGRect{{0, 0}, {300, 200}}, "view", log);
  made->contentView()->addSubview(view);
  class RecordingSheet : public NSWindow {
   public:
    RecordingSheet(std::vector<std::string>& log) : NSWindow(Foundation::CGRect{}), log_(log) {}
    void mouseDown(const NSEvent& event) override {
      // Records the number the event carries, to show that the sheet gets the parent's event
      // without it being rewritten to its own window.
      log_.push_back("sheet down in " + std::to_string(event.windowNumber));
    }
    void mouseUp(const NSEvent&) override { log_.push_back("sheet up"); }

   private:
    std::vector<std::string>& log_;
  };
  auto sheet = std::make_shared<RecordingSheet>(log);
  made->beginSheet(sheet);
  using Type = NSEvent::EventType;
  connection_->deliver(InputEventReceived{mouse(Type::leftMouseDown, {20, 20}, *made)});
  connection_->deliver(InputEventReceived{mouse(Type::leftMouseUp, {20, 20}, *made)});
  loop_.poll();
  // With the sheet gone, the same press at the same point reaches the view again.
  made->endSheet(sheet);
  connection_->deliver(InputEventReceived{mouse(Type::leftMouseDown, {20, 20}, *made)});
  loop_.poll();
  // The view sees neither the press nor the release made while the sheet was attached.
  EXPECT_EQ(log, (std::vector<std::string>{"sheet down in " + std::to_string(made->windowNumber()), "sheet up",
                                           "view down"}));
}
