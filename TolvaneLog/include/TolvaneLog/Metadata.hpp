#pragma once

#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "TolvaneKit/Values/OrderedDictionary.hpp"
#include "TolvaneLog/MetadataSerializable.hpp"

namespace tolvane::Log {

// Named values that a call site attaches to a record or a trace, kept typed
// until a sink turns them into one property-list dictionary. Entries keep the
// order their keys were first inserted. A plain value: copies are independent
// and the values are immutable, so a copy may be converted on another thread.
class Metadata {
 public:
  // The name of an entry; stored as its text.
  struct Key {
    std::string rawValue;
    Key(const char* text) : rawValue(text) {}
    Key(std::string text) : rawValue(std::move(text)) {}
    Key(std::string_view text) : rawValue(text) {}
    bool operator==(const Key&) const = default;
  };

  // Which value a merge keeps for a key already present.
  enum class PreferredSource { original, latest };

  using Storage = OrderedDictionary<std::string, MetadataValue>;

  Metadata() = default;
  // The literal's pairs in written order; a literal must not repeat a key.
  Metadata(std::initializer_list<std::pair<Key, MetadataValue>> entries) {
    storage_.reserve(entries.size());
    for (const auto& [key, value] : entries) storage_.insertOrAssign(key.rawValue, value);
  }
  // Empty metadata with room for that many entries (none for a negative number).
  static Metadata withMinimumCapacity(std::int64_t minimumCapacity) {
    Metadata metadata;
    metadata.reserveCapacity(minimumCapacity);
    return metadata;
  }

  // Returns the value stored under the key, or null.
  const MetadataValue* operator[](const Key& key) const { return storage_.find(key.rawValue); }
  // Replaces the value of a present key in place, appends a new key at the
  // end, or removes the entry when the value is none.
  void set(const Key& key, std::optional<MetadataValue> value) {
    if (value) {
      storage_.insertOrAssign(key.rawValue, std::move(*value));
    } else {
      storage_.erase(key.rawValue);
    }
  }
  // Reads the value, lets `change` modify it, and writes it back as `set` does.
  template <class Change>
  void modify(const Key& key, Change&& change) {
    std::optional<MetadataValue> value;
    if (const auto* stored = storage_.find(key.rawValue)) value = *stored;
    change(value);
    set(key, std::move(value));
  }

  std::int64_t count() const { return static_cast<std::int64_t>(storage_.size()); }
  bool isEmpty() const { return storage_.empty(); }
  void reserveCapacity(std::int64_t minimumCapacity) {
    if (minimumCapacity > 0) storage_.reserve(static_cast<std::size_t>(minimumCapacity));
  }
  void removeValue(const Key& key) { storage_.erase(key.rawValue); }

  // The pairs (key text, value) in entry order.
  auto begin() const { return storage_.begin(); }
  auto end() const { return storage_.end(); }
  const Storage& storage() const { return storage_; }

  // Appends the keys the receiver lacks, in the other side's order; for a
  // present key `latest` takes the incoming value in place, `original` keeps
  // the stored one.
  void merge(const Metadata& other, PreferredSource preferring) { mergeEntries(other.storage_, preferring); }
  // The same for a plain dictionary, in its own (unspecified) order.
  void merge(const std::unordered_map<std::string, MetadataValue>& other, PreferredSource preferring) {
    mergeEntries(other, preferring);
  }
  // Asks `uniquingKeysWith(key, stored, incoming)` which value to keep for
  // each present key. An error thrown by it stops the merge at once: what was
  // merged before stays, and the error goes to the caller.
  template <class Resolve>
  requires std::same_as<std::invoke_result_t<Resolve&, const std::string&, const MetadataValue&, const MetadataValue&>,
                        PreferredSource>
  void merge(const Metadata& other, Resolve&& uniquingKeysWith) {
    for (const auto& [key, incoming] : other.storage_) {
      auto* stored = storage_.find(key);
      if (!stored) {
        storage_.insertOrAssign(key, incoming);
      } else if (uniquingKeysWith(key, *stored, incoming) == PreferredSource::latest) {
        *stored = incoming;
      }
    }
  }

  // The strict form: a dictionary of every value's form; throws the first
  // failure. Keys are never redacted.
  PropertyList serializeForLogMetadata(bool redact) const;
  // The lenient form: values that fail are left out without a report; none
  // when no entry remains.
  std::optional<PropertyList::Dictionary> asDictionary(bool redact) const;

 private:
  template <class Entries>
  void mergeEntries(const Entries& entries, PreferredSource preferring) {
    for (const auto& [key, incoming] : entries) {
      auto* stored = storage_.find(key);
      if (!stored) {
        storage_.insertOrAssign(key, incoming);
      } else if (preferring == PreferredSource::latest) {
        *stored = incoming;
      }
    }
  }

  Storage storage_;
};

}  // namespace tolvane::Log
