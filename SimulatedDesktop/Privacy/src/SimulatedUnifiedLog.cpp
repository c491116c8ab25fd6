#include "SimulatedDesktop/SimulatedUnifiedLog.hpp"

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <utility>

#include "SimulatedDesktop/WorldPrivacyRequests.hpp"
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
    AddUnifiedLogReader reader;
    {
      std::lock_guard lock(state_->mutex);
      if (state_->stopped || activated_) return;
      activated_ = true;
      reader.fields = predicate_.fields;
      reader.messageContains = predicate_.composedMessageContains;
      for (const auto& clause : predicate_.anyOf) {
        reader.anyOf.push_back(UnifiedLogFilterClause{clause.fields, clause.composedMessageContains});
      }
    }
    // Asked without waiting: a stream may be activated on any thread, the
    // world's own included (from another stream's handler).
    std::weak_ptr<WorldLink> link = link_;
    link_->call(
        std::move(reader),
        [link, state = state_](std::uint64_t id) {
          {
            std::lock_guard lock(state->mutex);
            state->reader = id;
          }
          // Invalidated before the world answered: the reader goes at once.
          if (!poll(link, state, id)) {
            if (auto alive = link.lock()) alive->post(RemoveUnifiedLogReader{id});
          }
        },
        [](const std::exception_ptr&) {
          // A world that went away has no log to read: the stream stays quiet.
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
    if (reader) link_->post(RemoveUnifiedLogReader{*reader});
  }

 private:
  struct State;

  // Asks the world for the reader's next entries and, when they come, hands
  // them to the handler under the stream's mutex (in process on the world's
  // queue, over a link on its reading strand), then asks again, until the
  // stream is invalidated or the reader is gone. False when the stream is
  // invalidated already. The question holds the stream and the link weakly,
  // so a world holding it keeps neither alive.
  static bool poll(const std::weak_ptr<WorldLink>& link, const std::shared_ptr<State>& state, std::uint64_t id) {
    {
      std::lock_guard lock(state->mutex);
      if (state->stopped) return false;
    }
    auto alive = link.lock();
    if (!alive) return true;
    std::weak_ptr<State> weak = state;
    alive->call(
        NextUnifiedLogEntries{id},
        [link, weak, id](std::optional<std::vector<UnifiedLogEntry>> entries) {
          auto live = weak.lock();
          if (!live || !entries) return;
          {
            std::lock_guard lock(live->mutex);
            if (live->stopped) return;
            for (const auto& entry : *entries) {
              if (!live->handler) break;
              live->handler(CoreServices::OSLogEventObject(CoreServices::OSLogEventProxy{entry.message}));
            }
          }
          (void)poll(link, live, id);
        },
        [](const std::exception_ptr&) {
          // The world went away: no entry follows.
        });
    return true;
  }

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
