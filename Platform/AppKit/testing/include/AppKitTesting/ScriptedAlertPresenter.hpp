#pragma once

#include <deque>
#include <mutex>
#include <optional>
#include <vector>

#include "AppKit/AlertPresenter.hpp"

namespace AppKit::testing {

// A presenter whose answers a test scripts: each alert takes the next
// scripted answer, else the default answer when one is set; an alert with
// neither stops the process with "modal alert shown without an answer" (the
// test's thread is inside the modal session and could not answer it). It
// records every alert shown. Safe from any thread.
class ScriptedAlertPresenter final : public AlertPresenter {
 public:
  // Answers the next alert with `response`.
  void answerNext(NSModalResponse response);
  // Answers every alert without a scripted answer with `response`.
  void setDefaultAnswer(std::optional<NSModalResponse> response);
  // The alerts shown so far, in order.
  std::vector<NSAlert> shown() const;

  NSModalResponse runModal(const NSAlert& alert) override;

 private:
  mutable std::mutex mutex_;
  std::deque<NSModalResponse> answers_;
  std::optional<NSModalResponse> defaultAnswer_;
  std::vector<NSAlert> shown_;
};

}  // namespace AppKit::testing
