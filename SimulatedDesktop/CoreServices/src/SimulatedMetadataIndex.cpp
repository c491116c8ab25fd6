/*
 * Answers metadata queries by passing the query text or path to the world and converting each item
 * it returns into an attribute dictionary. Both look-ups use the same conversion, so an item has
 * the same attributes whichever way it is found.
 */
#include "SimulatedDesktop/SimulatedMetadataIndex.hpp"

#include <string>
#include <utility>

#include "Foundation/Date.hpp"
#include "Foundation/FatalError.hpp"
#include "SimulatedDesktop/WorldServiceRequests.hpp"

namespace SimulatedDesktop {

namespace {

// The path is always present. The other attributes are left out when the world has no value, so a
// reader must test for the key instead of expecting an empty value.
CoreServices::MDItemAttributes metadataAttributesOf(const MetadataIndexItem& item) {
  CoreServices::MDItemAttributes attributes;
  attributes.emplace(std::string(CoreServices::kMDItemPath), CoreFoundation::PropertyList(item.path));
  if (item.entry.lastUsedSinceReferenceDate) {
    attributes.emplace(std::string(CoreServices::kMDItemLastUsedDate),
                       CoreFoundation::PropertyList(Foundation::Date::fromTimeIntervalSinceReferenceDate(
                           *item.entry.lastUsedSinceReferenceDate)));
  }
  if (item.entry.displayName) {
    attributes.emplace(std::string(CoreServices::kMDItemDisplayName),
                       CoreFoundation::PropertyList(*item.entry.displayName));
  }
  return attributes;
}

}  // namespace

SimulatedMetadataIndex::SimulatedMetadataIndex(std::shared_ptr<WorldLink> link) : link_(std::move(link)) {
  if (!link_) Foundation::fatalError("The simulated metadata index needs a world link");
}

std::vector<CoreServices::MDItemAttributes> SimulatedMetadataIndex::items(std::string_view queryText) const {
  std::vector<CoreServices::MDItemAttributes> items;
  // The text is copied into the request, which therefore does not depend on the caller's buffer.
  // Results keep the world's order.
  for (const auto& item : link_->query(MetadataQuery{std::string(queryText)})) {
    items.push_back(metadataAttributesOf(item));
  }
  return items;
}

std::optional<CoreServices::MDItemAttributes> SimulatedMetadataIndex::item(std::string_view path) const {
  auto item = link_->query(MetadataItem{std::string(path)});
  // A path the world has no item for gives no value, not an empty set of attributes.
  if (!item) return std::nullopt;
  return metadataAttributesOf(*item);
}

}  // namespace SimulatedDesktop
