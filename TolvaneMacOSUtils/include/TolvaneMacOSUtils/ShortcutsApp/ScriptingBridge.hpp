#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "Foundation/NSException.hpp"
#include "ScriptingBridge/SBObject.hpp"

namespace tolvane {

// The reason of the exception a wrongly typed scripting property raises.
inline constexpr const char* kUnexpectedScriptingValueReason = "Value in SBObject was not of the expected type";

// Raises the platform's exception for a scripting value of the wrong type
// (name "NSInternalInconsistencyException", no user information).
[[noreturn]] void raiseUnexpectedScriptingValue();

// The base of the typed hosts of scripting objects: the one object whose
// properties the host's `ScriptBridge` properties read. Created and read by
// one task at a time (no locking); each read may block that task until the
// scripting application answers.
class ScriptBridgeHost {
 public:
  explicit ScriptBridgeHost(ScriptingBridge::SBObject object) : scriptObject(std::move(object)) {}
  virtual ~ScriptBridgeHost() = default;

  const ScriptingBridge::SBObject scriptObject;
};

// One scripting property of a host: read once by key, turned into a `T` by
// its transform and kept (`cached`); a write keeps the new value and sends
// nothing; `reset` forgets the kept value. The plain form takes text,
// numbers, images and data as their own types and nothing as an absent
// optional; any other raw value raises. The expected-type form checks the
// raw value's type first, then converts it.
template <class T>
class ScriptBridge {
 public:
  using Transform = std::function<T(const ScriptingBridge::SBValue&)>;

  explicit ScriptBridge(std::string key) : key(std::move(key)), transform_(&ScriptBridge::cast) {}
  ScriptBridge(std::string key, Transform transform) : key(std::move(key)), transform_(std::move(transform)) {}

  // The expected-type form: `Raw` must be what the key gives.
  template <class Raw, class Conversion>
  static ScriptBridge expecting(std::string key, Conversion conversion) {
    return ScriptBridge(std::move(key), [conversion = std::move(conversion)](const ScriptingBridge::SBValue& raw) -> T {
      const auto* typed = raw.get<Raw>();
      if (!typed) raiseUnexpectedScriptingValue();
      return conversion(*typed);
    });
  }

  // The value: the kept one, else read from the host's object and kept.
  const T& get(const ScriptBridgeHost& host) {
    if (!cache_) cache_.emplace(transform_(host.scriptObject.valueForKey(key)));
    return *cache_;
  }
  void set(T value) { cache_.emplace(std::move(value)); }
  void reset() { cache_.reset(); }
  bool isCached() const { return cache_.has_value(); }

  const std::string key;

 private:
  template <class U>
  struct IsOptional : std::false_type {};
  template <class U>
  struct IsOptional<std::optional<U>> : std::true_type {};

  static T cast(const ScriptingBridge::SBValue& raw) {
    if constexpr (IsOptional<T>::value) {
      if (raw.isNil()) return std::nullopt;
      const auto* typed = raw.get<typename T::value_type>();
      if (!typed) raiseUnexpectedScriptingValue();
      return *typed;
    } else {
      const auto* typed = raw.get<T>();
      if (!typed) raiseUnexpectedScriptingValue();
      return *typed;
    }
  }

  Transform transform_;
  std::optional<T> cache_;
};

}  // namespace tolvane
