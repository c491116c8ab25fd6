#include "TolvaneMacOSUtils/XPC/XPC+Accessibility+Client.hpp"

#include <charconv>
#include <unordered_set>
#include <utility>

#include "AppKit/NSWorkspace.hpp"
#include "ApplicationServices/AXIsProcessTrusted.hpp"
#include "ApplicationServices/CGWindowList.hpp"
#include "Foundation/Error.hpp"
#include "Foundation/NoDestructor.hpp"
#include "TolvaneLog/CommonError.hpp"
#include "TolvaneLog/Logger.hpp"
#include "TolvaneMacOSUtils/Accessibility/CGWindow.hpp"
#include "TolvaneMacOSUtils/Log+DesktopUtils.hpp"
#include "TolvaneMacOSUtils/XPC/XPCRichError+Code.hpp"
#include "TolvaneMacOSUtils/XPC/XPCSession+Messages.hpp"

namespace tolvane::XPC {

namespace {

using ClientError = CommonError<Log::Domains::DesktopUtils>;
using ApplicationServices::CGWindowListOption;

[[noreturn]] void failClient(const char* reason) {
  throw ClientError(Log::Domains::DesktopUtils{}, Log::Message(reason));
}

void logRetry(const char* message, const ::XPC::XPCRichError& error) {
  Log::logger::warning(Log::Domains::DesktopUtils{}, Log::Message(message), nullptr, false,
                       [&](Log::MessageEvent& event) {
                         event.metadata().set("Code", std::to_string(XPCRichError::code(error)));
                         event.metadata().set("Description", XPCRichError::description(error));
                       });
}

// Reads a window number: decimal digits only, within 32 bits.
std::optional<std::uint32_t> windowNumber(std::string_view text) {
  std::uint32_t number = 0;
  const char* end = text.data() + text.size();
  auto [next, error] = std::from_chars(text.data(), end, number);
  if (text.empty() || error != std::errc() || next != end) return std::nullopt;
  return number;
}

}  // namespace

// The client held by one operation: given back when it goes, so that the
// next waiting operation runs. Made and dropped on the actor's strand.
class Accessibility::Client::Exclusive {
 public:
  explicit Exclusive(std::shared_ptr<Client> client) : client_(std::move(client)) {}
  Exclusive(Exclusive&& other) noexcept : client_(std::move(other.client_)) {}
  Exclusive& operator=(Exclusive&& other) noexcept {
    release();
    client_ = std::move(other.client_);
    return *this;
  }
  Exclusive(const Exclusive&) = delete;
  Exclusive& operator=(const Exclusive&) = delete;
  ~Exclusive() { release(); }

  bool isHeld() const { return client_ != nullptr; }
  void release() {
    if (auto client = std::move(client_)) client->leave();
  }

 private:
  std::shared_ptr<Client> client_;
};

std::shared_ptr<Accessibility::Client> Accessibility::Client::make(Environment environment) {
  return std::shared_ptr<Client>(new Client(std::move(environment)));
}

Accessibility::Client::Client(Environment environment)
    : environment_([&] {
        if (!environment.transport) environment.transport = xpcServiceTransport();
        return std::move(environment);
      }()) {}

// The wait has no time limit: the holder ends when its request does, and a
// request ends with its reply, the end of the helper or the session's end.
Async<Accessibility::Client::Exclusive> Accessibility::Client::exclusive() {
  actor_.preconditionIsolated();
  if (busy_) {
    auto body = [this](Continuation<void> continuation) { waiting_.push_back(std::move(continuation)); };
    co_await withCheckedContinuation<void>("XPC.Accessibility", std::move(body));
    // `leave` handed the client over without making it free.
  } else {
    busy_ = true;
  }
  co_return Exclusive(shared_from_this());
}

void Accessibility::Client::leave() {
  actor_.preconditionIsolated();
  if (waiting_.empty()) {
    busy_ = false;
    return;
  }
  auto next = std::move(waiting_.front());
  waiting_.pop_front();
  next.resume();
}

bool Accessibility::Client::isTrusted() const {
  if (environment_.trust) return environment_.trust->isProcessTrusted();
  return ApplicationServices::AXIsProcessTrusted();
}

std::shared_ptr<ServiceSession> Accessibility::Client::startIsolated() {
  actor_.preconditionIsolated();
  if (session_) return session_;
  if (!isTrusted()) failClient("Accessibility permision was revoked.");
  auto name = serviceName(kAccessibilityService).rawValue();
  session_ = environment_.transport->makeSession(name);
  // A failed introduction leaves the session in place: later requests use
  // it without another "WarmUp".
  session_->send(messageEncoder().encode(Request::WarmUp(SentryConfiguration::current())));
  return session_;
}

void Accessibility::Client::revoke() {
  if (auto session = std::exchange(session_, nullptr)) {
    session->cancel("Accessibility permission was revoked while the service was running.");
  }
  failClient("Accessibility permission was revoked.");
}

std::shared_ptr<ServiceSession> Accessibility::Client::session() {
  actor_.preconditionIsolated();
  if (session_ && !isTrusted()) revoke();
  return startIsolated();
}

void Accessibility::Client::handleRetry(const ::XPC::XPCRichError& error) {
  actor_.preconditionIsolated();
  if (error.canRetry()) {
    logRetry("XPC request failed. Retrying...", error);
    return;
  }
  logRetry("XPC request failed with non-retriable error. Restarting service...", error);
  if (auto session = std::exchange(session_, nullptr)) {
    session->cancel("Restarting service due to error: " + XPCRichError::description(error) +
                    " (code: " + std::to_string(XPCRichError::code(error)) + ")");
  }
  startIsolated();
}

void Accessibility::Client::sendOneWay(const std::string& payload) {
  try {
    session()->send(payload);
    return;
  } catch (const ::XPC::XPCRichError& error) {
    handleRetry(error);
  }
  session()->send(payload);
}

// One attempt of a request with a reply: the session, the send, the wait.
// With `exclusive`, the client is given back once the request is handed to
// the transport, so that others go on while this one waits. The wait has no
// time limit, as the platform's synchronous send has none: it ends with the
// reply, the helper's end (4097) or the session's end (4099).
Async<std::string> Accessibility::Client::replyAttempt(Exclusive* exclusive, const std::string& payload,
                                                       const char* function) {
  auto current = session();
  auto body = [&current, &payload, exclusive](Continuation<std::string> continuation) {
    try {
      current->send(payload, [continuation](::XPC::XPCSession::ReplyResult result) {
        if (auto* error = std::get_if<::XPC::XPCRichError>(&result)) return continuation.resumeThrowing(*error);
        continuation.resume(std::move(std::get<std::string>(result)));
      });
    } catch (const ::XPC::XPCRichError& error) {
      continuation.resumeThrowing(error);
    }
    if (exclusive) exclusive->release();
  };
  co_return co_await withCheckedContinuation<std::string>(function, std::move(body));
}

Async<std::string> Accessibility::Client::sendSync(std::string payload) {
  std::optional<std::string> reply;
  std::optional<::XPC::XPCRichError> failure;
  try {
    reply = co_await replyAttempt(nullptr, payload, "sendSync(_:)");
  } catch (const ::XPC::XPCRichError& error) {
    failure = error;
  }
  if (reply) co_return std::move(*reply);
  handleRetry(*failure);
  co_return co_await replyAttempt(nullptr, payload, "sendSync(_:)");
}

Async<std::string> Accessibility::Client::sendWithReply(Exclusive& exclusive, std::string payload) {
  std::optional<std::string> reply;
  std::optional<::XPC::XPCRichError> failure;
  try {
    reply = co_await replyAttempt(&exclusive, payload, "sendWithReply(_:)");
  } catch (const ::XPC::XPCRichError& error) {
    failure = error;
  }
  if (reply) co_return std::move(*reply);
  // The restart and the second send hold the client again.
  if (!exclusive.isHeld()) exclusive = co_await this->exclusive();
  handleRetry(*failure);
  co_return co_await replyAttempt(&exclusive, payload, "sendWithReply(_:)");
}

template <class Reply, class Message>
Async<Reply> Accessibility::Client::immediate(Message message) {
  auto self = shared_from_this();
  auto operation = [self, message = std::move(message)]() -> Async<Reply> {
    auto held = co_await self->exclusive();
    auto payload = messageEncoder().encode(message);
    auto bytes = co_await self->sendSync(std::move(payload));
    co_return messageDecoder().decode<Reply>(bytes);
  };
  co_return co_await actor_.isolated(std::move(operation));
}

template <class Message>
Async<void> Accessibility::Client::oneWay(Message message) {
  auto self = shared_from_this();
  auto operation = [self, message = std::move(message)]() -> Async<void> {
    auto held = co_await self->exclusive();
    self->sendOneWay(messageEncoder().encode(message));
  };
  co_await actor_.isolated(std::move(operation));
}

Async<std::shared_ptr<ServiceSession>> Accessibility::Client::start() {
  auto self = shared_from_this();
  auto operation = [self]() -> Async<std::shared_ptr<ServiceSession>> {
    auto held = co_await self->exclusive();
    co_return self->startIsolated();
  };
  co_return co_await actor_.isolated(std::move(operation));
}

Async<void> Accessibility::Client::stop(std::string reason) {
  auto self = shared_from_this();
  auto operation = [self, reason = std::move(reason)]() -> Async<void> {
    auto held = co_await self->exclusive();
    if (auto session = std::exchange(self->session_, nullptr)) session->cancel(reason);
  };
  co_await actor_.isolated(std::move(operation));
}

Async<Accessibility::Response::AppMenuBar> Accessibility::Client::menuBar(bool useCache) {
  auto workspace = environment_.workspace ? AppKit::NSWorkspace(environment_.workspace) : AppKit::NSWorkspace::shared();
  auto owner = workspace.menuBarOwningApplication();
  if (!owner) failClient("Unknown menu bar owning application PID");
  Request::AppMenuBar request(static_cast<std::int32_t>(owner->processIdentifier), useCache);
  auto reply = co_await immediate<Response::AppMenuBar>(std::move(request));
  if (reply.failure) throw *reply.failure;
  co_return reply;
}

std::vector<Accessibility::Request::GetAllWindows::Window> Accessibility::Client::systemWindowList() const {
  auto onScreen = CGWindow::windows(
      CGWindowListOption::optionOnScreenOnly() | CGWindowListOption::excludeDesktopElements(), environment_.windowList);
  std::unordered_set<ApplicationServices::CGWindowID> shown;
  for (const auto& window : onScreen) shown.insert(window.id);
  auto all = CGWindow::windows(CGWindowListOption::optionAll() | CGWindowListOption::excludeDesktopElements(),
                               environment_.windowList);

  std::vector<Request::GetAllWindows::Window> windows;
  auto add = [&windows](const CGWindow& window) {
    windows.push_back({window.id, window.processIdentifier(), window.layer(), window.name(), window.bounds()});
  };
  for (const auto& window : onScreen) add(window);
  for (const auto& window : all) {
    if (!shown.contains(window.id)) add(window);
  }
  return windows;
}

Async<std::vector<Accessibility::Response::Navigation::Window>> Accessibility::Client::getAllWindows() {
  Request::GetAllWindows request(systemWindowList());
  auto reply = co_await immediate<Response::Navigation::WindowList>(std::move(request));
  if (reply.failure) throw *reply.failure;
  co_return std::move(reply.windows);
}

std::optional<Foundation::CGRect> Accessibility::Client::windowBounds(const std::string& id) const {
  auto separator = id.find('_');
  if (separator == std::string::npos || id.find('_', separator + 1) != std::string::npos) return std::nullopt;
  auto number = windowNumber(std::string_view(id).substr(separator + 1));
  if (!number) return std::nullopt;
  auto option = CGWindowListOption::optionAll() | CGWindowListOption::excludeDesktopElements();
  try {
    for (const auto& window : CGWindow::windows(option, environment_.windowList)) {
      if (window.id == *number) return window.bounds();
    }
  } catch (const Foundation::Error&) {
    // Without a window list the service finds the window by itself.
  }
  return std::nullopt;
}

template <class Message>
Async<void> Accessibility::Client::windowAction(std::string id) {
  auto bounds = windowBounds(id);
  Message request(std::move(id), bounds);
  auto reply = co_await immediate<Response::Navigation::ActionResult>(std::move(request));
  if (reply.failure) throw *reply.failure;
}

Async<void> Accessibility::Client::switchToWindow(std::string id) {
  return windowAction<Request::SwitchToWindow>(std::move(id));
}
Async<void> Accessibility::Client::closeWindow(std::string id) {
  return windowAction<Request::CloseWindow>(std::move(id));
}
Async<void> Accessibility::Client::minimizeWindow(std::string id) {
  return windowAction<Request::MinimizeWindow>(std::move(id));
}
Async<void> Accessibility::Client::toggleFullscreen(std::string id) {
  return windowAction<Request::ToggleFullscreen>(std::move(id));
}

Async<Accessibility::Response::WorkspaceSummary> Accessibility::Client::workspaceSummary() {
  Request::WorkspaceSummary request;
  auto reply = co_await immediate<Response::WorkspaceSummary>(std::move(request));
  if (reply.failure) throw *reply.failure;
  co_return reply;
}

Async<Accessibility::Response::WorkspaceAppContextSummary> Accessibility::Client::workspaceAppContextSummary(
    std::int32_t pid) {
  Request::WorkspaceAppContextSummary request(pid);
  auto reply = co_await immediate<Response::WorkspaceAppContextSummary>(std::move(request));
  if (reply.failure) throw *reply.failure;
  co_return reply;
}

Async<Accessibility::Response::WorkspaceAppContextNodeDetail> Accessibility::Client::workspaceAppContextNodeDetail(
    std::int32_t pid, std::string nodeId) {
  Request::WorkspaceAppContextNodeDetail request(pid, std::move(nodeId));
  auto reply = co_await immediate<Response::WorkspaceAppContextNodeDetail>(std::move(request));
  if (reply.failure) throw *reply.failure;
  co_return reply;
}

Async<Accessibility::Response::WorkspaceAppContextNodeDetail> Accessibility::Client::workspaceFocusedElementDetail(
    std::int32_t pid) {
  return workspaceAppContextNodeDetail(pid, std::string(Request::WorkspaceAppContextNodeDetail::focusedNodeId));
}

Async<void> Accessibility::Client::observeMenuBarChange() { return oneWay(Request::ObserveMenuBarChange()); }

Async<void> Accessibility::Client::pressMenuItem(std::vector<std::string> path) {
  return oneWay(Request::PressMenuItem(std::move(path)));
}

Async<void> Accessibility::Client::startWebsiteBlocking(Request::StartWebsiteBlocking::Configuration configuration) {
  return oneWay(Request::StartWebsiteBlocking(std::move(configuration)));
}

Async<void> Accessibility::Client::stopWebsiteBlocking() { return oneWay(Request::StopWebsiteBlocking()); }

Async<void> Accessibility::Client::restoreWebsiteInBrowser(Foundation::URL websiteURL, std::string browserBundleId) {
  return oneWay(Request::RestoreWebsiteInBrowser(std::move(websiteURL), std::move(browserBundleId)));
}

Async<void> Accessibility::Client::cancelSnippetInjection(std::string operationId) {
  return oneWay(Request::CancelSnippetInjection(std::move(operationId)));
}

Async<Accessibility::Response::InjectSnippet> Accessibility::Client::performSnippetInjection(
    std::string operationId, Request::StartSnippetInjection::Payload payload) {
  auto self = shared_from_this();
  auto operation = [self, operationId = std::move(operationId),
                    payload = std::move(payload)]() -> Async<Response::InjectSnippet> {
    auto held = co_await self->exclusive();
    if (!self->isTrusted()) self->revoke();
    auto message = messageEncoder().encode(Request::StartSnippetInjection(operationId, payload));
    auto bytes = co_await self->sendWithReply(held, std::move(message));
    co_return messageDecoder().decode<Response::InjectSnippet>(bytes);
  };
  co_return co_await actor_.isolated(std::move(operation));
}

Async<Accessibility::Response::InjectSnippet> Accessibility::Client::injectSnippet(
    std::string operationId, Request::StartSnippetInjection::Payload payload) {
  CurrentTask::checkCancellation();
  auto self = shared_from_this();
  auto onCancel = [self, operationId] {
    // Its own task, so that the cancellation does not wait for the
    // injection; it ends after one send and its retry. A failure is
    // ignored: the injection's own reply still arrives.
    auto cancel = [self, operationId]() -> Async<void> {
      try {
        co_await self->cancelSnippetInjection(operationId);
      } catch (...) {  // NOLINT(bugprone-empty-catch): the cancellation is best effort.
      }
    };
    startDetachedTask(std::move(cancel));
  };
  auto operation = [self, operationId, payload = std::move(payload)]() -> Async<Response::InjectSnippet> {
    co_return co_await self->performSnippetInjection(operationId, payload);
  };
  co_return co_await withTaskCancellationHandler(std::move(operation), std::move(onCancel));
}

const std::shared_ptr<Accessibility::Client>& accessibility() {
  // Made once, thread-safely, and never destroyed: operations in flight may
  // still use it while the process exits.
  static const Foundation::NoDestructor<std::shared_ptr<Accessibility::Client>> shared(Accessibility::Client::make());
  return *shared;
}

}  // namespace tolvane::XPC
