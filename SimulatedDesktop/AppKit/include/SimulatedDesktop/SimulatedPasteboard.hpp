#pragma once

#include <sys/types.h>

#include <chrono>
#include <memory>

#include "AppKit/PasteboardService.hpp"
#include "SimulatedDesktop/WorldLink.hpp"

namespace SimulatedDesktop {

// The pasteboard server over the world (`WorldPasteboard`), for the process
// `self`. Every call is a coded world request, so it works over a link to a
// world in another process, from any thread but the world's. This
// process's providers are asked through the world's journal: a request for
// its data ("pasteboardDataRequested") runs the installed provider host on
// a strand of the shared pool and posts the answer back; an item that left
// its pasteboard tells the host ("pasteboardProviderFinished"). A read of
// another writer's lazy data waits for the world's "pasteboardDataProvided"
// entry, at most `kProviderWait` (the world ends such a read itself after
// its own time-out); a read made on that strand (from inside a provider)
// cannot be answered and ends empty at that bound.
class SimulatedPasteboard final : public AppKit::PasteboardService {
 public:
  static constexpr std::chrono::seconds kProviderWait{10};

  SimulatedPasteboard(std::shared_ptr<WorldLink> link, pid_t self);
  ~SimulatedPasteboard() override;
  SimulatedPasteboard(const SimulatedPasteboard&) = delete;
  SimulatedPasteboard& operator=(const SimulatedPasteboard&) = delete;

  std::int64_t changeCount(const std::string& pasteboard) override;
  std::int64_t clearContents(const std::string& pasteboard) override;
  std::int64_t declareTypes(const std::string& pasteboard, const std::vector<AppKit::NSPasteboardType>& types) override;
  bool writeItems(const std::string& pasteboard, const std::vector<AppKit::PasteboardItemContent>& items) override;
  bool setData(const std::string& pasteboard, std::int64_t changeCount, std::size_t index,
               const AppKit::NSPasteboardType& type, const Foundation::Data& data) override;
  Listing items(const std::string& pasteboard) override;
  std::optional<Foundation::Data> data(const std::string& pasteboard, std::int64_t changeCount, std::size_t index,
                                       const AppKit::NSPasteboardType& type) override;
  // Every type in one question to the world; a lazily provided one then
  // waits for its writer as a read of it alone does.
  std::vector<std::optional<Foundation::Data>> dataForTypes(
      const std::string& pasteboard, std::int64_t changeCount, std::size_t index,
      const std::vector<AppKit::NSPasteboardType>& types) override;
  void setDataProviderHost(std::shared_ptr<AppKit::PasteboardDataProviderHost> host) override;

 private:
  struct State;
  // The data of a read the world handed to its writer, once the writer
  // answered (nothing after `kProviderWait`).
  std::optional<Foundation::Data> providedData(std::uint64_t read);

  std::shared_ptr<WorldLink> link_;
  pid_t self_;
  std::shared_ptr<State> state_;
  WorldSubscription subscription_;
};

}  // namespace SimulatedDesktop
