#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "Foundation/Data.hpp"
#include "Foundation/Error.hpp"
#include "TolvaneKit/Concurrency/AsyncStream.hpp"
#include "TolvaneKit/Concurrency/Cancellable.hpp"
#include "TolvaneMacOSUtils/Keyboard/TISInputSource.hpp"

namespace tolvane {

// The system's model of the keyboard. Its nested types are declared here
// and defined in their own headers: `Modifiers` (CGKeyCode+KeyboardModifiers.hpp),
// `Shortcut` (Shortcut.hpp), `AnyStandardKey` and the look-ups across the
// key families of `Keys` (Keys.hpp).
//
// An instance is one keyboard layout: the input source it comes from and
// its two-way map between key codes and the texts they type
// (`Keyboard::Mapping`, Keyboard+Mapping.hpp), built once. Immutable and
// shared by reference (`std::shared_ptr<const Keyboard>`), so its look-ups
// run on any thread, the event tap's included; building one and finding
// its source read input sources, on the main actor.
class Keyboard {
 public:
  class Modifiers;
  class Shortcut;
  class AnyStandardKey;
  class UnrecognizedKeyError;
  class Interceptor;
  class RawEvent;
  // The pair of keyboards the system types shortcuts with (Keyboard+Layouts.hpp).
  struct Pair;
  // One layout's labels for the pages, with the selection of two layouts
  // (Keyboard+Layout.hpp).
  struct Layout;
  // One firing of a shortcut: the shortcut and the held keys that made it
  // (Shortcut+Subscription.hpp). `Shortcut::Event` names it too.
  struct ShortcutEvent;
  // A main-actor callback of a firing; true when the client handled it.
  using ShortcutHandler = std::function<bool(const ShortcutEvent&)>;
  // What a raw key event subscription does besides listening
  // (`RawEvent::Operation`): nothing more, pause the shortcuts while it
  // lives, or pause them and swallow the events it sees in this application.
  enum class RawEventOperation : std::uint8_t { regular, pause, suppress };
  // A hold on raw key events (`RawEvent::Subscription`, Keyboard+RawSubscription.hpp).
  class RawEventSubscription;
  // A main-actor callback of raw key events; true asks to swallow the event.
  using RawEventHandler = std::function<bool(const RawEvent&)>;

  // Which key events a monitor sees: those of the own application (local)
  // or those of the whole system (global).
  enum class Scope : std::uint8_t { local, global };

  // A layout's key map, built once from its key-layout data (Keyboard+Mapping.cpp).
  class Mapping {
   public:
    // What a key types without modifiers; a dead key's text is its mark.
    struct KeyEquivalent {
      std::string equivalent;
      bool isDeadKey = false;
      bool operator==(const KeyEquivalent&) const = default;
    };

    // Up to six key codes of one text, in exactly eight bytes: the reverse
    // map holds no separate arrays. A random-access collection of 16-bit
    // key codes in the order stored.
    class KeyCodes {
     public:
      static constexpr std::size_t kCapacity = 6;

      // The error of a seventh key code for one text; no fields.
      class ExcessiveKeyCodes final : public Foundation::ErrorBase<ExcessiveKeyCodes> {
       public:
        std::string typeName() const override {
          return "TolvaneMacOSUtils.Keyboard.Mapping.KeyCodes.ExcessiveKeyCodes";
        }
      };

      class Iterator {
       public:
        using value_type = std::uint16_t;
        using difference_type = std::ptrdiff_t;
        Iterator() = default;
        Iterator(const KeyCodes* codes, std::size_t index) : codes_(codes), index_(index) {}
        std::uint16_t operator*() const { return (*codes_)[index_]; }
        Iterator& operator++() {
          ++index_;
          return *this;
        }
        Iterator operator++(int) {
          auto copy = *this;
          ++index_;
          return copy;
        }
        bool operator==(const Iterator& other) const { return index_ == other.index_; }

       private:
        const KeyCodes* codes_ = nullptr;
        std::size_t index_ = 0;
      };

      KeyCodes() = default;
      // One code, with the dead-key flag of its key.
      KeyCodes(std::uint8_t code, bool isDeadKey);

      // Appends a code; throws `ExcessiveKeyCodes` when six are stored.
      void append(std::uint8_t code);
      std::size_t size() const { return nextEmpty_; }
      bool empty() const { return nextEmpty_ == 0; }
      bool isDeadKey() const { return isDeadKey_; }
      std::uint16_t operator[](std::size_t index) const { return codes_[index]; }
      Iterator begin() const { return Iterator(this, 0); }
      Iterator end() const { return Iterator(this, nextEmpty_); }
      // The stored codes as one buffer of `size()` bytes.
      const std::uint8_t* data() const { return codes_; }
      // "[" codes in decimal joined by ", " "]".
      std::string description() const;
      bool operator==(const KeyCodes&) const = default;

     private:
      std::uint8_t codes_[kCapacity] = {};
      bool isDeadKey_ = false;
      std::uint8_t nextEmpty_ = 0;
    };

    // The error of a mapping made from no bytes.
    class InitializationError final : public Foundation::ErrorBase<InitializationError> {
     public:
      enum class Kind : std::uint8_t { emptyLayoutData };
      explicit InitializationError(Kind kind = Kind::emptyLayoutData) : kind_(kind) {}
      Kind kind() const { return kind_; }
      std::string typeName() const override { return "TolvaneMacOSUtils.Keyboard.Mapping.InitializationError"; }
      std::int64_t errorCode() const override { return static_cast<std::int64_t>(kind_); }

     private:
      Kind kind_;
    };

    // Builds the map from the layout's bytes for the physical keyboard type;
    // throws `InitializationError` for empty bytes.
    Mapping(Foundation::Data data, std::uint32_t physicalLayout);

    const Foundation::Data& data() const { return data_; }
    std::uint32_t keyboardType() const { return keyboardType_; }
    const std::map<std::uint8_t, KeyEquivalent>& keyCodeToEquivalent() const { return keyCodeToEquivalent_; }
    const std::map<std::string, KeyCodes>& equivalentToKeyCode() const { return equivalentToKeyCode_; }

   private:
    Foundation::Data data_;
    std::uint32_t keyboardType_ = 0;
    std::map<std::uint8_t, KeyEquivalent> keyCodeToEquivalent_;
    std::map<std::string, KeyCodes> equivalentToKeyCode_;
  };

  // Returns the key of the first family, in the order given, that accepts
  // the text (its representations compared by canonical equivalence);
  // throws `UnrecognizedKeyError` when none does (also with no family).
  template <class... Families>
  static AnyStandardKey standardKey(std::string_view representation);
  // The same for a virtual key code; a code outside 0 to 65535 is accepted
  // by no family.
  template <class... Families, class Code>
  static AnyStandardKey standardKeyWithCode(Code code);

  // --- Availability and selection news (Keyboard+Notifications.cpp) ---
  // Streams of empty values that keep only the newest: one per change of
  // the enabled keyboard sources, or of the selected one, straight from the
  // platform. The registration ends when the stream terminates.
  static AsyncStream<std::monostate> availability();
  static AsyncStream<std::monostate> lowLevelSelection();
  // The same as callbacks, once per notification; cancelling (or dropping)
  // the returned reference ends the registration.
  static std::shared_ptr<CancellableReference> subscribeToAvailability(std::function<void()> changes);
  static std::shared_ptr<CancellableReference> subscribeToLowLevelSelection(std::function<void()> changes);

  // --- The system's keyboard pair (Keyboard+Layouts.cpp; main actor) ---
  // The keyboards of the selected layout and of the ASCII-capable layout.
  static Pair current();
  // Selection news that arrives after the pair was brought up to date, so
  // that `current()` then reads the new layout; keeps only the newest.
  static AsyncStream<std::monostate> selection();
  // The same as a main-actor callback; lasts while the returned reference
  // is held.
  static std::shared_ptr<CancellableReference> subscribeToSelection(std::function<void()> changes);

  // --- Raw key events (Keyboard+RawSubscription.cpp; main actor) ---
  // Subscribes to the held keys of `scope` (local: this application's
  // events; global: every application's, this one's reported as local).
  // `pause` and `suppress` take a pause request from the shortcut registry
  // first and throw its `Shortcut::Subscription::Error`. The returned
  // subscription lasts while it is held or until it is cancelled.
  static std::shared_ptr<RawEventSubscription> subscribeToRawEvents(Scope scope, RawEventOperation operation,
                                                                    RawEventHandler handler);
  // The body of `subscribeToRawEvents`, also called by the shortcut subscribers.
  static std::shared_ptr<RawEventSubscription> makeRawEventSubscription(Scope scope, RawEventOperation operation,
                                                                        RawEventHandler handler);
  // The same as an unbounded stream; a failure to subscribe ends it at once
  // with the error. Its end cancels the subscription on the main actor.
  static AsyncStream<RawEvent> rawEvents(Scope scope, RawEventOperation operation);

  // --- Shortcut observation (Shortcut+Observation.cpp; main actor) ---
  // One stream of the firings of every shortcut given, local ones first.
  // Throws the first `Shortcut::Subscription::Error`; the subscriptions
  // made before it are cancelled. Both lists empty stop the process.
  static AsyncStream<ShortcutEvent> shortcutsEvents(const std::vector<Shortcut>& local,
                                                    const std::vector<Shortcut>& global);
  // One handler for every shortcut given, local ones first: the
  // `Shortcut::Subscription` itself for one shortcut, else a handle that
  // cancels them all in that order. Throws as `shortcutsEvents`; both lists
  // empty stop the process.
  static std::shared_ptr<CancellableReference> subscribeToShortcuts(const std::vector<Shortcut>& local,
                                                                    const std::vector<Shortcut>& global,
                                                                    ShortcutHandler handler);
  // The routine behind it over (shortcut, scope) pairs in order; an empty
  // list stops the process.
  static std::shared_ptr<CancellableReference> subscribeToShortcuts(
      const std::vector<std::pair<Shortcut, Scope>>& shortcuts, ShortcutHandler handler);

  // Builds the keyboard of an input source with the physical keyboard type;
  // nothing when the source has no identifier, bundle identifier or name,
  // no layout data (input methods, palettes), or empty layout data.
  static std::shared_ptr<const Keyboard> make(const TISInputSource& inputSource, std::uint8_t physicalLayout);
  Keyboard(std::string uniqueId, std::string bundleId, std::string name, TISInputSource::Kind kind,
           std::shared_ptr<const Mapping> mapping);

  const std::string& uniqueId() const { return uniqueId_; }
  const std::string& bundleId() const { return bundleId_; }
  const std::string& name() const { return name_; }
  const TISInputSource::Kind& kind() const { return kind_; }
  const Mapping& mapping() const { return *mapping_; }

  // The enabled input source of this keyboard now, or nothing (none, or
  // several that the name cannot tell apart).
  std::optional<TISInputSource> inputSource() const;
  // Whether the source has this keyboard's identifier, bundle identifier
  // and kind.
  bool matches(const TISInputSource& inputSource) const;

  // The text of a key code (the subscript with label `keyCode`): nothing
  // for an integer outside 0 to 255 or a code without an entry.
  template <class Integer>
  requires std::is_integral_v<Integer> std::optional<std::string> equivalent(Integer keyCode)
  const {
    if constexpr (std::is_signed_v<Integer>) {
      if (keyCode < 0) return std::nullopt;
    }
    if (static_cast<std::uintmax_t>(keyCode) > 255) return std::nullopt;
    return equivalentOfCode(static_cast<std::uint8_t>(keyCode));
  }
  // The key codes that type a text (the subscript with label
  // `equivalent`); empty when no key does.
  Mapping::KeyCodes keyCodes(std::string_view equivalent) const;
  std::set<std::uint16_t> supportedKeyCodes() const;
  std::set<std::string> supportedEquivalents() const;
  // The map from key code to text, dead-key flags dropped.
  std::map<std::uint8_t, std::string> keyCodeToEquivalent() const;
  // The map from text to its key codes, in the order stored.
  std::map<std::string, std::vector<std::uint16_t>> equivalentToKeyCode() const;

  // "I (N)", "I [B]", "I", or the bare name or bundle identifier without I.
  std::string description() const;
  // Equal by identifier, bundle identifier and name; kind and map take no part.
  bool operator==(const Keyboard& other) const;
  std::size_t hashValue() const;

 private:
  std::optional<std::string> equivalentOfCode(std::uint8_t keyCode) const;

  std::string uniqueId_;
  std::string bundleId_;
  std::string name_;
  TISInputSource::Kind kind_;
  std::shared_ptr<const Mapping> mapping_;
};

// The error of a key look-up across families that no family accepts. It
// has no fields.
class Keyboard::UnrecognizedKeyError final : public Foundation::ErrorBase<Keyboard::UnrecognizedKeyError> {
 public:
  std::string typeName() const override { return "TolvaneMacOSUtils.Keyboard.UnrecognizedKeyError"; }
};

}  // namespace tolvane
