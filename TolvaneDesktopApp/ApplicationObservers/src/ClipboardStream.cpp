#include "TolvaneDesktopApp/ApplicationObservers/ClipboardStream.hpp"

#include <random>
#include <utility>

#include "AppKit/NSWorkspace.hpp"
#include "Dispatch/DispatchQueue.hpp"
#include "Foundation/Error.hpp"
#include "TolvaneDesktopApp/Records/Log+App.hpp"
#include "TolvaneDesktopApp/RequestDispatch/ApplicationContext.hpp"
#include "TolvaneDesktopApp/RequestDispatch/SendRequest.hpp"
#include "TolvaneFoundation/Epoch.hpp"
#include "TolvaneFoundation/Snowflake.hpp"
#include "TolvaneKit/Concurrency/MainActor+Task.hpp"
#include "TolvaneKit/Concurrency/MainActor.hpp"
#include "TolvaneLog/Logger.hpp"
#include "TolvaneMacOSUtils/XPC/XPC+Pasteboard.hpp"
#include "TolvaneMacOSUtils/XPC/XPC+Sentry.hpp"
#include "TolvaneMacOSUtils/XPC/XPCRichError+Code.hpp"
#include "TolvaneMacOSUtils/XPC/XPCSession+Messages.hpp"

namespace tolvane {

namespace {

using Domain = Log::Domains::App;

// A new observer id: the base58 text of a snowflake of now.
std::string clipboardObserverId() {
  static thread_local std::mt19937 random{std::random_device{}()};
  auto sequence = static_cast<std::uint16_t>(random() & 0xFFFF);
  return Snowflake<Epoch::Apple>(SnowflakeEnvironment::macOS, sequence).description();
}

void setObserver(Log::MessageEvent& event, const std::string& observerId) {
  event.metadata().set("Observer", observerId);
}

}  // namespace

ClipboardStream::ClipboardStream(Environment environment) : environment_(std::move(environment)) {}

std::shared_ptr<XPCSession::Stream> ClipboardStream::makeStream() const {
  if (environment_.makeStream) return environment_.makeStream();
  return XPC::pasteboard().makeStream(Dispatch::DispatchQueue::main());
}

Async<void> ClipboardStream::addToBackend(ClipboardAddRequestInput input) const {
  if (environment_.addToBackend) {
    auto adding = environment_.addToBackend(std::move(input));
    co_await std::move(adding);
    co_return;
  }
  auto sending = sendRequest<void>(ApplicationContext::current(), MainActor::executor(), IPCComponent::backend(),
                                   "clipboard.add", std::move(input));
  co_await std::move(sending);
}

void ClipboardStream::setUp(bool enabled) {
  MainActor::preconditionIsolated();
  if (!enabled) {
    if (observer_) std::exchange(observer_, std::nullopt)->cancel();
    return;
  }
  if (observer_) return;
  auto observerId = clipboardObserverId();
  std::weak_ptr<ClipboardStream> weak = weak_from_this();
  // Stopped by `setUp(false)`.
  observer_ = MainActor::startTask(
      [weak, observerId]() -> Async<void> {
        Log::logger::debug(Domain{}, "Clipboard observer started", nullptr, false,
                           [&](Log::MessageEvent& event) { setObserver(event, observerId); });
        co_await observe(weak, observerId);
        Log::logger::debug(Domain{}, "Clipboard observer was stopped", nullptr, false,
                           [&](Log::MessageEvent& event) { setObserver(event, observerId); });
      },
      "Pasteboard Clipboard Stream");
}

Async<void> ClipboardStream::observe(std::weak_ptr<ClipboardStream> weak, std::string observerId) {
  auto marker = std::make_shared<CaptureMarker>(CaptureMarker::clear);
  bool captureCurrent = false;
  while (!CurrentTask::isCancelled()) {
    auto self = weak.lock();
    if (!self) co_return;
    Foundation::AnyError failure;
    try {
      auto stream = self->makeStream();
      // Switching off stops the helper and ends the stream; the handler
      // may run on the thread that cancels.
      auto onCancel = [weak = std::weak_ptr<XPCSession::Stream>(stream)] {
        auto held = weak.lock();
        if (!held) return;
        try {
          XPCSession::send(held->session(), XPC::Pasteboard::Request::StopObserving());
        } catch (...) {
          // The helper ends with its session anyway.
        }
        held->deactivate(true);
      };
      auto consuming = [self, stream, observerId, captureCurrent, marker]() -> Async<void> {
        co_await self->consume(stream, observerId, captureCurrent, marker);
      };
      co_await withTaskCancellationHandler(std::move(consuming), std::move(onCancel));
      if (*marker == CaptureMarker::clear) *marker = CaptureMarker::armed;
    } catch (const Foundation::CancellationError&) {
      co_return;
    } catch (...) {
      failure = Foundation::currentError();
    }
    if (failure) {
      if (CurrentTask::isCancelled()) co_return;
      if (*marker == CaptureMarker::clear) *marker = CaptureMarker::armed;
      if (const auto* xpc = dynamic_cast<const ::XPC::XPCRichError*>(failure.get())) {
        auto code = XPCRichError::code(*xpc);
        auto description = XPCRichError::description(*xpc);
        Log::logger::warning(Domain{}, "Pasteboard clipboard stream was cancelled. Reconnecting...", failure, false,
                             [&](Log::MessageEvent& event) {
                               setObserver(event, observerId);
                               event.metadata().set("Code", std::to_string(code));
                               event.metadata().set("Description", description);
                             });
      } else {
        Log::logger::warning(Domain{}, "Pasteboard clipboard stream failed. Reconnecting...", failure, false,
                             [&](Log::MessageEvent& event) { setObserver(event, observerId); });
      }
    }
    auto pending = *marker;
    auto clock = self->environment_.continuousClock;
    self.reset();
    try {
      co_await clock->sleep(clock->now() + kReconnectionDelay, Duration::zero());
    } catch (...) {
      co_return;
    }
    if (CurrentTask::isCancelled()) co_return;
    captureCurrent = pending == CaptureMarker::armed;
    if (captureCurrent) *marker = CaptureMarker::spent;
  }
}

Async<void> ClipboardStream::consume(std::shared_ptr<XPCSession::Stream> stream, std::string observerId,
                                     bool captureCurrent, std::shared_ptr<CaptureMarker> marker) {
  XPCSession::send(stream->session(),
                   XPC::Pasteboard::Request::StartObserving(captureCurrent, XPC::SentryConfiguration::current()));
  while (true) {
    auto message = co_await stream->next();
    if (!message) co_return;
    if (CurrentTask::isCancelled()) co_return;
    std::optional<XPC::Pasteboard::Event::EntryCaptured> event;
    try {
      event = XPCReceivedMessage::decode<XPC::Pasteboard::Event::EntryCaptured>(*message);
    } catch (...) {
      Log::logger::warning(Domain{}, "Received unknown Pasteboard message", nullptr, false,
                           [&](Log::MessageEvent& logged) { setObserver(logged, observerId); });
      continue;
    }
    *marker = CaptureMarker::clear;
    if (state_.changeCount && *state_.changeCount == event->changeCount) continue;
    state_.changeCount = event->changeCount;
    ++state_.sequence;
    auto observationId = "macos:" + std::to_string(state_.sequence);
    auto input = ClipboardAddRequestInput::make(event->entry, observationId, AppKit::NSWorkspace::shared());
    auto changeCount = event->changeCount;
    try {
      auto adding = addToBackend(std::move(input));
      co_await std::move(adding);
    } catch (...) {
      Log::logger::warning(Domain{}, "Unable to forward clipboard entry", Foundation::currentError(), false,
                           [&](Log::MessageEvent& logged) {
                             setObserver(logged, observerId);
                             logged.metadata().set("Change Count", changeCount);
                           });
    }
  }
}

}  // namespace tolvane
