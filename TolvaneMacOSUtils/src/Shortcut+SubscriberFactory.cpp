#include "TolvaneMacOSUtils/Shortcut+SubscriberFactory.hpp"

namespace tolvane {

// Placeholder until the subscriber classes land: no kind can be served yet.
std::shared_ptr<Keyboard::Shortcut::Subscriber> makeSubscriber(const Keyboard::Shortcut& shortcut,
                                                               const std::shared_ptr<const Keyboard>& /*selected*/,
                                                               const std::shared_ptr<const Keyboard>& /*ascii*/) {
  throw Keyboard::Shortcut::Subscription::Error::unsupportedShortcut(shortcut);
}

}  // namespace tolvane
