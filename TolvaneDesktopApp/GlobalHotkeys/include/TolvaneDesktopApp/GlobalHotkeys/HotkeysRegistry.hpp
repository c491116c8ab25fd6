#pragma once

#include <map>
#include <string>

#include "TolvaneDesktopApp/Records/IPCClientMetadata+Hotkey.hpp"

namespace tolvane {

// The hotkey registry (`Hotkeys`): made empty, with no hotkey registered
// until settings harmonisation sets them up. The global hotkeys subsystem
// implements it; until then a placeholder stands in. Main actor only; the
// application object's set-once slot owns the one registry of the process.
class HotkeysRegistry {
 public:
  // Hotkey id to hotkey.
  using Map = std::map<std::string, IPCClientMetadata::Hotkey>;

  HotkeysRegistry() = default;
  HotkeysRegistry(const HotkeysRegistry&) = delete;
  HotkeysRegistry& operator=(const HotkeysRegistry&) = delete;
  virtual ~HotkeysRegistry() = default;

  // Drops the earlier registrations and registers every hotkey of `hotkeys`
  // anew ("Setting up hotkeys"; one that cannot be registered is logged as
  // "Unable to set up hotkey"), then rebuilds the Secure Input Hyper
  // mirrors. Never throws.
  virtual void setUp(Map hotkeys) = 0;
};

}  // namespace tolvane
