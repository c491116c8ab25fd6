/*
 * Carries pasteboard calls to the world as requests, and answers the world when it asks this
 * process for data it promised to provide. Most calls are a single blocking query. A read of
 * promised data takes longer: the query returns a read number, an event later marks that number as
 * answered, and a second query takes the data. The events arrive on a thread pool strand and meet
 * the waiting readers in a shared state guarded by one mutex.
 */
#include "SimulatedDesktop/SimulatedPasteboard.hpp"

#include <boost/asio/strand.hpp>

#include <charconv>
#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <utility>

#include "Dispatch/SharedThreadPool.hpp"
#include "SimulatedDesktop/WorldPasteboard.hpp"
#include "SimulatedDesktop/WorldPasteboardRequests.hpp"

namespace SimulatedDesktop {

namespace {

// Accepts a field only when the whole text is a decimal number that fits: "42" gives 42, while "",
// "-1", "42x" and an overflowing number give nothing, the same as a missing field.
std::optional<std::uint64_t> numberField(const WorldEvent& event, const std::string& key) {
  auto found = event.fields.find(key);
  if (found == event.fields.end()) return std::nullopt;
  std::uint64_t value = 0;
  const auto& text = found->second;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// A missing field and an empty one look the same to the caller.
std::string field(const WorldEvent& event, const std::string& key) {
  auto found = event.fields.find(key);
  return found == event.fields.end() ? std::string() : found->second;
}

}  // namespace

// Shared by the service and its subscription's deliveries (which hold it
// weakly), so a delivery after the service ended finds nothing.
struct SimulatedPasteboard::State {
  // The reads answered that nobody took yet are kept up to this many.
  static constexpr std::size_t kMaximumAnswered = 256;

  std::shared_ptr<WorldLink> link;
  pid_t self = 0;
  std::mutex mutex;
  std::condition_variable answeredChanged;
  std::shared_ptr<AppKit::PasteboardDataProviderHost> host;
  // Numbers of reads whose answer has been announced but not yet collected. Keeping them lets an
  // answer that arrives before its reader starts to wait still be found.
  std::set<std::uint64_t> answered;

  // Hands out a copy of the pointer, so the provider is called without the mutex held and stays
  // alive through the call even if the host is replaced meanwhile.
  std::shared_ptr<AppKit::PasteboardDataProviderHost> currentHost() {
    std::lock_guard lock(mutex);
    return host;
  }

  void handle(const WorldEvent& event) {
    // Handled before the process check below, so this event is accepted whatever pid it carries.
    if (event.kind == "pasteboardDataProvided") {
      if (auto read = numberField(event, "read")) {
        std::lock_guard lock(mutex);
        // The set is ordered by number, so going over the limit drops the lowest read numbers
        // first.
        answered.insert(*read);
        while (answered.size() > kMaximumAnswered) answered.erase(answered.begin());
        // Wakes every waiter, because several threads may be waiting for different reads and each
        // checks for its own number.
        answeredChanged.notify_all();
      }
      return;
    }
    if (event.pid != self) return;
    if (event.kind == "pasteboardDataRequested") {
      auto read = numberField(event, "read");
      auto token = numberField(event, "token");
      // Without a read number there is nothing to address an answer to.
      if (!read) return;
      std::optional<Foundation::Data> data;
      if (auto provider = currentHost(); provider && token) {
        data =
            provider->provideData(field(event, "pasteboard"), *token, AppKit::NSPasteboardType(field(event, "type")));
      }
      // Sent even when no host or token was found, with empty data, so the reader gets an answer
      // instead of waiting out its time limit.
      link->post(ProvidePasteboardData{self, *read, std::move(data)});
    } else if (event.kind == "pasteboardProviderFinished") {
      auto token = numberField(event, "token");
      if (auto provider = currentHost(); provider && token) provider->finished(field(event, "pasteboard"), *token);
    }
  }
};

SimulatedPasteboard::SimulatedPasteboard(std::shared_ptr<WorldLink> link, pid_t self)
    : link_(std::move(link)), self_(self), state_(std::make_shared<State>()) {
  // Filled in before subscribing, because deliveries run on pool threads and may begin as soon as
  // the subscription exists.
  state_->link = link_;
  state_->self = self_;
  // One strand: requests are answered in the order the world asked them.
  auto strand = boost::asio::make_strand(Dispatch::sharedThreadPool().get_executor());
  subscription_ =
      link_->subscribeToKinds({"pasteboardDataProvided", "pasteboardDataRequested", "pasteboardProviderFinished"},
                              strand, [weak = std::weak_ptr<State>(state_)](const WorldEvent& event) {
                                if (auto state = weak.lock()) state->handle(event);
                              });
}

SimulatedPasteboard::~SimulatedPasteboard() {
  // Cancelled first, so the events stop before the world is told that the host is gone. That
  // message is only sent if a host is still set.
  subscription_.cancel();
  if (state_->currentHost()) link_->post(SetPasteboardProviderHost{self_, false});
}

std::int64_t SimulatedPasteboard::changeCount(const std::string& pasteboard) {
  return link_->query(PasteboardChangeCount{pasteboard});
}

std::int64_t SimulatedPasteboard::clearContents(const std::string& pasteboard) {
  return link_->query(ClearPasteboard{self_, pasteboard});
}

std::int64_t SimulatedPasteboard::declareTypes(const std::string& pasteboard,
                                               const std::vector<AppKit::NSPasteboardType>& types) {
  DeclarePasteboardTypes request{self_, pasteboard, {}};
  for (const auto& type : types) request.types.push_back(type.rawValue);
  return link_->query(request);
}

bool SimulatedPasteboard::writeItems(const std::string& pasteboard,
                                     const std::vector<AppKit::PasteboardItemContent>& items) {
  WritePasteboardItems request{self_, pasteboard, {}};
  for (const auto& item : items) {
    // The provider token travels with each item; it comes back in the data request and tells the
    // host which provider is meant.
    PasteboardItemRecord record;
    record.providerToken = item.providerToken;
    for (const auto& entry : item.entries)
      record.entries.push_back(PasteboardEntryRecord{entry.type.rawValue, entry.data});
    request.items.push_back(std::move(record));
  }
  return link_->query(request);
}

bool SimulatedPasteboard::setData(const std::string& pasteboard, std::int64_t changeCount, std::size_t index,
                                  const AppKit::NSPasteboardType& type, const Foundation::Data& data) {
  return link_->query(SetPasteboardData{self_, pasteboard, changeCount, index, type.rawValue, data});
}

AppKit::PasteboardService::Listing SimulatedPasteboard::items(const std::string& pasteboard) {
  auto listing = link_->query(ListPasteboard{pasteboard});
  Listing result;
  result.changeCount = listing.changeCount;
  for (const auto& item : listing.items) {
    std::vector<AppKit::NSPasteboardType> types;
    types.reserve(item.size());
    for (const auto& type : item) types.emplace_back(type);
    result.items.push_back(std::move(types));
  }
  return result;
}

// Returns at once when the world has the data or knows there is none. Otherwise the answer carries
// a pending read, and the call blocks until the writer provides the data or the wait runs out.
std::optional<Foundation::Data> SimulatedPasteboard::data(const std::string& pasteboard, std::int64_t changeCount,
                                                          std::size_t index, const AppKit::NSPasteboardType& type) {
  auto answer = link_->query(ReadPasteboardData{self_, pasteboard, changeCount, index, type.rawValue});
  if (answer.answered) return answer.data;
  return providedData(answer.pendingRead);
}

std::vector<std::optional<Foundation::Data>> SimulatedPasteboard::dataForTypes(
    const std::string& pasteboard, std::int64_t changeCount, std::size_t index,
    const std::vector<AppKit::NSPasteboardType>& types) {
  ReadPasteboardTypes request{self_, pasteboard, changeCount, index, {}};
  request.types.reserve(types.size());
  for (const auto& type : types) request.types.push_back(type.rawValue);
  auto answers = link_->query(request);
  std::vector<std::optional<Foundation::Data>> data;
  data.reserve(types.size());
  // Pending answers are waited for one after another, so three promised types can take up to three
  // times kProviderWait. The order of the results follows the order of the types asked for.
  for (auto& answer : answers) {
    data.push_back(answer.answered ? std::move(answer.data) : providedData(answer.pendingRead));
  }
  // A world that answered fewer types than asked answered nothing for the rest.
  data.resize(types.size());
  return data;
}

// Blocks the calling thread. The awaited event is delivered on the subscription's strand, so a
// call made from that strand would hold up its own answer.
std::optional<Foundation::Data> SimulatedPasteboard::providedData(std::uint64_t read) {
  {
    // The writer answers through the world; bounded, since a writer that
    // went away answers nothing.
    std::unique_lock lock(state_->mutex);
    // The condition is checked before sleeping, so an answer already recorded returns immediately.
    // After a timeout the read is given up; a late answer stays in the set until the size limit
    // pushes it out.
    if (!state_->answeredChanged.wait_for(lock, kProviderWait, [&] { return state_->answered.contains(read); })) {
      return std::nullopt;
    }
    // Each number is used up by one reader, which keeps the set small.
    state_->answered.erase(read);
  }
  // The event only announced the answer; the data itself is fetched here, after the mutex has been
  // released.
  auto taken = link_->query(TakePasteboardRead{self_, read});
  return taken.came ? taken.data : std::nullopt;
}

void SimulatedPasteboard::setDataProviderHost(std::shared_ptr<AppKit::PasteboardDataProviderHost> host) {
  // Noted before the move below, which leaves the parameter empty.
  bool present = host != nullptr;
  {
    std::lock_guard lock(state_->mutex);
    state_->host = std::move(host);
  }
  // Posted after the host is stored, so a request that the world sends in response already finds
  // it. A null host withdraws the process as a provider.
  link_->post(SetPasteboardProviderHost{self_, present});
}

}  // namespace SimulatedDesktop
