#pragma once

// The main application's one client of the accessibility service.

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Foundation/Geometry.hpp"
#include "TolvaneKit/Concurrency/Actor.hpp"
#include "TolvaneKit/Concurrency/Continuation.hpp"
#include "TolvaneKit/Concurrency/Task.hpp"
#include "TolvaneMacOSUtils/XPC/XPC+Accessibility+MenuBar.hpp"
#include "TolvaneMacOSUtils/XPC/XPC+Accessibility+Navigation.hpp"
#include "TolvaneMacOSUtils/XPC/XPC+Accessibility+SnippetInjection.hpp"
#include "TolvaneMacOSUtils/XPC/XPC+Accessibility+WebsiteBlocking.hpp"
#include "TolvaneMacOSUtils/XPC/XPC+Accessibility+Workspace.hpp"
#include "TolvaneMacOSUtils/XPC/XPC+ServiceTransport.hpp"
#include "XPC/XPCRichError.hpp"

namespace AppKit {
class WorkspaceService;
}
namespace ApplicationServices {
class AccessibilityService;
class WindowListService;
}  // namespace ApplicationServices

namespace tolvane::XPC {

// An actor that owns the one session to the accessibility service. It opens
// the session only while the process is trusted for accessibility,
// introduces every new session with "WarmUp", and offers one operation per
// request. A request that fails in the transport is sent once more: on the
// same session when the error may be retried, else after the session was
// cancelled with the reason and a new one opened.
//
// Its state lives on its strand. Requests wait for one another, as a
// synchronous send on the actor would make them, but a waiting request holds
// no thread: it suspends. Only a snippet injection lets others go first
// while it waits for its delayed reply, so that its cancellation can reach
// the service. Shared ownership (`make`); operations hold the client while
// they run.
class Accessibility::Client : public std::enable_shared_from_this<Accessibility::Client> {
 public:
  // Where the client's platform comes from; an empty field means the
  // installed one (the XPC-service transport, `AXIsProcessTrusted`, the
  // shared workspace, the window list).
  struct Environment {
    std::shared_ptr<ServiceTransport> transport;
    std::shared_ptr<const ApplicationServices::AccessibilityService> trust;
    std::shared_ptr<const AppKit::WorkspaceService> workspace;
    std::shared_ptr<const ApplicationServices::WindowListService> windowList;
  };

  // Makes a client with no session.
  static std::shared_ptr<Client> make(Environment environment = {});

  // Returns the session, or opens and introduces a new one. Throws the
  // `CommonError` "Accessibility permision was revoked." when the process is
  // not trusted (no session is made), `ReverseDNS::Error` for a refused
  // name, the platform's error, or the error of sending "WarmUp" (the new
  // session is kept then).
  Async<std::shared_ptr<ServiceSession>> start();
  // Cancels the session, if any, with `reason` and forgets it.
  Async<void> stop(std::string reason);

  // Immediate requests; a reply's failure is thrown.
  Async<Response::AppMenuBar> menuBar(bool useCache);
  Async<std::vector<Response::Navigation::Window>> getAllWindows();
  Async<void> switchToWindow(std::string id);
  Async<void> closeWindow(std::string id);
  Async<void> minimizeWindow(std::string id);
  Async<void> toggleFullscreen(std::string id);
  Async<Response::WorkspaceSummary> workspaceSummary();
  Async<Response::WorkspaceAppContextSummary> workspaceAppContextSummary(std::int32_t pid);
  Async<Response::WorkspaceAppContextNodeDetail> workspaceAppContextNodeDetail(std::int32_t pid, std::string nodeId);
  Async<Response::WorkspaceAppContextNodeDetail> workspaceFocusedElementDetail(std::int32_t pid);

  // One-way messages.
  Async<void> observeMenuBarChange();
  Async<void> pressMenuItem(std::vector<std::string> path);
  Async<void> startWebsiteBlocking(Request::StartWebsiteBlocking::Configuration configuration);
  Async<void> stopWebsiteBlocking();
  Async<void> restoreWebsiteInBrowser(Foundation::URL websiteURL, std::string browserBundleId);
  Async<void> cancelSnippetInjection(std::string operationId);

  // Injects a snippet and returns the service's reply, failed or not.
  // Cancelling the calling task sends "CancelSnippetInjection" with the
  // same id from a task of its own; the call still returns the reply.
  Async<Response::InjectSnippet> injectSnippet(std::string operationId,
                                               Request::StartSnippetInjection::Payload payload);

 private:
  class Exclusive;

  explicit Client(Environment environment);

  // Everything below runs on `actor_`.
  Async<Exclusive> exclusive();
  void leave();
  bool isTrusted() const;
  std::shared_ptr<ServiceSession> startIsolated();
  std::shared_ptr<ServiceSession> session();
  [[noreturn]] void revoke();
  void handleRetry(const ::XPC::XPCRichError& error);
  void sendOneWay(const std::string& payload);
  Async<std::string> sendSync(std::string payload);
  Async<std::string> sendWithReply(Exclusive& exclusive, std::string payload);
  Async<std::string> replyAttempt(Exclusive* exclusive, const std::string& payload, const char* function);
  Async<Response::InjectSnippet> performSnippetInjection(std::string operationId,
                                                         Request::StartSnippetInjection::Payload payload);
  std::optional<Foundation::CGRect> windowBounds(const std::string& id) const;
  std::vector<Request::GetAllWindows::Window> systemWindowList() const;

  template <class Reply, class Message>
  Async<Reply> immediate(Message message);
  template <class Message>
  Async<void> oneWay(Message message);
  template <class Message>
  Async<void> windowAction(std::string id);

  const Environment environment_;
  Actor actor_{"XPC.Accessibility"};
  std::shared_ptr<ServiceSession> session_;  // on actor_
  bool busy_ = false;                        // on actor_: an operation holds the client
  std::deque<Continuation<void>> waiting_;   // on actor_: operations waiting for it, in order
};

// The shared client of the application, made once on first use with the
// installed platform.
const std::shared_ptr<Accessibility::Client>& accessibility();

}  // namespace tolvane::XPC
