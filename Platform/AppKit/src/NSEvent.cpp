/*
 * Asks the shared application's connection for the mouse location.
 */
#include "AppKit/NSEvent.hpp"

#include "AppKit/NSApplication.hpp"

namespace AppKit {

Foundation::CGPoint NSEvent::mouseLocation() { return NSApplication::shared()->connection()->mouseLocation(); }

}  // namespace AppKit
