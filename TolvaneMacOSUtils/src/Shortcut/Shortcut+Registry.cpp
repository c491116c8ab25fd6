#include "TolvaneMacOSUtils/Shortcut/Shortcut+Registry.hpp"

#include <algorithm>
#include <atomic>
#include <utility>

#include "Dispatch/MainThreadPrecondition.hpp"
#include "Foundation/FatalError.hpp"
#include "Foundation/NoDestructor.hpp"
#include "TolvaneKit/Concurrency/MainActor+Task.hpp"
#include "TolvaneLog/Logger.hpp"
#include "TolvaneMacOSUtils/Log+DesktopUtils.hpp"

namespace tolvane {

namespace {

using Shortcut = Keyboard::Shortcut;
using Registry = Keyboard::Shortcut::Registry;
using Modifiers = Keyboard::Modifiers;

// Read on every key event by the event tap: one atomic load.
std::atomic<bool>& pausedFlag() {
  static std::atomic<bool> flag{false};
  return flag;
}

std::uint64_t nextPauseRequestId() {
  static std::atomic<std::uint64_t> next{1};
  return next.fetch_add(1, std::memory_order_relaxed);
}

std::unique_ptr<Registry>& sharedSlot() {
  // Main-thread state only: no pool thread reaches it.
  static Foundation::NoDestructor<std::unique_ptr<Registry>> slot;
  return *slot;
}

// The side of the first of command, option, control and shift that names
// exactly one side; nothing when none does.
std::optional<Modifiers::Trigger> firstSide(Modifiers modifiers) {
  for (auto side : {modifiers.isCommand(), modifiers.isOption(), modifiers.isControl(), modifiers.isShift()}) {
    if (side && *side != Modifiers::Trigger::any) return side;
  }
  return std::nullopt;
}

std::optional<Modifiers> tapModifiers(const Shortcut& shortcut, bool doubleTap) {
  if (doubleTap) {
    if (const auto* tap = std::get_if<Shortcut::DoubleTapModifier>(&shortcut.kind())) return tap->modifiers;
  } else if (const auto* tap = std::get_if<Shortcut::SingleTapModifiers>(&shortcut.kind())) {
    return tap->modifiers;
  }
  return std::nullopt;
}

}  // namespace

bool Keyboard::Shortcut::areShortcutsPaused() { return pausedFlag().load(std::memory_order_acquire); }

// --- PauseRequest ---

Keyboard::Shortcut::PauseRequest::PauseRequest(Handler handler)
    : id_(nextPauseRequestId()), handler_(std::move(handler)) {}

Keyboard::Shortcut::PauseRequest::~PauseRequest() { cancel(); }

void Keyboard::Shortcut::PauseRequest::cancel() {
  Handler handler;
  {
    std::lock_guard lock(mutex_);
    handler = std::exchange(handler_, nullptr);
  }
  if (handler) handler(id_);
}

bool Keyboard::Shortcut::PauseRequest::isCancelled() const {
  std::lock_guard lock(mutex_);
  return !handler_;
}

// --- Registry ---

Registry& Registry::shared() {
  Dispatch::preconditionMainThread("The shortcut registry");
  auto& slot = sharedSlot();
  if (!slot) slot = std::make_unique<Registry>(makeSubscriber);
  return *slot;
}

void Registry::resetForTesting(SubscriberFactory factory) {
  resetForTesting();
  sharedSlot() = std::make_unique<Registry>(std::move(factory));
}

void Registry::resetForTesting() {
  Dispatch::preconditionMainThread("The shortcut registry");
  sharedSlot().reset();
  KeyboardLayouts::resetForTesting();
  pausedFlag().store(false);
}

Registry::Registry(SubscriberFactory factory) : factory_(std::move(factory)) {
  Dispatch::preconditionMainThread("The shortcut registry");
  auto& layouts = KeyboardLayouts::shared();
  // The layouts live as long as the shared registry (both are ended
  // together), and this hook is cleared when the registry goes.
  layouts.setAdapt([this](const Keyboard::Pair& pair) { adaptSubscribers(pair); });
  layouts.setSubscriberCount([this] { return subscribers_.size(); });
}

Registry::~Registry() {
  if (!MainActor::isMainThread()) return;
  if (auto* layouts = KeyboardLayouts::existing()) {
    layouts->setAdapt(nullptr);
    layouts->setSubscriberCount(nullptr);
  }
}

std::shared_ptr<Shortcut::Subscription> Registry::subscribe(const Shortcut& shortcut, Scope scope) {
  Dispatch::preconditionMainThread("The shortcut registry");
  if (auto found = subscribers_.find(shortcut); found != subscribers_.end()) {
    // Held while it makes the subscription: it may call back into us.
    auto subscriber = found->second;
    return subscriber->makeSubscription(scope);
  }
  if (std::holds_alternative<Shortcut::Multistep>(shortcut.kind())) {
    throw Subscription::Error::unsupportedShortcut(shortcut);
  }
  auto pair = keyboard();
  auto subscriber = factory_(shortcut, pair.selected, pair.ascii);
  if (!subscriber) throw Subscription::Error::unsupportedShortcut(shortcut);
  if (!(subscriber->shortcut() == shortcut)) {
    Foundation::fatalError("A shortcut subscriber was made for another shortcut");
  }
  // Stored only once its first subscription is made: making it may store
  // the subscribers of other shortcuts first.
  auto subscription = subscriber->makeSubscription(scope);
  subscribers_.insert_or_assign(shortcut, std::move(subscriber));
  return subscription;
}

std::shared_ptr<Shortcut::PauseRequest> Registry::requestPause() {
  Dispatch::preconditionMainThread("The shortcut registry");
  // The handler keeps no request and no registry: the release step finds
  // the shared registry on the main actor, and only compares ids.
  auto request = std::make_shared<PauseRequest>([](std::uint64_t id) {
    MainActor::runOrStartDetached([id] {
      if (auto& registry = sharedSlot()) registry->release(id);
    });
  });
  pauseRequests_.push_back(PauseEntry{request->id(), request});
  pausedFlag().store(true, std::memory_order_release);
  // Told once per pause, by what they were told last: a request released
  // elsewhere may still be on its way here, its subscribers still paused.
  if (!subscribersPaused_) {
    subscribersPaused_ = true;
    for (const auto& subscriber : snapshot()) {
      try {
        subscriber->setPaused(true);
      } catch (...) {
        // Dropping the request runs the release step, which resumes every
        // subscriber.
        request.reset();
        throw;
      }
    }
  }
  return request;
}

void Registry::release(std::uint64_t id) {
  Dispatch::preconditionMainThread("The shortcut registry");
  std::erase_if(pauseRequests_, [id](const PauseEntry& entry) { return entry.id == id || entry.request.expired(); });
  if (!pauseRequests_.empty()) return;
  pausedFlag().store(false, std::memory_order_release);
  // The release of a request whose entry an earlier release already pruned
  // finds them resumed: they are told once.
  if (!subscribersPaused_) return;
  subscribersPaused_ = false;
  for (const auto& subscriber : snapshot()) {
    try {
      subscriber->setPaused(false);
    } catch (...) {
      Log::logger::error(Log::Domains::DesktopUtils{}, "Failed to unpause keyboard shortcut subscribers",
                         Foundation::currentError(),
                         Log::Submission{"macos-utils", "keyboard", "shortcut", "hotkey", "unpause"});
      return;
    }
  }
}

std::size_t Registry::livePauseRequestCount() const {
  return static_cast<std::size_t>(std::count_if(pauseRequests_.begin(), pauseRequests_.end(),
                                                [](const PauseEntry& entry) { return !entry.request.expired(); }));
}

bool Registry::didChangeKeyboardLayout() {
  Dispatch::preconditionMainThread("The shortcut registry");
  return KeyboardLayouts::shared().didChangeKeyboardLayout();
}

void Registry::adaptSubscribers(const Keyboard::Pair& pair) {
  // A snapshot: adapting may subscribe and cancel shortcuts through us.
  for (const auto& subscriber : snapshot()) {
    try {
      subscriber->adapt(pair.selected, pair.ascii);
    } catch (...) {
      Log::logger::error(Log::Domains::DesktopUtils{},
                         "Failed to adapt keyboard shortcut subscriber to new keyboard layout",
                         Foundation::currentError());
    }
  }
}

void Registry::removeSubscriberIfUnused(const Shortcut& shortcut) {
  Dispatch::preconditionMainThread("The shortcut registry");
  auto found = subscribers_.find(shortcut);
  if (found == subscribers_.end() || !found->second->isEmpty()) return;
  // Released after the map no longer names it: its destruction may call
  // back into us.
  auto subscriber = std::move(found->second);
  subscribers_.erase(found);
  subscriber.reset();
}

bool Registry::hasSiblingDirectionalShortcut(const Shortcut& shortcut) const {
  Dispatch::preconditionMainThread("The shortcut registry");
  const auto* code = std::get_if<Shortcut::SingleStepCode>(&shortcut.kind());
  if (!code || !code->modifiers || !code->modifiers->isSelective()) return false;
  auto normalized = shortcut.normalized();
  for (const auto& [other, subscriber] : subscribers_) {
    if (other == shortcut) continue;
    const auto* otherCode = std::get_if<Shortcut::SingleStepCode>(&other.kind());
    if (!otherCode || otherCode->code != code->code) continue;
    if (!otherCode->modifiers || !otherCode->modifiers->isSelective()) continue;
    if (other.normalized() == normalized) return true;
  }
  return false;
}

bool Registry::hasDirectionalTap(const Shortcut& shortcut, Modifiers::Trigger direction, bool doubleTap) const {
  Dispatch::preconditionMainThread("The shortcut registry");
  auto modifiers = tapModifiers(shortcut, doubleTap);
  if (!modifiers || modifiers->isSelective()) return false;
  for (const auto& [other, subscriber] : subscribers_) {
    if (other == shortcut) continue;
    auto otherModifiers = tapModifiers(other, doubleTap);
    if (!otherModifiers || !otherModifiers->isSelective()) continue;
    if (otherModifiers->normalized() != modifiers->normalized()) continue;
    auto side = firstSide(*otherModifiers);
    if (!side) continue;
    if (direction == Modifiers::Trigger::any || *side == direction) return true;
  }
  return false;
}

bool Registry::hasDirectionalDoubleTap(const Shortcut& shortcut, Modifiers::Trigger direction) const {
  return hasDirectionalTap(shortcut, direction, true);
}

bool Registry::hasDirectionalSingleTap(const Shortcut& shortcut, Modifiers::Trigger direction) const {
  return hasDirectionalTap(shortcut, direction, false);
}

void Registry::markSingleTapModifierConsumedInCombo(Modifiers modifiers) {
  Dispatch::preconditionMainThread("The shortcut registry");
  if (modifiers.isEmpty()) return;
  for (const auto& subscriber : snapshot()) {
    auto tap = tapModifiers(subscriber->shortcut(), false);
    if (tap && (modifiers == *tap || modifiers.trigger(*tap))) subscriber->setDidConsumeModifierInCombo();
  }
}

void Registry::markDoubleTapModifierConsumedInCombo(Modifiers modifiers) {
  Dispatch::preconditionMainThread("The shortcut registry");
  if (modifiers.isEmpty()) return;
  for (const auto& subscriber : snapshot()) {
    auto tap = tapModifiers(subscriber->shortcut(), true);
    if (tap && (modifiers == *tap || modifiers.trigger(*tap))) subscriber->setDidConsumeModifierInCombo();
  }
}

Keyboard::Pair Registry::keyboard() const {
  Dispatch::preconditionMainThread("The shortcut registry");
  return KeyboardLayouts::shared().pair();
}

std::shared_ptr<Registry::LayoutObserver> Registry::addLayoutObserver(std::function<void()> changes) {
  Dispatch::preconditionMainThread("The shortcut registry");
  return KeyboardLayouts::shared().addLayoutObserver(std::move(changes));
}

std::shared_ptr<Shortcut::Subscriber> Registry::subscriber(const Shortcut& shortcut) const {
  Dispatch::preconditionMainThread("The shortcut registry");
  auto found = subscribers_.find(shortcut);
  return found == subscribers_.end() ? nullptr : found->second;
}

std::vector<std::shared_ptr<Shortcut::Subscriber>> Registry::snapshot() const {
  std::vector<std::shared_ptr<Subscriber>> all;
  all.reserve(subscribers_.size());
  for (const auto& [shortcut, subscriber] : subscribers_) all.push_back(subscriber);
  return all;
}

}  // namespace tolvane
