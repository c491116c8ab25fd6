#include "CoreFoundation/PropertyListSerialization.hpp"

#include <plist/plist.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <memory>
#include <type_traits>

namespace CoreFoundation {

namespace {

struct PlistDeleter {
  void operator()(plist_t node) const { plist_free(node); }
};
using PlistHandle = std::unique_ptr<std::remove_pointer_t<plist_t>, PlistDeleter>;

// Converts one node; `depth` counts the containers above it.
std::optional<PropertyList> convert(plist_t node, int depth) {
  switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
      std::uint8_t value = 0;
      plist_get_bool_val(node, &value);
      return PropertyList(value != 0);
    }
    case PLIST_UINT: {
      std::uint64_t value = 0;
      plist_get_uint_val(node, &value);
      // Two's complement: the reader keeps negative integers this way.
      return PropertyList(Number::int64(static_cast<std::int64_t>(value)));
    }
    case PLIST_REAL: {
      double value = 0;
      plist_get_real_val(node, &value);
      return PropertyList(Number::float64(value));
    }
    case PLIST_STRING: {
      char* text = nullptr;
      plist_get_string_val(node, &text);
      if (!text) return std::nullopt;
      std::string value(text);
      std::free(text);
      return PropertyList(std::move(value));
    }
    case PLIST_DATE: {
      int32_t seconds = 0;
      int32_t microseconds = 0;
      plist_get_date_val(node, &seconds, &microseconds);
      return PropertyList(
          Foundation::Date::fromTimeIntervalSinceReferenceDate(static_cast<double>(seconds) + microseconds / 1e6));
    }
    case PLIST_DATA: {
      char* bytes = nullptr;
      uint64_t length = 0;
      plist_get_data_val(node, &bytes, &length);
      Foundation::Data value(bytes, static_cast<std::size_t>(length));
      std::free(bytes);
      return PropertyList(std::move(value));
    }
    case PLIST_ARRAY: {
      if (depth + 1 > Foundation::kMaximumPropertyListDepth) return std::nullopt;
      PropertyList::Array array;
      uint32_t count = plist_array_get_size(node);
      array.reserve(count);
      for (uint32_t index = 0; index < count; ++index) {
        auto element = convert(plist_array_get_item(node, index), depth + 1);
        if (!element) return std::nullopt;
        array.push_back(std::move(*element));
      }
      return PropertyList(std::move(array));
    }
    case PLIST_DICT: {
      if (depth + 1 > Foundation::kMaximumPropertyListDepth) return std::nullopt;
      PropertyList::Dictionary dictionary;
      plist_dict_iter iterator = nullptr;
      plist_dict_new_iter(node, &iterator);
      if (!iterator) return PropertyList(std::move(dictionary));
      std::optional<PropertyList> result;
      for (;;) {
        char* key = nullptr;
        plist_t value = nullptr;
        plist_dict_next_item(node, iterator, &key, &value);
        if (!key) {
          result = PropertyList(std::move(dictionary));
          break;
        }
        std::string name(key);
        std::free(key);
        auto converted = value ? convert(value, depth + 1) : std::nullopt;
        if (!converted) break;
        dictionary.insert_or_assign(std::move(name), std::move(*converted));
      }
      std::free(iterator);
      return result;
    }
    default:
      return std::nullopt;
  }
}

// Builds libplist's node of one value, or nothing when it has no form;
// `depth` counts the containers above it.
PlistHandle makeNode(const PropertyList& value, int depth) {
  if (const auto* text = value.get<std::string>()) return PlistHandle(plist_new_string(text->c_str()));
  if (const auto* flag = value.get<bool>()) return PlistHandle(plist_new_bool(*flag ? 1 : 0));
  if (const auto* number = value.get<Number>()) {
    if (const auto* real = std::get_if<double>(&number->value)) return PlistHandle(plist_new_real(*real));
    if (const auto* whole = std::get_if<std::int64_t>(&number->value)) {
      return PlistHandle(plist_new_uint(static_cast<std::uint64_t>(*whole)));
    }
    return PlistHandle(plist_new_uint(std::get<std::uint64_t>(number->value)));
  }
  if (const auto* date = value.get<Foundation::Date>()) {
    double seconds = date->timeIntervalSinceReferenceDate();
    if (!std::isfinite(seconds)) return nullptr;
    double whole = std::floor(seconds);
    if (whole < static_cast<double>(std::numeric_limits<std::int32_t>::min()) ||
        whole > static_cast<double>(std::numeric_limits<std::int32_t>::max())) {
      return nullptr;
    }
    auto microseconds = static_cast<std::int32_t>(std::lround((seconds - whole) * 1e6));
    auto secondsField = static_cast<std::int32_t>(whole);
    if (microseconds == 1000000) {
      if (secondsField == std::numeric_limits<std::int32_t>::max()) return nullptr;
      ++secondsField;
      microseconds = 0;
    }
    return PlistHandle(plist_new_date(secondsField, microseconds));
  }
  if (const auto* data = value.get<Foundation::Data>()) {
    return PlistHandle(plist_new_data(reinterpret_cast<const char*>(data->data()), data->size()));
  }
  if (const auto* array = value.get<PropertyList::Array>()) {
    if (depth + 1 > Foundation::kMaximumPropertyListDepth) return nullptr;
    PlistHandle node(plist_new_array());
    for (const auto& element : *array) {
      auto child = makeNode(element, depth + 1);
      if (!child) return nullptr;
      plist_array_append_item(node.get(), child.release());
    }
    return node;
  }
  if (const auto* dictionary = value.get<PropertyList::Dictionary>()) {
    if (depth + 1 > Foundation::kMaximumPropertyListDepth) return nullptr;
    PlistHandle node(plist_new_dict());
    for (const auto& [key, element] : *dictionary) {
      auto child = makeNode(element, depth + 1);
      if (!child) return nullptr;
      plist_dict_set_item(node.get(), key.c_str(), child.release());
    }
    return node;
  }
  return nullptr;
}

}  // namespace

std::optional<Foundation::Data> propertyListData(const PropertyList& value, PropertyListFormat format) {
  auto root = makeNode(value, 0);
  if (!root) return std::nullopt;
  char* bytes = nullptr;
  uint32_t length = 0;
  if (format == PropertyListFormat::binary) {
    plist_to_bin(root.get(), &bytes, &length);
  } else {
    plist_to_xml(root.get(), &bytes, &length);
  }
  if (!bytes) return std::nullopt;
  Foundation::Data data(bytes, length);
  std::free(bytes);
  return data;
}

std::optional<PropertyList> propertyListFromData(const Foundation::Data& data) {
  if (data.empty() || data.size() > std::numeric_limits<uint32_t>::max()) return std::nullopt;
  auto depth = Foundation::propertyListDepth(data, Foundation::kMaximumPropertyListDepth);
  if (!depth || *depth > Foundation::kMaximumPropertyListDepth) return std::nullopt;
  plist_t root = nullptr;
  plist_from_memory(reinterpret_cast<const char*>(data.data()), static_cast<uint32_t>(data.size()), &root);
  PlistHandle handle(root);
  if (!root) return std::nullopt;
  return convert(root, 0);
}

}  // namespace CoreFoundation
