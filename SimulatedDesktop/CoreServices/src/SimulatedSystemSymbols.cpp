#include "SimulatedDesktop/SimulatedSystemSymbols.hpp"

#include <atomic>
#include <string>
#include <utility>

#include "Foundation/FatalError.hpp"
#include "Foundation/NoDestructor.hpp"
#include "SimulatedDesktop/WorldServiceRequests.hpp"

namespace SimulatedDesktop {

namespace {

struct DockTarget {
  std::shared_ptr<WorldLink> link;
  pid_t self = 0;
};

// The world the handed-out Dock function sends to. Never destroyed: the
// function may be called while the process exits.
std::atomic<std::shared_ptr<const DockTarget>>& dockTarget() {
  static Foundation::NoDestructor<std::atomic<std::shared_ptr<const DockTarget>>> target;
  return *target;
}

void simulatedCoreDockSendNotification(const char* name, int /*unused*/) {
  auto target = dockTarget().load();
  if (!target || !name) return;
  target->link->post(SendDockNotification{target->self, std::string(name)});
}

}  // namespace

SimulatedSystemSymbols::SimulatedSystemSymbols(std::shared_ptr<WorldLink> link, pid_t self)
    : link_(std::move(link)), self_(self) {
  if (!link_) Foundation::fatalError("Simulated system symbols need a world link");
}

void* SimulatedSystemSymbols::function(std::string_view name) const {
  if (name != "CoreDockSendNotification") return nullptr;
  dockTarget().store(std::make_shared<const DockTarget>(DockTarget{link_, self_}));
  return reinterpret_cast<void*>(&simulatedCoreDockSendNotification);
}

}  // namespace SimulatedDesktop
