#pragma once

#include <memory>

#include "TolvaneMacOSUtils/Keyboard/Keyboard.hpp"
#include "TolvaneMacOSUtils/Shortcut/Shortcut+Subscription.hpp"
#include "TolvaneMacOSUtils/Shortcut/Shortcut.hpp"

namespace tolvane {

// Makes the subscriber of a shortcut by its kind (single tap, double tap,
// key code, key equivalent), given the current keyboard pair; throws
// `Keyboard::Shortcut::Subscription::Error` (`unsupportedShortcut` for a
// multistep shortcut). The shared registry's factory
// (Shortcut+SubscriberFactory.cpp).
std::shared_ptr<Keyboard::Shortcut::Subscriber> makeSubscriber(const Keyboard::Shortcut& shortcut,
                                                               const std::shared_ptr<const Keyboard>& selected,
                                                               const std::shared_ptr<const Keyboard>& ascii);

}  // namespace tolvane
