#include "TolvaneDesktopApp/BackendHost/NodeBackend+NativeHandler.hpp"

#include <utility>

#include "TolvaneDesktopApp/BackendHost/Log+Node.hpp"
#include "TolvaneDesktopApp/Records/Log+App.hpp"
#include "TolvaneDesktopApp/RequestDispatch/WindowWebViewDispatcher.hpp"
#include "TolvaneHostShared/HostErrors.hpp"
#include "TolvaneIPC/IPCComponent.hpp"
#include "TolvaneIPC/Log+IPC.hpp"
#include "TolvaneIPC/RequestHandlersProvider.hpp"
#include "TolvaneLog/Logger.hpp"

namespace tolvane {

namespace {

// The process's registry lives for the whole process; the pointer does not
// own it.
std::shared_ptr<const RequestHandlerTable> processHandlers() {
  return std::shared_ptr<const RequestHandlerTable>(&requestHandlers(), [](const RequestHandlerTable*) {});
}

// The text a failure is answered with: a handler's own reply text, else the
// error's description.
std::string failureText(const Foundation::AnyError& error) {
  if (const auto* handlerError = dynamic_cast<const RequestHandlerError*>(error.get())) {
    return replyMessage(*handlerError);
  }
  return error->localizedDescription();
}

}  // namespace

NodeBackendNativeHandler::NodeBackendNativeHandler(Dependencies dependencies)
    : handlers_(dependencies.handlers ? std::move(dependencies.handlers) : processHandlers()),
      pages_(dependencies.pages ? std::move(dependencies.pages) : std::make_shared<UnavailableWebViewDispatcher>()),
      performanceLogger_(std::move(dependencies.performanceLogger)),
      onFailure_(std::move(dependencies.onFailure)) {}

Log::Level NodeBackendNativeHandler::logLevel(LogLevel level) {
  switch (level) {
    case LogLevel::trace:
    case LogLevel::debug:
      return Log::Level::debug;
    case LogLevel::info:
      return Log::Level::info;
    case LogLevel::warning:
      return Log::Level::warning;
    case LogLevel::error:
      return Log::Level::error;
    case LogLevel::fatal:
      return Log::Level::fault;
  }
  return Log::Level::error;
}

void NodeBackendNativeHandler::onBackendLog(LogLevel level, std::string message) {
  Log::logger::log(Log::Domains::Node{}, logLevel(level), Log::Message(message), nullptr, Log::Submission(false));
}

void NodeBackendNativeHandler::onBackendPerformanceLog(std::string line, std::optional<std::string> timestamp) {
  if (performanceLogger_) performanceLogger_->log("backend", line, timestamp);
}

void NodeBackendNativeHandler::onFailure() {
  if (onFailure_) onFailure_();
}

Async<Foundation::Data> NodeBackendNativeHandler::onRequest(std::string /*uuid*/, std::string method,
                                                            InboundRequestDestination destination,
                                                            Foundation::Data data) {
  if (destination == InboundRequestDestination::host)
    co_return co_await hostRequest(std::move(method), std::move(data));
  co_return co_await frontendRequest(std::move(method), std::move(data));
}

Async<Foundation::Data> NodeBackendNativeHandler::hostRequest(std::string method, Foundation::Data data) const {
  auto found = handlers_->find(method);
  if (found == handlers_->end()) {
    Log::logger::error(Log::Domains::IPC{}, "Host doesn't implement handler", nullptr, std::nullopt,
                       [&](Log::MessageEvent& event) {
                         event.metadata().set("Method", Log::MetadataValue(method));
                         event.tags().set("method", method);
                       });
    throw RequestError(RequestError::MethodNotImplemented{method, InboundRequestDestination::host});
  }
  Foundation::AnyError failure;
  try {
    auto output = co_await found->second(data.toString(), IPCComponent::backend(), RequestOptions{false});
    if (!output) co_return Foundation::Data();
    try {
      co_return Foundation::Data::fromString(JSON::encoder().encodeRef(output->ref()));
    } catch (...) {
      throw RequestHandlerError(RequestHandlerErrorReason::failedToEncodeOutput(), Foundation::currentError());
    }
  } catch (...) {
    failure = Foundation::currentError();
  }
  throw RequestError(RequestError::Other(failureText(failure)));
}

Async<Foundation::Data> NodeBackendNativeHandler::frontendRequest(std::string method, Foundation::Data data) const {
  std::optional<std::string> text;
  if (!data.empty()) text = data.toString();
  Foundation::AnyError failure;
  try {
    auto answer = co_await pages_->forwardRequest(std::move(method), std::move(text), FrontendIdentifier::main);
    // Only a non-empty text is an answer; anything else replies with nothing.
    co_return dataFromScriptResult(answer).value_or(Foundation::Data());
  } catch (...) {
    failure = Foundation::currentError();
  }
  throw RequestError(RequestError::Other(failure->localizedDescription()));
}

void NodeBackendNativeHandler::onNotification(std::string method, Foundation::Data data,
                                              std::vector<std::string> destinations) {
  std::vector<FrontendIdentifier> pages;
  for (const auto& destination : destinations) {
    auto component = IPCComponent::fromRawValue(destination);
    if (!component) continue;
    if (auto page = component->frontendIdentifier()) pages.push_back(*page);
  }
  if (pages.empty()) return;
  startDetachedTask([forwarding = pages_, method = std::move(method), data = std::move(data),
                     pages = std::move(pages)]() mutable -> Async<void> {
    co_await forwarding->forwardNotification(std::move(method), std::move(data), std::move(pages));
  });
}

void NodeBackendNativeHandler::onLog(LogLevel level, std::string message) {
  Log::logger::log(Log::Domains::App{}, logLevel(level), Log::Message(message), nullptr, Log::Submission(false));
}

void NodeBackendNativeHandler::onPanic(std::string message) {
  Log::logger::log(Log::Domains::App{}, Log::Level::fault, Log::Message(message), nullptr, Log::Submission(false));
}

}  // namespace tolvane
