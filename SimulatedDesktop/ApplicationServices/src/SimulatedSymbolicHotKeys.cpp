#include "SimulatedDesktop/SimulatedSymbolicHotKeys.hpp"

#include <utility>

#include "Foundation/FatalError.hpp"
#include "SimulatedDesktop/World.hpp"

namespace SimulatedDesktop {

SimulatedSymbolicHotKeys::SimulatedSymbolicHotKeys(std::shared_ptr<WorldLink> link) : link_(std::move(link)) {
  if (!link_) Foundation::fatalError("The simulated symbolic hot keys need a world link");
}

ApplicationServices::CGError SimulatedSymbolicHotKeys::value(ApplicationServices::CGSSymbolicHotKey hotKey,
                                                             ApplicationServices::CGSSymbolicHotKeyValue& value) const {
  auto [error, read] = link_->query("CGSGetSymbolicHotKeyValue", [hotKey](World& world) {
    ApplicationServices::CGSSymbolicHotKeyValue read;
    auto error = world.symbolicHotKeys().value(hotKey, read);
    return std::pair{error, read};
  });
  if (error == ApplicationServices::kCGErrorSuccess) value = read;
  return error;
}

bool SimulatedSymbolicHotKeys::isEnabled(ApplicationServices::CGSSymbolicHotKey hotKey) const {
  return link_->query("CGSIsSymbolicHotKeyEnabled",
                      [hotKey](World& world) { return world.symbolicHotKeys().isEnabled(hotKey); });
}

ApplicationServices::CGError SimulatedSymbolicHotKeys::setEnabled(ApplicationServices::CGSSymbolicHotKey hotKey,
                                                                  bool enabled) const {
  return link_->query("CGSSetSymbolicHotKeyEnabled",
                      [hotKey, enabled](World& world) { return world.symbolicHotKeys().setEnabled(hotKey, enabled); });
}

}  // namespace SimulatedDesktop
