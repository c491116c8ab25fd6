#pragma once

#include <any>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include "Foundation/FatalError.hpp"
#include "Foundation/NSObject.hpp"
#include "TolvaneFoundation/NSException+Catch.hpp"
#include "TolvaneKit/Coding/TypeName.hpp"
#include "TolvaneKit/Concurrency/AsyncStream.hpp"
#include "TolvaneKit/Concurrency/Task.hpp"
#include "TolvaneKit/Values/UnsafeSendable.hpp"

// Key-value observation as asynchronous streams, and key-value coding that
// reports platform exceptions and type mismatches as thrown errors.
//
// Every stream is made and registered at once, on the calling thread. Its
// elements are yielded on whatever thread the observed object changes on;
// the consumer gets them in that order. A stream observes until its
// consumer is cancelled or drops it; it never finishes by itself, except
// that one requested from an already cancelled task (or, for the text
// forms, with an empty key path) is finished at once and observes nothing.
// Key paths of key-value coding are literals at the call sites, never text
// from outside.

namespace tolvane {

// The pair that the change-record streams yield: the observed object and
// the change.
template <class Self, class Changes>
struct KeyValueObservedChangePair {
  std::shared_ptr<Self> object;
  Changes changes;
};

namespace kvo_detail {
// Stops the process for a change that came without the new value it must carry.
[[noreturn]] void missingNewValue(std::string_view keyPath);
// Throws the failed-cast error of `safeValue`.
[[noreturn]] void throwCastFailure(std::string_view key, const TypeNameInfo& expected);

// Observes a typed key path into a stream: `yield(continuation, object, change)`
// decides what each change yields.
template <class Element, class Self, class Value, class Yield>
AsyncStream<Element> observeTyped(const std::shared_ptr<Self>& object, Foundation::KeyPath<Self, Value> keyPath,
                                  Foundation::NSKeyValueObservingOptions options, AsyncStreamBufferingPolicy policy,
                                  Yield yield) {
  auto [stream, continuation] = AsyncStream<Element>::makeStream(policy);
  if (CurrentTask::isCancelled()) {
    continuation.finish();
    return stream;
  }
  auto observation = Foundation::observe<Self, Value>(
      object, keyPath, options,
      [continuation = continuation, yield](const std::shared_ptr<Self>& sender,
                                           const Foundation::NSKeyValueObservedChange<Value>& change) {
        yield(continuation, sender, change);
      });
  // The handler owns the observation: it lives exactly as long as the stream.
  continuation.setOnTermination(
      [observation = std::move(observation)](AsyncStreamTermination) { observation->invalidate(); });
  return stream;
}
}  // namespace kvo_detail

// One empty value per change of `keyPath`.
template <class Self, class Value>
AsyncStream<std::monostate> keyValueChanges(
    const std::shared_ptr<Self>& object, Foundation::KeyPath<Self, Value> keyPath,
    AsyncStreamBufferingPolicy policy = AsyncStreamBufferingPolicy::unbounded()) {
  return kvo_detail::observeTyped<std::monostate>(
      object, keyPath, Foundation::NSKeyValueObservingOptionNew, policy,
      [](const auto& continuation, const auto&, const auto&) { continuation.yield(std::monostate{}); });
}

// The new value of each change of `keyPath`. Meant for properties whose
// changes always carry a value: a change without one stops the process.
template <class Self, class Value>
AsyncStream<Value> keyValueNotifications(const std::shared_ptr<Self>& object, Foundation::KeyPath<Self, Value> keyPath,
                                         AsyncStreamBufferingPolicy policy = AsyncStreamBufferingPolicy::unbounded()) {
  return kvo_detail::observeTyped<Value>(
      object, keyPath, Foundation::NSKeyValueObservingOptionNew, policy,
      [name = keyPath.name](const auto& continuation, const auto&, const auto& change) {
        if (!change.newValue) kvo_detail::missingNewValue(name);
        continuation.yield(*change.newValue);
      });
}

// With the caller's options; the element type the caller asks for decides
// the form: `std::optional<Value>` (the default) yields each change's new
// value as it is (empty when the change carries none, for example without
// the new option); `KeyValueObservedChangePair<Self, NSKeyValueObservedChange<Value>>`
// yields the object and the whole change.
template <class Element = void, class Self, class Value>
auto keyValueNotifications(const std::shared_ptr<Self>& object, Foundation::KeyPath<Self, Value> keyPath,
                           Foundation::NSKeyValueObservingOptions options,
                           AsyncStreamBufferingPolicy policy = AsyncStreamBufferingPolicy::unbounded()) {
  using Pair = KeyValueObservedChangePair<Self, Foundation::NSKeyValueObservedChange<Value>>;
  if constexpr (std::is_same_v<Element, Pair>) {
    return kvo_detail::observeTyped<Pair>(object, keyPath, options, policy,
                                          [](const auto& continuation, const auto& sender, const auto& change) {
                                            continuation.yield(Pair{sender, change});
                                          });
  } else {
    static_assert(std::is_void_v<Element> || std::is_same_v<Element, std::optional<Value>>,
                  "the element is the optional value or the change pair");
    return kvo_detail::observeTyped<std::optional<Value>>(
        object, keyPath, options, policy,
        [](const auto& continuation, const auto&, const auto& change) { continuation.yield(change.newValue); });
  }
}

// The observers of the text key-path streams: platform objects that yield
// into their stream's continuation.
namespace _UnsafeKVO {  // NOLINT(bugprone-reserved-identifier): the name the system's documents give it.

// Yields one empty value per change.
class ChangesObserver final : public Foundation::NSObject {
 public:
  ChangesObserver(std::string keyPath, AsyncStream<std::monostate>::Continuation continuation)
      : keyPath_(std::move(keyPath)), continuation_(std::move(continuation)) {}
  std::string className() const override { return "TolvaneFoundation.ChangesObserver"; }
  void observeValueForKeyPath(std::optional<std::string_view> keyPath, const std::shared_ptr<Foundation::NSObject>&,
                              const Foundation::NSKeyValueChangeDictionary*, void*) override {
    if (keyPath != keyPath_) return;
    continuation_.yield(std::monostate{});
  }

 private:
  std::string keyPath_;
  AsyncStream<std::monostate>::Continuation continuation_;
};

// Yields each change's new value that converts to Value.
template <class Value>
class ValueObserver final : public Foundation::NSObject {
 public:
  ValueObserver(std::string keyPath, typename AsyncStream<Value>::Continuation continuation)
      : keyPath_(std::move(keyPath)), continuation_(std::move(continuation)) {}
  std::string className() const override { return "TolvaneFoundation.ValueObserver"; }
  void observeValueForKeyPath(std::optional<std::string_view> keyPath, const std::shared_ptr<Foundation::NSObject>&,
                              const Foundation::NSKeyValueChangeDictionary* change, void*) override {
    if (keyPath != keyPath_ || !change) return;
    auto entry = change->find(Foundation::NSKeyValueChangeNewKey);
    if (entry == change->end()) return;
    if (auto value = Foundation::castValue<Value>(entry->second)) continuation_.yield(std::move(*value));
  }

 private:
  std::string keyPath_;
  typename AsyncStream<Value>::Continuation continuation_;
};

// Yields the sender and the change dictionary, when the sender is an
// object of the observed type and the dictionary is present.
template <class Self>
class OptionsObserver final : public Foundation::NSObject {
 public:
  using Element = KeyValueObservedChangePair<Self, UnsafeSendable<Foundation::NSKeyValueChangeDictionary>>;
  OptionsObserver(std::string keyPath, typename AsyncStream<Element>::Continuation continuation)
      : keyPath_(std::move(keyPath)), continuation_(std::move(continuation)) {}
  std::string className() const override { return "TolvaneFoundation.OptionsObserver"; }
  void observeValueForKeyPath(std::optional<std::string_view> keyPath,
                              const std::shared_ptr<Foundation::NSObject>& object,
                              const Foundation::NSKeyValueChangeDictionary* change, void*) override {
    if (keyPath != keyPath_ || !change) return;
    auto sender = std::dynamic_pointer_cast<Self>(object);
    if (!sender) return;
    continuation_.yield(Element{std::move(sender), UnsafeSendable<Foundation::NSKeyValueChangeDictionary>(*change)});
  }

 private:
  std::string keyPath_;
  typename AsyncStream<Element>::Continuation continuation_;
};

// Registers `observer` for `keyPath` of `object` and removes it again when
// the stream ends, whatever the reason; until then the handler keeps both
// alive.
template <class Self, class Observer, class Continuation>
void attach(const std::shared_ptr<Self>& object, std::string keyPath, const std::shared_ptr<Observer>& observer,
            Foundation::NSKeyValueObservingOptions options, const Continuation& continuation) {
  object->addObserver(observer, keyPath, options, nullptr);
  continuation.setOnTermination([object, observer, keyPath = std::move(keyPath)](AsyncStreamTermination) {
    object->removeObserver(*observer, keyPath);
  });
}

}  // namespace _UnsafeKVO

// One empty value per change of the property named `keyPath`.
template <class Self>
AsyncStream<std::monostate> unsafeKeyValueChanges(
    const std::shared_ptr<Self>& object, std::string keyPath,
    AsyncStreamBufferingPolicy policy = AsyncStreamBufferingPolicy::unbounded()) {
  auto [stream, continuation] = AsyncStream<std::monostate>::makeStream(policy);
  if (keyPath.empty() || CurrentTask::isCancelled()) {
    continuation.finish();
    return stream;
  }
  auto observer = std::make_shared<_UnsafeKVO::ChangesObserver>(keyPath, continuation);
  _UnsafeKVO::attach(object, std::move(keyPath), observer, Foundation::NSKeyValueObservingOptionNew, continuation);
  return stream;
}

// Each change's new value of the property named `keyPath` that converts to
// Value; others are dropped and the stream stays open.
template <class Value, class Self>
AsyncStream<Value> unsafeKeyValueNotifications(
    const std::shared_ptr<Self>& object, std::string keyPath,
    AsyncStreamBufferingPolicy policy = AsyncStreamBufferingPolicy::unbounded()) {
  auto [stream, continuation] = AsyncStream<Value>::makeStream(policy);
  if (keyPath.empty() || CurrentTask::isCancelled()) {
    continuation.finish();
    return stream;
  }
  auto observer = std::make_shared<_UnsafeKVO::ValueObserver<Value>>(keyPath, continuation);
  _UnsafeKVO::attach(object, std::move(keyPath), observer, Foundation::NSKeyValueObservingOptionNew, continuation);
  return stream;
}

// The object and the change dictionary of each change of the property named
// `keyPath`, with the caller's options.
template <class Self>
AsyncStream<typename _UnsafeKVO::OptionsObserver<Self>::Element> unsafeKeyValueNotifications(
    const std::shared_ptr<Self>& object, std::string keyPath, Foundation::NSKeyValueObservingOptions options,
    AsyncStreamBufferingPolicy policy = AsyncStreamBufferingPolicy::unbounded()) {
  using Element = typename _UnsafeKVO::OptionsObserver<Self>::Element;
  auto [stream, continuation] = AsyncStream<Element>::makeStream(policy);
  if (keyPath.empty() || CurrentTask::isCancelled()) {
    continuation.finish();
    return stream;
  }
  auto observer = std::make_shared<_UnsafeKVO::OptionsObserver<Self>>(keyPath, continuation);
  _UnsafeKVO::attach(object, std::move(keyPath), observer, options, continuation);
  return stream;
}

// Reads `key` by key-value coding as a Value. An exception that the read
// raises (an unknown key) is thrown as the exception error; a value that
// does not convert (nil included, unless Value is optional) throws a
// `CommonError` of the foundation domain: "Value for key \"<key>\" canot be
// casted to expected type '<Value>'".
template <class Value>
Value safeValue(const Foundation::NSObject& object, std::string_view key) {
  auto value = catchingNSException([&] { return object.valueForKey(key); });
  auto converted = Foundation::castValue<Value>(value);
  if (!converted) kvo_detail::throwCastFailure(key, typeNameInfo<Value>());
  return std::move(*converted);
}

// Sets `key` by key-value coding; an exception that the platform raises
// (an unknown key, a value that does not suit it) is thrown as the
// exception error.
void safelySetValue(Foundation::NSObject& object, const std::any& value, std::string_view key);

// The same, with the key read from the receiver: the text that `keyPath`
// names on it.
template <class Self>
void safelySetValue(Self& object, const std::any& value, Foundation::KeyPath<Self, std::string> keyPath) {
  auto key = catchingNSException([&] { return object.valueForKey(keyPath.name); });
  auto text = Foundation::castValue<std::string>(key);
  if (!text) kvo_detail::throwCastFailure(keyPath.name, typeNameInfo<std::string>());
  safelySetValue(static_cast<Foundation::NSObject&>(object), value, *text);
}

}  // namespace tolvane
