#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "Pasteboard/ClipboardEntryExtractor.hpp"
#include "Pasteboard/ClipboardSequence.hpp"
#include "TolvaneKit/Concurrency/Clock.hpp"
#include "TolvaneKit/Concurrency/Task.hpp"
#include "TolvaneMacOSUtils/XPC/XPC+Pasteboard.hpp"
#include "XPC/XPCSession.hpp"

namespace tolvane::Pasteboard {

class Service;

// What a capture worker works with: the pasteboard, the sequence's and the
// extraction's environments, the clock of its time-out and watchdog, and
// the seams a test replaces.
struct ClipboardCaptureEnvironment {
  // Null: the general pasteboard.
  std::shared_ptr<AppKit::NSPasteboard> pasteboard;
  ClipboardSequenceEnvironment sequence;
  ClipboardEntryExtractorEnvironment extraction;
  std::shared_ptr<const Clock> continuousClock = tolvane::continuousClock();
  // Ends the process from the watchdog (any thread); null: at once, with
  // the status.
  std::function<void(int)> watchdogExit;
  // Sends a captured entry instead of the session (tests).
  std::function<void(const XPC::Pasteboard::Event::EntryCaptured&)> sendForTesting;
  // Extracts instead of the extraction (tests that hold it).
  std::function<XPC::Pasteboard::Entry(const ClipboardSequence::Element&)> extractForTesting;
};

// The capture of one observing session: one observation task that takes
// each change of the clipboard's sequence, extracts its entry and sends it
// as one `EntryCaptured` on the session, one capture at a time. Each capture
// is bounded by a 10 s time-out (its report tears the process down with
// status 1) and a watchdog that ends the process with status 1, without a
// record, when the extraction has not finished 10 s after the capture
// began. Main actor; owned by its router; its task holds it weakly.
class ClipboardCaptureWorker : public std::enable_shared_from_this<ClipboardCaptureWorker> {
 public:
  using Environment = ClipboardCaptureEnvironment;

  static constexpr Duration kCaptureTimeout = std::chrono::seconds(10);
  static constexpr Duration kPollingInterval = std::chrono::milliseconds(750);
  static constexpr Duration kPollingTolerance = std::chrono::milliseconds(100);

  ClipboardCaptureWorker(std::weak_ptr<Service> service, std::optional<::XPC::XPCSession> session,
                         bool captureCurrentPasteboard, Environment environment = {});
  ClipboardCaptureWorker(const ClipboardCaptureWorker&) = delete;
  ClipboardCaptureWorker& operator=(const ClipboardCaptureWorker&) = delete;

  // Starts observing unless it already does.
  void start();
  // Cancels the observation; does not wait for it.
  void stop();
  bool isObserving() const { return observationTask_.has_value(); }

 private:
  static Async<void> observe(std::weak_ptr<ClipboardCaptureWorker> weak);
  std::optional<ClipboardSequence::Element> currentElement() const;
  Async<void> capture(ClipboardSequence::Element element);
  void send(const XPC::Pasteboard::Event::EntryCaptured& event);
  std::shared_ptr<AppKit::NSPasteboard> pasteboard() const;

  std::weak_ptr<Service> service_;
  std::optional<::XPC::XPCSession> session_;
  bool captureCurrentPasteboard_;
  Environment environment_;
  std::optional<Task<void>> observationTask_;
};

}  // namespace tolvane::Pasteboard
