#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "AppKit/NSApplication.hpp"
#include "AppKit/NSMenu.hpp"
#include "AppKit/NSWindow.hpp"
#include "AppKitTesting/RecordingWindowServerConnection.hpp"
#include "TolvaneKitTesting/DrivenMainLoop.hpp"

namespace {

using namespace AppKit;
using AppKit::testing::RecordingWindowServerConnection;

class Delegate : public NSApplicationDelegate {};

// The chain's links answer "x:" as each case says; the case names the link
// that must receive it.
class ResponderChainTest : public ::testing::Test {
 protected:
  ResponderChainTest() {
    NSApplication::install(connection_);
    application_ = NSApplication::shared();
    application_->setDelegate(delegate_);
    // Made after the install: a window belongs to the application it was made in.
    window_ = std::make_shared<NSWindow>(Foundation::CGRect{{0, 0}, {200, 100}});
    window_->setNextResponder(application_);
    view_->setNextResponder(window_);
    window_->makeFirstResponder(view_);
    window_->makeKeyAndOrderFront();
    connection_->deliver(ApplicationActivationChanged{true});
  }
  ~ResponderChainTest() override { NSApplication::install(std::make_shared<NullWindowServerConnection>()); }

  void answer(NSActionTarget& target, const std::string& name) {
    target.setAction("x:", [this, name](const NSActionSender&) { received_.push_back(name); });
  }

  tolvane::testing::DrivenMainLoop loop_;
  std::shared_ptr<RecordingWindowServerConnection> connection_ = std::make_shared<RecordingWindowServerConnection>();
  std::shared_ptr<NSApplication> application_;
  std::shared_ptr<Delegate> delegate_ = std::make_shared<Delegate>();
  std::shared_ptr<NSWindow> window_;
  std::shared_ptr<NSResponder> view_ = std::make_shared<NSResponder>();
  std::vector<std::string> received_;
};

TEST_F(ResponderChainTest, TheFirstLinkThatAnswersReceivesTheAction) {
  struct Case {
    std::vector<std::string> answering;
    std::optional<std::string> receiver;
  };
  const std::vector<Case> cases = {
      {{"view", "window", "application", "delegate"}, "view"},
      {{"window", "application", "delegate"}, "window"},
      {{"application", "delegate"}, "application"},
      {{"delegate"}, "delegate"},
      {{}, std::nullopt},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.receiver.value_or("nobody"));
    std::map<std::string, NSActionTarget*> links{{"view", view_.get()},
                                                 {"window", window_.get()},
                                                 {"application", application_.get()},
                                                 {"delegate", delegate_.get()}};
    for (auto& [name, link] : links) link->setAction("x:", nullptr);
    for (const auto& name : testCase.answering) answer(*links[name], name);
    received_.clear();

    auto menu = std::make_shared<NSMenu>();
    menu->addItem(std::make_shared<NSMenuItem>("X", "x:"));
    EXPECT_EQ(menu->isItemEnabled(*menu->items()[0]), testCase.receiver.has_value());
    EXPECT_EQ(application_->sendAction("x:", nullptr, {}), testCase.receiver.has_value());
    EXPECT_EQ(menu->snapshot().items[0].enabled, testCase.receiver.has_value());
    if (testCase.receiver) {
      EXPECT_EQ(received_, (std::vector<std::string>{*testCase.receiver}));
    } else {
      EXPECT_TRUE(received_.empty());
    }
  }
}

TEST_F(ResponderChainTest, AnActionAnsweredOnlyByOneWindowIsDisabledWhenAnotherWindowIsKey) {
  // The one window that answers "toggleFloating:" ...
  window_->setAction("toggleFloating:", [this](const NSActionSender&) { received_.push_back("floating"); });
  auto menu = std::make_shared<NSMenu>();
  menu->addItem(std::make_shared<NSMenuItem>("Always on Top", "toggleFloating:", "p"));
  EXPECT_TRUE(menu->isItemEnabled(*menu->items()[0]));
  // ... is no longer key: the item is disabled and choosing it does nothing.
  auto other = std::make_shared<NSWindow>(Foundation::CGRect{{0, 0}, {50, 50}});
  other->makeKeyAndOrderFront();
  EXPECT_FALSE(menu->isItemEnabled(*menu->items()[0]));
  EXPECT_FALSE(menu->performActionForItem(0));
  EXPECT_TRUE(received_.empty());
}

TEST_F(ResponderChainTest, AnExplicitTargetReceivesTheActionAndDecidesTheItemsState) {
  auto target = std::make_shared<Delegate>();
  target->setAction("y:", [this](const NSActionSender& sender) {
    received_.push_back(std::any_cast<std::shared_ptr<NSMenuItem>>(sender)->title());
  });
  auto menu = std::make_shared<NSMenu>();
  auto item = std::make_shared<NSMenuItem>("Y", "y:");
  item->setTarget(target);
  menu->addItem(item);
  EXPECT_TRUE(menu->performActionForItem(0));
  EXPECT_EQ(received_, (std::vector<std::string>{"Y"}));
  item->setAction("z:");
  EXPECT_FALSE(menu->isItemEnabled(*item));
}

TEST_F(ResponderChainTest, UndoManagerComesFromTheWindowThroughTheChain) {
  auto manager = view_->undoManager();
  ASSERT_TRUE(manager);
  EXPECT_EQ(manager, window_->undoManager());
  std::vector<std::string> done;
  manager->registerUndo(
      "Typing", [&] { done.push_back("undo"); }, [&] { done.push_back("redo"); });
  EXPECT_TRUE(manager->canUndo());
  EXPECT_FALSE(manager->canRedo());
  manager->undo();
  EXPECT_FALSE(manager->canUndo());
  EXPECT_TRUE(manager->canRedo());
  manager->redo();
  manager->registerUndo("More");
  EXPECT_EQ(manager->undoCount(), 2u);
  EXPECT_EQ(manager->redoCount(), 0u);
  EXPECT_EQ(done, (std::vector<std::string>{"undo", "redo"}));
}

// A window that counts the cancels reaching it.
class CancellingWindow final : public NSWindow {
 public:
  using NSWindow::NSWindow;
  void cancelOperation(const NSActionSender& /*sender*/) override { ++cancels; }
  int cancels = 0;
};

TEST_F(ResponderChainTest, EscapeThatNoResponderTakesReachesTheKeyWindowAsItsCancel) {
  auto window = std::make_shared<CancellingWindow>(Foundation::CGRect{{0, 0}, {200, 100}});
  auto plain = std::make_shared<NSResponder>();
  plain->setNextResponder(window);
  window->makeFirstResponder(plain);
  window->makeKeyAndOrderFront();
  ASSERT_EQ(application_->keyWindow(), window);
  struct Case {
    std::uint16_t keyCode;
    int cancels;
  };
  for (const Case& row : {Case{53, 1}, Case{36, 0}, Case{0, 0}}) {
    window->cancels = 0;
    connection_->deliver(InputEventReceived{NSEvent::keyDown("", {}, row.keyCode)});
    loop_.poll();
    EXPECT_EQ(window->cancels, row.cancels) << row.keyCode;
  }
}

TEST_F(ResponderChainTest, AChainThatLoopsBackEndsInsteadOfRecursing) {
  auto a = std::make_shared<NSResponder>();
  auto b = std::make_shared<NSResponder>();
  a->setNextResponder(b);
  b->setNextResponder(a);
  EXPECT_EQ(a->undoManager(), nullptr);
  window_->makeFirstResponder(a);
  EXPECT_FALSE(application_->sendAction("nothing:", nullptr, {}));
}

}  // namespace
