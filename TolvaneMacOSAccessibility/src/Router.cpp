/*
 * Receives the XPC messages of a session and turns each into a worker call and, where one is due,
 * an encoded reply. A message enters on the main thread, its id is looked up in a table shared by
 * the routers, and the bound handler decodes into its request type and runs. Workers are created
 * when a handler first needs them and released when the session is cancelled. Failures of requests
 * that carry an answer are logged and encoded into that answer, while snippet injection replies
 * later through a handed-off reply from the shared coordinator.
 */
#include "TolvaneMacOSAccessibility/Router.hpp"

#include <utility>

#include "Dispatch/DispatchQueue.hpp"
#include "MainThread.hpp"
#include "TolvaneKit/Concurrency/MainActor+Task.hpp"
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

using ActionResult = XPC::Accessibility::Response::Navigation::ActionResult;
using Response = XPC::Accessibility::Response;
using Domain = Log::Domains::Accessibility;

template <class Reply>
std::string encoded(const Reply& reply) {
  return XPC::messageEncoder().encode(reply);
}

// No metadata on a failure's record.
void routerNoMetadata(Log::MessageEvent&) {}

// The try/log/answer pattern of the replies that carry their failure:
// returns what `work` gives; when it throws, the error is logged as
// `failureText` (with what `metadata` sets on the record, at the caller's
// location) and `failed` gives the answer from the error.
template <class Work, class Failed, class Metadata = void (*)(Log::MessageEvent&)>
auto routerAnswer(const char* failureText, Work work, Failed failed, Metadata metadata = routerNoMetadata,
                  Log::SourceCodeLocation location = Log::SourceCodeLocation::current()) {
  try {
    // When the work includes the encoding, as in most handlers below, an encoding error is caught
    // here too and answered as a failure.
    return work();
  } catch (...) {
    // The error has to be fetched inside the handler, while the exception is still the current
    // one.
    auto error = Foundation::currentError();
    Log::logger::error(Domain{}, Log::Message(std::string(failureText)), error, std::nullopt, metadata, location);
    // This runs outside the try, so an exception thrown while building the failure answer goes on
    // to the caller.
    return failed(*error);
  }
}

}  // namespace

Router::Router(std::weak_ptr<Service> service, std::optional<::XPC::XPCSession> session)
    : service_(std::move(service)), session_(std::move(session)) {
  // Built with the first router, so a table bound twice stops at start.
  messageTable();
}

Router::~Router() = default;

// The worker getters build on first use and return the same object until it is reset. Code that
// must not create a worker as a side effect tests the pointer member instead, as
// windowActionResult and stopWebsiteBlocking do.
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

// Besides giving access, creating this worker records that the session has used snippet injection:
// handleCancellation cancels the coordinator's operations only when it exists.
SnippetInjectionWorker& Router::snippetInjection() {
  if (!snippetInjectionWorker_) snippetInjectionWorker_ = std::make_unique<SnippetInjectionWorker>();
  return *snippetInjectionWorker_;
}

// Maps an error to the failure sent over XPC, from the most specific to the most general. A
// Failure passes through unchanged. A menu bar error becomes elementNotFound for that one kind and
// a missing permission for its other kinds. Everything else becomes operationFailed with its debug
// text, so that text reaches the peer.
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

// Common body of the four window handlers; each passes only its log text and the worker method to
// call. An ActionResult without a failure means success, and it is also the answer when no worker
// exists yet. The lambdas may capture the request by reference because routerAnswer runs them
// before it returns.
template <class WindowRequest, class Action>
std::string Router::windowActionResult(const WindowRequest& request, const char* logMessage, Action action) {
  // A session that never listed its windows has nothing to act on.
  if (!navigationWorker_) return encoded(ActionResult{});
  return routerAnswer(
      logMessage,
      [&] {
        action(*navigationWorker_, request.windowId, request.bounds);
        return encoded(ActionResult{});
      },
      [](const Foundation::Error& error) { return encoded(ActionResult{NavigationWorker::failure(error)}); },
      [&](Log::MessageEvent& event) { event.metadata().set("WindowID", request.windowId); });
}

// Links each request type to the handler that serves it. The static is initialised once, even with
// several routers, and holds no router: processMessage passes the instance in with each call. A
// new request type needs a line here, or its messages are treated as unknown.
const MessageTable<Router>& Router::messageTable() {
  // Leaked: routers may answer until the process ends.
  static const auto* table = [] {
    auto* bound = new MessageTable<Router>;  // NOLINT(cppcoreguidelines-owning-memory)
    bound->bind<Request::WarmUp>(&Router::warmUp);
    bound->bind<Request::AppMenuBar>(&Router::appMenuBar);
    bound->bind<Request::ObserveMenuBarChange>(&Router::observeMenuBarChange);
    bound->bind<Request::PressMenuItem>(&Router::pressMenuItem);
    bound->bind<Request::GetAllWindows>(&Router::getAllWindows);
    bound->bind<Request::SwitchToWindow>(&Router::switchToWindow);
    bound->bind<Request::CloseWindow>(&Router::closeWindow);
    bound->bind<Request::MinimizeWindow>(&Router::minimizeWindow);
    bound->bind<Request::ToggleFullscreen>(&Router::toggleFullscreen);
    bound->bind<Request::WorkspaceSummary>(&Router::workspaceSummary);
    bound->bind<Request::WorkspaceAppContextSummary>(&Router::workspaceAppContextSummary);
    bound->bind<Request::WorkspaceAppContextNodeDetail>(&Router::workspaceAppContextNodeDetail);
    bound->bind<Request::StartWebsiteBlocking>(&Router::startWebsiteBlocking);
    bound->bind<Request::StopWebsiteBlocking>(&Router::stopWebsiteBlocking);
    bound->bind<Request::RestoreWebsiteInBrowser>(&Router::restoreWebsiteInBrowser);
    bound->bind<Request::StartSnippetInjection>(&Router::startSnippetInjection);
    bound->bind<Request::CancelSnippetInjection>(&Router::cancelSnippetInjection);
    return bound;
  }();
  return *table;
}

// Returns the encoded reply, or nullopt when there is none to send now. That covers requests
// without an answer, replies handed off for later, unknown ids and fields that do not decode, so
// nullopt alone does not tell a caller that something failed.
std::optional<std::string> Router::processMessage(const ::XPC::XPCReceivedMessage& message) {
  auto id = receivedMessageId(message);
  // A message without an id skips the lookup and falls through to the unknown-message record at
  // the end.
  const auto* run = id ? messageTable().find(*id) : nullptr;
  if (run) {
    auto outcome = (*run)(*this, message);
    // The outcome holds either the handler's Reply or a decoding error. Reply is itself optional,
    // so a handler that returned nullopt still takes this branch and is not logged as unknown.
    if (auto* reply = std::get_if<Reply>(&outcome)) return std::move(*reply);
    // A known id whose fields do not decode is answered as an unknown
    // message; the path says which field failed.
    const auto& error = std::get<Foundation::AnyError>(outcome);
    Log::logger::debug(Domain{}, "Cannot decode the fields of a message", error, false, [&](Log::MessageEvent& event) {
      event.metadata().set("Message ID", *id);
      event.metadata().set("Coding path", codingPathText(*error));
    });
  }
  Log::logger::error(Domain{}, "Cannot process unknown message");
  return std::nullopt;
}

// --- The handlers, in the table's order ------------------------------------

Router::Reply Router::warmUp(Request::WarmUp request) {
  if (request.sentry) request.sentry->apply("accessibility");
  return std::nullopt;
}

// The menu bar worker is obtained inside the guarded lambda, so an exception from building it is
// answered like one from reading the menu.
Router::Reply Router::appMenuBar(Request::AppMenuBar request) {
  return routerAnswer(
      "Failed to get menu bar", [&] { return encoded(menuBar().menuBar(request.pid, request.useCache)); },
      [](const Foundation::Error& error) { return encoded(Response::AppMenuBar({}, failure(error))); });
}

Router::Reply Router::observeMenuBarChange(Request::ObserveMenuBarChange) {
  menuBar().startObservingMenuBar();
  return std::nullopt;
}

Router::Reply Router::pressMenuItem(Request::PressMenuItem request) {
  // This request has no reply to carry a failure, so the log record is the only trace of one.
  // Without the catch, the exception would leave through processMessage.
  try {
    menuBar().pressMenuItem(request.path);
  } catch (...) {
    Log::logger::error(Domain{}, "Failed to press menu item", Foundation::currentError());
  }
  return std::nullopt;
}

// This is the handler that creates the navigation worker. Until it has run in a session, the
// window actions below return an empty result without acting.
Router::Reply Router::getAllWindows(Request::GetAllWindows request) {
  using WindowList = Response::Navigation::WindowList;
  auto list = routerAnswer(
      "Failed to get navigation windows",
      [&] {
        WindowList windows;
        windows.windows = navigation().getAllWindows(request.windows);
        return windows;
      },
      [](const Foundation::Error& error) {
        // On failure the list of windows is empty and the failure field set, so a reader has to
        // check the failure before taking an empty list to mean that no windows are open.
        return WindowList{{}, NavigationWorker::failure(error)};
      });
  // Success and failure share one type here, so they are encoded together, after the guarded part.
  return encoded(list);
}

Router::Reply Router::switchToWindow(Request::SwitchToWindow request) {
  return windowActionResult(request, "Failed to switch to window",
                            [](auto& worker, auto& id, auto bounds) { worker.switchToWindow(id, bounds); });
}

Router::Reply Router::closeWindow(Request::CloseWindow request) {
  return windowActionResult(request, "Failed to close window",
                            [](auto& worker, auto& id, auto bounds) { worker.closeWindow(id, bounds); });
}

Router::Reply Router::minimizeWindow(Request::MinimizeWindow request) {
  return windowActionResult(request, "Failed to minimize window",
                            [](auto& worker, auto& id, auto bounds) { worker.minimizeWindow(id, bounds); });
}

Router::Reply Router::toggleFullscreen(Request::ToggleFullscreen request) {
  return windowActionResult(request, "Failed to toggle window fullscreen",
                            [](auto& worker, auto& id, auto bounds) { worker.toggleFullscreen(id, bounds); });
}

Router::Reply Router::workspaceSummary(Request::WorkspaceSummary) {
  return routerAnswer(
      "Failed to get workspace summary", [&] { return encoded(workspace().workspaceSummary()); },
      [](const Foundation::Error& error) { return encoded(Response::WorkspaceSummary(failure(error))); });
}

Router::Reply Router::workspaceAppContextSummary(Request::WorkspaceAppContextSummary request) {
  return routerAnswer(
      "Failed to get app context summary", [&] { return encoded(workspace().appContextSummary(request.pid)); },
      [](const Foundation::Error& error) { return encoded(Response::WorkspaceAppContextSummary(failure(error))); },
      [&](Log::MessageEvent& event) { event.metadata().set("PID", static_cast<std::int64_t>(request.pid)); });
}

Router::Reply Router::workspaceAppContextNodeDetail(Request::WorkspaceAppContextNodeDetail request) {
  return routerAnswer(
      "Failed to get app context node detail",
      [&] { return encoded(workspace().appContextNodeDetail(request.pid, request.nodeId)); },
      [&](const Foundation::Error& error) {
        // The requested node id is repeated in the failure answer, so it still says which node it
        // concerns.
        return encoded(Response::WorkspaceAppContextNodeDetail(request.nodeId, failure(error)));
      },
      [&](Log::MessageEvent& event) {
        event.metadata().set("PID", static_cast<std::int64_t>(request.pid));
        event.metadata().set("NodeID", request.nodeId);
      });
}

Router::Reply Router::startWebsiteBlocking(Request::StartWebsiteBlocking request) {
  websiteBlocking().start(std::move(request.configuration));
  return std::nullopt;
}

Router::Reply Router::stopWebsiteBlocking(Request::StopWebsiteBlocking) {
  // Tests the member rather than calling websiteBlocking(), which would build a worker only to
  // stop it. After the reset, a browser restore that has not started yet finds no worker and ends.
  if (websiteBlockingWorker_) {
    websiteBlockingWorker_->stop();
    websiteBlockingWorker_.reset();
  }
  return std::nullopt;
}

Router::Reply Router::restoreWebsiteInBrowser(Request::RestoreWebsiteInBrowser request) {
  // Called for its side effect: the task below does not create a worker, it ends when there is
  // none. Without this line a restore in a session that never started blocking would do nothing.
  websiteBlocking();
  // Detached: the restore outlives this message; it holds the router
  // weakly and finds the worker again when it runs, so the session's end
  // (which releases the worker) stops it.
  MainActor::startDetachedTask(
      [weak = weak_from_this(), url = request.websiteURL, browser = request.browserBundleId]() -> Async<void> {
        // The URL and browser id were copied into the closure because the request is gone by the
        // time this runs. The router is locked for the length of the task, which keeps it alive
        // across the await.
        auto router = weak.lock();
        if (!router || !router->websiteBlockingWorker_) co_return;
        co_await router->websiteBlockingWorker_->restoreWebsiteInBrowser(url, browser);
      });
  return std::nullopt;
}

Router::Reply Router::startSnippetInjection(Request::StartSnippetInjection request,
                                            const ::XPC::XPCReceivedMessage& message) {
  // The outcome of an injection is reported only through the reply, so a message that cannot take
  // one is logged and dropped before anything is queued.
  if (!message.expectsReply()) {
    Log::logger::error(Domain{}, "Snippet injection request did not expect a reply", nullptr, std::nullopt,
                       [&](Log::MessageEvent& event) { event.metadata().set("Operation ID", request.operationId); });
    return std::nullopt;
  }
  // The reply is answered later, once the injection is over; the
  // operation is filed from the main queue, where the hand-off goes.
  Dispatch::DispatchQueue::main().async(
      [weak = weak_from_this(), request = std::move(request), handoff = message.handoffReply()]() mutable {
        auto router = weak.lock();
        // A router that is gone had its session cancelled: the process is ending.
        if (!router) return;
        // Makes the worker exist before the operation is filed, so a later session cancellation
        // also cancels this operation.
        router->snippetInjection();
        // The callback keeps its own copy of the handoff and does not refer to the router, so the
        // reply can still be sent after the router has gone.
        SnippetInjectionCoordinator::shared().enqueue(
            std::move(request), router->session_,
            [handoff](XPC::InjectSnippet response) { handoff.reply(encoded(response)); });
      });
  // Nothing is encoded yet; the answer follows through the handoff taken above.
  return std::nullopt;
}

// Passes the id to the coordinator, which only marks the operation. The result of the cancelled
// injection arrives as the reply to the start request, so this message gets none of its own.
Router::Reply Router::cancelSnippetInjection(Request::CancelSnippetInjection request) {
  snippetInjection();
  SnippetInjectionCoordinator::shared().cancel(request.operationId);
  return std::nullopt;
}

// Ends the session's work: the workers go first, the service is told last. The service is held
// weakly, so the router does not keep it alive, and a service that is already gone is skipped.
void Router::handleCancellation(const ::XPC::XPCRichError& error) {
  requireMainThread();
  Log::logger::info(Domain{}, "Received a cancellation", Foundation::makeAnyError(error));
  menuBarWorker_.reset();
  navigationWorker_.reset();
  workspaceWorker_.reset();
  websiteBlockingWorker_.reset();
  // The coordinator is shared by the process and outlives this router, so releasing the worker
  // does not stop its queue; the operations must be cancelled explicitly.
  if (snippetInjectionWorker_) {
    SnippetInjectionCoordinator::shared().cancelAll();
    snippetInjectionWorker_.reset();
  }
  if (auto service = service_.lock()) service->tearDown(0);
}

}  // namespace tolvane::MacOSAccessibility
