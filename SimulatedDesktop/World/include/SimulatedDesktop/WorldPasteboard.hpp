#pragma once

#include <sys/types.h>

#include <boost/describe/class.hpp>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "ApplicationServices/AXUIElement.hpp"
#include "Foundation/Data.hpp"
#include "SimulatedDesktop/WorldTimers.hpp"
#include "TolvaneKit/Concurrency/Clock.hpp"

namespace SimulatedDesktop {

class World;

// The name of the general pasteboard, the one copy and paste use.
inline constexpr std::string_view kGeneralPasteboard = "Apple CFPasteboard general";
// The plain-text type a simulated text field pastes.
inline constexpr std::string_view kPlainTextType = "public.utf8-plain-text";
// The type that marks contents copied on another device.
inline constexpr std::string_view kRemoteClipboardType = "com.apple.is-remote-clipboard";

// One type of a pasteboard item: its data, or nothing while its writer's
// provider gives it on request.
struct PasteboardEntryRecord {
  std::string type;
  std::optional<Foundation::Data> data;
  bool operator==(const PasteboardEntryRecord&) const = default;
};
BOOST_DESCRIBE_STRUCT(PasteboardEntryRecord, (), (type, data))

// An item as the world holds it.
struct PasteboardItemRecord {
  std::vector<PasteboardEntryRecord> entries;
  // The process that wrote it, and its token for the item's provider (0:
  // every entry has its data).
  pid_t owner = 0;
  std::uint64_t providerToken = 0;
  bool operator==(const PasteboardItemRecord&) const = default;
};
BOOST_DESCRIBE_STRUCT(PasteboardItemRecord, (), (entries, owner, providerToken))

// A pasteboard's items with the change count they belong to.
struct PasteboardListing {
  std::int64_t changeCount = 0;
  std::vector<std::vector<std::string>> items;
  bool operator==(const PasteboardListing&) const = default;
};
BOOST_DESCRIBE_STRUCT(PasteboardListing, (), (changeCount, items))

// What a read found: its data at once (`answered`), or a request to the
// item's provider that ends later (`pendingRead`, told by the journal entry
// "pasteboardDataProvided" with that "read").
struct PasteboardReadAnswer {
  bool answered = true;
  std::optional<Foundation::Data> data;
  std::uint64_t pendingRead = 0;
  bool operator==(const PasteboardReadAnswer&) const = default;
};
BOOST_DESCRIBE_STRUCT(PasteboardReadAnswer, (), (answered, data, pendingRead))

// A read's answer taken later: whether it came, and its data.
struct PasteboardTakenRead {
  bool came = false;
  std::optional<Foundation::Data> data;
  bool operator==(const PasteboardTakenRead&) const = default;
};
BOOST_DESCRIBE_STRUCT(PasteboardTakenRead, (), (came, data))

// The pasteboard server on the world: named pasteboards of typed items,
// each with a change count that grows with every clear or declaration, the
// owner since the last clear, and items whose data may be provided lazily
// by their writer. A read of such data asks the writer's process (the
// journal entry "pasteboardDataRequested" for that pid, with "read",
// "token", "type" and "pasteboard"), which answers with `provide`; a read
// that no answer ends within `kProviderTimeout` on the world's continuous
// clock ends with nothing. When an item with a provider leaves its
// pasteboard, its writer hears "pasteboardProviderFinished" ("token",
// "pasteboard"). The journal keeps names, types, counts and lengths, never
// contents. The server logs the general pasteboard's generations in the
// unified log as the platform's does (numbers only): each new generation
// (process "pboard", category "general", with the writer's pid), each
// declaration of types (process "useractivityd", category
// "pasteboard-server"), and a copy from another device as a remote change
// (category "remote") whose promise is resolved (category "promise") once
// its data is in place. Part of the `World`, on its queue (checked).
class WorldPasteboard {
 public:
  // How long a provider may take before its read ends with nothing.
  static constexpr tolvane::Duration kProviderTimeout = std::chrono::seconds(5);
  // Reads answered for a process that has not taken them yet are kept up
  // to this many (the oldest goes first).
  static constexpr std::size_t kMaximumUntakenReads = 64;

  explicit WorldPasteboard(World& world);
  WorldPasteboard(const WorldPasteboard&) = delete;
  WorldPasteboard& operator=(const WorldPasteboard&) = delete;

  std::int64_t changeCount(const std::string& pasteboard) const;
  // Removes the items and makes `pid` the owner; returns the new count.
  std::int64_t clearContents(pid_t pid, const std::string& pasteboard);
  // Clears and declares one item of `types` without data; the new count.
  std::int64_t declareTypes(pid_t pid, const std::string& pasteboard, const std::vector<std::string>& types);
  // Adds items for their owner `pid`; false (nothing added) when `pid` has
  // not owned the pasteboard since its last clear.
  bool writeItems(pid_t pid, const std::string& pasteboard, std::vector<PasteboardItemRecord> items);
  // Sets a type's data on an item as of `changeCount`, for the owner.
  bool setData(pid_t pid, const std::string& pasteboard, std::int64_t changeCount, std::size_t index,
               const std::string& type, Foundation::Data data);
  PasteboardListing listing(const std::string& pasteboard) const;
  const std::vector<PasteboardItemRecord>& items(const std::string& pasteboard) const;

  // Reads a type of an item as of `changeCount` for process `reader`.
  // Lazily provided data is asked of its writer: `done` runs with it on the
  // world's queue when the writer answers (or the time-out comes); without
  // `done` the answer is kept for `takeRead`.
  PasteboardReadAnswer read(pid_t reader, const std::string& pasteboard, std::int64_t changeCount, std::size_t index,
                            const std::string& type,
                            std::function<void(World&, std::optional<Foundation::Data>)> done = {});
  // The writer `pid` answers the request `read`.
  void provide(pid_t pid, std::uint64_t read, std::optional<Foundation::Data> data);
  // The answer of a pending read made without `done`, once (nothing when
  // it has not come or was taken).
  PasteboardTakenRead takeRead(pid_t reader, std::uint64_t read);

  // A process answers for its providers from now on (until it ends or
  // says otherwise); reads of another's lazy data end with nothing.
  void setProviderHost(pid_t pid, bool present);
  bool hasProviderHost(pid_t pid) const;

  // A simulated application's ⌘V reached its focused text field: the field
  // reads the plain-text item of the general pasteboard (at once, late or
  // never, as its conduct says) and inserts it at its selection.
  void paste(pid_t pid, const ApplicationServices::AXUIElementRef& field);
  // Its ⌘C: the field writes its selected text (with its further types) to
  // the general pasteboard as `pid`, at once, late or never as its conduct
  // says; an empty selection (or a secure field's, which has none) copies
  // nothing.
  void copy(pid_t pid, const ApplicationServices::AXUIElementRef& field);

  // Controls: `pid` copies a text (a plain-text item, with the other types
  // given; pid 0 is a process outside the world).
  std::int64_t copyText(pid_t pid, const std::string& text, const std::vector<std::string>& otherTypes = {});

  // The world tells its part that a process ended.
  void processEnded(pid_t pid);

 private:
  struct Board {
    std::int64_t changeCount = 0;
    pid_t owner = 0;
    std::vector<PasteboardItemRecord> items;
  };
  struct PendingRead {
    pid_t reader = 0;
    pid_t provider = 0;
    std::function<void(World&, std::optional<Foundation::Data>)> done;
  };

  Board& board(const std::string& pasteboard);
  const Board* findBoard(const std::string& pasteboard) const;
  // Takes the items off a board, telling their writers.
  void release(const std::string& pasteboard, Board& board);
  void finishRead(std::uint64_t read, std::optional<Foundation::Data> data, const std::string& how);
  void pasteNow(pid_t pid, const ApplicationServices::AXUIElementRef& field);
  void copyNow(pid_t pid, const ApplicationServices::AXUIElementRef& field);
  // The unified log's lines of a new generation and of a declaration of
  // types (general pasteboard only; a remote copy has lines of its own).
  void logNewGeneration(pid_t pid, const std::string& pasteboard, std::int64_t generation);
  void logTypeUpdate(const std::string& pasteboard, std::int64_t generation);

  World& world_;
  std::map<std::string, Board, std::less<>> boards_;
  std::set<pid_t> hosts_;
  std::map<std::uint64_t, PendingRead> pending_;
  std::map<std::uint64_t, std::pair<pid_t, std::optional<Foundation::Data>>> untaken_;
  std::uint64_t nextRead_ = 1;
  // Set while a copy from another device is written.
  bool remoteCopy_ = false;
  WorldTimers timers_;
};

}  // namespace SimulatedDesktop
