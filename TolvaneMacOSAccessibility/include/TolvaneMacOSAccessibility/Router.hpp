#pragma once

#include <memory>
#include <optional>
#include <string>

#include "TolvaneMacOSAccessibility/AppMenuBarWorker.hpp"
#include "TolvaneMacOSAccessibility/MessageTable.hpp"
#include "TolvaneMacOSAccessibility/NavigationWorker.hpp"
#include "TolvaneMacOSAccessibility/SnippetInjectionWorker.hpp"
#include "TolvaneMacOSAccessibility/WebsiteBlockingWorker.hpp"
#include "TolvaneMacOSAccessibility/WorkspaceWorker.hpp"
#include "XPC/XPCReceivedMessage.hpp"
#include "XPC/XPCRichError.hpp"
#include "XPC/XPCSession.hpp"

namespace tolvane::MacOSAccessibility {

class Service;

// The per-session half of the helper: reads each message's "id", finds its
// handler in the one message table (`messageTable()`), hands the decoded
// request to the worker that does the work (made on first need, kept for
// the session) and returns the coded reply, or nothing. Failures travel inside the replies or
// are only logged. Main actor; made by the service for one session, which
// holds it; it refers to the service weakly.
class Router : public std::enable_shared_from_this<Router> {
 public:
  Router(std::weak_ptr<Service> service, std::optional<::XPC::XPCSession> session);
  ~Router();
  Router(const Router&) = delete;
  Router& operator=(const Router&) = delete;

  // Logs the message's arrival and returns the coded reply, if any.
  std::optional<std::string> handleIncomingRequest(const ::XPC::XPCReceivedMessage& message);
  // Releases every worker and ends the process with status 0.
  void handleCancellation(const ::XPC::XPCRichError& error);

  // The workers as they stand (tests).
  AppMenuBarWorker* menuBarWorker() const { return menuBarWorker_.get(); }
  NavigationWorker* navigationWorker() const { return navigationWorker_.get(); }
  WorkspaceWorker* workspaceWorker() const { return workspaceWorker_.get(); }
  WebsiteBlockingWorker* websiteBlockingWorker() const { return websiteBlockingWorker_.get(); }
  SnippetInjectionWorker* snippetInjectionWorker() const { return snippetInjectionWorker_.get(); }

  // The general error mapping of the menu-bar and workspace replies.
  static XPC::Accessibility::Response::Failure failure(const Foundation::Error& error);

  // Makes the menu-bar worker's beep (tests count failed presses with it).
  void setBeepForTesting(AppMenuBarWorker::Beep beep) { beep_ = std::move(beep); }

 private:
  using Request = XPC::Accessibility::Request;
  using Reply = std::optional<std::string>;

  // The handlers by message id, bound once in the protocol's order; a
  // duplicate id stops the process when the first router is made.
  static const MessageTable<Router>& messageTable();
  Reply processMessage(const ::XPC::XPCReceivedMessage& message);

  // One handler per message.
  Reply warmUp(Request::WarmUp request);
  Reply appMenuBar(Request::AppMenuBar request);
  Reply observeMenuBarChange(Request::ObserveMenuBarChange request);
  Reply pressMenuItem(Request::PressMenuItem request);
  Reply getAllWindows(Request::GetAllWindows request);
  Reply switchToWindow(Request::SwitchToWindow request);
  Reply closeWindow(Request::CloseWindow request);
  Reply minimizeWindow(Request::MinimizeWindow request);
  Reply toggleFullscreen(Request::ToggleFullscreen request);
  Reply workspaceSummary(Request::WorkspaceSummary request);
  Reply workspaceAppContextSummary(Request::WorkspaceAppContextSummary request);
  Reply workspaceAppContextNodeDetail(Request::WorkspaceAppContextNodeDetail request);
  Reply startWebsiteBlocking(Request::StartWebsiteBlocking request);
  Reply stopWebsiteBlocking(Request::StopWebsiteBlocking request);
  Reply restoreWebsiteInBrowser(Request::RestoreWebsiteInBrowser request);
  Reply startSnippetInjection(Request::StartSnippetInjection request, const ::XPC::XPCReceivedMessage& message);
  Reply cancelSnippetInjection(Request::CancelSnippetInjection request);

  template <class WindowRequest, class Action>
  std::string windowActionResult(const WindowRequest& request, const char* logMessage, Action action);
  AppMenuBarWorker& menuBar();
  NavigationWorker& navigation();
  WorkspaceWorker& workspace();
  WebsiteBlockingWorker& websiteBlocking();
  SnippetInjectionWorker& snippetInjection();

  std::weak_ptr<Service> service_;
  std::optional<::XPC::XPCSession> session_;
  std::unique_ptr<AppMenuBarWorker> menuBarWorker_;
  std::unique_ptr<NavigationWorker> navigationWorker_;
  std::unique_ptr<WorkspaceWorker> workspaceWorker_;
  std::unique_ptr<WebsiteBlockingWorker> websiteBlockingWorker_;
  std::unique_ptr<SnippetInjectionWorker> snippetInjectionWorker_;
  AppMenuBarWorker::Beep beep_;
};

}  // namespace tolvane::MacOSAccessibility
