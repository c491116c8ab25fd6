#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "AppKit/NSPasteboardType.hpp"
#include "Foundation/Data.hpp"

namespace AppKit {

// The name of the general pasteboard (the one copy and paste use).
inline const std::string NSPasteboardNameGeneral =
    "Apple CFPasteboard general";  // NOLINT(readability-identifier-naming)

// One type of an item as a writer hands it to the pasteboard: its data, or
// nothing for a type the writer's data provider gives when a reader asks.
struct PasteboardEntry {
  NSPasteboardType type;
  std::optional<Foundation::Data> data;
  bool operator==(const PasteboardEntry&) const = default;
};

// An item as written: its types in order, and the writer's token for its
// data provider (0 when no entry is provided lazily). The token is the
// writer's own; the pasteboard hands it back when it asks for data.
struct PasteboardItemContent {
  std::vector<PasteboardEntry> entries;
  std::uint64_t providerToken = 0;
  bool operator==(const PasteboardItemContent&) const = default;
};

// The side of a process that answers for its lazily provided items: the
// service calls it when a reader asks for such a type, and when the item
// has left the pasteboard (cleared or written over). Called on the
// service's own executor, never on the main thread and never inside a call
// of the process into the service, so a provider may take its time.
class PasteboardDataProviderHost {
 public:
  virtual ~PasteboardDataProviderHost() = default;
  // The data of `type` of the item written with `token`; nothing when the
  // provider gave none.
  virtual std::optional<Foundation::Data> provideData(const std::string& pasteboard, std::uint64_t token,
                                                      const NSPasteboardType& type) = 0;
  // The pasteboard no longer holds the item written with `token`.
  virtual void finished(const std::string& pasteboard, std::uint64_t token) = 0;
};

// The seam behind `NSPasteboard`: the pasteboard server. Every call names
// its pasteboard; a name never used is an empty pasteboard with change
// count 0. Thread-safe; the calls are synchronous (reading a lazily
// provided type waits for its provider, bounded by the service). The
// simulated desktop answers from its world; with none installed every
// pasteboard is empty and refuses writes.
class PasteboardService {
 public:
  virtual ~PasteboardService() = default;

  virtual std::int64_t changeCount(const std::string& pasteboard) = 0;
  // Removes every item and makes this process the owner; returns the new
  // change count.
  virtual std::int64_t clearContents(const std::string& pasteboard) = 0;
  // Clears the pasteboard and declares one item of `types` without data
  // yet (`setData` fills them); returns the new change count.
  virtual std::int64_t declareTypes(const std::string& pasteboard, const std::vector<NSPasteboardType>& types) = 0;
  // Adds items after those already there; false (nothing added) when this
  // process does not own the pasteboard since its last clear, or the
  // pasteboard refuses.
  virtual bool writeItems(const std::string& pasteboard, const std::vector<PasteboardItemContent>& items) = 0;
  // Sets the data of `type` on the item `index` of the pasteboard as of
  // `changeCount`; false when the pasteboard changed since or has no such
  // item or type to fill.
  virtual bool setData(const std::string& pasteboard, std::int64_t changeCount, std::size_t index,
                       const NSPasteboardType& type, const Foundation::Data& data) = 0;
  // The types of each item, in order, with the change count they belong to.
  struct Listing {
    std::int64_t changeCount = 0;
    std::vector<std::vector<NSPasteboardType>> items;
  };
  virtual Listing items(const std::string& pasteboard) = 0;
  // The data of `type` of item `index` as of `changeCount`: nothing when
  // the pasteboard changed since, the item has no such type, or its
  // provider gave nothing.
  virtual std::optional<Foundation::Data> data(const std::string& pasteboard, std::int64_t changeCount,
                                               std::size_t index, const NSPasteboardType& type) = 0;
  // The data of each of `types` of item `index` as of `changeCount`, in
  // their order, as `data` gives each. A service that can answer several
  // types in one exchange does; the default asks for one type after
  // another.
  virtual std::vector<std::optional<Foundation::Data>> dataForTypes(const std::string& pasteboard,
                                                                    std::int64_t changeCount, std::size_t index,
                                                                    const std::vector<NSPasteboardType>& types) {
    std::vector<std::optional<Foundation::Data>> answers;
    answers.reserve(types.size());
    for (const auto& type : types) answers.push_back(data(pasteboard, changeCount, index, type));
    return answers;
  }

  // The host that answers for this process's lazily provided items (one;
  // a later one replaces it; null for none).
  virtual void setDataProviderHost(std::shared_ptr<PasteboardDataProviderHost> host) = 0;
};

}  // namespace AppKit
