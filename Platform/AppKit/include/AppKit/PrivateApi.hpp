#pragma once

#include <any>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Foundation/FatalError.hpp"
#include "Foundation/NSException.hpp"
#include "Foundation/NoDestructor.hpp"

namespace AppKit {

// A method of a class as the runtime hands it out (`class_getInstanceMethod`):
// the class that defines it (the asked class or a superclass) and its
// selector. A plain value.
struct PrivateApiMethod {
  std::string className;
  std::string selector;
  bool operator==(const PrivateApiMethod&) const = default;
};

// One exchange of two methods' implementations, as the exchange observer
// is told it.
struct PrivateApiExchange {
  PrivateApiMethod first;
  PrivateApiMethod second;
  bool operator==(const PrivateApiExchange&) const = default;
};

// The framework's private interfaces that the system probes, in one
// registry, and the bits of the object runtime it reaches them through:
// classes by name, instance methods with exchangeable implementations,
// private key-value keys and private functions. Every entry the stand-in
// framework knows is present by default; a test switches entries off to
// run the paths of a system that lacks them (`setPresent`).
//
// Entries are named as the platform prints them: a class "NSThemeFrame",
// an instance method "-[NSThemeFrame _updateButtons]", a key
// "NSPopoverFrame.anchorSize", a function "CGEventCreateFromData".
//
// Methods: each (class, selector) pair is a hook slot holding one
// implementation, a `std::function` whose first parameter is the
// receiver. The stand-in classes define their private methods' system
// implementations; a module adds methods of its own to a class, as a
// category would (`defineMethod`). A message (`send`) runs the
// implementation found first on the class and then its superclasses.
// `exchangeImplementations` swaps two slots' implementations, so the
// private selector runs the replacement and the replacement's selector
// reaches the system's implementation. A method exists for the runtime
// when its entry is present and some class on the chain defines it.
//
// Process-wide and never destroyed; a mutex guards it (a leaf lock: no
// implementation, observer or once-only body runs under it), so any thread
// may ask. The frame views call it on the main thread.
class PrivateApi {
 public:
  static PrivateApi& shared();

  // --- The switches (tests) ----------------------------------------------

  // Every entry the registry knows, by name.
  std::vector<std::string> entries() const;
  bool isPresent(std::string_view entry) const;
  // Switches a known entry on or off; an unknown name stops the process (a
  // test that misspells an entry would otherwise prove nothing).
  void setPresent(std::string_view entry, bool present);
  // Back to the state of a fresh process: every entry present, every
  // exchange undone, every once-only body runnable again. The methods that
  // classes and modules defined stay defined.
  void restoreDefaults();

  // --- Declarations (other frameworks) -----------------------------------

  // Adds a class of another stand-in framework (the web engine's) and its
  // superclass; a class declared again keeps its first superclass.
  void declareClass(std::string_view name, std::optional<std::string_view> superclass);
  // Adds entries of another framework, present; known ones stay as they are.
  void declareEntries(const std::vector<std::string_view>& entries);

  // --- The runtime --------------------------------------------------------

  // The class named `name` (`NSClassFromString`): its name when the class
  // exists, nothing otherwise.
  std::optional<std::string> classNamed(std::string_view name) const;
  // The superclass of a known class; nothing at the root or for an
  // unknown one.
  std::optional<std::string> superclass(std::string_view className) const;
  // Whether `className` is `ancestor` or a subclass of it.
  bool isKindOf(std::string_view className, std::string_view ancestor) const;

  // The instance method `selector` of `className` or of its nearest
  // superclass that has one (`class_getInstanceMethod`); nothing when none
  // has it or its entry is switched off.
  std::optional<PrivateApiMethod> instanceMethod(std::string_view className, std::string_view selector) const;
  // Whether instances of `className` answer `selector` (`respondsToSelector:`).
  bool respondsToSelector(std::string_view className, std::string_view selector) const {
    return instanceMethod(className, selector).has_value();
  }
  // Defines (or replaces) the implementation of `selector` on `className`.
  template <class Signature>
  void defineMethod(std::string_view className, std::string_view selector, std::function<Signature> implementation);
  // Exchanges the implementations of two methods (`method_exchangeImplementations`)
  // and tells the exchange observer. Exchanging a method with itself does
  // nothing.
  void exchangeImplementations(const PrivateApiMethod& first, const PrivateApiMethod& second);
  // The exchanges made since the last `restoreDefaults`, in order.
  std::vector<PrivateApiExchange> exchanges() const;
  // Told of each exchange, outside the lock (the simulated desktop
  // journals them). One observer; a later call replaces it.
  void setExchangeObserver(std::function<void(const PrivateApiExchange&)> observer);

  // Sends `selector` to `receiver` as an instance of `className`: runs the
  // implementation found for it with the receiver and `arguments`. A method
  // that does not exist, or whose implementation has another signature,
  // raises "NSInvalidArgumentException" ("unrecognized selector sent to
  // instance"), as the platform does.
  template <class Signature, class... Arguments>
  auto send(std::string_view className, std::string_view selector, Arguments&&... arguments) const;

  // --- Key-value keys -----------------------------------------------------

  // Defines the private key `key` of `className`: `get` reads it from a
  // receiver of type `Receiver`, `set` (optional) writes it.
  template <class Receiver>
  void defineKey(std::string_view className, std::string_view key, std::function<std::any(const Receiver&)> get,
                 std::function<void(Receiver&, const std::any&)> set = nullptr);
  // Whether the key exists on the class or a superclass.
  bool hasKey(std::string_view className, std::string_view key) const;
  // Reads (`valueForKey:`) or writes (`setValue:forKey:`) a private key; a
  // key that does not exist (or cannot be written) raises
  // "NSUnknownKeyException", as the platform does.
  template <class Receiver>
  std::any valueForKey(std::string_view className, const Receiver& receiver, std::string_view key) const;
  template <class Receiver>
  void setValueForKey(std::string_view className, Receiver& receiver, const std::any& value,
                      std::string_view key) const;

  // --- Functions ----------------------------------------------------------

  // Whether the private function `name` can be found (a weak symbol that
  // resolved).
  bool hasFunction(std::string_view name) const { return isPresent(name); }

  // --- Once-only bodies ---------------------------------------------------

  // Runs `body` the first time `token` is passed and never again until
  // `restoreDefaults` (the once-only initialisers of installers). Concurrent
  // callers of the same token wait for the first to finish. Returns whether
  // `body` ran.
  bool once(std::string_view token, const std::function<void()>& body);

 private:
  friend class Foundation::NoDestructor<PrivateApi>;
  PrivateApi();

  // The implementation slot found for (class, selector) by walking the
  // chain; nothing when none. Callers hold `mutex_`.
  const std::any* findImplementation(std::string_view className, std::string_view selector,
                                     std::string* definingClass) const;
  std::optional<PrivateApiMethod> instanceMethodLocked(std::string_view className, std::string_view selector) const;
  bool hasKeyLocked(std::string_view className, std::string_view key) const;
  bool isPresentLocked(std::string_view entry) const;
  [[noreturn]] static void unrecognizedSelector(std::string_view className, std::string_view selector);
  [[noreturn]] static void unknownKey(std::string_view className, std::string_view key);
  struct Key {
    std::any get;  // std::function<std::any(const Receiver&)>
    std::any set;  // std::function<void(Receiver&, const std::any&)>, or empty
  };
  const Key* findKey(std::string_view className, std::string_view key) const;

  mutable std::mutex mutex_;
  std::map<std::string, std::optional<std::string>, std::less<>> classes_;  // class → superclass
  std::map<std::string, bool, std::less<>> switches_;                       // entry → present
  std::map<std::pair<std::string, std::string>, std::any> methods_;
  std::map<std::pair<std::string, std::string>, Key> keys_;
  std::vector<PrivateApiExchange> exchanges_;
  std::function<void(const PrivateApiExchange&)> observer_;
  std::map<std::string, std::shared_ptr<std::once_flag>, std::less<>> onceFlags_;
};

// --- Templates ---------------------------------------------------------------

template <class Signature>
void PrivateApi::defineMethod(std::string_view className, std::string_view selector,
                              std::function<Signature> implementation) {
  std::lock_guard lock(mutex_);
  methods_.insert_or_assign({std::string(className), std::string(selector)}, std::any(std::move(implementation)));
}

template <class Signature, class... Arguments>
auto PrivateApi::send(std::string_view className, std::string_view selector, Arguments&&... arguments) const {
  std::function<Signature> implementation;
  {
    std::lock_guard lock(mutex_);
    if (!instanceMethodLocked(className, selector)) unrecognizedSelector(className, selector);
    const auto* slot = findImplementation(className, selector, nullptr);
    const auto* typed = slot != nullptr ? std::any_cast<std::function<Signature>>(slot) : nullptr;
    if (typed == nullptr || !*typed) unrecognizedSelector(className, selector);
    implementation = *typed;
  }
  return implementation(std::forward<Arguments>(arguments)...);
}

template <class Receiver>
void PrivateApi::defineKey(std::string_view className, std::string_view key,
                           std::function<std::any(const Receiver&)> get,
                           std::function<void(Receiver&, const std::any&)> set) {
  std::lock_guard lock(mutex_);
  Key entry{std::any(std::move(get)), set ? std::any(std::move(set)) : std::any()};
  keys_.insert_or_assign({std::string(className), std::string(key)}, std::move(entry));
}

template <class Receiver>
std::any PrivateApi::valueForKey(std::string_view className, const Receiver& receiver, std::string_view key) const {
  std::function<std::any(const Receiver&)> get;
  {
    std::lock_guard lock(mutex_);
    const auto* entry = hasKeyLocked(className, key) ? findKey(className, key) : nullptr;
    const auto* typed =
        entry != nullptr ? std::any_cast<std::function<std::any(const Receiver&)>>(&entry->get) : nullptr;
    if (typed == nullptr) unknownKey(className, key);
    get = *typed;
  }
  return get(receiver);
}

template <class Receiver>
void PrivateApi::setValueForKey(std::string_view className, Receiver& receiver, const std::any& value,
                                std::string_view key) const {
  std::function<void(Receiver&, const std::any&)> set;
  {
    std::lock_guard lock(mutex_);
    const auto* entry = hasKeyLocked(className, key) ? findKey(className, key) : nullptr;
    const auto* typed =
        entry != nullptr ? std::any_cast<std::function<void(Receiver&, const std::any&)>>(&entry->set) : nullptr;
    if (typed == nullptr) unknownKey(className, key);
    set = *typed;
  }
  set(receiver, value);
}

}  // namespace AppKit
