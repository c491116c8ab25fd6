/*
 * Answers modal alerts from a first-in, first-out queue with an optional default, under one mutex
 * that also guards the record of alerts.
 */
#include "AppKitTesting/ScriptedAlertPresenter.hpp"

#include "Foundation/FatalError.hpp"

namespace AppKit::testing {

void ScriptedAlertPresenter::answerNext(NSModalResponse response) {
  std::lock_guard lock(mutex_);
  answers_.push_back(response);
}

void ScriptedAlertPresenter::setDefaultAnswer(std::optional<NSModalResponse> response) {
  std::lock_guard lock(mutex_);
  defaultAnswer_ = response;
}

std::vector<NSAlert> ScriptedAlertPresenter::shown() const {
  std::lock_guard lock(mutex_);
  return shown_;
}

NSModalResponse ScriptedAlertPresenter::runModal(const NSAlert& alert) {
  std::optional<NSModalResponse> answer;
  {
    std::lock_guard lock(mutex_);
    shown_.push_back(alert);
    if (!answers_.empty()) {
      answer = answers_.front();
      answers_.pop_front();
    } else {
      // The default is not used up: with one queued answer, the first alert takes that and every
      // later one gets the default.
      answer = defaultAnswer_;
    }
  }
  if (!answer) Foundation::fatalError("modal alert shown without an answer");
  return *answer;
}

}  // namespace AppKit::testing
