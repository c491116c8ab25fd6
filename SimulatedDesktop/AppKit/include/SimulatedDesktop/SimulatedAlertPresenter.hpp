#pragma once

#include <sys/types.h>

#include <memory>

#include "AppKit/AlertPresenter.hpp"
#include "SimulatedDesktop/WorldLink.hpp"

namespace SimulatedDesktop {

// Alerts shown on the world: the presenting process comes to the front and
// the world answers from its scripted answers or its policy. An alert with
// neither stops the process with "modal alert shown without an answer" (the
// main thread is inside the modal session and nobody could answer it).
// Called on the main thread, like every modal session. Shares the link.
class SimulatedAlertPresenter final : public AppKit::AlertPresenter {
 public:
  SimulatedAlertPresenter(std::shared_ptr<WorldLink> link, pid_t presenter);

  AppKit::NSModalResponse runModal(const AppKit::NSAlert& alert) override;

 private:
  std::shared_ptr<WorldLink> link_;
  pid_t presenter_;
};

}  // namespace SimulatedDesktop
