#include <utility>
#include <vector>

#include "ApplicationServices/CGEvent.hpp"
#include "Foundation/FatalError.hpp"
#include "TolvaneKit/Concurrency/Disposable.hpp"
#include "TolvaneMacOSUtils/Keyboard/CGEvent+Keyboard.hpp"
#include "TolvaneMacOSUtils/Shortcut/Shortcut+Registry.hpp"
#include "TolvaneMacOSUtils/Shortcut/Shortcut+Subscription.hpp"

namespace tolvane {

namespace {

using Shortcut = Keyboard::Shortcut;
using Subscription = Keyboard::Shortcut::Subscription;
using Modifiers = Keyboard::Modifiers;

constexpr std::uint16_t kFirstModifierKeyCode = 54;
constexpr std::uint16_t kLastModifierKeyCode = 63;

std::vector<std::pair<Shortcut, Keyboard::Scope>> scoped(const std::vector<Shortcut>& local,
                                                         const std::vector<Shortcut>& global) {
  std::vector<std::pair<Shortcut, Keyboard::Scope>> all;
  all.reserve(local.size() + global.size());
  for (const auto& shortcut : local) all.emplace_back(shortcut, Keyboard::Scope::local);
  for (const auto& shortcut : global) all.emplace_back(shortcut, Keyboard::Scope::global);
  return all;
}

void cancelAll(const std::vector<std::shared_ptr<Subscription>>& subscriptions) {
  for (const auto& subscription : subscriptions) subscription->cancel();
}

// Without modifiers only an event without any modifier matches; with them,
// the event's must trigger them.
bool modifiersMatch(const std::optional<Modifiers>& wanted, Modifiers event) {
  if (!wanted) return event.isEmpty();
  return event.trigger(*wanted);
}

bool containsCode(const Keyboard::Mapping::KeyCodes& codes, std::uint16_t code) {
  for (auto candidate : codes) {
    if (candidate == code) return true;
  }
  return false;
}

// The key codes of an equivalent: the selected layout's; else the
// fallback's, then the equivalent's, in the ASCII-capable layout.
Keyboard::Mapping::KeyCodes keyCodesOf(const Shortcut::SingleStepEquivalent& key, const Keyboard::Pair& keyboards) {
  if (keyboards.selected) {
    auto codes = keyboards.selected->keyCodes(key.equivalent);
    if (!codes.empty()) return codes;
  }
  if (!keyboards.ascii) return {};
  if (key.fallback && !key.fallback->empty()) {
    auto codes = keyboards.ascii->keyCodes(*key.fallback);
    if (!codes.empty()) return codes;
  }
  return keyboards.ascii->keyCodes(key.equivalent);
}

}  // namespace

std::shared_ptr<Subscription> Keyboard::Shortcut::subscribe(Scope scope, ShortcutHandler handler) const {
  auto subscription = Registry::shared().subscribe(*this, scope);
  subscription->setEventHandler(
      Subscription::EventHandler(std::in_place_type<Subscription::Callback>, std::move(handler)));
  return subscription;
}

AsyncStream<Keyboard::Shortcut::Event> Keyboard::Shortcut::events(Scope scope) const {
  auto subscription = Registry::shared().subscribe(*this, scope);
  auto [stream, continuation] = AsyncStream<Event>::makeStream(AsyncStreamBufferingPolicy::unbounded());
  subscription->setEventHandler(
      Subscription::EventHandler(std::in_place_type<Subscription::Continuation>, continuation));
  // The stream owns its subscription until it ends.
  continuation.setOnTermination([subscription](auto) { subscription->cancel(); });
  return std::move(stream);
}

AsyncStream<Keyboard::ShortcutEvent> Keyboard::shortcutsEvents(const std::vector<Shortcut>& local,
                                                               const std::vector<Shortcut>& global) {
  auto all = scoped(local, global);
  if (all.empty()) Foundation::fatalError("Shortcut events need at least one shortcut");
  std::vector<std::shared_ptr<Subscription>> subscriptions;
  subscriptions.reserve(all.size());
  try {
    for (const auto& [shortcut, scope] : all)
      subscriptions.push_back(Shortcut::Registry::shared().subscribe(shortcut, scope));
  } catch (...) {
    cancelAll(subscriptions);
    throw;
  }
  auto [stream, continuation] = AsyncStream<ShortcutEvent>::makeStream(AsyncStreamBufferingPolicy::unbounded());
  for (const auto& subscription : subscriptions) {
    subscription->setEventHandler(
        Subscription::EventHandler(std::in_place_type<Subscription::Continuation>, continuation));
  }
  continuation.setOnTermination([subscriptions](auto) { cancelAll(subscriptions); });
  return std::move(stream);
}

std::shared_ptr<CancellableReference> Keyboard::subscribeToShortcuts(
    const std::vector<std::pair<Shortcut, Scope>>& shortcuts, ShortcutHandler handler) {
  if (shortcuts.empty()) Foundation::fatalError("Subscribing to shortcuts needs at least one shortcut");
  std::vector<std::shared_ptr<Subscription>> subscriptions;
  subscriptions.reserve(shortcuts.size());
  try {
    for (const auto& [shortcut, scope] : shortcuts) {
      auto subscription = Shortcut::Registry::shared().subscribe(shortcut, scope);
      subscription->setEventHandler(Subscription::EventHandler(std::in_place_type<Subscription::Callback>, handler));
      subscriptions.push_back(std::move(subscription));
    }
  } catch (...) {
    cancelAll(subscriptions);
    throw;
  }
  if (subscriptions.size() == 1) return subscriptions.front();
  return std::make_shared<Disposable>([subscriptions = std::move(subscriptions)] { cancelAll(subscriptions); });
}

std::shared_ptr<CancellableReference> Keyboard::subscribeToShortcuts(const std::vector<Shortcut>& local,
                                                                     const std::vector<Shortcut>& global,
                                                                     ShortcutHandler handler) {
  auto all = scoped(local, global);
  if (all.empty()) Foundation::fatalError("Subscribing to shortcuts needs at least one shortcut");
  return subscribeToShortcuts(all, std::move(handler));
}

bool Keyboard::Shortcut::matches(const ApplicationServices::CGEvent& event) const {
  return matches(event, Registry::shared().keyboard());
}

bool Keyboard::Shortcut::matches(const ApplicationServices::CGEvent& event, const Pair& keyboards) const {
  Modifiers held(event.flags());
  auto code = ::tolvane::keyCode(event);
  return std::visit(
      [&](const auto& kind) -> bool {
        using T = std::decay_t<decltype(kind)>;
        if constexpr (std::is_same_v<T, SingleTapModifiers>) {
          if (code < kFirstModifierKeyCode || code > kLastModifierKeyCode) return false;
          auto key = Modifiers::fromModifierKeyCode(code);
          if (!key) return false;
          const auto& wanted = kind.modifiers;
          bool pressedOne = key->trigger(wanted) || (wanted.count() >= 2 && key->isSubset(wanted));
          return pressedOne && held.trigger(wanted);
        } else if constexpr (std::is_same_v<T, SingleStepCode>) {
          return code == kind.code && modifiersMatch(kind.modifiers, held);
        } else if constexpr (std::is_same_v<T, SingleStepEquivalent>) {
          return containsCode(keyCodesOf(kind, keyboards), code) && modifiersMatch(kind.modifiers, held);
        } else {
          // A double tap is a sequence in time and a multistep shortcut
          // never fires: no single event is either.
          return false;
        }
      },
      kind());
}

}  // namespace tolvane
