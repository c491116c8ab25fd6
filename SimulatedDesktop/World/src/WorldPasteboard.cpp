/*
 * Simulates named pasteboards, each with an owner, a change count and items whose data may be
 * promised by a provider. clearContents and declareTypes take ownership and raise the count, and
 * writeItems and setData then work only for that owner. read answers from held data or leaves a
 * pending read, which finishRead closes when the provider answers, runs out of time or ends. paste
 * and copy drive these steps for a text field, and copyText does so for given text. Changes go to
 * the journal, and those to the general pasteboard also to the unified log.
 */
#include "SimulatedDesktop/WorldPasteboard.hpp"

#include <algorithm>
#include <string>
#include <utility>

#include "Foundation/NoDestructor.hpp"
#include "Foundation/UTF8.hpp"
#include "SimulatedDesktop/World.hpp"
#include "SimulatedDesktop/WorldAccessibility.hpp"
#include "SimulatedDesktop/WorldJournal.hpp"
#include "SimulatedDesktop/WorldUnifiedLog.hpp"
#include "WorldAccess.hpp"

namespace SimulatedDesktop {

namespace {

// The item's types joined by ",", for the journal.
std::string typeList(const PasteboardItemRecord& item) {
  std::string list;
  for (const auto& entry : item.entries) {
    if (!list.empty()) list += ',';
    list += entry.type;
  }
  return list;
}

// The pasteboard server's own log lines, which carry numbers only, never
// contents or names.
void writePasteboardLogLine(World& world, const std::string& process, const std::string& category,
                            std::string message) {
  world.unifiedLog().write(UnifiedLogEntry{"com.apple.pasteboard", process, category, std::move(message)});
}

// One shared empty list, so that items can return a reference even for a pasteboard that does not
// exist.
const std::vector<PasteboardItemRecord>& noItems() {
  static const Foundation::NoDestructor<std::vector<PasteboardItemRecord>> none;
  return *none;
}

}  // namespace

WorldPasteboard::WorldPasteboard(World& world) : world_(world), timers_(world) {}

// Creates the pasteboard if it is missing. Reading goes through findBoard instead, so looking at
// an unknown name does not create it.
WorldPasteboard::Board& WorldPasteboard::board(const std::string& pasteboard) { return boards_[pasteboard]; }

const WorldPasteboard::Board* WorldPasteboard::findBoard(const std::string& pasteboard) const {
  auto found = boards_.find(pasteboard);
  return found == boards_.end() ? nullptr : &found->second;
}

std::int64_t WorldPasteboard::changeCount(const std::string& pasteboard) const {
  World::Access(world_).checkOnQueue();
  const auto* found = findBoard(pasteboard);
  return found ? found->changeCount : 0;
}

// Empties the pasteboard and journals, for each item with a provider token, that its provider is
// finished. Token 0 means the item has no provider. Reads already pending are not touched and can
// still be answered.
void WorldPasteboard::release(const std::string& pasteboard, Board& board) {
  auto items = std::exchange(board.items, {});
  for (const auto& item : items) {
    if (item.providerToken == 0) continue;
    World::Access(world_).record(item.owner, journal::kPasteboardProviderFinished,
                                 {{"pasteboard", pasteboard}, {"token", std::to_string(item.providerToken)}});
  }
}

void WorldPasteboard::logNewGeneration(pid_t pid, const std::string& pasteboard, std::int64_t generation) {
  // A remote copy writes its own log lines in copyText, so the usual ones are held back while the
  // flag is set.
  if (pasteboard != kGeneralPasteboard || remoteCopy_) return;
  writePasteboardLogLine(
      world_, "pboard", "general",
      "Apple CFPasteboard general has new generation " + std::to_string(generation) + ", pid: " + std::to_string(pid));
}

void WorldPasteboard::logTypeUpdate(const std::string& pasteboard, std::int64_t generation) {
  if (pasteboard != kGeneralPasteboard || remoteCopy_) return;
  writePasteboardLogLine(world_, "useractivityd", "pasteboard-server",
                         "[PBOARD CONTROLLER] Got type update from client, gen: " + std::to_string(generation));
}

// Raises the count even if the pasteboard was already empty or already belonged to this process.
// Reads and setData calls that carry an older count are refused from then on.
std::int64_t WorldPasteboard::clearContents(pid_t pid, const std::string& pasteboard) {
  World::Access(world_).checkOnQueue();
  auto& found = board(pasteboard);
  release(pasteboard, found);
  found.owner = pid;
  ++found.changeCount;
  logNewGeneration(pid, pasteboard, found.changeCount);
  World::Access(world_).record(pid, journal::kPasteboardCleared,
                               {{"pasteboard", pasteboard}, {"changeCount", std::to_string(found.changeCount)}});
  return found.changeCount;
}

// Replaces the contents with a single item that lists the types without data. The owner fills them
// in later with setData, using index 0 and the count returned here.
std::int64_t WorldPasteboard::declareTypes(pid_t pid, const std::string& pasteboard,
                                           const std::vector<std::string>& types) {
  World::Access(world_).checkOnQueue();
  auto& found = board(pasteboard);
  release(pasteboard, found);
  found.owner = pid;
  ++found.changeCount;
  PasteboardItemRecord item;
  item.owner = pid;
  for (const auto& type : types) item.entries.push_back(PasteboardEntryRecord{type, std::nullopt});
  // Stored as a copy, because the journal entry below still reads the item.
  found.items.push_back(item);
  logNewGeneration(pid, pasteboard, found.changeCount);
  logTypeUpdate(pasteboard, found.changeCount);
  World::Access(world_).record(
      pid, journal::kPasteboardTypesDeclared,
      {{"pasteboard", pasteboard}, {"changeCount", std::to_string(found.changeCount)}, {"types", typeList(item)}});
  return found.changeCount;
}

// Adds to the items already there and leaves the change count alone, so several writes by one
// owner belong to the same count. The process must first have become the owner through
// clearContents or declareTypes.
bool WorldPasteboard::writeItems(pid_t pid, const std::string& pasteboard, std::vector<PasteboardItemRecord> items) {
  World::Access(world_).checkOnQueue();
  auto& found = board(pasteboard);
  if (found.owner != pid) {
    World::Access(world_).record(pid, journal::kPasteboardWriteRefused,
                                 {{"pasteboard", pasteboard}, {"reason", "not the owner"}});
    return false;
  }
  std::size_t bytes = 0;
  std::size_t lazy = 0;
  std::string types;
  for (auto& item : items) {
    // Set here whatever the caller filled in, because read asks the item's owner for promised
    // data.
    item.owner = pid;
    bool provided = false;
    for (const auto& entry : item.entries) {
      if (entry.data) {
        bytes += entry.data->size();
      } else {
        provided = true;
      }
    }
    // An item whose entries all hold data needs no provider, so its token is dropped and release
    // will not report one. An item with text held and an image promised keeps its token and counts
    // as lazy.
    if (!provided) item.providerToken = 0;
    if (provided) ++lazy;
    // Items are separated by ";" and the types within one by ",", so an item with types a and b
    // followed by one with c gives "a,b;c".
    if (!types.empty()) types += ';';
    types += typeList(item);
  }
  auto count = items.size();
  for (auto& item : items) found.items.push_back(std::move(item));
  logTypeUpdate(pasteboard, found.changeCount);
  World::Access(world_).record(pid, journal::kPasteboardWritten,
                               {{"pasteboard", pasteboard},
                                {"changeCount", std::to_string(found.changeCount)},
                                {"items", std::to_string(count)},
                                {"lazyItems", std::to_string(lazy)},
                                {"types", types},
                                {"length", std::to_string(bytes)}});
  return true;
}

bool WorldPasteboard::setData(pid_t pid, const std::string& pasteboard, std::int64_t changeCount, std::size_t index,
                              const std::string& type, Foundation::Data data) {
  World::Access(world_).checkOnQueue();
  auto& found = board(pasteboard);
  // The count must match so that data meant for replaced contents cannot land in the new ones. The
  // type must also have been declared already, as no entry is added here.
  if (found.owner != pid || found.changeCount != changeCount || index >= found.items.size()) return false;
  auto& item = found.items[index];
  auto entry = std::find_if(item.entries.begin(), item.entries.end(),
                            [&](const PasteboardEntryRecord& known) { return known.type == type; });
  if (entry == item.entries.end()) return false;
  // Journaled first, because the move below leaves data without a size to rely on.
  World::Access(world_).record(pid, journal::kPasteboardDataSet,
                               {{"pasteboard", pasteboard}, {"type", type}, {"length", std::to_string(data.size())}});
  entry->data = std::move(data);
  return true;
}

// An unknown pasteboard gives the default listing with no items.
PasteboardListing WorldPasteboard::listing(const std::string& pasteboard) const {
  World::Access(world_).checkOnQueue();
  PasteboardListing result;
  const auto* found = findBoard(pasteboard);
  if (!found) return result;
  result.changeCount = found->changeCount;
  for (const auto& item : found->items) {
    std::vector<std::string> types;
    types.reserve(item.entries.size());
    for (const auto& entry : item.entries) types.push_back(entry.type);
    result.items.push_back(std::move(types));
  }
  return result;
}

const std::vector<PasteboardItemRecord>& WorldPasteboard::items(const std::string& pasteboard) const {
  World::Access(world_).checkOnQueue();
  const auto* found = findBoard(pasteboard);
  return found ? found->items : noItems();
}

// There are three outcomes: a default answer when the request is out of date or cannot be met, an
// answer holding what the pasteboard has, or a read id when the provider must be asked. done is
// called only in the last case, once the read finishes.
PasteboardReadAnswer WorldPasteboard::read(pid_t reader, const std::string& pasteboard, std::int64_t changeCount,
                                           std::size_t index, const std::string& type,
                                           std::function<void(World&, std::optional<Foundation::Data>)> done) {
  World::Access(world_).checkOnQueue();
  const auto* found = findBoard(pasteboard);
  // The reader names the count it saw, so it cannot get data from contents that replaced those it
  // listed.
  if (!found || found->changeCount != changeCount || index >= found->items.size()) return {};
  const auto& item = found->items[index];
  auto entry = std::find_if(item.entries.begin(), item.entries.end(),
                            [&](const PasteboardEntryRecord& known) { return known.type == type; });
  if (entry == item.entries.end()) return {};
  // An entry without data and without a provider is still answered, with no data, since nobody
  // could supply it later.
  if (entry->data || item.providerToken == 0) {
    World::Access(world_).record(reader, journal::kPasteboardRead,
                                 {{"pasteboard", pasteboard},
                                  {"type", type},
                                  {"length", entry->data ? std::to_string(entry->data->size()) : "none"}});
    return PasteboardReadAnswer{true, entry->data, 0};
  }
  // The owner is not registered as a host, so nobody could answer. Replying now spares the reader
  // the full timeout.
  if (!hosts_.contains(item.owner)) {
    World::Access(world_).record(reader, journal::kPasteboardRead,
                                 {{"pasteboard", pasteboard}, {"type", type}, {"length", "none"}});
    return {};
  }
  auto id = nextRead_++;
  pending_.emplace(id, PendingRead{reader, item.owner, std::move(done)});
  // The entry is recorded under the provider's pid and carries the read id that provide must be
  // given.
  World::Access(world_).record(item.owner, journal::kPasteboardDataRequested,
                               {{"pasteboard", pasteboard},
                                {"read", std::to_string(id)},
                                {"token", std::to_string(item.providerToken)},
                                {"type", type},
                                {"reader", std::to_string(reader)}});
  // A provider that never answers must not keep its reader forever.
  timers_.after(kProviderTimeout, [this, id] {
    // A read that was answered in time has left the pending list, so its timer does nothing.
    if (pending_.contains(id)) finishRead(id, std::nullopt, "timedOut");
  });
  return PasteboardReadAnswer{false, std::nullopt, id};
}

// Closes a read by answer, timeout or provider end. Whichever comes first removes it, and a later
// one finds nothing.
void WorldPasteboard::finishRead(std::uint64_t read, std::optional<Foundation::Data> data, const std::string& how) {
  auto found = pending_.find(read);
  if (found == pending_.end()) return;
  auto pending = std::move(found->second);
  // Removed before the callback runs, so a callback that comes back into this class cannot finish
  // the same read twice.
  pending_.erase(found);
  World::Access(world_).record(
      pending.reader, journal::kPasteboardDataProvided,
      {{"read", std::to_string(read)}, {"outcome", how}, {"length", data ? std::to_string(data->size()) : "none"}});
  if (pending.done) {
    pending.done(world_, std::move(data));
    return;
  }
  // Without a callback the result waits for takeRead. The limit below keeps results that are not
  // collected from piling up.
  untaken_[read] = {pending.reader, std::move(data)};
  while (untaken_.size() > kMaximumUntakenReads) untaken_.erase(untaken_.begin());
}

// Null data is a valid answer from a provider with nothing to give. It is journaled as provided,
// with length "none".
void WorldPasteboard::provide(pid_t pid, std::uint64_t read, std::optional<Foundation::Data> data) {
  World::Access(world_).checkOnQueue();
  auto found = pending_.find(read);
  // Only the asked provider answers; a late answer finds nothing.
  if (found == pending_.end() || found->second.provider != pid) return;
  finishRead(read, std::move(data), "provided");
}

// Hands over a result once and then forgets it. A read that is still pending, unknown or another
// process's gives the default answer, while true without data means the read finished with
// nothing.
PasteboardTakenRead WorldPasteboard::takeRead(pid_t reader, std::uint64_t read) {
  World::Access(world_).checkOnQueue();
  auto found = untaken_.find(read);
  if (found == untaken_.end() || found->second.first != reader) return {};
  PasteboardTakenRead taken{true, std::move(found->second.second)};
  untaken_.erase(found);
  return taken;
}

// Affects only reads that start later. Taking a host away does not end reads already waiting on
// it; processEnded does that.
void WorldPasteboard::setProviderHost(pid_t pid, bool present) {
  World::Access(world_).checkOnQueue();
  if (present) {
    hosts_.insert(pid);
  } else {
    hosts_.erase(pid);
  }
}

bool WorldPasteboard::hasProviderHost(pid_t pid) const {
  World::Access(world_).checkOnQueue();
  return hosts_.contains(pid);
}

// The field's conduct decides whether the paste is ignored, done now or done later. A field
// without conduct does nothing and leaves no journal entry.
void WorldPasteboard::paste(pid_t pid, const ApplicationServices::AXUIElementRef& field) {
  World::Access(world_).checkOnQueue();
  auto conduct = world_.accessibility().textFieldConduct(field);
  if (!conduct) return;
  switch (conduct->pasteRead) {
    case TextFieldConduct::PasteRead::never:
      World::Access(world_).record(pid, journal::kPasteIgnored, {{"element", std::to_string(field.element)}});
      return;
    case TextFieldConduct::PasteRead::late:
      // The pasteboard is read when the timer fires, so a late paste takes whatever is there by
      // then.
      timers_.after(conduct->pasteReadDelay, [this, pid, field] { pasteNow(pid, field); });
      return;
    case TextFieldConduct::PasteRead::atOnce:
      pasteNow(pid, field);
      return;
  }
}

void WorldPasteboard::pasteNow(pid_t pid, const ApplicationServices::AXUIElementRef& field) {
  const std::string general(kGeneralPasteboard);
  const std::string plainText(kPlainTextType);
  const auto* found = findBoard(general);
  std::optional<std::size_t> index;
  if (found) {
    // Stops at the first item that offers plain text. With an image, then an image with text, then
    // text alone, the index is 1.
    for (std::size_t at = 0; at < found->items.size() && !index; ++at) {
      const auto& entries = found->items[at].entries;
      if (std::any_of(entries.begin(), entries.end(),
                      [&](const PasteboardEntryRecord& entry) { return entry.type == plainText; })) {
        index = at;
      }
    }
  }
  // Captures by value and takes the world as an argument, because it may run long after this call
  // as the callback of a pending read.
  auto insert = [pid, field](World& world, const std::optional<Foundation::Data>& data) {
    auto text = data ? data->toString() : std::string();
    // The visitor does nothing; only the result counts, which tells whether the bytes decode as
    // text. Missing data and undecodable data end in the same journal entry.
    if (!data || !Foundation::forEachCodePoint(text, [](char32_t) {})) {
      World::Access(world).record(pid, journal::kPasteFoundNoText, {{"element", std::to_string(field.element)}});
      return;
    }
    // Journaled as pasted only if the field took the text.
    if (world.accessibility().insertText(field, text)) {
      World::Access(world).record(
          pid, journal::kPasted, {{"element", std::to_string(field.element)}, {"length", std::to_string(text.size())}});
    }
  };
  // Goes through insert with no data so that this case leaves the same journal entry as unusable
  // text.
  if (!index) {
    insert(world_, std::nullopt);
    return;
  }
  auto answer = read(pid, general, found->changeCount, *index, plainText, insert);
  // The text is inserted here when the read was answered at once. Otherwise a pending read calls
  // insert itself, so it does not run twice.
  if (answer.answered) insert(world_, answer.data);
}

void WorldPasteboard::copy(pid_t pid, const ApplicationServices::AXUIElementRef& field) {
  World::Access(world_).checkOnQueue();
  auto conduct = world_.accessibility().textFieldConduct(field);
  if (!conduct) return;
  switch (conduct->copy) {
    case TextFieldConduct::Copy::never:
      World::Access(world_).record(pid, journal::kCopyIgnored, {{"element", std::to_string(field.element)}});
      return;
    case TextFieldConduct::Copy::late:
      // A late copy takes the selection as it stands when the timer fires, not as it was when copy
      // was called.
      timers_.after(conduct->copyDelay, [this, pid, field] { copyNow(pid, field); });
      return;
    case TextFieldConduct::Copy::atOnce:
      copyNow(pid, field);
      return;
  }
}

void WorldPasteboard::copyNow(pid_t pid, const ApplicationServices::AXUIElementRef& field) {
  // Read as any reader would: a secure field answers no selection.
  auto selected = world_.accessibility().copyAttributeValue(field, ax::kSelectedText);
  // Null when the value is not a string. The pointer leads into selected, which has to outlive its
  // last use below.
  const auto* text = selected.value ? selected.value->get<std::string>() : nullptr;
  auto conduct = world_.accessibility().textFieldConduct(field);
  // All checks come before clearContents, so a copy with nothing selected leaves the pasteboard as
  // it was.
  if (selected.error != ApplicationServices::kAXErrorSuccess || !text || text->empty() || !conduct) {
    World::Access(world_).record(pid, journal::kCopyFoundNoSelection, {{"element", std::to_string(field.element)}});
    return;
  }
  const std::string general(kGeneralPasteboard);
  // Makes this process the owner; without that, writeItems would refuse the item.
  clearContents(pid, general);
  PasteboardItemRecord item;
  // The text and the extra types go into one item as different forms of the same content, with
  // plain text first.
  item.entries.push_back(PasteboardEntryRecord{std::string(kPlainTextType), Foundation::Data::fromString(*text)});
  std::string types(kPlainTextType);
  for (const auto& extra : conduct->copyTypes) {
    item.entries.push_back(PasteboardEntryRecord{extra.type, extra.data});
    types += "," + extra.type;
  }
  World::Access(world_).record(
      pid, journal::kCopied,
      {{"element", std::to_string(field.element)}, {"length", std::to_string(text->size())}, {"types", types}});
  writeItems(pid, general, {item});
}

std::int64_t WorldPasteboard::copyText(pid_t pid, const std::string& text, const std::vector<std::string>& otherTypes) {
  World::Access(world_).checkOnQueue();
  const std::string general(kGeneralPasteboard);
  // A copy from another device reaches the server as a remote change whose
  // data is a promise, resolved once the data is in place.
  remoteCopy_ = std::find(otherTypes.begin(), otherTypes.end(), kRemoteClipboardType) != otherTypes.end();
  // The remote flag has to be set before this call, since clearContents and writeItems both
  // consult it when they log.
  auto count = clearContents(pid, general);
  if (remoteCopy_) {
    writePasteboardLogLine(world_, "pboard", "remote",
                           "Current generation after remote pasteboard change: " + std::to_string(count));
  }
  PasteboardItemRecord item;
  item.entries.push_back(PasteboardEntryRecord{std::string(kPlainTextType), Foundation::Data::fromString(text)});
  // Empty data is still data, so these types are not treated as promised and the item does not
  // count as lazy.
  for (const auto& type : otherTypes) item.entries.push_back(PasteboardEntryRecord{type, Foundation::Data()});
  writeItems(pid, general, {item});
  // Cleared only after writeItems, so that its type update line is held back too, and cleared
  // before returning so that the next local copy logs as usual.
  if (std::exchange(remoteCopy_, false)) {
    writePasteboardLogLine(
        world_, "pboard", "promise",
        "Resolving promise for pboard 'Apple CFPasteboard general' generation:" + std::to_string(count));
  }
  return count;
}

// Settles what the ended process left behind as provider and as reader. Its items stay on the
// pasteboards, but data it had promised can no longer be fetched.
void WorldPasteboard::processEnded(pid_t pid) {
  World::Access(world_).checkOnQueue();
  // Removed first, so that a callback run below that starts a new read is not left waiting for the
  // ended process.
  hosts_.erase(pid);
  // The ids are collected first because finishRead erases from the pending list, and a callback
  // may add to it, which would upset the loop.
  std::vector<std::uint64_t> orphaned;
  for (const auto& [id, pending] : pending_) {
    if (pending.provider == pid) orphaned.push_back(id);
  }
  for (auto id : orphaned) finishRead(id, std::nullopt, "providerEnded");
  // Reads made by the ended process are dropped without calling back or journaling, as there is
  // nobody to receive them.
  for (auto it = pending_.begin(); it != pending_.end();) {
    it = it->second.reader == pid ? pending_.erase(it) : std::next(it);
  }
  std::erase_if(untaken_, [pid](const auto& entry) { return entry.second.first == pid; });
}

}  // namespace SimulatedDesktop

namespace SimulatedDesktop {

// Nothing is created here, unlike for microphones and notifications, so the pasteboard must
// already exist when this is called.
WorldPasteboard& World::pasteboard() {
  checkOnQueue();
  return *pasteboard_;
}

const WorldPasteboard& World::pasteboard() const {
  checkOnQueue();
  return *pasteboard_;
}

}  // namespace SimulatedDesktop
