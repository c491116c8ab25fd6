#pragma once

#include "AppKit/NSWindow.hpp"

namespace tolvane::MacOSUI::NSWindow {

// `NSWindow._sharesParentFirstResponder()`: makes `window` share its parent
// window's first responder through the private setter
// "_setSharesParentFirstResponder:" (called with YES). A window that does
// not answer it logs the warning "Cannot set sharesParentFirstResponder on
// NSWindow because it does not respond to the selector" and stays as it
// was. Main actor.
void sharesParentFirstResponder(AppKit::NSWindow& window);

// `NSWindow._forceMainAppearance()`: makes `window` always draw as the main
// window through "_setForceMainAppearance:"; without it, the warning
// "Cannot set forceMainAppearance on NSWindow because it does not respond
// to the selector". Main actor.
void forceMainAppearance(AppKit::NSWindow& window);

}  // namespace tolvane::MacOSUI::NSWindow
