#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "TolvaneKit/Coding/Codable.hpp"

// The records of "indexer.prepopulate" and "indexer.update", with which the
// file-system watchdog keeps the backend's application index current.
// Encoded only.
namespace tolvane {

struct IndexerUpdateRequestInput {
  // One application or settings pane of the index.
  struct UpdateIndexEntry {
    // The kind of entry: a bit value written as {"field0": rawValue}.
    struct ContentType {
      std::uint64_t rawValue = 0;

      static constexpr ContentType application() { return {2}; }
      static constexpr ContentType settingsPane() { return {4}; }

      bool operator==(const ContentType&) const = default;
    };

    std::string name;
    // The bundle's path without a trailing "/".
    std::string path;
    ContentType contentType;
    std::optional<std::string> localizedName;
    // "CFBundleName".
    std::optional<std::string> bundleName;
    // The bundle identifier.
    std::optional<std::string> applicationId;
    std::optional<std::string> tolvaneAppId;
    bool operator==(const UpdateIndexEntry&) const = default;
  };

  std::vector<UpdateIndexEntry> newEntries;
  std::optional<std::vector<std::string>> deletionTolvaneAppIds;
  // The backend also reads "skipHotkeySync" (leave the hotkeys unsynchronised
  // after the update); the program never asks for that, so it has no field.
  bool operator==(const IndexerUpdateRequestInput&) const = default;
};
BOOST_DESCRIBE_STRUCT(IndexerUpdateRequestInput::UpdateIndexEntry::ContentType, (), (rawValue))
BOOST_DESCRIBE_STRUCT(IndexerUpdateRequestInput::UpdateIndexEntry, (),
                      (name, path, contentType, localizedName, bundleName, applicationId, tolvaneAppId))
BOOST_DESCRIBE_STRUCT(IndexerUpdateRequestInput, (), (newEntries, deletionTolvaneAppIds))

constexpr std::string_view codingKeyFor(Tag<IndexerUpdateRequestInput::UpdateIndexEntry::ContentType>,
                                        std::string_view field) {
  return field == "rawValue" ? "field0" : field;
}

// "indexer.prepopulate": every entry of a full discovery.
struct IndexerPrepopulateRequestInput {
  std::vector<IndexerUpdateRequestInput::UpdateIndexEntry> initialItems;
  bool operator==(const IndexerPrepopulateRequestInput&) const = default;
};
BOOST_DESCRIBE_STRUCT(IndexerPrepopulateRequestInput, (), (initialItems))

}  // namespace tolvane
