#include "SimulatedDesktop/SimulatedUnifiedLog.hpp"

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <utility>

#include "SimulatedDesktop/World.hpp"
#include "SimulatedDesktop/WorldUnifiedLog.hpp"

namespace SimulatedDesktop {

namespace {

// One live stream: set up, activated (a reader of the world's log), then
// invalidated once. The handler is called under the stream's mutex, so no
// call begins after `invalidate` returns and one under way ends first.
class WorldLiveStream final : public CoreServices::OSLogEventLiveStream {
 public:
  explicit WorldLiveStream(std::shared_ptr<WorldLink> link)
      : link_(std::move(link)), state_(std::make_shared<State>()) {}
  ~WorldLiveStream() override { invalidate(); }

  void setFilterPredicate(CoreServices::OSLogPredicate predicate) override {
    std::lock_guard lock(state_->mutex);
    predicate_ = std::move(predicate);
  }
  void setEventHandler(std::function<void(const CoreServices::OSLogEventObject&)> handler) override {
    std::lock_guard lock(state_->mutex);
    state_->handler = std::move(handler);
  }
  void setValue(CoreFoundation::PropertyList, const std::string&) override {}

  void activate() override {
    UnifiedLogFilter filter;
    {
      std::lock_guard lock(state_->mutex);
      if (state_->stopped || activated_) return;
      activated_ = true;
      filter.fields = predicate_.fields;
      filter.messageContains = predicate_.composedMessageContains;
    }
    link_->post("OSLogEventLiveStream.activate", [state = state_, filter = std::move(filter)](World& world) {
      std::weak_ptr<State> weak = state;
      auto id = world.unifiedLog().addReader(filter, [weak](const UnifiedLogEntry& entry) {
        auto live = weak.lock();
        if (!live) return;
        std::lock_guard lock(live->mutex);
        if (live->stopped || !live->handler) return;
        live->handler(CoreServices::OSLogEventObject(CoreServices::OSLogEventProxy{entry.message}));
      });
      std::lock_guard lock(state->mutex);
      state->reader = id;
      // Invalidated before the world got here: the reader goes at once.
      if (state->stopped) world.unifiedLog().removeReader(id);
    });
  }

  void invalidate() override {
    std::optional<std::uint64_t> reader;
    {
      std::lock_guard lock(state_->mutex);
      if (state_->stopped) return;
      state_->stopped = true;
      state_->handler = nullptr;
      reader = state_->reader;
    }
    if (reader) {
      link_->post("OSLogEventLiveStream.invalidate",
                  [id = *reader](World& world) { world.unifiedLog().removeReader(id); });
    }
  }

 private:
  struct State {
    std::mutex mutex;
    std::function<void(const CoreServices::OSLogEventObject&)> handler;
    std::optional<std::uint64_t> reader;
    bool stopped = false;
  };
  std::shared_ptr<WorldLink> link_;
  std::shared_ptr<State> state_;
  // Under the state's mutex.
  CoreServices::OSLogPredicate predicate_;
  bool activated_ = false;
};

}  // namespace

SimulatedUnifiedLog::SimulatedUnifiedLog(std::shared_ptr<WorldLink> link) : link_(std::move(link)) {
  if (!link_) throw std::invalid_argument("SimulatedUnifiedLog needs a world link");
}

std::shared_ptr<CoreServices::OSLogEventLiveStream> SimulatedUnifiedLog::allocateLiveStream() {
  return std::make_shared<WorldLiveStream>(link_);
}

bool SimulatedUnifiedLog::initWithLiveSource(const std::shared_ptr<CoreServices::OSLogEventLiveStream>& stream) {
  return std::dynamic_pointer_cast<WorldLiveStream>(stream) != nullptr;
}

}  // namespace SimulatedDesktop
