#pragma once

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "CoreFoundation/PropertyList.hpp"
#include "CoreFoundation/PropertyListSerialization.hpp"
#include "TolvaneKitTesting/TemporaryFolder.hpp"

namespace tolvane::test {

// A private folder of the test's own, removed with everything in it.
using ScratchFolder = tolvane::testing::TemporaryFolder;

// Writes a property list, as XML or in binary form, creating the folders on
// the way.
inline void writePropertyList(const std::filesystem::path& path, const CoreFoundation::PropertyList& value,
                              bool binary = false) {
  std::filesystem::create_directories(path.parent_path());
  auto bytes = CoreFoundation::propertyListData(
      value, binary ? CoreFoundation::PropertyListFormat::binary : CoreFoundation::PropertyListFormat::xml);
  if (!bytes) throw std::runtime_error("no property-list form for this value");
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes->data()), static_cast<std::streamsize>(bytes->size()));
}

}  // namespace tolvane::test
