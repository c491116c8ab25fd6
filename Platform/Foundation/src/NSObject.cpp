/*
 * Gives objects access to properties by key and tells observers when a keyed value changes. Reads
 * and writes go through the object's key table; observers sit in a list of registrations guarded
 * by `observersMutex_`. A change must be bracketed: willChangeValueForKey before it saves the old
 * value, didChangeValueForKey after it collects that value and sends the notices. Getters and
 * observers are called with the mutex released, on copies taken under it. NSKeyValueObservation is
 * itself an observer that forwards each notice to a handler.
 */
#include "Foundation/NSObject.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "Foundation/NSException.hpp"

namespace Foundation {

namespace {

// "<ClassName 0x600000c04000>", as the platform prints an object.
std::string objectDescription(const NSObject& object) {
  return fmt::format("<{} {}>", object.className(), static_cast<const void*>(&object));
}

// Compares ownership, not pointers from lock(), so an observer still matches its registration
// after its last shared_ptr is gone, for instance while it is being destroyed.
bool sameObject(const std::weak_ptr<NSObject>& lhs, const std::weak_ptr<const NSObject>& rhs) {
  return !lhs.owner_before(rhs) && !rhs.owner_before(lhs);
}

}  // namespace

namespace nsobject_detail {

void raiseInvalidValue(const std::string& className, std::string_view key, bool isNil) {
  if (isNil) {
    NSException::raise(
        "NSInvalidArgumentException",
        fmt::format("[<{}> setNilValueForKey]: could not set nil as the value for the key {}.", className, key));
  }
  NSException::raise(
      "NSInvalidArgumentException",
      fmt::format("[<{}> setValue:forKey:]: the value does not suit the type of the key {}.", className, key));
}

}  // namespace nsobject_detail

// Held by shared_ptr so that willChangeValueForKey can store an old value in an entry that
// removeObserver has erased meanwhile. The observer is weak: registering does not keep it alive.
struct NSObject::Registration {
  std::weak_ptr<NSObject> observer;
  std::string keyPath;
  NSKeyValueObservingOptions options;
  void* context = nullptr;
  // The value before the change under way (guarded by `observersMutex_`).
  std::optional<std::any> pendingOld;
};

// A copy of what one notice needs, taken under the lock, so that delivery does not touch the
// registration list.
struct NSObject::Delivery {
  std::weak_ptr<NSObject> observer;
  NSKeyValueObservingOptions options;
  void* context = nullptr;
  std::optional<std::any> oldValue;
  bool isPrior = false;
};

const KeyValueCodingTable& NSObject::keyValueCodingTable() const {
  // Static, because the caller receives a reference that must stay valid.
  static const KeyValueCodingTable empty;
  return empty;
}

std::any NSObject::valueForKey(std::string_view key) const {
  const auto* property = keyValueCodingTable().find(key);
  if (!property) return valueForUndefinedKey(key);
  return property->get(*this);
}

std::any NSObject::valueForUndefinedKey(std::string_view key) const {
  // No value is returned after this, so raise has to leave by throwing.
  NSException::raise("NSUnknownKeyException",
                     fmt::format("[{} valueForUndefinedKey:]: this class is not key value coding-compliant for "
                                 "the key {}.",
                                 objectDescription(*this), key));
}

void NSObject::setValueForKey(const std::any& value, std::string_view key) {
  const auto* property = keyValueCodingTable().find(key);
  // A property without a setter is read-only and is refused just like an unknown key.
  if (!property || !property->set) {
    NSException::raise("NSUnknownKeyException",
                       fmt::format("[{} setValue:forUndefinedKey:]: this class is not key value coding-compliant for "
                                   "the key {}.",
                                   objectDescription(*this), key));
  }
  property->set(*this, value);
}

void NSObject::addObserver(const std::shared_ptr<NSObject>& observer, std::string_view keyPath,
                           NSKeyValueObservingOptions options, void* context) {
  auto registration = std::make_shared<Registration>();
  registration->observer = observer;
  registration->keyPath = std::string(keyPath);
  registration->options = options;
  registration->context = context;
  {
    std::lock_guard lock(observersMutex_);
    // Duplicates are not merged: an observer added twice for a key path is notified twice and has
    // to be removed twice.
    registrations_.push_back(registration);
  }
  // Sent after the lock is released, so the observer may add or remove observers from within the
  // call. No old value exists at this point.
  if (options.contains(NSKeyValueObservingOptionInitial)) {
    deliver({Delivery{observer, options, context, std::nullopt, false}}, keyPath);
  }
}

void NSObject::removeObserver(const NSObject& observer, std::string_view keyPath) {
  auto identity = observer.weak_from_this();
  {
    std::lock_guard lock(observersMutex_);
    // Searches from the back, so of several equal registrations the latest goes first.
    auto found = std::find_if(registrations_.rbegin(), registrations_.rend(), [&](const auto& registration) {
      return registration->keyPath == keyPath && sameObject(registration->observer, identity);
    });
    if (found != registrations_.rend()) {
      // A reverse iterator's base() lies one past its element. With three entries and the last one
      // found, found.base() is the end, while std::next(found).base() is index 2, the entry to
      // erase.
      registrations_.erase(std::next(found).base());
      return;
    }
  }
  // Reached outside the lock when nothing matched, so removing the same registration twice raises.
  NSException::raise("NSRangeException",
                     fmt::format("Cannot remove an observer {} for the key path \"{}\" from {} because it is not "
                                 "registered as an observer.",
                                 objectDescription(observer), keyPath, objectDescription(*this)));
}

std::size_t NSObject::observerCount(std::string_view keyPath) const {
  std::lock_guard lock(observersMutex_);
  // Registrations whose observer has been destroyed still count until they are removed.
  return static_cast<std::size_t>(
      std::count_if(registrations_.begin(), registrations_.end(),
                    [&](const auto& registration) { return registration->keyPath == keyPath; }));
}

void NSObject::observeValueForKeyPath(std::optional<std::string_view>, const std::shared_ptr<NSObject>&,
                                      const NSKeyValueChangeDictionary*, void*) {}

// Must run before the value changes, as it reads the current one through the getter.
void NSObject::willChangeValueForKey(std::string_view key) {
  std::vector<std::shared_ptr<Registration>> wantingOld;
  std::vector<Delivery> prior;
  {
    std::lock_guard lock(observersMutex_);
    for (const auto& registration : registrations_) {
      if (registration->keyPath != key) continue;
      if (registration->options.contains(NSKeyValueObservingOptionOld)) wantingOld.push_back(registration);
      if (registration->options.contains(NSKeyValueObservingOptionPrior)) {
        prior.push_back(
            Delivery{registration->observer, registration->options, registration->context, std::nullopt, true});
      }
    }
  }
  // Without an observer asking for the old value or a prior notice, the getter is not called at
  // all.
  if (wantingOld.empty() && prior.empty()) return;
  std::any old;
  if (!wantingOld.empty()) {
    // Read outside the lock: the getter is the subclass's code.
    old = valueForKey(key);
    std::lock_guard lock(observersMutex_);
    // Stays here until the matching didChangeValueForKey; a second call before that overwrites it.
    for (const auto& registration : wantingOld) registration->pendingOld = old;
  }
  for (auto& delivery : prior) {
    // `old` has been read in this case, since an observer with this option is also in
    // `wantingOld`.
    if (delivery.options.contains(NSKeyValueObservingOptionOld)) delivery.oldValue = old;
  }
  deliver(prior, key);
}

void NSObject::didChangeValueForKey(std::string_view key) {
  std::vector<Delivery> deliveries;
  {
    std::lock_guard lock(observersMutex_);
    for (const auto& registration : registrations_) {
      if (registration->keyPath != key) continue;
      // The exchange empties the saved value, so it serves one change only. For a change from 3 to
      // 5, an observer wanting old and new gets 3 from here and 5 from deliver; without a
      // preceding willChangeValueForKey it gets no old value.
      deliveries.push_back(Delivery{registration->observer, registration->options, registration->context,
                                    std::exchange(registration->pendingOld, std::nullopt), false});
    }
  }
  deliver(deliveries, key);
}

void NSObject::deliver(const std::vector<Delivery>& deliveries, std::string_view key) const {
  if (deliveries.empty()) return;
  // The getter runs at most once and its result is shared by the notices. Prior notices never ask
  // for it, as the change has not happened yet.
  bool wantsNew = std::any_of(deliveries.begin(), deliveries.end(), [](const Delivery& delivery) {
    return !delivery.isPrior && delivery.options.contains(NSKeyValueObservingOptionNew);
  });
  std::any newValue;
  if (wantsNew) newValue = valueForKey(key);
  // Null when no shared_ptr owns this object; observers then receive a null object.
  auto self = std::const_pointer_cast<NSObject>(weak_from_this().lock());
  for (const auto& delivery : deliveries) {
    // The locked pointer keeps the observer alive through its callback; one already destroyed is
    // skipped.
    auto observer = delivery.observer.lock();
    if (!observer) continue;
    NSKeyValueChangeDictionary change;
    change.emplace(NSKeyValueChangeKindKey, NSKeyValueChange::setting);
    if (delivery.isPrior) {
      change.emplace(NSKeyValueChangeNotificationIsPriorKey, true);
    } else if (delivery.options.contains(NSKeyValueObservingOptionNew)) {
      change.emplace(NSKeyValueChangeNewKey, newValue);
    }
    if (delivery.oldValue) change.emplace(NSKeyValueChangeOldKey, *delivery.oldValue);
    observer->observeValueForKeyPath(key, self, &change, delivery.context);
  }
}

// The object keeps only a weak reference to the observation, so notices stop once the caller drops
// the returned pointer. With the initial option, the handler runs before this returns.
std::shared_ptr<NSKeyValueObservation> NSKeyValueObservation::start(const std::shared_ptr<NSObject>& object,
                                                                    std::string keyPath,
                                                                    NSKeyValueObservingOptions options,
                                                                    Handler handler) {
  auto observation = std::make_shared<NSKeyValueObservation>(object, keyPath, std::move(handler));
  object->addObserver(observation, keyPath, options, nullptr);
  return observation;
}

void NSKeyValueObservation::invalidate() {
  // removeObserver raises when nothing is registered, so a repeated call must not reach it. If the
  // object is already gone, its registrations went with it.
  std::call_once(invalidated_, [this] {
    if (auto object = object_.lock()) object->removeObserver(*this, keyPath_);
  });
}

void NSKeyValueObservation::observeValueForKeyPath(std::optional<std::string_view>,
                                                   const std::shared_ptr<NSObject>& object,
                                                   const NSKeyValueChangeDictionary* change, void*) {
  if (change) handler_(object, *change);
}

}  // namespace Foundation
