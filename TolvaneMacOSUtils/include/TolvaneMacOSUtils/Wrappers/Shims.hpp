#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "AppKit/NSImage.hpp"
#include "Carbon/IconRef.hpp"
#include "Contacts/CNContactStore.hpp"

namespace tolvane {

// One fetch of the contacts change history, folded into one result: the
// token of the position after it, whether the history dropped everything
// (the reader must start over), the contacts added or updated (one entry
// per event, not de-duplicated) and the identifiers of those deleted. A
// plain value.
struct ContactsChangeHistoryResult {
  std::vector<std::uint8_t> currentHistoryToken;
  bool didDropEverything = false;
  std::vector<Contacts::CNContact> upsertedContacts;
  std::vector<std::string> deletedContactIdentifiers;
};

namespace CNContactStore {

// The changes since `token` with `keys` fetched for changed contacts
// (`changesSinceToken:keys:error:`): unified results without group
// changes, walked in order until a drop-everything event (the changes
// before it stay). Throws the store's error when it cannot read the
// history. Any thread.
ContactsChangeHistoryResult changesSinceToken(const Contacts::CNContactStore& store,
                                              std::optional<std::vector<std::uint8_t>> token,
                                              std::vector<std::string> keys);

}  // namespace CNContactStore

namespace NSImage {

// An image of the icon reference (`_imageWithIconRef:`): a new 32-point
// image whose picture is the icon's file; null for a null reference, made
// without allocating anything. Main thread, as every image.
std::shared_ptr<AppKit::NSImage> imageWithIconRef(const Carbon::IconRef& iconRef);

}  // namespace NSImage

}  // namespace tolvane
