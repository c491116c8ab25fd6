#pragma once

#include <memory>
#include <string>

#include "CoreServices/OSLog.hpp"
#include "SimulatedDesktop/WorldLink.hpp"

namespace SimulatedDesktop {

// The unified log's live source over the world's log (`WorldUnifiedLog`):
// a live stream is one reader of the world's log from its activation on;
// the world hands each matching entry over on its queue, and the stream
// passes it to its handler unless it was invalidated. Hand it to
// `OSLogStream` as its source. Any thread; shares the link.
class SimulatedUnifiedLog final : public CoreServices::LoggingSupport {
 public:
  explicit SimulatedUnifiedLog(std::shared_ptr<WorldLink> link);

  std::string path() const override { return "simulated-desktop:unified-log"; }
  bool exists() const override { return true; }
  bool load() override { return true; }
  bool hasClass(const std::string&) const override { return true; }
  bool respondsTo(const std::string&, const std::string&) const override { return true; }
  std::shared_ptr<CoreServices::OSLogEventLiveStream> allocateLiveStream() override;
  bool initWithLiveSource(const std::shared_ptr<CoreServices::OSLogEventLiveStream>& stream) override;

 private:
  std::shared_ptr<WorldLink> link_;
};

}  // namespace SimulatedDesktop
