#include "TolvaneMacOSUI/NSImage+Helpers.hpp"

namespace tolvane::MacOSUI {

std::shared_ptr<AppKit::NSImage> symbolImage(const std::string& name) {
  return AppKit::NSImage::withSystemSymbolName(name, name);
}

}  // namespace tolvane::MacOSUI
