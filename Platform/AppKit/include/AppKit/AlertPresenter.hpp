#pragma once

#include "AppKit/NSAlert.hpp"

namespace AppKit {

// The seam behind `NSAlert::runModal`: shows an alert, brings the
// application to the front and returns the answer. The simulated desktop
// answers from its alert policy; tests install a scripted presenter. Called
// on the main thread; it may run other work of that thread while it waits,
// as a modal session does.
class AlertPresenter {
 public:
  virtual ~AlertPresenter() = default;
  virtual NSModalResponse runModal(const NSAlert& alert) = 0;
};

// A presenter for programs run in a terminal before a desktop is there: it
// writes the alert's texts and buttons to standard error and answers with
// the first button at once.
class StandardErrorAlertPresenter final : public AlertPresenter {
 public:
  NSModalResponse runModal(const NSAlert& alert) override;
};

}  // namespace AppKit
