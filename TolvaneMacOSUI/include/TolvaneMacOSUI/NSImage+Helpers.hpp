#pragma once

#include <memory>
#include <string>

#include "AppKit/NSImage.hpp"

namespace tolvane::MacOSUI {

// `NSImage.init(symbolName:)`: the system symbol `name`, with the name as
// its accessibility description too; nothing when the system has no such
// symbol. Main actor.
std::shared_ptr<AppKit::NSImage> symbolImage(const std::string& name);

}  // namespace tolvane::MacOSUI
