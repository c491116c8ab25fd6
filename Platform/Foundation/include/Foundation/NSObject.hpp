#pragma once

#include <any>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace Foundation {

// The options of a key-value observation (the platform's option set).
struct NSKeyValueObservingOptions {
  unsigned rawValue = 0;

  constexpr bool contains(NSKeyValueObservingOptions member) const {
    return member.rawValue != 0 && (rawValue & member.rawValue) == member.rawValue;
  }
  constexpr NSKeyValueObservingOptions operator|(NSKeyValueObservingOptions other) const {
    return {rawValue | other.rawValue};
  }
  bool operator==(const NSKeyValueObservingOptions&) const = default;
};

// The change carries the new value.
inline constexpr NSKeyValueObservingOptions NSKeyValueObservingOptionNew{1};
// The change carries the value before the change.
inline constexpr NSKeyValueObservingOptions NSKeyValueObservingOptionOld{2};
// The observer is told once at once, when it registers.
inline constexpr NSKeyValueObservingOptions NSKeyValueObservingOptionInitial{4};
// The observer is told before each change as well as after it.
inline constexpr NSKeyValueObservingOptions NSKeyValueObservingOptionPrior{8};

// The kind of a change; the stand-ins only ever set values.
enum class NSKeyValueChange : unsigned { setting = 1, insertion = 2, removal = 3, replacement = 4 };

// The keys of a change dictionary.
inline constexpr std::string_view NSKeyValueChangeKindKey = "kind";
inline constexpr std::string_view NSKeyValueChangeNewKey = "new";
inline constexpr std::string_view NSKeyValueChangeOldKey = "old";
inline constexpr std::string_view NSKeyValueChangeNotificationIsPriorKey = "notificationIsPrior";

// What an observer is told of a change: the kind (`NSKeyValueChange`), the
// new and old values when asked for (an empty `std::any` stands for nil),
// and `true` under the prior key for a notification sent before the change.
using NSKeyValueChangeDictionary = std::map<std::string, std::any, std::less<>>;

// Converts a value read by key to V the way the platform's conditional cast
// does: a value of type V converts; nil converts only when V is optional,
// to an empty optional; a value of V's wrapped type converts into the
// optional. Anything else gives nothing.
template <class V>
std::optional<V> castValue(const std::any& value);

namespace nsobject_detail {
template <class V>
struct OptionalTraits : std::false_type {};
template <class U>
struct OptionalTraits<std::optional<U>> : std::true_type {
  using Wrapped = U;
};

// A property value in the form key-value coding hands out: an optional
// becomes nil (empty) or its wrapped value.
template <class V>
std::any boxed(V value) {
  if constexpr (OptionalTraits<V>::value) {
    if (!value) return std::any();
    return std::any(std::move(*value));
  } else {
    return std::any(std::move(value));
  }
}

// Raises the platform's exception for a value that does not suit a key.
[[noreturn]] void raiseInvalidValue(const std::string& className, std::string_view key, bool isNil);
}  // namespace nsobject_detail

template <class V>
std::optional<V> castValue(const std::any& value) {
  if constexpr (nsobject_detail::OptionalTraits<V>::value) {
    using U = typename nsobject_detail::OptionalTraits<V>::Wrapped;
    if (!value.has_value()) return V();
    if (const auto* exact = std::any_cast<V>(&value)) return *exact;
    if (const auto* wrapped = std::any_cast<U>(&value)) return V(*wrapped);
    return std::nullopt;
  } else {
    if (const auto* exact = std::any_cast<V>(&value)) return *exact;
    return std::nullopt;
  }
}

class NSObject;

// A property of a class named by a text key, with its value type: what a
// typed key path of the platform is here. Stand-in classes declare theirs
// beside their key-value coding table:
// `static constexpr Foundation::KeyPath<SimulatedWindow, std::string> title{"title"};`
template <class Root, class Value>
struct KeyPath {
  std::string_view name;
};

// The properties that key-value coding reaches on one stand-in class: an
// explicit table from text key to getter and (optional) setter. A subclass
// makes its table from its superclass's table plus its own entries.
class KeyValueCodingTable {
 public:
  struct Property {
    std::function<std::any(const NSObject&)> get;
    // Empty for a read-only property.
    std::function<void(NSObject&, const std::any&)> set;
  };
  using Entry = std::pair<std::string, Property>;

  KeyValueCodingTable() = default;
  KeyValueCodingTable(std::initializer_list<Entry> entries) : properties_(entries.begin(), entries.end()) {}
  // The superclass's properties, then these (a key given again replaces the
  // inherited entry).
  KeyValueCodingTable(const KeyValueCodingTable& inherited, std::initializer_list<Entry> entries)
      : properties_(inherited.properties_) {
    for (const auto& entry : entries) properties_.insert_or_assign(entry.first, entry.second);
  }

  // A property read through `getter` of the class `Self`.
  template <class Self, class V>
  static Entry readOnly(std::string key, V (Self::*getter)() const) {
    return {std::move(key), Property{makeGetter(getter), nullptr}};
  }

  // A property read through `getter` and written through `setter`. A value
  // that does not convert to V (nil included, unless V is optional) raises
  // "NSInvalidArgumentException".
  template <class Self, class V, class Arg>
  static Entry readWrite(std::string key, V (Self::*getter)() const, void (Self::*setter)(Arg)) {
    static_assert(std::is_same_v<std::remove_cvref_t<Arg>, V>, "the setter takes the getter's type");
    auto set = [setter, key](NSObject& object, const std::any& value) {
      auto& self = static_cast<Self&>(object);
      auto converted = castValue<V>(value);
      if (!converted) nsobject_detail::raiseInvalidValue(self.className(), key, !value.has_value());
      (self.*setter)(std::move(*converted));
    };
    return {std::move(key), Property{makeGetter(getter), std::move(set)}};
  }

  // Returns the property of `key`, or nothing.
  const Property* find(std::string_view key) const {
    auto it = properties_.find(key);
    return it == properties_.end() ? nullptr : &it->second;
  }

 private:
  template <class Self, class V>
  static std::function<std::any(const NSObject&)> makeGetter(V (Self::*getter)() const) {
    return [getter](const NSObject& object) {
      return nsobject_detail::boxed<V>((static_cast<const Self&>(object).*getter)());
    };
  }

  std::map<std::string, Property, std::less<>> properties_;
};

// The root of the platform's stand-in objects: key-value coding by text key
// through the class's `KeyValueCodingTable`, and key-value observation of
// those keys.
//
// Observation: observers register for a key with options; a class's setter
// brackets each change with `willChangeValueForKey` and
// `didChangeValueForKey` (as the platform's manual notification does), so
// that writes by key and direct calls are announced alike, and
// every observer of that key is told, synchronously, on the thread that
// made the change, outside every lock. Observers are held weakly: one that
// is gone is skipped. Key paths are single keys here. Registration and
// removal may come from any thread; the object's own property values are
// guarded by the subclass (most stand-ins live on one executor).
//
// Objects that observe or are observed are owned by `std::shared_ptr`
// (the object passed to observers is `shared_from_this()`).
class NSObject : public std::enable_shared_from_this<NSObject> {
 public:
  NSObject() = default;
  NSObject(const NSObject&) = delete;
  NSObject& operator=(const NSObject&) = delete;
  virtual ~NSObject() = default;

  // The class's name as exception texts print it.
  virtual std::string className() const { return "NSObject"; }

  // Returns the value of `key` (an empty `std::any` for nil). A key that
  // the class's table lacks raises "NSUnknownKeyException".
  std::any valueForKey(std::string_view key) const;

  // Sets the value of `key` through the class's setter (which announces the
  // change). A key that the class's table lacks, or a read-only one, raises
  // "NSUnknownKeyException"; a value of the wrong type raises
  // "NSInvalidArgumentException".
  void setValueForKey(const std::any& value, std::string_view key);

  // Registers `observer` for changes of `keyPath`. With the initial option
  // the observer is told at once, before this returns. `context` is the
  // caller's opaque tag, handed back with every notification and never
  // dereferenced.
  void addObserver(const std::shared_ptr<NSObject>& observer, std::string_view keyPath,
                   NSKeyValueObservingOptions options, void* context);

  // Removes the latest registration of `observer` for `keyPath`; one that
  // is not registered raises "NSRangeException".
  void removeObserver(const NSObject& observer, std::string_view keyPath);

  // The number of registrations for `keyPath` (for tests of clean-up).
  std::size_t observerCount(std::string_view keyPath) const;

  // Receives a change of an observed object. Does nothing by default.
  virtual void observeValueForKeyPath(std::optional<std::string_view> keyPath, const std::shared_ptr<NSObject>& object,
                                      const NSKeyValueChangeDictionary* change, void* context);

  // Bracket a change of the property `key`: the first keeps the old value
  // for observers that asked for it (and tells prior observers), the second
  // tells every observer of the key.
  void willChangeValueForKey(std::string_view key);
  void didChangeValueForKey(std::string_view key);

 protected:
  // The class's properties. The root class has none.
  virtual const KeyValueCodingTable& keyValueCodingTable() const;

  // Returns the value of a key that the class's table lacks. The root class
  // raises "NSUnknownKeyException"; a class whose keys are not known in
  // advance (the user defaults) answers them here.
  virtual std::any valueForUndefinedKey(std::string_view key) const;

 private:
  struct Registration;
  struct Delivery;

  void deliver(const std::vector<Delivery>& deliveries, std::string_view key) const;

  mutable std::mutex observersMutex_;
  std::vector<std::shared_ptr<Registration>> registrations_;
};

// A typed change, as a typed observation hands it out.
template <class Value>
struct NSKeyValueObservedChange {
  NSKeyValueChange kind = NSKeyValueChange::setting;
  std::optional<Value> newValue;
  std::optional<Value> oldValue;
  bool isPrior = false;
};

// A running typed observation: an observer that calls its handler for each
// change of one key of one object, until `invalidate()` or destruction. It
// holds the observed object weakly.
class NSKeyValueObservation final : public NSObject {
 public:
  using Handler = std::function<void(const std::shared_ptr<NSObject>&, const NSKeyValueChangeDictionary&)>;

  // Starts observing; use `observe` below for the typed form.
  static std::shared_ptr<NSKeyValueObservation> start(const std::shared_ptr<NSObject>& object, std::string keyPath,
                                                      NSKeyValueObservingOptions options, Handler handler);
  ~NSKeyValueObservation() override { invalidate(); }

  // Stops observing (once; later calls do nothing).
  void invalidate();

  std::string className() const override { return "NSKeyValueObservation"; }
  void observeValueForKeyPath(std::optional<std::string_view> keyPath, const std::shared_ptr<NSObject>& object,
                              const NSKeyValueChangeDictionary* change, void* context) override;

  NSKeyValueObservation(std::weak_ptr<NSObject> object, std::string keyPath, Handler handler)
      : object_(std::move(object)), keyPath_(std::move(keyPath)), handler_(std::move(handler)) {}

 private:
  std::weak_ptr<NSObject> object_;
  std::string keyPath_;
  Handler handler_;
  std::once_flag invalidated_;
};

// Observes `keyPath` of `object`; `handler` gets the object and the typed
// change. Keep the returned observation as long as changes matter.
template <class Root, class Value>
std::shared_ptr<NSKeyValueObservation> observe(
    const std::shared_ptr<Root>& object, KeyPath<Root, Value> keyPath, NSKeyValueObservingOptions options,
    std::function<void(const std::shared_ptr<Root>&, const NSKeyValueObservedChange<Value>&)> handler) {
  auto typed = [handler = std::move(handler)](const std::shared_ptr<NSObject>& sender,
                                              const NSKeyValueChangeDictionary& change) {
    NSKeyValueObservedChange<Value> observed;
    if (auto kind = change.find(NSKeyValueChangeKindKey); kind != change.end()) {
      if (const auto* value = std::any_cast<NSKeyValueChange>(&kind->second)) observed.kind = *value;
    }
    if (auto value = change.find(NSKeyValueChangeNewKey); value != change.end()) {
      observed.newValue = castValue<Value>(value->second);
    }
    if (auto value = change.find(NSKeyValueChangeOldKey); value != change.end()) {
      observed.oldValue = castValue<Value>(value->second);
    }
    observed.isPrior = change.contains(NSKeyValueChangeNotificationIsPriorKey);
    handler(std::dynamic_pointer_cast<Root>(sender), observed);
  };
  return NSKeyValueObservation::start(object, std::string(keyPath.name), options, std::move(typed));
}

}  // namespace Foundation
