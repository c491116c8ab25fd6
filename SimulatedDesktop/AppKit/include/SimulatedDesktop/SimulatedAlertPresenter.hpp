#pragma once

#include <sys/types.h>

#include <memory>

#include "AppKit/AlertPresenter.hpp"
#include "SimulatedDesktop/WorldLink.hpp"

namespace SimulatedDesktop {

// Alerts shown on the world: the presenting process comes to the front and
// the world answers from its scripted answers or its policy. The answer
// comes back to the main loop, which the session runs meanwhile (one
// handler at a time), so work that arrives while the alert shows runs, as
// on the platform. An alert with neither answer nor policy stops the
// process with "modal alert shown without an answer" (the main thread is
// inside the modal session and nobody could answer it). Called on the main
// thread only, like every modal session. Shares the link.
class SimulatedAlertPresenter final : public AppKit::AlertPresenter {
 public:
  SimulatedAlertPresenter(std::shared_ptr<WorldLink> link, pid_t presenter);

  AppKit::NSModalResponse runModal(const AppKit::NSAlert& alert) override;

 private:
  std::shared_ptr<WorldLink> link_;
  pid_t presenter_;
};

}  // namespace SimulatedDesktop
