#pragma once

#include <plist/plist.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "CoreFoundation/PropertyList.hpp"
#include "TolvaneKitTesting/TemporaryFolder.hpp"

namespace tolvane::test {

// A private folder of the test's own, removed with everything in it.
using ScratchFolder = tolvane::testing::TemporaryFolder;

// Builds libplist's tree of a property-list value.
inline plist_t makeNode(const CoreFoundation::PropertyList& value) {
  using CoreFoundation::PropertyList;
  if (auto* text = value.get<std::string>()) return plist_new_string(text->c_str());
  if (auto* flag = value.get<bool>()) return plist_new_bool(*flag);
  if (auto* number = value.get<CoreFoundation::Number>()) {
    if (auto* real = std::get_if<double>(&number->value)) return plist_new_real(*real);
    if (auto* whole = std::get_if<std::int64_t>(&number->value)) return plist_new_uint(static_cast<uint64_t>(*whole));
    return plist_new_uint(std::get<std::uint64_t>(number->value));
  }
  if (auto* data = value.get<Foundation::Data>()) {
    return plist_new_data(reinterpret_cast<const char*>(data->data()), data->size());
  }
  if (auto* array = value.get<PropertyList::Array>()) {
    plist_t node = plist_new_array();
    for (const auto& element : *array) plist_array_append_item(node, makeNode(element));
    return node;
  }
  if (auto* dictionary = value.get<PropertyList::Dictionary>()) {
    plist_t node = plist_new_dict();
    for (const auto& [key, element] : *dictionary) plist_dict_set_item(node, key.c_str(), makeNode(element));
    return node;
  }
  throw std::runtime_error("no fixture form for this value");
}

// Writes a property list with libplist, as XML or in binary form, creating
// the folders on the way.
inline void writePropertyList(const std::filesystem::path& path, const CoreFoundation::PropertyList& value,
                              bool binary = false) {
  std::filesystem::create_directories(path.parent_path());
  plist_t root = makeNode(value);
  char* bytes = nullptr;
  uint32_t length = 0;
  if (binary) {
    plist_to_bin(root, &bytes, &length);
  } else {
    plist_to_xml(root, &bytes, &length);
  }
  plist_free(root);
  std::ofstream(path, std::ios::binary).write(bytes, length);
  std::free(bytes);
}

}  // namespace tolvane::test
