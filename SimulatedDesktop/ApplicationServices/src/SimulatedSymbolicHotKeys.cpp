/*
 * Forwards reads and writes of symbolic hot keys to the world over the link, keeping no copy of a
 * setting on this side.
 */
#include "SimulatedDesktop/SimulatedSymbolicHotKeys.hpp"

#include <utility>

#include "Foundation/FatalError.hpp"
#include "SimulatedDesktop/WorldSpacesRequests.hpp"

namespace SimulatedDesktop {

SimulatedSymbolicHotKeys::SimulatedSymbolicHotKeys(std::shared_ptr<WorldLink> link) : link_(std::move(link)) {
  if (!link_) Foundation::fatalError("The simulated symbolic hot keys need a world link");
}

ApplicationServices::CGError SimulatedSymbolicHotKeys::value(ApplicationServices::CGSSymbolicHotKey hotKey,
                                                             ApplicationServices::CGSSymbolicHotKeyValue& value) const {
  auto answer = link_->query(SymbolicHotKeyValue{hotKey});
  // The caller's value is written only on success. After an error it still holds what it held
  // before, so the returned error must be looked at first.
  if (answer.error == ApplicationServices::kCGErrorSuccess) value = answer.value;
  return answer.error;
}

bool SimulatedSymbolicHotKeys::isEnabled(ApplicationServices::CGSSymbolicHotKey hotKey) const {
  return link_->query(IsSymbolicHotKeyEnabled{hotKey});
}

// Const even though a setting changes: the state lives in the world, not in this object.
ApplicationServices::CGError SimulatedSymbolicHotKeys::setEnabled(ApplicationServices::CGSSymbolicHotKey hotKey,
                                                                  bool enabled) const {
  return link_->query(SetSymbolicHotKeyEnabled{hotKey, enabled});
}

}  // namespace SimulatedDesktop
