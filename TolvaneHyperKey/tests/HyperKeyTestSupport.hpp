#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "ApplicationServices/CGEvent.hpp"
#include "ApplicationServices/EventService.hpp"
#include "IOKit/IOHIDManager.hpp"
#include "TolvaneHyperKey/HyperKey+Diagnostics.hpp"
#include "TolvaneHyperKey/KeyRemapper.hpp"
#include "TolvaneKit/Concurrency/Task.hpp"
#include "TolvaneKitTesting/Blocking.hpp"

namespace tolvane::HyperKey::testing {

// An event system that keeps what is posted and the taps made, and lets a
// test deliver events to a tap and read its verdicts. Any thread.
class RecordingEventService final : public ApplicationServices::EventService {
 public:
  struct Posted {
    ApplicationServices::CGEventTapLocation location;
    ApplicationServices::CGEvent event;
  };

  std::optional<ApplicationServices::EventTapID> createTap(
      ApplicationServices::CGEventTapLocation, ApplicationServices::CGEventTapPlacement,
      ApplicationServices::CGEventTapOptions, ApplicationServices::CGEventMask,
      std::function<void(ApplicationServices::EventTapDelivery)> deliver) const override {
    std::lock_guard lock(mutex_);
    const auto id = nextTap_++;
    taps_[id] = Tap{std::move(deliver), true};
    return id;
  }
  void enableTap(ApplicationServices::EventTapID tap, bool enable) const override {
    std::lock_guard lock(mutex_);
    if (auto found = taps_.find(tap); found != taps_.end()) found->second.enabled = enable;
  }
  bool isTapEnabled(ApplicationServices::EventTapID tap) const override {
    std::lock_guard lock(mutex_);
    auto found = taps_.find(tap);
    return found != taps_.end() && found->second.enabled;
  }
  void releaseTap(ApplicationServices::EventTapID tap) const override {
    std::lock_guard lock(mutex_);
    taps_.erase(tap);
  }
  void answerTap(ApplicationServices::EventTapID, std::uint64_t sequence,
                 std::optional<ApplicationServices::CGEvent> verdict) const override {
    std::function<void(std::optional<ApplicationServices::CGEvent>)> waiter;
    {
      std::lock_guard lock(mutex_);
      auto found = waiters_.find(sequence);
      if (found == waiters_.end()) return;
      waiter = std::move(found->second);
      waiters_.erase(found);
    }
    waiter(std::move(verdict));
  }
  void post(ApplicationServices::CGEventTapLocation location,
            const ApplicationServices::CGEvent& event) const override {
    std::lock_guard lock(mutex_);
    posted_.push_back({location, event});
  }
  void postToPid(pid_t, const ApplicationServices::CGEvent&) const override {}
  bool keyState(ApplicationServices::CGEventSourceStateID state, ApplicationServices::CGKeyCode key) const override {
    std::lock_guard lock(mutex_);
    return state == ApplicationServices::kCGEventSourceStateCombinedSessionState && held_.count(key) > 0;
  }
  // Marks a key held in the combined session state.
  void setHeld(ApplicationServices::CGKeyCode key, bool held) {
    std::lock_guard lock(mutex_);
    if (held) {
      held_.insert(key);
    } else {
      held_.erase(key);
    }
  }
  Foundation::CGPoint cursorLocation() const override { return {}; }
  bool warpCursor(Foundation::CGPoint) const override { return false; }

  // Hands `event` to the newest tap; `onVerdict` gets the tap's answer on
  // the tap's thread. False without a tap.
  bool deliver(const ApplicationServices::CGEvent& event,
               std::function<void(std::optional<ApplicationServices::CGEvent>)> onVerdict) const {
    std::function<void(ApplicationServices::EventTapDelivery)> target;
    std::uint64_t sequence = 0;
    {
      std::lock_guard lock(mutex_);
      if (taps_.empty()) return false;
      target = taps_.rbegin()->second.deliver;
      sequence = nextSequence_++;
      waiters_[sequence] = std::move(onVerdict);
    }
    target({sequence, event});
    return true;
  }

  std::vector<Posted> posted() const {
    std::lock_guard lock(mutex_);
    return posted_;
  }
  void clearPosted() {
    std::lock_guard lock(mutex_);
    posted_.clear();
  }

 private:
  struct Tap {
    std::function<void(ApplicationServices::EventTapDelivery)> deliver;
    bool enabled = true;
  };
  mutable std::mutex mutex_;
  mutable std::map<ApplicationServices::EventTapID, Tap> taps_;
  mutable std::map<std::uint64_t, std::function<void(std::optional<ApplicationServices::CGEvent>)>> waiters_;
  mutable std::vector<Posted> posted_;
  std::set<ApplicationServices::CGKeyCode> held_;
  mutable ApplicationServices::EventTapID nextTap_ = 1;
  mutable std::uint64_t nextSequence_ = 1;
};

// A HID system whose keyboards a test presses: opening answers
// `openResult`; `press` hands one keyboard-page value to every manager
// still observing. Any thread.
class FakeHIDSystemService final : public IOKit::HIDSystemService {
 public:
  using Handler = std::function<void(std::uint32_t, std::uint32_t, std::int64_t)>;

  IOKit::IOReturn openManager() const override { return openResult; }
  std::shared_ptr<void> observeValues(Handler handler) const override {
    auto held = std::make_shared<Handler>(std::move(handler));
    std::lock_guard lock(mutex_);
    observers_.push_back(held);
    return held;
  }
  IOKit::IOReturn setCapsLockState(bool) const override { return IOKit::kIOReturnSuccess; }
  std::optional<bool> capsLockState() const override { return false; }

  void press(std::uint32_t usage, bool down) const {
    std::vector<std::shared_ptr<Handler>> live;
    {
      std::lock_guard lock(mutex_);
      for (const auto& observer : observers_) {
        if (auto handler = observer.lock()) live.push_back(std::move(handler));
      }
    }
    for (const auto& handler : live) (*handler)(7, usage, down ? 1 : 0);
  }

  IOKit::IOReturn openResult = IOKit::kIOReturnSuccess;

 private:
  mutable std::mutex mutex_;
  mutable std::vector<std::weak_ptr<Handler>> observers_;
};

// A key remapper that keeps the active map and can be told to refuse.
class RecordingKeyRemapper final : public KeyRemapper {
 public:
  void mapKeys(const KeyMap& keyMap) override {
    ++mapCount;
    if (refuseMap) throw Error(Error::Case::failedToRemapKeys, refusingKeyboard);
    active = keyMap;
  }
  KeyMap resetKeyMap() override {
    ++resetCount;
    if (refuseReset) {
      active.reset();
      throw Error(Error::Case::failedToResetKeyMap, refusingKeyboard);
    }
    auto previous = active.value_or(KeyMap{});
    active.reset();
    return previous;
  }

  std::optional<KeyMap> active;
  int mapCount = 0;
  int resetCount = 0;
  bool refuseMap = false;
  bool refuseReset = false;
  std::optional<std::string> refusingKeyboard;
};

inline ApplicationServices::CGEventRef keyEvent(ApplicationServices::CGKeyCode code, bool down, std::uint64_t flags = 0,
                                                bool autorepeat = false) {
  auto event = ApplicationServices::CGEventCreateKeyboardEvent(nullptr, code, down);
  event->setFlags({flags});
  if (autorepeat) event->setIntegerValueField(ApplicationServices::kCGKeyboardEventAutorepeat, 1);
  return event;
}

inline ApplicationServices::CGEventRef flagsChangedEvent(ApplicationServices::CGKeyCode code, std::uint64_t flags) {
  auto event = ApplicationServices::CGEventCreateKeyboardEvent(nullptr, code, true);
  event->setType(ApplicationServices::kCGEventFlagsChanged);
  event->setFlags({flags});
  return event;
}

// A subscriber of the diagnostics from its creation on: `take` returns
// what was recorded since the last call, in order (a marker event closes
// each batch, so the wait is bounded by the blocking helper only).
class DiagnosticsRecorder {
 public:
  DiagnosticsRecorder() : stream_(Diagnostics::events()) {}

  std::vector<DiagnosticsEvent::EventType> take() {
    Diagnostics::record(DiagnosticsEvent::HyperKeyNotMatched{kMarker, kMarker});
    return tolvane::testing::runBlocking([stream = stream_]() -> Async<std::vector<DiagnosticsEvent::EventType>> {
      std::vector<DiagnosticsEvent::EventType> events;
      while (true) {
        auto event = co_await stream.next();
        if (!event) break;
        const auto* marker = std::get_if<DiagnosticsEvent::HyperKeyNotMatched>(&event->eventType);
        if (marker != nullptr && marker->usage == kMarker && marker->expected == kMarker) break;
        events.push_back(event->eventType);
      }
      co_return events;
    });
  }
  // The kinds (variant indexes) of `take`.
  std::vector<std::size_t> takeKinds() {
    std::vector<std::size_t> kinds;
    for (const auto& event : take()) kinds.push_back(event.index());
    return kinds;
  }

 private:
  static constexpr std::uint32_t kMarker = 0xFFFFFFFF;
  AsyncStream<DiagnosticsEvent> stream_;
};

// The variant index of a diagnostics kind.
template <class T>
inline std::size_t kindOf() {
  return DiagnosticsEvent::EventType(T{}).index();
}

}  // namespace tolvane::HyperKey::testing
