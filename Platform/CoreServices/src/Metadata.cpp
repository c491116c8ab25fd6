/*
 * Runs metadata queries and single-item lookups against a process-wide index that can be replaced
 * atomically. A query must be created, then executed, before its attributes can be read; it keeps
 * its own results, so later index changes do not affect it. Path lookups ask the current index on
 * every call.
 */
#include "CoreServices/Metadata.hpp"

#include <atomic>
#include <utility>

#include "Foundation/NoDestructor.hpp"

namespace CoreServices {

namespace {

// Never destroyed: readers may still hold it while the process exits.
std::atomic<std::shared_ptr<const MetadataIndexService>>& installedMetadataIndex() {
  static Foundation::NoDestructor<std::atomic<std::shared_ptr<const MetadataIndexService>>> service;
  return *service;
}

std::optional<CoreFoundation::PropertyList> metadataAttributeNamed(const MDItemAttributes& item,
                                                                   std::string_view name) {
  auto found = item.find(name);
  if (found == item.end()) return std::nullopt;
  return found->second;
}

}  // namespace

void installMetadataIndexService(std::shared_ptr<const MetadataIndexService> service) {
  installedMetadataIndex().store(std::move(service));
}

std::optional<MDQuery> MDQuery::create(std::string_view queryText) {
  if (queryText.empty()) return std::nullopt;
  return MDQuery(std::string(queryText));
}

bool MDQuery::execute(MDQueryOptionFlags /*flags*/) {
  // One run per query: a second call returns false and leaves the first results in place.
  if (executed_) return false;
  executed_ = true;
  // Without an index the run still succeeds with no results, and installing one later cannot fill
  // this query.
  if (auto service = installedMetadataIndex().load()) results_ = service->items(queryText_);
  return true;
}

std::optional<CoreFoundation::PropertyList> MDQuery::attribute(std::size_t index, std::string_view name) const {
  // Covers a query not yet executed too, since its results are empty.
  if (index >= results_.size()) return std::nullopt;
  return metadataAttributeNamed(results_[index], name);
}

std::optional<CoreFoundation::PropertyList> MDItemCopyAttribute(std::string_view path, std::string_view name) {
  auto service = installedMetadataIndex().load();
  if (!service) return std::nullopt;
  auto item = service->item(path);
  if (!item) return std::nullopt;
  return metadataAttributeNamed(*item, name);
}

}  // namespace CoreServices
