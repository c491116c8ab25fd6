#pragma once

#include <optional>
#include <string>
#include <vector>

#include "AppKit/NSSharingServicePicker.hpp"
#include "TolvaneDesktopApp/Records/IPCClientMetadata.hpp"
#include "TolvaneKit/Coding/Codable.hpp"

namespace tolvane {

// The items a page or the backend shares: URL texts (one that does not
// parse is dropped), plain texts (an empty one is still a text) and file
// paths (each a file URL, whether or not the file exists). Every key may
// be absent; an element that is not a string fails the decoding. Also read
// by the share entry of the pages' context menus, as
// `IPCClientMetadata::SharingServiceSharedData`. A plain value.
struct SharingServiceSharedData {
  std::optional<std::vector<std::string>> urls;
  std::optional<std::vector<std::string>> texts;
  std::optional<std::vector<std::string>> filePaths;
  bool operator==(const SharingServiceSharedData&) const = default;

  // One list, in this order whatever the JSON's: the URLs that parse, the
  // texts, the file URLs (a relative path taken from the current folder).
  std::vector<AppKit::NSSharingItem> sharingItems() const;
  // Whether that list is empty.
  bool isEmpty() const;
};
BOOST_DESCRIBE_STRUCT(SharingServiceSharedData, (), (urls, texts, filePaths))
constexpr TypeNameDeclaration codingTypeName(Tag<SharingServiceSharedData>) {
  return {"TolvaneDesktopApp", "IPCClientMetadata.SharingServiceSharedData"};
}

}  // namespace tolvane
