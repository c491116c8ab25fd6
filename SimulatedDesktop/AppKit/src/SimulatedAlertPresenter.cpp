#include "SimulatedDesktop/SimulatedAlertPresenter.hpp"

#include <utility>

#include "AppKit/NSAlert.hpp"
#include "Foundation/FatalError.hpp"

namespace SimulatedDesktop {

SimulatedAlertPresenter::SimulatedAlertPresenter(std::shared_ptr<WorldLink> link, pid_t presenter)
    : link_(std::move(link)), presenter_(presenter) {
  if (!link_) Foundation::fatalError("A simulated alert presenter needs a world link");
}

AppKit::NSModalResponse SimulatedAlertPresenter::runModal(const AppKit::NSAlert& alert) {
  AlertRequest request{presenter_, alert.messageText, alert.informativeText, alert.buttons};
  auto answer = link_->query("presentAlert", [&request](World& world) { return world.presentAlert(request); });
  if (!answer) Foundation::fatalError("modal alert shown without an answer");
  return *answer;
}

}  // namespace SimulatedDesktop
