#include "TolvaneMacOSUtils/Shortcut/Shortcut+SubscriberFactory.hpp"

#include <variant>

#include "TolvaneMacOSUtils/Shortcut/Shortcut+Subscribers.hpp"

namespace tolvane {

std::shared_ptr<Keyboard::Shortcut::Subscriber> makeSubscriber(const Keyboard::Shortcut& shortcut,
                                                               const std::shared_ptr<const Keyboard>& selected,
                                                               const std::shared_ptr<const Keyboard>& ascii) {
  using Shortcut = Keyboard::Shortcut;
  const auto& kind = shortcut.kind();
  if (std::holds_alternative<Shortcut::SingleTapModifiers>(kind)) {
    return std::make_shared<Shortcut::SingleTapSubscriber>(shortcut);
  }
  if (std::holds_alternative<Shortcut::DoubleTapModifier>(kind)) {
    return std::make_shared<Shortcut::DoubleTapSubscriber>(shortcut);
  }
  if (std::holds_alternative<Shortcut::SingleStepCode>(kind)) {
    return std::make_shared<Shortcut::KeyCodeSubscriber>(shortcut);
  }
  if (std::holds_alternative<Shortcut::SingleStepEquivalent>(kind)) {
    return std::make_shared<Shortcut::KeyEquivalentSubscriber>(shortcut, *selected, *ascii);
  }
  throw Shortcut::Subscription::Error::unsupportedShortcut(shortcut);
}

}  // namespace tolvane
