#include "Pasteboard/Router.hpp"

#include <utility>

#include "Dispatch/MainThreadPrecondition.hpp"
#include "Pasteboard/Log+Pasteboard.hpp"
#include "Pasteboard/Service.hpp"
#include "TolvaneLog/Logger.hpp"
#include "TolvaneMacOSUtils/XPC/XPC+Pasteboard.hpp"
#include "TolvaneMacOSUtils/XPC/XPCSession+Messages.hpp"

namespace tolvane::Pasteboard {

namespace {

using Domain = Log::Domains::Pasteboard;
using Request = XPC::Pasteboard::Request;

// The message decoded as `Message`, or nothing; the decoding error itself
// is not logged.
template <class Message>
std::optional<Message> pasteboardDecoded(const ::XPC::XPCReceivedMessage& message) {
  try {
    return XPCReceivedMessage::decode<Message>(message);
  } catch (...) {
    return std::nullopt;
  }
}

}  // namespace

Router::Router(std::weak_ptr<Service> service, std::optional<::XPC::XPCSession> session)
    : service_(std::move(service)), session_(std::move(session)) {}

std::optional<std::string> Router::handleIncomingRequest(const ::XPC::XPCReceivedMessage& message) {
  Dispatch::preconditionMainThread("The pasteboard helper's objects");
  Log::logger::info(Domain{}, "XPC Service received a message");
  return processMessage(message);
}

std::optional<std::string> Router::processMessage(const ::XPC::XPCReceivedMessage& message) {
  if (auto start = pasteboardDecoded<Request::StartObserving>(message)) {
    if (start->sentry) start->sentry->apply("pasteboard");
    if (!clipboardWorker_) {
      auto service = service_.lock();
      auto environment = service ? service->captureEnvironment() : ClipboardCaptureEnvironment{};
      clipboardWorker_ =
          std::make_shared<ClipboardCaptureWorker>(service_, session_, start->captureCurrentPasteboard, environment);
    }
    clipboardWorker_->start();
    return std::nullopt;
  }
  if (pasteboardDecoded<Request::StopObserving>(message)) {
    stopAndTearDown();
    return std::nullopt;
  }
  Log::logger::error(Domain{}, "Cannot process unknown message");
  return std::nullopt;
}

void Router::handleCancellation(const ::XPC::XPCRichError& error) {
  Log::logger::info(Domain{}, "Received a cancellation", std::make_shared<::XPC::XPCRichError>(error));
  stopAndTearDown();
}

void Router::stopAndTearDown() {
  if (clipboardWorker_) std::exchange(clipboardWorker_, nullptr)->stop();
  if (auto service = service_.lock()) service->tearDown(0);
}

}  // namespace tolvane::Pasteboard
