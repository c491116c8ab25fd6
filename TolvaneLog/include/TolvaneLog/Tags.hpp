#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>

#include "CoreFoundation/PropertyList.hpp"
#include "TolvaneKit/Values/OrderedDictionary.hpp"

namespace tolvane::Log {

// Named text labels of a record or a trace; never converted and never
// redacted. Tags keep the order their names were first inserted. A plain value.
class Tags {
 public:
  using Storage = OrderedDictionary<std::string, std::string>;

  Tags() = default;
  // The literal's pairs in written order; a literal must not repeat a name.
  Tags(std::initializer_list<std::pair<std::string, std::string>> entries) {
    storage_.reserve(entries.size());
    for (const auto& [name, value] : entries) storage_.insertOrAssign(name, value);
  }
  static Tags withMinimumCapacity(std::int64_t minimumCapacity) {
    Tags tags;
    if (minimumCapacity > 0) tags.storage_.reserve(static_cast<std::size_t>(minimumCapacity));
    return tags;
  }

  // Returns the value of the tag, or none.
  std::optional<std::string> operator[](const std::string& name) const {
    if (const auto* value = storage_.find(name)) return *value;
    return std::nullopt;
  }
  // Replaces a present tag in place, appends a new one, or removes the tag
  // when the value is none.
  void set(const std::string& name, std::optional<std::string> value) {
    if (value) {
      storage_.insertOrAssign(name, std::move(*value));
    } else {
      storage_.erase(name);
    }
  }

  std::int64_t count() const { return static_cast<std::int64_t>(storage_.size()); }
  bool isEmpty() const { return storage_.empty(); }
  auto begin() const { return storage_.begin(); }
  auto end() const { return storage_.end(); }

  // The dictionary form, name to value; none when there are no tags.
  std::optional<CoreFoundation::PropertyList::Dictionary> asDictionary() const {
    if (storage_.empty()) return std::nullopt;
    CoreFoundation::PropertyList::Dictionary dictionary;
    for (const auto& [name, value] : storage_) dictionary.insert_or_assign(name, CoreFoundation::PropertyList(value));
    return dictionary;
  }

  bool operator==(const Tags&) const = default;

 private:
  Storage storage_;
};

}  // namespace tolvane::Log
