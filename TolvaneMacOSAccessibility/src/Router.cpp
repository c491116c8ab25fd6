#include "TolvaneMacOSAccessibility/Router.hpp"

#include <utility>

#include "Dispatch/DispatchQueue.hpp"
#include "MainThread.hpp"
#include "TolvaneKit/Concurrency/MainActor.hpp"
#include "TolvaneKit/Concurrency/Task.hpp"
#include "TolvaneLog/Logger.hpp"
#include "TolvaneMacOSAccessibility/Log+Accessibility.hpp"
#include "TolvaneMacOSAccessibility/Service.hpp"
#include "TolvaneMacOSAccessibility/SnippetInjectionCoordinator.hpp"
#include "TolvaneMacOSUtils/XPC/XPC+Accessibility+MenuBar.hpp"
#include "TolvaneMacOSUtils/XPC/XPC+Accessibility+Navigation.hpp"
#include "TolvaneMacOSUtils/XPC/XPC+Accessibility+SnippetInjection.hpp"
#include "TolvaneMacOSUtils/XPC/XPC+Accessibility+WebsiteBlocking.hpp"
#include "TolvaneMacOSUtils/XPC/XPC+Accessibility+Workspace.hpp"
#include "TolvaneMacOSUtils/XPC/XPCSession+Messages.hpp"

namespace tolvane::MacOSAccessibility {

namespace {

using Request = XPC::Accessibility::Request;
using ActionResult = XPC::Accessibility::Response::Navigation::ActionResult;
using Domain = Log::Domains::Accessibility;

template <class Message>
std::optional<Message> tryDecode(const ::XPC::XPCReceivedMessage& message) {
  try {
    return XPCReceivedMessage::decode<Message>(message);
  } catch (...) {
    return std::nullopt;
  }
}

template <class Reply>
std::string encoded(const Reply& reply) {
  return XPC::messageEncoder().encode(reply);
}

}  // namespace

Router::Router(std::weak_ptr<Service> service, std::optional<::XPC::XPCSession> session)
    : service_(std::move(service)), session_(std::move(session)) {}

Router::~Router() = default;

AppMenuBarWorker& Router::menuBar() {
  if (!menuBarWorker_) menuBarWorker_ = std::make_unique<AppMenuBarWorker>(beep_);
  return *menuBarWorker_;
}
NavigationWorker& Router::navigation() {
  if (!navigationWorker_) navigationWorker_ = std::make_unique<NavigationWorker>();
  return *navigationWorker_;
}
WorkspaceWorker& Router::workspace() {
  if (!workspaceWorker_) workspaceWorker_ = std::make_unique<WorkspaceWorker>();
  return *workspaceWorker_;
}
WebsiteBlockingWorker& Router::websiteBlocking() {
  if (!websiteBlockingWorker_) websiteBlockingWorker_ = std::make_unique<WebsiteBlockingWorker>();
  return *websiteBlockingWorker_;
}

SnippetInjectionWorker& Router::snippetInjection() {
  if (!snippetInjectionWorker_) snippetInjectionWorker_ = std::make_unique<SnippetInjectionWorker>();
  return *snippetInjectionWorker_;
}

XPC::Accessibility::Response::Failure Router::failure(const Foundation::Error& error) {
  using Failure = XPC::Accessibility::Response::Failure;
  if (const auto* failure = dynamic_cast<const Failure*>(&error)) return *failure;
  if (const auto* menu = dynamic_cast<const AppMenuBarWorker::Error*>(&error)) {
    if (menu->kind() == AppMenuBarWorker::Error::Kind::accessibilityElementNotFound) {
      return Failure::elementNotFound("The requested accessibility element could not be found.");
    }
    return Failure::accessibilityPermissionMissing();
  }
  return Failure::operationFailed(error.debugDescription());
}

std::optional<std::string> Router::handleIncomingRequest(const ::XPC::XPCReceivedMessage& message) {
  requireMainThread();
  Log::logger::info(Domain{}, "XPC Service received a message");
  return processMessage(message);
}

template <class Request, class Action>
std::string Router::windowActionResult(const Request& request, const char* logMessage, Action action) {
  // A session that never listed its windows has nothing to act on.
  if (!navigationWorker_) return encoded(ActionResult{});
  try {
    action(*navigationWorker_, request.windowId, request.bounds);
    return encoded(ActionResult{});
  } catch (...) {
    auto error = Foundation::currentError();
    Log::logger::error(Domain{}, Log::Message(std::string(logMessage)), error, std::nullopt,
                       [&](Log::MessageEvent& event) { event.metadata().set("WindowID", request.windowId); });
    return encoded(ActionResult{NavigationWorker::failure(*error)});
  }
}

std::optional<std::string> Router::processMessage(const ::XPC::XPCReceivedMessage& message) {
  // The order of the table: the first type whose "id" matches is the one.
  if (auto request = tryDecode<Request::WarmUp>(message)) {
    if (request->sentry) request->sentry->apply("accessibility");
    return std::nullopt;
  }
  if (auto request = tryDecode<Request::AppMenuBar>(message)) {
    try {
      return encoded(menuBar().menuBar(request->pid, request->useCache));
    } catch (...) {
      auto error = Foundation::currentError();
      Log::logger::error(Domain{}, "Failed to get menu bar", error);
      return encoded(XPC::Accessibility::Response::AppMenuBar({}, failure(*error)));
    }
  }
  if (tryDecode<Request::ObserveMenuBarChange>(message)) {
    menuBar().startObservingMenuBar();
    return std::nullopt;
  }
  if (auto request = tryDecode<Request::PressMenuItem>(message)) {
    try {
      menuBar().pressMenuItem(request->path);
    } catch (...) {
      Log::logger::error(Domain{}, "Failed to press menu item", Foundation::currentError());
    }
    return std::nullopt;
  }
  if (auto request = tryDecode<Request::GetAllWindows>(message)) {
    XPC::Accessibility::Response::Navigation::WindowList list;
    try {
      list.windows = navigation().getAllWindows(request->windows);
    } catch (...) {
      auto error = Foundation::currentError();
      Log::logger::error(Domain{}, "Failed to get navigation windows", error);
      list = {{}, NavigationWorker::failure(*error)};
    }
    return encoded(list);
  }
  if (auto request = tryDecode<Request::SwitchToWindow>(message)) {
    return windowActionResult(*request, "Failed to switch to window",
                              [](auto& worker, auto& id, auto bounds) { worker.switchToWindow(id, bounds); });
  }
  if (auto request = tryDecode<Request::CloseWindow>(message)) {
    return windowActionResult(*request, "Failed to close window",
                              [](auto& worker, auto& id, auto bounds) { worker.closeWindow(id, bounds); });
  }
  if (auto request = tryDecode<Request::MinimizeWindow>(message)) {
    return windowActionResult(*request, "Failed to minimize window",
                              [](auto& worker, auto& id, auto bounds) { worker.minimizeWindow(id, bounds); });
  }
  if (auto request = tryDecode<Request::ToggleFullscreen>(message)) {
    return windowActionResult(*request, "Failed to toggle window fullscreen",
                              [](auto& worker, auto& id, auto bounds) { worker.toggleFullscreen(id, bounds); });
  }
  if (tryDecode<Request::WorkspaceSummary>(message)) {
    try {
      return encoded(workspace().workspaceSummary());
    } catch (...) {
      auto error = Foundation::currentError();
      Log::logger::error(Domain{}, "Failed to get workspace summary", error);
      return encoded(XPC::Accessibility::Response::WorkspaceSummary(failure(*error)));
    }
  }
  if (auto request = tryDecode<Request::WorkspaceAppContextSummary>(message)) {
    try {
      return encoded(workspace().appContextSummary(request->pid));
    } catch (...) {
      auto error = Foundation::currentError();
      Log::logger::error(
          Domain{}, "Failed to get app context summary", error, std::nullopt,
          [&](Log::MessageEvent& event) { event.metadata().set("PID", static_cast<std::int64_t>(request->pid)); });
      return encoded(XPC::Accessibility::Response::WorkspaceAppContextSummary(failure(*error)));
    }
  }
  if (auto request = tryDecode<Request::WorkspaceAppContextNodeDetail>(message)) {
    try {
      return encoded(workspace().appContextNodeDetail(request->pid, request->nodeId));
    } catch (...) {
      auto error = Foundation::currentError();
      Log::logger::error(Domain{}, "Failed to get app context node detail", error, std::nullopt,
                         [&](Log::MessageEvent& event) {
                           event.metadata().set("PID", static_cast<std::int64_t>(request->pid));
                           event.metadata().set("NodeID", request->nodeId);
                         });
      return encoded(XPC::Accessibility::Response::WorkspaceAppContextNodeDetail(request->nodeId, failure(*error)));
    }
  }
  if (auto request = tryDecode<Request::StartWebsiteBlocking>(message)) {
    websiteBlocking().start(std::move(request->configuration));
    return std::nullopt;
  }
  if (tryDecode<Request::StopWebsiteBlocking>(message)) {
    if (websiteBlockingWorker_) {
      websiteBlockingWorker_->stop();
      websiteBlockingWorker_.reset();
    }
    return std::nullopt;
  }
  if (auto request = tryDecode<Request::RestoreWebsiteInBrowser>(message)) {
    websiteBlocking();
    // Detached: the restore outlives this message; it holds the router
    // weakly and finds the worker again when it runs, so the session's end
    // (which releases the worker) stops it.
    startDetachedTask(
        [weak = weak_from_this(), url = request->websiteURL, browser = request->browserBundleId]() -> Async<void> {
          auto router = weak.lock();
          if (!router || !router->websiteBlockingWorker_) co_return;
          co_await router->websiteBlockingWorker_->restoreWebsiteInBrowser(url, browser);
        },
        TaskOptions{std::nullopt, std::nullopt, MainActor::executor()});
    return std::nullopt;
  }
  if (auto request = tryDecode<Request::StartSnippetInjection>(message)) {
    if (!message.expectsReply()) {
      Log::logger::error(Domain{}, "Snippet injection request did not expect a reply", nullptr, std::nullopt,
                         [&](Log::MessageEvent& event) { event.metadata().set("Operation ID", request->operationId); });
      return std::nullopt;
    }
    // The reply is answered later, once the injection is over; the
    // operation is filed from the main queue, where the hand-off goes.
    Dispatch::DispatchQueue::main().async(
        [weak = weak_from_this(), request = std::move(*request), handoff = message.handoffReply()]() mutable {
          auto router = weak.lock();
          // A router that is gone had its session cancelled: the process is ending.
          if (!router) return;
          router->snippetInjection();
          SnippetInjectionCoordinator::shared().enqueue(
              std::move(request), router->session_,
              [handoff](XPC::InjectSnippet response) { handoff.reply(encoded(response)); });
        });
    return std::nullopt;
  }
  if (auto request = tryDecode<Request::CancelSnippetInjection>(message)) {
    snippetInjection();
    SnippetInjectionCoordinator::shared().cancel(request->operationId);
    return std::nullopt;
  }
  Log::logger::error(Domain{}, "Cannot process unknown message");
  return std::nullopt;
}

void Router::handleCancellation(const ::XPC::XPCRichError& error) {
  requireMainThread();
  Log::logger::info(Domain{}, "Received a cancellation", Foundation::makeAnyError(error));
  menuBarWorker_.reset();
  navigationWorker_.reset();
  workspaceWorker_.reset();
  websiteBlockingWorker_.reset();
  if (snippetInjectionWorker_) {
    SnippetInjectionCoordinator::shared().cancelAll();
    snippetInjectionWorker_.reset();
  }
  if (auto service = service_.lock()) service->tearDown(0);
}

}  // namespace tolvane::MacOSAccessibility
