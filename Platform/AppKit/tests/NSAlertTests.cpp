/*
 * Checks that running a modal alert takes its answer from the installed presenter, and that the
 * process ends when nothing can supply one. The fixture installs a scripted presenter for each
 * test and takes it away again, so no test meets another's script.
 */
#include "AppKit/NSAlert.hpp"

#include <gtest/gtest.h>

#include <memory>

#include "AppKitTesting/ScriptedAlertPresenter.hpp"

namespace {

using AppKit::NSAlert;
using AppKit::testing::ScriptedAlertPresenter;

NSAlert twoButtons() {
  NSAlert alert;
  alert.messageText = "Question";
  alert.informativeText = "More";
  alert.alertStyle = NSAlert::Style::informational;
  alert.addButton("Yes");
  alert.addButton("No");
  return alert;
}

class NSAlertTest : public ::testing::Test {
 protected:
  void SetUp() override { NSAlert::installPresenter(presenter_); }
  void TearDown() override { NSAlert::installPresenter(nullptr); }
  std::shared_ptr<ScriptedAlertPresenter> presenter_ = std::make_shared<ScriptedAlertPresenter>();
};

TEST_F(NSAlertTest, RunModalReturnsTheScriptedAnswersInOrderAndRecordsTheAlerts) {
  // One queued answer, then the default: the first run uses up the second-button answer, and the
  // second run falls back to the first button.
  presenter_->answerNext(AppKit::NSAlertSecondButtonReturn);
  presenter_->setDefaultAnswer(AppKit::NSAlertFirstButtonReturn);
  EXPECT_EQ(twoButtons().runModal(), AppKit::NSAlertSecondButtonReturn);
  EXPECT_EQ(twoButtons().runModal(), AppKit::NSAlertFirstButtonReturn);

  auto shown = presenter_->shown();
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0], twoButtons());
  EXPECT_EQ(shown[0].buttons, (std::vector<std::string>{"Yes", "No"}));
}

TEST_F(NSAlertTest, AnAlertWithoutAnAnswerStopsTheProcess) {
  EXPECT_DEATH(twoButtons().runModal(), "modal alert shown without an answer");
}

TEST(NSAlertWithoutPresenterTest, StopsTheProcess) {
  // Set to null here so the result does not hang on which test ran before.
  NSAlert::installPresenter(nullptr);
  EXPECT_DEATH(twoButtons().runModal(), "No alert presenter is installed");
}

}  // namespace
