#pragma once

#include <memory>
#include <optional>
#include <string>

#include "Pasteboard/ClipboardCaptureWorker.hpp"
#include "XPC/XPCReceivedMessage.hpp"
#include "XPC/XPCRichError.hpp"
#include "XPC/XPCSession.hpp"

namespace tolvane::Pasteboard {

class Service;

// The per-session half of the helper: `StartObserving` makes (once) and
// starts the session's capture worker, `StopObserving` stops it and ends
// the process; any other message is logged and ignored. No message is
// answered. Main actor; made by the service for one session, which holds
// it; it refers to the service weakly.
class Router : public std::enable_shared_from_this<Router> {
 public:
  Router(std::weak_ptr<Service> service, std::optional<::XPC::XPCSession> session);
  Router(const Router&) = delete;
  Router& operator=(const Router&) = delete;

  // Logs the message's arrival and serves it; never a reply.
  std::optional<std::string> handleIncomingRequest(const ::XPC::XPCReceivedMessage& message);
  // Stops the worker and ends the process with status 0.
  void handleCancellation(const ::XPC::XPCRichError& error);

  ClipboardCaptureWorker* clipboardWorker() const { return clipboardWorker_.get(); }

 private:
  std::optional<std::string> processMessage(const ::XPC::XPCReceivedMessage& message);
  void stopAndTearDown();

  std::weak_ptr<Service> service_;
  std::optional<::XPC::XPCSession> session_;
  std::shared_ptr<ClipboardCaptureWorker> clipboardWorker_;
};

}  // namespace tolvane::Pasteboard
