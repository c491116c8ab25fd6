#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "Foundation/NSUserDefaults.hpp"
#include "TolvaneFoundation/CFDecoder.hpp"
#include "TolvaneFoundation/CFEncoder.hpp"
#include "TolvaneFoundation/NSObject+KVO.hpp"
#include "TolvaneKit/Concurrency/AsyncStream.hpp"

namespace tolvane {

// The typed user-defaults store: settings under typed keys, stored as the
// property-list objects `CFEncoder` makes of them and read back with
// `CFDecoder` (both with extended types off, so an absent value is an
// absent key and nothing stored is a null object).
//
// Ordinary reads and writes never throw: a stored object that does not
// decode reads as nothing after one error record "Failed to decode default
// value for key <k> with error <description>" in the domain
// "kit-foundation"; a value that does not encode leaves the entry as it was
// after "Failed to encode default value for key …". Problems with the
// suite's file that the storage reports (a file set aside, a failed write)
// are logged there too. `get` throws the decoding error and logs nothing.
//
// A value type: copies share the storage, the encoder and the decoder. Any
// thread may use it: the storage locks, and the coders copy their settings
// per call.
class Defaults {
 public:
  // The key of one entry, typed by its value.
  template <class Value>
  struct Key {
    std::string rawValue;
    Key(const char* text) : rawValue(text) {}
    explicit Key(std::string text) : rawValue(std::move(text)) {}
    bool operator==(const Key&) const = default;
  };

  // A store on the application's own suite (its bundle identifier).
  Defaults();
  // A store on the given storage.
  explicit Defaults(std::shared_ptr<Foundation::NSUserDefaults> storage);
  // A store on the named suite of the application's folder; nothing when
  // the name is not one safe path component or the suite cannot be opened.
  static std::optional<Defaults> suite(std::string_view name);

  const std::shared_ptr<Foundation::NSUserDefaults>& storage() const { return storage_; }

  // The entry's value: nothing when it is absent or does not decode (the
  // failure is logged).
  template <class V>
  std::optional<V> value(const Key<V>& key) const {
    auto object = storedObject(key.rawValue);
    if (!object) return std::nullopt;
    try {
      return decoder_->decode<V>(*object);
    } catch (const DecodingError& error) {
      logFailure("Failed to decode default value for key ", key.rawValue, error);
      return std::nullopt;
    }
  }
  // The entry's value, or `fallback()` when the read gives nothing.
  template <class V, class F>
  V value(const Key<V>& key, F&& fallback) const {
    if (auto stored = value(key)) return std::move(*stored);
    return std::forward<F>(fallback)();
  }
  // Stores the value, or removes the entry for nothing. A value that does
  // not encode is logged and leaves the entry as it was.
  template <class V>
  void setValue(const Key<V>& key, const std::optional<V>& value) const {
    if (!value) return removeObject(key.rawValue);
    std::optional<CoreFoundation::PropertyList> object;
    try {
      object = encoder_->encode(*value);
    } catch (const EncodingError& error) {
      logFailure("Failed to encode default value for key ", key.rawValue, error);
      return;
    }
    storeObject(key.rawValue, std::move(*object));
  }
  // Reads the value (nothing when absent or unreadable), lets `change`
  // change it and writes the result back, always: a modify of an unreadable
  // entry that leaves nothing removes it.
  template <class V, class F>
  void modifyValue(const Key<V>& key, F&& change) const {
    auto current = value(key);
    std::forward<F>(change)(current);
    setValue(key, current);
  }
  // The entry's value, or nothing when absent; a decoding error is thrown,
  // not logged.
  template <class V>
  std::optional<V> get(const Key<V>& key) const {
    auto object = storedObject(key.rawValue);
    if (!object) return std::nullopt;
    return decoder_->decode<V>(*object);
  }

  // One empty element per change of the entry; finished at once for an
  // empty key or a cancelled task.
  template <class V>
  AsyncStream<std::monostate> changes(const Key<V>& key) const {
    return unsafeKeyValueChanges(storage_, key.rawValue);
  }
  // The entry's value after each change: nothing when it was removed or does
  // not decode (not logged).
  template <class V>
  AsyncStream<std::optional<V>> notifications(const Key<V>& key) const {
    auto [stream, continuation] = AsyncStream<std::optional<V>>::makeStream(AsyncStreamBufferingPolicy::unbounded());
    if (key.rawValue.empty() || CurrentTask::isCancelled()) {
      continuation.finish();
      return stream;
    }
    auto observer = std::make_shared<DecodingObserver<V>>(key.rawValue, decoder_, continuation);
    _UnsafeKVO::attach(storage_, key.rawValue, observer, Foundation::NSKeyValueObservingOptionNew, continuation);
    return stream;
  }

  // Removes every entry.
  void reset() const;
  // Reads the storage's file again when it changed; false when the
  // storage had a problem to report.
  bool synchronize() const;

  // A property bound to one key of the application's own suite; each access
  // uses a new store. With a default, an absent or unreadable entry reads as
  // the default and a write never removes the entry.
  template <class Stored>
  class Value {
   public:
    explicit Value(Key<Stored> key) : key_(std::move(key)) {}
    Value(Stored defaultValue, Key<Stored> key)
        : key_(std::move(key)), defaultValue_([value = std::move(defaultValue)] { return value; }) {}

    std::optional<Stored> wrappedValue() const {
      auto stored = Defaults().value(key_);
      if (!stored && defaultValue_) return defaultValue_();
      return stored;
    }
    void setWrappedValue(std::optional<Stored> value) const {
      if (!value && defaultValue_) value = defaultValue_();
      Defaults().setValue(key_, value);
    }
    const Key<Stored>& key() const { return key_; }
    std::optional<Stored> defaultValue() const {
      return defaultValue_ ? std::optional<Stored>(defaultValue_()) : std::nullopt;
    }

   private:
    Key<Stored> key_;
    std::function<Stored()> defaultValue_;
  };

 private:
  // Decodes each new value of one key into its stream.
  template <class V>
  class DecodingObserver final : public Foundation::NSObject {
   public:
    DecodingObserver(std::string keyPath, std::shared_ptr<CFDecoder> decoder,
                     typename AsyncStream<std::optional<V>>::Continuation continuation)
        : keyPath_(std::move(keyPath)), decoder_(std::move(decoder)), continuation_(std::move(continuation)) {}
    std::string className() const override { return "TolvaneFoundation.ValueObserver"; }
    void observeValueForKeyPath(std::optional<std::string_view> keyPath, const std::shared_ptr<Foundation::NSObject>&,
                                const Foundation::NSKeyValueChangeDictionary* change, void*) override {
      if (keyPath != keyPath_ || !change) return;
      std::optional<V> value;
      auto entry = change->find(Foundation::NSKeyValueChangeNewKey);
      const auto* object =
          entry == change->end() ? nullptr : std::any_cast<CoreFoundation::PropertyList>(&entry->second);
      if (object) {
        try {
          value = decoder_->decode<V>(*object);
        } catch (const DecodingError&) {
          // Read as nothing, without a record: the observer has no caller to tell.
        }
      }
      continuation_.yield(std::move(value));
    }

   private:
    std::string keyPath_;
    std::shared_ptr<CFDecoder> decoder_;
    typename AsyncStream<std::optional<V>>::Continuation continuation_;
  };

  std::optional<CoreFoundation::PropertyList> storedObject(const std::string& key) const;
  void storeObject(const std::string& key, CoreFoundation::PropertyList object) const;
  void removeObject(const std::string& key) const;
  void logFailure(std::string_view prefix, const std::string& key, const Foundation::Error& error) const;
  void logReports() const;

  std::shared_ptr<Foundation::NSUserDefaults> storage_;
  std::shared_ptr<CFEncoder> encoder_;
  std::shared_ptr<CFDecoder> decoder_;
};

}  // namespace tolvane
