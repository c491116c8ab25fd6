#include "TolvaneDesktopApp/Records/AppMenuBarGetMenuBarRequestOutput.hpp"

#include "TolvaneDesktopApp/Records/IPCClientMetadata+Hotkey.hpp"

namespace tolvane {

void encode(Encoder& encoder, const AppMenuBarGetMenuBarRequestOutput::EncodedShortcut& shortcut) {
  auto object = encoder.container();
  object.encode(shortcut.locality, "locality");
  auto kind = object.nestedContainer("kind");
  encodeHotkeyKind(kind, shortcut.shortcut);
}

}  // namespace tolvane
