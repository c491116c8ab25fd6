/*
 * Carries a page's request from the engine's callback to its reply. The engine entry opens a
 * main-actor task; the envelope check there either answers with an error or starts a second task
 * on the shared pool, which calls a native handler or the backend and folds results and exceptions
 * alike into a Response. Back on the main actor that Response becomes the reply or the error text.
 * Clock readings taken along the way yield the timings, and they can be subtracted because they
 * come from the same clock.
 */
#include "TolvaneDesktopApp/PageBridge/WebViewRequestHandler.hpp"

#include <chrono>
#include <utility>

#include "Foundation/UTF8.hpp"
#include "TolvaneDesktopApp/BackendHost/NodeBackend+Requests.hpp"
#include "TolvaneIPC/JSON.hpp"
#include "TolvaneIPC/Log+IPC.hpp"
#include "TolvaneIPC/RequestHandlerErrorReason.hpp"
#include "TolvaneKit/Concurrency/MainActor+Task.hpp"
#include "TolvaneKit/Concurrency/MainActor.hpp"
#include "TolvaneLog/Logger.hpp"
#include "TolvaneLog/MetadataSerializable.hpp"
#include "TolvaneLog/Trace.hpp"

namespace tolvane {

namespace {

using Response = WebViewRequestHandler::Response;

Response failure(std::string message) { return Response{Response::Failure{std::move(message)}}; }

// The text a page gets for a failed handler call or send.
std::string failureText(const Foundation::AnyError& error) {
  // A handler's own error is worded for pages by replyMessage; any other exception is reduced to
  // its localized description.
  if (const auto* handlerError = dynamic_cast<const RequestHandlerError*>(error.get())) {
    return replyMessage(*handlerError);
  }
  return error->localizedDescription();
}

// Null stands for an absent key. The pointer leads into the dictionary, so it is valid only while
// the body lives unchanged.
const CoreFoundation::PropertyList* member(const CoreFoundation::PropertyList::Dictionary& body, const char* key) {
  auto found = body.find(key);
  return found == body.end() ? nullptr : &found->second;
}

// "sentryTrace" counts only as a dictionary of strings holding both keys.
std::optional<SentryTrace> pageTrace(const CoreFoundation::PropertyList::Dictionary& body) {
  const auto* value = member(body, "sentryTrace");
  const auto* trace = value ? value->get<CoreFoundation::PropertyList::Dictionary>() : nullptr;
  if (trace == nullptr) return std::nullopt;
  // A single item that is not a string drops the whole trace, even under an unrelated key. This
  // check is also what allows the dereferences below to go untested.
  for (const auto& [key, item] : *trace) {
    if (item.get<std::string>() == nullptr) return std::nullopt;
  }
  auto traceId = trace->find("traceId");
  auto baggage = trace->find("baggage");
  if (traceId == trace->end() || baggage == trace->end()) return std::nullopt;
  return SentryTrace{*traceId->second.get<std::string>(), *baggage->second.get<std::string>()};
}

std::optional<double> timeoutOf(const CoreFoundation::PropertyList::Dictionary& body) {
  const auto* value = member(body, "timeout");
  const auto* number = value ? value->get<CoreFoundation::Number>() : nullptr;
  if (number == nullptr) return std::nullopt;
  // The number is held as one of several types, and each is widened to double. A timeout sent as
  // text never gets here and counts as absent.
  return std::visit([](auto n) { return static_cast<double>(n); }, number->value);
}

std::optional<std::string> dataOf(const CoreFoundation::PropertyList::Dictionary& body) {
  const auto* value = member(body, "data");
  // Data has to arrive as text. An object or number under this key counts as absent, and the
  // request goes on without data instead of failing.
  const auto* text = value ? value->get<std::string>() : nullptr;
  if (text == nullptr) return std::nullopt;
  return *text;
}

}  // namespace

std::string_view rawValue(WebViewRequestHandler::Destination destination) {
  return destination == WebViewRequestHandler::Destination::host ? "host" : "backend";
}

// Shared ownership is required: shared_from_this, used by both message entries and by
// handleRequest, throws std::bad_weak_ptr on a handler that no shared pointer owns.
std::shared_ptr<WebViewRequestHandler> WebViewRequestHandler::make(Configuration configuration) {
  return std::make_shared<WebViewRequestHandler>(std::move(configuration));
}

// Fills in two fields that are later used without a null test; with the empty table every host
// request answers as not implemented. The context gets no such default, so a configuration that is
// to serve backend requests must supply one.
WebViewRequestHandler::WebViewRequestHandler(Configuration configuration) : configuration_(std::move(configuration)) {
  if (!configuration_.clock) configuration_.clock = suspendingClock();
  if (!configuration_.requestHandlers) configuration_.requestHandlers = std::make_shared<RequestHandlerTable>();
}

double WebViewRequestHandler::reading() const {
  // With metrics off every reading is 0, so the differences formed from readings are 0 too and
  // callers need no test of their own.
  if (!configuration_.performanceMetrics) return 0;
  return std::chrono::duration<double, std::milli>(configuration_.clock->now().sinceOrigin).count();
}

// Body and frame are copied into the task, because the message is passed by reference for this
// call alone while the task runs on after it returns.
void WebViewRequestHandler::userContentController(WebKit::WKUserContentController& /*controller*/,
                                                  const WebKit::WKScriptMessage& message,
                                                  WebKit::WKScriptReplyHandler replyHandler) {
  // Ends with its request; nobody else stops it.
  MainActor::startTask([self = shared_from_this(), body = message.body, frame = message.frameInfo,
                        replyHandler = std::move(replyHandler)]() -> Async<void> {
    auto receiving = self->userContentController(body, frame);
    auto reply = co_await std::move(receiving);
    std::optional<WebKit::ScriptValue> value;
    if (reply.reply) value = WebKit::ScriptValue(std::move(*reply.reply));
    replyHandler(std::move(value), std::move(reply.error));
  });
}

Async<WebViewRequestHandler::Reply> WebViewRequestHandler::userContentController(WebKit::ScriptValue body,
                                                                                 WebKit::WKFrameInfo frame) const {
  MainActor::preconditionIsolated();
  // A body that is not a dictionary leaves this null and the lookups below null as well, so one
  // condition further down covers each broken shape.
  const auto* envelope = body.get<CoreFoundation::PropertyList::Dictionary>();
  const CoreFoundation::PropertyList* method = envelope ? member(*envelope, "method") : nullptr;
  const CoreFoundation::PropertyList* destinationValue = envelope ? member(*envelope, "destination") : nullptr;
  const auto* methodText = method ? method->get<std::string>() : nullptr;
  const auto* destinationText = destinationValue ? destinationValue->get<std::string>() : nullptr;
  std::optional<Destination> destination;
  // The comparison is exact: "Host" leaves the destination unset, and the request is refused.
  if (destinationText != nullptr && *destinationText == "host") destination = Destination::host;
  if (destinationText != nullptr && *destinationText == "backend") destination = Destination::backend;
  // Only the page's own main frame may ask: a subframe or a document of
  // another origin is refused like a broken envelope.
  const auto& own = configuration_.pageOrigin;
  // Both parts are needed, since the origin alone would also admit a subframe that shows a file
  // page.
  bool ownFrame = frame.isMainFrame && frame.securityOrigin == own;
  // The null test must stay first, because the next one calls through the pointer.
  if (envelope == nullptr || envelope->empty() || methodText == nullptr || !destination || !ownFrame) {
    std::string identifier(rawValue(configuration_.webViewId));
    Log::logger::error(
        Log::Domains::IPC{}, "Web view failed to extract top level envelope", nullptr, std::nullopt,
        [&](Log::MessageEvent& event) { event.metadata().set("Identifier", Log::MetadataValue(identifier)); });
    // The text is the same whichever check failed, and the log record names the page but not the
    // cause.
    co_return Reply{std::nullopt, *RequestHandlerErrorReason::failedToDecodeInput().errorDescription()};
  }

  std::string name = std::string(rawValue(*destination)) + "." + *methodText;
  // The task owns copies of what it reads, as it runs on another executor. Data, timeout and trace
  // are picked out of the body there and not on the main actor.
  auto run = [self = shared_from_this(), method = *methodText, destination = *destination,
              body = *envelope]() -> Async<Response> {
    auto handling = self->handleRequest(method, destination, dataOf(body), timeoutOf(body), pageTrace(body));
    co_return co_await std::move(handling);
  };
  // The explicit executor takes the work off the main actor, so a slow request does not hold up
  // the interface. A method named open sent to the host runs in a task named host.open.
  auto task = startTask(std::move(run), TaskOptions{std::move(name), TaskPriority::high, globalExecutor()});
  auto response = co_await task.value();
  MainActor::preconditionIsolated();
  // This reading has to be taken here, back on the main actor: its distance from the background
  // finish is the time the reply waited for the main thread. Finished at 40 and resumed at 43
  // gives 3.
  co_return response.replyText(reading(), configuration_.performanceMetrics);
}

Async<WebViewRequestHandler::Response> WebViewRequestHandler::handleRequest(
    std::string method, Destination destination, std::optional<std::string> dataString, std::optional<double> timeout,
    std::optional<SentryTrace> sentryTrace) const {
  // Keeps the handler alive while the coroutines below are suspended, since they reach its fields
  // through the bare this pointer.
  auto self = shared_from_this();
  // Taken before the data is converted, so the conversion counts in the queue and total times. The
  // host path makes no use of it.
  double start = reading();
  // Absent data becomes empty bytes, so from here on it cannot be told apart from an empty text.
  auto data = dataString ? Foundation::Data::fromString(*dataString) : Foundation::Data();
  if (destination == Destination::host) {
    auto handling = self->hostRequest(std::move(method), std::move(data));
    co_return co_await std::move(handling);
  }
  auto sending = self->backendRequest(std::move(method), std::move(data), timeout, std::move(sentryTrace), start);
  co_return co_await std::move(sending);
}

Async<WebViewRequestHandler::Response> WebViewRequestHandler::hostRequest(std::string method,
                                                                          Foundation::Data data) const {
  // The iterator is used across the await below, so the table must not change while requests run.
  auto found = configuration_.requestHandlers->find(method);
  // The method's name goes to the log but not to the page, which gets the general text for
  // something not implemented.
  if (found == configuration_.requestHandlers->end()) {
    std::string identifier(rawValue(configuration_.webViewId));
    Log::logger::warning(Log::Domains::IPC{}, "Web view received unhandled method", nullptr, false,
                         [&](Log::MessageEvent& event) {
                           event.metadata().set("Identifier", Log::MetadataValue(identifier));
                           event.metadata().set("Method", Log::MetadataValue(method));
                         });
    co_return failure(*RequestHandlerErrorReason::notImplemented().errorDescription());
  }
  Foundation::AnyError error;
  RequestHandlerResult output;
  try {
    output = co_await found->second(data.toString(), IPCComponent::frontend(configuration_.webViewId),
                                    RequestOptions{false});
  } catch (...) {
    // Catches everything, so whatever a handler throws becomes a failure reply and does not escape
    // the task.
    error = Foundation::currentError();
  }
  if (error) co_return failure(failureText(error));
  // No output is still a success: the page gets no value, or a null "data" with metrics on.
  if (!output) co_return Response{Response::Success{std::nullopt, std::nullopt}};
  try {
    // Host replies carry no timings, so with metrics on their "timings" is null.
    co_return Response{Response::Success{JSON::encoder().encodeRef(output->ref()), std::nullopt}};
  } catch (...) {
    // Encoding has a try block of its own, so its failure is reported under its own reason, with
    // the cause kept inside, and is not taken for an error of the handler.
    error = RequestHandlerError(RequestHandlerErrorReason::failedToEncodeOutput(), Foundation::currentError()).clone();
  }
  co_return failure(failureText(error));
}

Async<WebViewRequestHandler::Response> WebViewRequestHandler::backendRequest(std::string method, Foundation::Data data,
                                                                             std::optional<double> timeout,
                                                                             std::optional<SentryTrace> sentryTrace,
                                                                             double start) const {
  // The span continues the page's trace; without one, none is opened and
  // no trace context goes to the backend.
  std::optional<Trace::State> span;
  std::optional<SentryTrace> forwarded;
  if (sentryTrace) {
    span.emplace(Log::logger::beginTrace(
        Log::Domains::IPC{}, "Forwarding ipc request", Trace::currentAbsoluteTime(), "backend",
        Trace::Exclusivity::unique(), Log::Submission{"ipc.forward"}, [&](Trace::Event& event) {
          event.metadata().set("Destination", Log::MetadataValue(std::string("backend")));
          event.metadata().set("Method", Log::MetadataValue(method));
          event.parentTrace() = Trace::DistributedMetadata{sentryTrace->traceId, sentryTrace->baggage};
        }));
    const auto& context = span->distributedMetadata();
    // The backend gets the new span's context, so its work is attached below this span. When the
    // span has none, the page's own trace is passed on unchanged.
    forwarded = context ? SentryTrace{context->traceId, context->baggage} : *sentryTrace;
  }
  // Has to be called on both the failing and the succeeding way out. It does nothing without a
  // span, and the reset makes a second call harmless.
  auto endSpan = [&span](Trace::Status status) {
    if (span) {
      std::move(*span).end(status);
      span.reset();
    }
  };

  // Read before the wait for the backend handle. The queue time thus covers just the preparation
  // in this process, while waiting for a backend that is not up yet counts in the total.
  double beforeBackend = reading();
  Foundation::AnyError error;
  CoordinatorSendResponse response;
  try {
    auto waiting = configuration_.context->backend().value();
    auto backend = co_await std::move(waiting);
    auto sending = node_backend::sendPageRequest(std::move(backend), method, std::move(data), timeout, forwarded);
    response = co_await std::move(sending);
  } catch (...) {
    error = Foundation::currentError();
  }
  // A failed send is answered without timings, even with metrics on.
  if (error) {
    endSpan(Trace::Status::error);
    co_return failure(failureText(error));
  }
  double end = reading();
  endSpan(Trace::Status::ok);
  std::optional<std::string> text;
  auto bytes = response.data.toString();
  // The text is kept when it is not empty and the walk over its code points succeeds; the callback
  // does nothing because only that result matters. Otherwise the request still succeeds, but
  // without data.
  if (!bytes.empty() && Foundation::forEachCodePoint(bytes, [](char32_t) {})) text = std::move(bytes);
  std::optional<Response::Timings> timings;
  // Depends on the backend's reply and not on the metrics switch. With metrics off the record is
  // built from zeros, and replyText ignores it.
  if (response.timings) {
    // With a start of 100, a send at 102 and an end at 150, queue is 2 and total is 50. The last
    // reading is taken anew, so checking the text above falls outside both.
    timings = Response::Timings::make(*response.timings, beforeBackend - start, end - start, reading());
  }
  co_return Response{Response::Success{std::move(text), std::move(timings)}};
}

// The phase durations are encoded here, in the request's own task, so the main actor later only
// joins finished text. An encoding failure costs the timings, not the reply.
std::optional<WebViewRequestHandler::Response::Timings> WebViewRequestHandler::Response::Timings::make(
    const CoordinatorResponseTiming& timing, double queue, double total, double backgroundFinishedAt) {
  try {
    Timings timings;
    timings.backendJson = JSON::encoder().encode(timing.backend);
    timings.coordinatorJson = JSON::encoder().encode(timing.coordinator);
    timings.queue = queue;
    timings.total = total;
    timings.backgroundFinishedAt = backgroundFinishedAt;
    return timings;
  } catch (...) {
    Log::logger::error(Log::Domains::IPC{}, "Failed to encode timings");
    return std::nullopt;
  }
}

// The two phase parts are JSON already and are inserted as they stand. The resume reading comes as
// an argument because it is known only once the main actor has the reply in hand.
std::string WebViewRequestHandler::Response::Timings::json(double resume) const {
  return "{\"backend\":" + backendJson + ",\"coordinator\":" + coordinatorJson +
         ",\"host\":{\"queue\":" + Log::shortestDescription(queue) + ",\"total\":" + Log::shortestDescription(total) +
         ",\"mainThreadResume\":" + Log::shortestDescription(resume - backgroundFinishedAt) + "}}";
}

WebViewRequestHandler::Reply WebViewRequestHandler::Response::replyText(double resume, bool metrics) const {
  // Failures are handled before the metrics switch is looked at, so an error text is never wrapped
  // with timings.
  if (const auto* failed = std::get_if<Failure>(&outcome)) return Reply{std::nullopt, failed->message};
  const auto& success = std::get<Success>(outcome);
  if (!metrics) return Reply{success.data, std::nullopt};
  // The data goes in unquoted, so the reply is valid JSON only if the data is JSON itself. The
  // data [1] without timings gives {"data":[1], "timings":null}.
  std::string reply = "{\"data\":" + (success.data ? *success.data : std::string("null")) +
                      ", \"timings\":" + (success.timings ? success.timings->json(resume) : std::string("null")) + "}";
  return Reply{std::move(reply), std::nullopt};
}

}  // namespace tolvane
