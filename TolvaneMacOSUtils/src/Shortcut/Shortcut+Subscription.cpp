#include "TolvaneMacOSUtils/Shortcut/Shortcut+Subscription.hpp"

#include <atomic>
#include <string>
#include <utility>

#include "TolvaneKit/Concurrency/MainActor+Task.hpp"

namespace tolvane {

namespace {

std::uint64_t nextSubscriptionId() {
  static std::atomic<std::uint64_t> next{1};
  return next.fetch_add(1, std::memory_order_relaxed);
}

std::string modifiersText(const std::optional<Keyboard::Modifiers>& modifiers) {
  return modifiers ? modifiers->description() : std::string("nil");
}

}  // namespace

// --- Subscription ---

std::shared_ptr<Keyboard::Shortcut::Subscription> Keyboard::Shortcut::Subscription::make(Shortcut shortcut,
                                                                                         Scope scope) {
  return std::make_shared<Subscription>(std::move(shortcut), scope);
}

Keyboard::Shortcut::Subscription::Subscription(Shortcut shortcut, Scope scope)
    : shortcut_(std::move(shortcut)), scope_(scope), id_(nextSubscriptionId()) {}

Keyboard::Shortcut::Subscription::~Subscription() { cancel(); }

void Keyboard::Shortcut::Subscription::setCancellationHandler(CancellationHandler handler) {
  CancellationHandler replaced;
  std::lock_guard lock(mutex_);
  replaced = std::exchange(state_.cancellationHandler, std::move(handler));
  // `replaced` is released after the lock (declared before the guard).
}

void Keyboard::Shortcut::Subscription::setEventHandler(EventHandler handler) {
  std::optional<EventHandler> replaced;
  std::lock_guard lock(mutex_);
  replaced = std::exchange(state_.eventHandler, std::move(handler));
}

void Keyboard::Shortcut::Subscription::cancel() {
  CancellationHandler handler;
  std::optional<EventHandler> released;
  {
    std::lock_guard lock(mutex_);
    handler = std::exchange(state_.cancellationHandler, nullptr);
    released = std::exchange(state_.eventHandler, std::nullopt);
  }
  released.reset();
  if (!handler) return;
  // Off the main thread the task keeps the subscription alive until the
  // handler has run (nothing to keep while it is being destroyed).
  auto keepAlive = weak_from_this().lock();
  MainActor::runOrStartDetached([handler = std::move(handler), keepAlive = std::move(keepAlive)] { handler(true); });
}

bool Keyboard::Shortcut::Subscription::isCancelled() const {
  std::lock_guard lock(mutex_);
  return !state_.cancellationHandler;
}

bool Keyboard::Shortcut::Subscription::deliver(const RawEvent& raw) {
  std::optional<EventHandler> handler;
  {
    std::lock_guard lock(mutex_);
    handler = state_.eventHandler;
  }
  if (!handler) return false;
  Event event{shortcut_, raw};
  if (auto* callback = std::get_if<Callback>(&*handler)) return *callback && (*callback)(event);
  std::get<Continuation>(*handler).yield(std::move(event));
  return true;
}

// --- Error ---

bool Keyboard::Shortcut::Subscription::Error::CarbonCancellationFailed::operator==(
    const CarbonCancellationFailed& other) const {
  return shortcut == other.shortcut && underlying == other.underlying;
}

Keyboard::Shortcut::Subscription::Error::Error(Case value) : value_(std::make_shared<const Case>(std::move(value))) {}

using SubscriptionError = Keyboard::Shortcut::Subscription::Error;

SubscriptionError SubscriptionError::carbonRegistrationFailed(std::uint16_t keyCode,
                                                              std::optional<Modifiers> modifiers) {
  return Error(CarbonRegistrationFailed{keyCode, modifiers});
}
SubscriptionError SubscriptionError::carbonDeregistrationFailed(std::int32_t status) {
  return Error(CarbonDeregistrationFailed{status});
}
SubscriptionError SubscriptionError::carbonEventHandlerInstallationFailed(std::uint16_t keyCode,
                                                                          std::optional<Modifiers> modifiers) {
  return Error(CarbonEventHandlerInstallationFailed{keyCode, modifiers});
}
SubscriptionError SubscriptionError::carbonEventHandlerRemovalFailed(std::int32_t status) {
  return Error(CarbonEventHandlerRemovalFailed{status});
}
SubscriptionError SubscriptionError::carbonCancellationFailed(Shortcut shortcut, std::vector<Error> underlying) {
  return Error(CarbonCancellationFailed{std::move(shortcut), std::move(underlying)});
}
SubscriptionError SubscriptionError::localMonitorFailed(Shortcut shortcut) {
  return Error(LocalMonitorFailed{std::move(shortcut)});
}
SubscriptionError SubscriptionError::globalMonitorFailed(Shortcut shortcut) {
  return Error(GlobalMonitorFailed{std::move(shortcut)});
}
SubscriptionError SubscriptionError::keyCodeNotFound(std::string equivalent) {
  return Error(KeyCodeNotFound{std::move(equivalent)});
}
SubscriptionError SubscriptionError::unsupportedShortcut(Shortcut shortcut) {
  return Error(UnsupportedShortcut{std::move(shortcut)});
}

std::string_view SubscriptionError::caseName() const {
  static constexpr std::string_view kNames[] = {"carbonRegistrationFailed",
                                                "carbonDeregistrationFailed",
                                                "carbonEventHandlerInstallationFailed",
                                                "carbonEventHandlerRemovalFailed",
                                                "carbonCancellationFailed",
                                                "localMonitorFailed",
                                                "globalMonitorFailed",
                                                "keyCodeNotFound",
                                                "unsupportedShortcut"};
  return kNames[value_->index()];
}

std::string SubscriptionError::debugDescription() const {
  std::string text(caseName());
  std::visit(
      [&text](const auto& value) {
        using T = std::decay_t<decltype(value)>;
        if constexpr (std::is_same_v<T, CarbonRegistrationFailed> ||
                      std::is_same_v<T, CarbonEventHandlerInstallationFailed>) {
          text += "(keyCode: " + std::to_string(value.keyCode) + ", modifiers: " + modifiersText(value.modifiers) + ")";
        } else if constexpr (std::is_same_v<T, CarbonDeregistrationFailed> ||
                             std::is_same_v<T, CarbonEventHandlerRemovalFailed>) {
          text += "(" + std::to_string(value.status) + ")";
        } else if constexpr (std::is_same_v<T, CarbonCancellationFailed>) {
          text += "(" + value.shortcut.description() + ", underlying: [";
          for (std::size_t i = 0; i < value.underlying.size(); ++i) {
            if (i > 0) text += ", ";
            text += value.underlying[i].debugDescription();
          }
          text += "])";
        } else if constexpr (std::is_same_v<T, KeyCodeNotFound>) {
          text += "(\"" + value.equivalent + "\")";
        } else {
          text += "(" + value.shortcut.description() + ")";
        }
      },
      *value_);
  return text;
}

}  // namespace tolvane
