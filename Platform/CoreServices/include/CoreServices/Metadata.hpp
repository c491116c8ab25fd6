#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "CoreFoundation/PropertyList.hpp"

namespace CoreServices {

// The attribute names the program reads (the platform's values).
inline constexpr std::string_view kMDItemPath = "kMDItemPath";
inline constexpr std::string_view kMDItemLastUsedDate = "kMDItemLastUsedDate";
inline constexpr std::string_view kMDItemDisplayName = "kMDItemDisplayName";

// One item of the metadata index: its attributes by name, each a value of
// whatever kind the index holds (a path is text, a date a date).
using MDItemAttributes = std::map<std::string, CoreFoundation::PropertyList, std::less<>>;

// The seam behind the metadata index. The simulated desktop answers from
// the bundles its world knows; tests install a double. Implementations
// answer from any thread, at once.
class MetadataIndexService {
 public:
  virtual ~MetadataIndexService() = default;
  // The items that match the query text, in the index's order; nothing for
  // a text the index does not understand.
  virtual std::vector<MDItemAttributes> items(std::string_view queryText) const = 0;
  // The item of the file at `path`, or nothing when the index has none.
  virtual std::optional<MDItemAttributes> item(std::string_view path) const = 0;
};

// Installs the service behind the calls below; null removes it. Readers on
// other threads see the old or the new one.
void installMetadataIndexService(std::shared_ptr<const MetadataIndexService> service);

// The platform's query options; only the synchronous one has a meaning here.
using MDQueryOptionFlags = std::uint32_t;
inline constexpr MDQueryOptionFlags kMDQuerySynchronous = 1;

// A metadata query (the platform's `MDQuery`): made from its text, executed
// once, then read by result index. Executing asks the installed service
// once; the results are kept. A value, used by one thread at a time.
class MDQuery {
 public:
  // `MDQueryCreate` with no value lists, no sorting and the default scope:
  // nothing for an empty text (the platform refuses a query it cannot
  // parse).
  static std::optional<MDQuery> create(std::string_view queryText);

  // `MDQueryExecute`: fills the results (nothing without a service). Only
  // the synchronous form is offered: the program never asks for live
  // updates. Returns false when the query was executed already.
  bool execute(MDQueryOptionFlags flags = kMDQuerySynchronous);

  // `MDQueryGetResultCount`.
  std::size_t resultCount() const { return results_.size(); }
  // The attribute `name` of result `index` (`MDItemCopyAttribute` on
  // `MDQueryGetResultAtIndex`): nothing for an index past the end or a
  // missing attribute.
  std::optional<CoreFoundation::PropertyList> attribute(std::size_t index, std::string_view name) const;

  const std::string& queryText() const { return queryText_; }

 private:
  explicit MDQuery(std::string queryText) : queryText_(std::move(queryText)) {}

  std::string queryText_;
  bool executed_ = false;
  std::vector<MDItemAttributes> results_;
};

// `MDItemCreate` for `path` and `MDItemCopyAttribute` of `name`: nothing
// without a service, without an item for the path or without the attribute.
// NOLINTNEXTLINE(readability-identifier-naming): the platform's name
std::optional<CoreFoundation::PropertyList> MDItemCopyAttribute(std::string_view path, std::string_view name);

}  // namespace CoreServices
