#pragma once

#include <any>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "AppKit/NSPasteboardType.hpp"
#include "AppKit/PasteboardService.hpp"
#include "Foundation/Data.hpp"
#include "Foundation/URL.hpp"

namespace AppKit {

class NSPasteboard;
class NSPasteboardItem;

// Gives the data of an item's types when a reader asks for them, so that a
// writer need not make data nobody reads. Called on the pasteboard
// service's executor (not the main thread), at most one call at a time per
// process.
class NSPasteboardItemDataProvider {
 public:
  virtual ~NSPasteboardItemDataProvider() = default;
  // A reader asks for `type` of `item`: the provider sets it on the item
  // (`setData`, `setString`); setting nothing leaves the reader without.
  virtual void pasteboard(NSPasteboard& pasteboard, NSPasteboardItem& item, const NSPasteboardType& type) = 0;
  // The pasteboard no longer holds any item this provider serves.
  virtual void pasteboardFinishedWithDataProvider(NSPasteboard& /*pasteboard*/) {}
};

// One item of a pasteboard. Made by a writer (`make`), it holds its types
// and data, or the providers of types given lazily, until it is written;
// read from a pasteboard (`NSPasteboard::pasteboardItems`), it names the
// item of that pasteboard as of its change count and asks the pasteboard
// for data (nothing once the pasteboard changed). Thread-safe.
class NSPasteboardItem : public std::enable_shared_from_this<NSPasteboardItem> {
 public:
  static std::shared_ptr<NSPasteboardItem> make();
  // The item a URL object writes: a file URL's text under the file-URL
  // type, any other URL's under the URL type. A writer may add types to it
  // before writing it (the platform's pasteboard-level `setData` after
  // writing a URL object).
  static std::shared_ptr<NSPasteboardItem> makeWithURL(const Foundation::URL& url);

  // The types in the order they were set (data and providers alike).
  std::vector<NSPasteboardType> types() const;
  // The type among `types` that the item has first, in the order asked.
  std::optional<NSPasteboardType> availableTypeFromArray(const std::vector<NSPasteboardType>& types) const;

  // Sets (or replaces) the data of a type; false on an item read from a
  // pasteboard that has changed since, or that has no such type to fill.
  bool setData(const Foundation::Data& data, const NSPasteboardType& type);
  // As `setData`, with the text's UTF-8 bytes.
  bool setString(const std::string& string, const NSPasteboardType& type);
  // Makes `provider` the source of each of `types`; false on an item read
  // from a pasteboard. The item keeps the provider.
  bool setDataProvider(std::shared_ptr<NSPasteboardItemDataProvider> provider,
                       const std::vector<NSPasteboardType>& types);

  // The data of a type: a writer's item answers what was set (a provided
  // type answers nothing until its provider set it); an item read from a
  // pasteboard asks the pasteboard.
  std::optional<Foundation::Data> dataForType(const NSPasteboardType& type) const;
  // The data as UTF-8 text; nothing when it is not valid UTF-8.
  std::optional<std::string> stringForType(const NSPasteboardType& type) const;
  // The data of each of `types`, in their order, as `dataForType` gives
  // each; an item read from a pasteboard asks for all of them in one
  // exchange with the pasteboard service where the service can, so a
  // reader of several types does not pay an exchange for each.
  std::vector<std::optional<Foundation::Data>> dataForTypes(const std::vector<NSPasteboardType>& types) const;

  // For the pasteboard's own use.
  struct Entry {
    NSPasteboardType type;
    std::optional<Foundation::Data> data;
    std::shared_ptr<NSPasteboardItemDataProvider> provider;
  };
  struct Binding {
    std::string pasteboard;
    std::int64_t changeCount = 0;
    std::size_t index = 0;
    std::vector<NSPasteboardType> types;
  };
  explicit NSPasteboardItem(std::optional<Binding> binding = std::nullopt);
  // The entries of a writer's item, in order.
  std::vector<Entry> entries() const;
  // Whether the item was read from a pasteboard.
  bool isBound() const;

 private:
  mutable std::mutex mutex_;
  std::vector<Entry> entries_;
  std::optional<Binding> binding_;
};

// A pasteboard: the general one or a named one, over the pasteboard service
// (`install`). Handles of one name share their state. Thread-safe; the
// change count may be read on any thread. Reading a type that another
// process provides lazily waits for that process (bounded by the service).
class NSPasteboard : public std::enable_shared_from_this<NSPasteboard> {
 public:
  // Installs the service; nothing removes it. Swapped under a lock; the
  // service's provider host is set to this process's (its writers'
  // providers are answered through it).
  static void install(std::shared_ptr<PasteboardService> service);
  // The installed service (one that refuses everything when none is).
  static std::shared_ptr<PasteboardService> service();

  static std::shared_ptr<NSPasteboard> general();
  static std::shared_ptr<NSPasteboard> withName(const std::string& name);
  // A pasteboard of a name no other has.
  static std::shared_ptr<NSPasteboard> withUniqueName();

  const std::string& name() const { return name_; }

  // Increases whenever the pasteboard's owner changes (a clear, a
  // declaration), by any process.
  std::int64_t changeCount() const;
  // Removes the items; returns the new change count.
  std::int64_t clearContents();
  // Clears the pasteboard and declares one item of these types, filled by
  // `setData`/`setString`; returns the new change count.
  std::int64_t declareTypes(const std::vector<NSPasteboardType>& types);
  // Writes the items after those already there (after `clearContents`);
  // false when the pasteboard refused them. Items read from a pasteboard
  // are written as copies of their data.
  bool writeObjects(const std::vector<std::shared_ptr<NSPasteboardItem>>& items);

  // Writes one item per URL after those already there (the platform's URL
  // objects, `NSPasteboardItem::makeWithURL`); false when the pasteboard
  // refused them.
  bool writeURLObjects(const std::vector<Foundation::URL>& urls);
  // What `readURLObjects` admits: with `fileURLsOnly`, only file URLs
  // (`NSPasteboardURLReadingFileURLsOnlyKey`).
  struct URLReadingOptions {
    bool fileURLsOnly = false;
  };
  // Reads the items' URL objects, in order (`readObjects(forClasses:
  // [NSURL], options:)`), each a `Foundation::URL` in an `std::any`: an
  // item's file URL, else (not with `fileURLsOnly`) its URL; an item with
  // neither, or with text that is no URL, gives none. Nothing when the
  // pasteboard has no items.
  std::optional<std::vector<std::any>> readURLObjects(URLReadingOptions options) const;

  // The items as of now; nothing when the pasteboard has none.
  std::optional<std::vector<std::shared_ptr<NSPasteboardItem>>> pasteboardItems() const;
  // The types of the first item (the platform's legacy view).
  std::vector<NSPasteboardType> types() const;
  std::optional<NSPasteboardType> availableTypeFromArray(const std::vector<NSPasteboardType>& types) const;
  // The data of a type of the first item that has it.
  std::optional<Foundation::Data> dataForType(const NSPasteboardType& type) const;
  std::optional<std::string> stringForType(const NSPasteboardType& type) const;
  // Sets data on the first item (declared with `declareTypes`).
  bool setData(const Foundation::Data& data, const NSPasteboardType& type);
  bool setString(const std::string& string, const NSPasteboardType& type);

  explicit NSPasteboard(std::string name) : name_(std::move(name)) {}

 private:
  std::string name_;
};

}  // namespace AppKit
