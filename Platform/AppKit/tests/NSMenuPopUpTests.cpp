#include <gtest/gtest.h>

#include <boost/asio/post.hpp>

#include <any>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "AppKit/NSApplication.hpp"
#include "AppKit/NSMenu.hpp"
#include "AppKitTesting/RecordingWindowServerConnection.hpp"
#include "TolvaneKitTesting/DrivenMainLoop.hpp"

namespace {

using AppKit::testing::RecordingWindowServerConnection;

// Hears the menu open and close, in order, into a shared journal.
class JournalingMenuDelegate final : public AppKit::NSMenuDelegate {
 public:
  explicit JournalingMenuDelegate(std::vector<std::string>& journal) : journal_(journal) {}
  void menuWillOpen(AppKit::NSMenu& /*menu*/) override { journal_.emplace_back("willOpen"); }
  void menuDidClose(AppKit::NSMenu& /*menu*/) override { journal_.emplace_back("didClose"); }

 private:
  std::vector<std::string>& journal_;
};

class NSMenuPopUpTest : public ::testing::Test {
 protected:
  NSMenuPopUpTest() {
    AppKit::NSApplication::install(connection_);
    application_ = AppKit::NSApplication::shared();
    target_->setAction("choose:", [this](const AppKit::NSActionSender& sender) {
      const auto* item = std::any_cast<std::shared_ptr<AppKit::NSMenuItem>>(&sender);
      journal_.push_back("chose " + (item && *item ? (*item)->title() : std::string("?")));
    });
    menu_->setDelegate(delegate_);
    menu_->setAutoenablesItems(false);
    menu_->addItem(item("Open"));
    auto more = std::make_shared<AppKit::NSMenuItem>("More");
    auto submenu = std::make_shared<AppKit::NSMenu>();
    submenu->setAutoenablesItems(false);
    submenu->addItem(item("Deep"));
    auto hidden = item("Hidden");
    hidden->setHidden(true);
    submenu->addItem(hidden);
    more->setSubmenu(submenu);
    menu_->addItem(more);
    auto disabled = item("Disabled");
    disabled->setEnabled(false);
    menu_->addItem(disabled);
  }
  ~NSMenuPopUpTest() override {
    AppKit::NSApplication::install(std::make_shared<AppKit::NullWindowServerConnection>());
  }

  std::shared_ptr<AppKit::NSMenuItem> item(std::string title) {
    auto made = std::make_shared<AppKit::NSMenuItem>(std::move(title), "choose:");
    made->setTarget(target_);
    return made;
  }
  // The window server's report, handled inside the pop-up's main loop.
  void reportLater(std::optional<std::vector<std::string>> path) {
    boost::asio::post(loop_.executor(),
                      [this, path = std::move(path)] { connection_->deliver(AppKit::PopUpMenuClosed{path}); });
  }

  tolvane::testing::DrivenMainLoop loop_;
  std::shared_ptr<RecordingWindowServerConnection> connection_ = std::make_shared<RecordingWindowServerConnection>();
  std::shared_ptr<AppKit::NSApplication> application_;
  std::vector<std::string> journal_;
  std::shared_ptr<AppKit::NSActionTarget> target_ = std::make_shared<AppKit::NSActionTarget>();
  std::shared_ptr<JournalingMenuDelegate> delegate_ = std::make_shared<JournalingMenuDelegate>(journal_);
  std::shared_ptr<AppKit::NSMenu> menu_ = std::make_shared<AppKit::NSMenu>();
};

TEST_F(NSMenuPopUpTest, TheWindowServerGetsTheMenuAndItsCornerAndTheChoiceRunsAfterTheMenuClosed) {
  reportLater(std::vector<std::string>{"Open"});
  EXPECT_TRUE(menu_->popUpMenuPositioningItem(nullptr, {104, 300}, nullptr));
  EXPECT_EQ(journal_, (std::vector<std::string>{"willOpen", "didClose", "chose Open"}));
  auto shown = connection_->messagesOf<AppKit::PopUpMenu>();
  ASSERT_EQ(shown.size(), 1U);
  EXPECT_EQ(shown[0].location, (Foundation::CGPoint{104, 300}));
  EXPECT_EQ(shown[0].menu, menu_->snapshot());
  EXPECT_FALSE(menu_->isOpen());
}

TEST_F(NSMenuPopUpTest, WhatTheReportNamesDecidesWhetherAnythingIsChosen) {
  struct Row {
    std::optional<std::vector<std::string>> path;
    bool chosen;
    std::vector<std::string> journal;
    const char* what;
  };
  const std::vector<Row> rows{
      {std::nullopt, false, {"willOpen", "didClose"}, "dismissed"},
      {std::vector<std::string>{"More", "Deep"}, true, {"willOpen", "didClose", "chose Deep"}, "in a submenu"},
      {std::vector<std::string>{"More", "Hidden"}, false, {"willOpen", "didClose"}, "a hidden item"},
      {std::vector<std::string>{"Disabled"}, false, {"willOpen", "didClose"}, "a disabled item"},
      {std::vector<std::string>{"Nowhere"}, false, {"willOpen", "didClose"}, "no such title"},
      {std::vector<std::string>{"Open", "Deep"}, false, {"willOpen", "didClose"}, "a path past a plain item"},
  };
  for (const auto& row : rows) {
    journal_.clear();
    reportLater(row.path);
    EXPECT_EQ(menu_->popUpMenuPositioningItem(nullptr, {0, 0}, nullptr), row.chosen) << row.what;
    EXPECT_EQ(journal_, row.journal) << row.what;
  }
}

TEST_F(NSMenuPopUpTest, AMenuPoppedUpWhileAnotherWaitsDismissesTheOlderOne) {
  auto inner = std::make_shared<AppKit::NSMenu>();
  inner->setAutoenablesItems(false);
  inner->addItem(item("Inner"));
  bool innerChosen = false;
  // While the first menu waits, a handler pops up a second one; the report
  // that comes is the second's.
  boost::asio::post(loop_.executor(), [&] {
    reportLater(std::vector<std::string>{"Inner"});
    innerChosen = inner->popUpMenuPositioningItem(nullptr, {1, 1}, nullptr);
  });
  EXPECT_FALSE(menu_->popUpMenuPositioningItem(nullptr, {0, 0}, nullptr));
  EXPECT_TRUE(innerChosen);
  EXPECT_EQ(journal_, (std::vector<std::string>{"willOpen", "chose Inner", "didClose"}));
}

TEST_F(NSMenuPopUpTest, AReportWithNoMenuWaitingChangesNothing) {
  connection_->deliver(AppKit::PopUpMenuClosed{std::vector<std::string>{"Open"}});
  EXPECT_TRUE(journal_.empty());
  reportLater(std::nullopt);
  EXPECT_FALSE(menu_->popUpMenuPositioningItem(nullptr, {0, 0}, nullptr));
}

}  // namespace
