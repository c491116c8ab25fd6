#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "TolvaneDesktopApp/Records/ClipboardRequests.hpp"
#include "TolvaneKit/Concurrency/Clock.hpp"
#include "TolvaneKit/Concurrency/Task.hpp"
#include "TolvaneMacOSUtils/XPC/XPCSession+Stream.hpp"

namespace tolvane {

// What the clipboard stream works with; tests replace each part.
struct ClipboardStreamEnvironment {
  // Opens a new, active stream to the pasteboard helper (the shared
  // client's `makeStream` on the main queue when empty).
  std::function<std::shared_ptr<XPCSession::Stream>()> makeStream;
  // Sends "clipboard.add" to the backend (the typed request of the current
  // application context when empty).
  std::function<Async<void>(ClipboardAddRequestInput)> addToBackend;
  std::shared_ptr<const Clock> continuousClock = tolvane::continuousClock();
};

// The application's end of the pasteboard helper's session: while switched
// on, one task ("Pasteboard Clipboard Stream") opens a stream to the helper,
// asks it to observe, and forwards each distinct captured change to the
// backend as "clipboard.add" with the observation id "macos:<n>"; it
// reconnects a second after the stream ends or fails, asking the helper
// once to capture the current pasteboard after a connection was lost.
// Switching off stops the helper (`StopObserving`). Main actor only; owned
// by the application object; the task holds it weakly.
class ClipboardStream : public std::enable_shared_from_this<ClipboardStream> {
 public:
  using Environment = ClipboardStreamEnvironment;

  // The last change forwarded and how many distinct changes were taken,
  // kept across reconnections and across switching off and on.
  struct ObservationState {
    std::optional<std::int64_t> changeCount;
    std::int64_t sequence = 0;
    bool operator==(const ObservationState&) const = default;
  };

  static constexpr Duration kReconnectionDelay = std::chrono::seconds(1);

  explicit ClipboardStream(Environment environment = {});
  ClipboardStream(const ClipboardStream&) = delete;
  ClipboardStream& operator=(const ClipboardStream&) = delete;

  // Starts the stream's task unless one runs (true), or cancels it (false).
  void setUp(bool enabled);

  bool isRunning() const { return observer_.has_value(); }
  const ObservationState& observationState() const { return state_; }

 private:
  enum class CaptureMarker : std::uint8_t { clear, armed, spent };

  static Async<void> observe(std::weak_ptr<ClipboardStream> weak, std::string observerId);
  Async<void> consume(std::shared_ptr<XPCSession::Stream> stream, std::string observerId, bool captureCurrent,
                      std::shared_ptr<CaptureMarker> marker);
  std::shared_ptr<XPCSession::Stream> makeStream() const;
  Async<void> addToBackend(ClipboardAddRequestInput input) const;

  Environment environment_;
  std::optional<Task<void>> observer_;
  ObservationState state_;
};

}  // namespace tolvane
