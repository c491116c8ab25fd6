#pragma once

#include <memory>
#include <string>

#include "ScriptingBridge/SBObject.hpp"
#include "SimulatedDesktop/WorldLink.hpp"

namespace SimulatedDesktop {

// Scripting Bridge over the world: the one scriptable application here is
// the simulated Shortcuts Events application (`WorldShortcutsApp`), whose
// objects are references (the application, a shortcut, a folder by index)
// that ask the world on every call, one named question each. The element
// array's `get` waits for the world's listing, which answers after the
// application's listing delay on the world's clock; that wait has no
// time limit of its own because it is counted in virtual time, which only
// the world's clock can tell (a world that ends first breaks it with an
// exception). Any thread; shares the link.
class SimulatedScriptingBridge final : public ScriptingBridge::ScriptingBridgeService {
 public:
  explicit SimulatedScriptingBridge(std::shared_ptr<WorldLink> link);

  std::shared_ptr<const ScriptingBridge::SBApplicationBackend> application(
      const std::string& bundleIdentifier) const override;

 private:
  std::shared_ptr<WorldLink> link_;
};

}  // namespace SimulatedDesktop
