/*
 * Carries event and log callbacks across the library boundary in both directions. Going in, an
 * application handler is stored in a handle map and the library gets its number; the table entries
 * look that number up, lift the argument buffers, call the handler and report failures through a
 * status or a completion callback. Coming back, an even handle is wrapped in a proxy whose methods
 * lower their arguments and call the library, and an odd one is taken out of the map again.
 * Requests are the asynchronous case: each runs as a task kept in a third map until the library
 * frees its foreign future. The tables must be registered before the library can call any entry.
 */
#include "TolvaneHostShared/CallbackInterfaces.hpp"

#include <cstdio>

#include "BindingAsync.hpp"
#include "BindingCallbackTables.hpp"
#include "Foundation/FatalError.hpp"
#include "Foundation/NoDestructor.hpp"
#include "TolvaneHostShared/BindingHandleMap.hpp"
#include "TolvaneHostShared/HostErrors.hpp"

namespace tolvane {

namespace {

// Holds one entry per handle, not per handler: a cloned handle is a second entry that shares the
// same object. The map is built on first use and held in NoDestructor, so that callbacks arriving
// on library threads during exit still find it.
BindingHandleMap<std::shared_ptr<EventHandler>>& eventHandlerMap() {
  static Foundation::NoDestructor<BindingHandleMap<std::shared_ptr<EventHandler>>> map;
  return *map;
}

BindingHandleMap<std::shared_ptr<LogHandler>>& logHandlerMap() {
  static Foundation::NoDestructor<BindingHandleMap<std::shared_ptr<LogHandler>>> map;
  return *map;
}

BindingHandleMap<std::shared_ptr<BindingForeignFutureTask>>& foreignFutureMap() {
  static Foundation::NoDestructor<BindingHandleMap<std::shared_ptr<BindingForeignFutureTask>>> map;
  return *map;
}

// The plain text form of whatever an application callback threw.
std::string plainText(std::exception_ptr error) {
  // Foundation::Error is tried first, so an error that is also a std::exception gives its debug
  // description and not what().
  try {
    std::rethrow_exception(error);
  } catch (const Foundation::Error& e) {
    return e.debugDescription();
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "Unknown error";
  }
}

// Runs a synchronous callback entry: on any failure the status gets code 2
// and the error's plain text form.
template <class Body>
void answerCallback(HostCallStatus* status, Body body) {
  try {
    body();
  } catch (...) {
    // The failure is written into the status because an exception must not unwind into the
    // library's frames. On success the status is left as the library passed it.
    std::string text = plainText(std::current_exception());
    status->code = TOLVANE_HOST_CALL_UNEXPECTED;
    status->errorBuf = lowerText(text);
  }
}

// Lifts a buffer of bytes (count and bytes) as Data.
Foundation::Data liftData(HostBuffer buffer) { return lift<Foundation::Data>(buffer); }

// Lifts every argument, even after an earlier one failed, so that each buffer
// is released; then rethrows the first failure.
template <class... Lifted>
void liftAll(Lifted&&... steps) {
  // The fold over the comma operator runs the steps from left to right. If the handle is stale and
  // the level buffer is also malformed, both steps run, and the stale-handle error is the one
  // rethrown.
  std::exception_ptr first;
  auto run = [&](auto& step) {
    try {
      step();
    } catch (...) {
      if (!first) first = std::current_exception();
    }
  };
  (run(steps), ...);
  if (first) std::rethrow_exception(first);
}

// --- The event-handler table.

void eventFree(std::uint64_t handle) {
  // Removes one reference; the handler itself lives on while another handle or the application
  // holds it. This entry has no status argument, so an unknown handle is only printed.
  try {
    eventHandlerMap().remove(handle);
  } catch (const BindingInternalError&) {
    std::puts("Binding callback interface EventHandler: handle missing in bindingFree");
    std::fflush(stdout);
  }
}

std::uint64_t eventClone(std::uint64_t handle) {
  std::shared_ptr<EventHandler> handler;
  try {
    handler = eventHandlerMap().get(handle);
  } catch (const BindingInternalError&) {
    // There is no status to report through and no handle that could be returned, so a missing
    // entry ends the program.
    Foundation::fatalError("Binding callback interface EventHandler: handle missing in bindingClone");
  }
  // The new handle is independent of the old one: after one clone the map counts two entries, and
  // each needs its own free.
  return eventHandlerMap().insert(std::move(handler));
}

void eventOnBackendLog(std::uint64_t handle, HostBuffer level, HostBuffer message, void*, HostCallStatus* status) {
  answerCallback(status, [&] {
    // The local shared_ptr keeps the handler alive for the whole call, even if another thread
    // frees the handle meanwhile.
    std::shared_ptr<EventHandler> handler;
    // Zero is not a LogLevel case, but it never reaches the handler: when the level cannot be
    // lifted, liftAll throws before the call below.
    LogLevel lifted{};
    std::string text;
    liftAll([&] { handler = eventHandlerMap().get(handle); }, [&] { lifted = lift<LogLevel>(level); },
            [&] { text = liftText(message); });
    handler->onBackendLog(lifted, std::move(text));
  });
}

void eventOnBackendPerformanceLog(std::uint64_t handle, HostBuffer line, HostBuffer timestamp, void*,
                                  HostCallStatus* status) {
  answerCallback(status, [&] {
    std::shared_ptr<EventHandler> handler;
    std::string text;
    std::optional<std::string> stamp;
    // The lookup uses get, not remove, so the library's handle stays valid for further callbacks.
    liftAll([&] { handler = eventHandlerMap().get(handle); }, [&] { text = liftText(line); },
            [&] { stamp = lift<std::optional<std::string>>(timestamp); });
    handler->onBackendPerformanceLog(std::move(text), std::move(stamp));
  });
}

void eventOnFailure(std::uint64_t handle, void*, HostCallStatus* status) {
  // With no buffers to release, the lookup needs no liftAll; a stale handle still ends up in the
  // status.
  answerCallback(status, [&] { eventHandlerMap().get(handle)->onFailure(); });
}

void eventOnRequest(std::uint64_t handle, HostBuffer uuid, HostBuffer method, HostBuffer destination, HostBuffer data,
                    BindingForeignFutureCompleteHostBuffer complete, std::uint64_t callbackData,
                    BindingForeignFuture* future) {
  // The handle, buffers and completion callback are captured by value, since the task runs on the
  // pool and may outlive this call. Lifting happens inside the task too, so a bad argument or
  // stale handle is answered through the completion callback like any other failure.
  auto task = startBindingTask([=]() -> Async<void> {
    // Success fills in only returnValue and failure only callStatus; the value-initialization
    // covers the rest.
    BindingForeignFutureResultHostBuffer result{};
    try {
      std::shared_ptr<EventHandler> handler;
      std::string uuidText, methodText;
      InboundRequestDestination lifted{};
      Foundation::Data payload;
      liftAll([&] { handler = eventHandlerMap().get(handle); }, [&] { uuidText = liftText(uuid); },
              [&] { methodText = liftText(method); }, [&] { lifted = lift<InboundRequestDestination>(destination); },
              [&] { payload = liftData(data); });
      Foundation::Data reply =
          co_await handler->onRequest(std::move(uuidText), std::move(methodText), lifted, std::move(payload));
      result.returnValue = lower(reply);
    } catch (const RequestError& error) {
      // RequestError is the declared error, so it travels in structured form and the other side
      // can lift it again. Anything else becomes plain text under the unexpected code.
      result.callStatus.code = TOLVANE_HOST_CALL_ERROR;
      result.callStatus.errorBuf = lower(error);
    } catch (...) {
      result.callStatus.code = TOLVANE_HOST_CALL_UNEXPECTED;
      result.callStatus.errorBuf = lowerText(plainText(std::current_exception()));
    }
    // Reached after success and after either kind of handled failure, so the library gets its
    // answer through this one call.
    complete(callbackData, result);
  });
  // The map keeps the task object until the library calls the free function set below with this
  // same handle, even if the body has already finished.
  future->handle = foreignFutureMap().insert(std::move(task));
  future->free = &bindingForeignFutureDroppedCallback;
}

void eventOnNotification(std::uint64_t handle, HostBuffer method, HostBuffer data, HostBuffer destinations, void*,
                         HostCallStatus* status) {
  answerCallback(status, [&] {
    std::shared_ptr<EventHandler> handler;
    std::string methodText;
    Foundation::Data payload;
    std::vector<std::string> list;
    // The destinations arrive as one buffer holding a whole list, so one malformed element fails
    // the complete notification and the handler is not called.
    liftAll([&] { handler = eventHandlerMap().get(handle); }, [&] { methodText = liftText(method); },
            [&] { payload = liftData(data); }, [&] { list = lift<std::vector<std::string>>(destinations); });
    handler->onNotification(std::move(methodText), std::move(payload), std::move(list));
  });
}

// --- The log-handler table.

void logFree(std::uint64_t handle) {
  try {
    logHandlerMap().remove(handle);
  } catch (const BindingInternalError&) {
    std::puts("Binding callback interface LogHandler: handle missing in bindingFree");
    std::fflush(stdout);
  }
}

std::uint64_t logClone(std::uint64_t handle) {
  std::shared_ptr<LogHandler> handler;
  try {
    handler = logHandlerMap().get(handle);
  } catch (const BindingInternalError&) {
    // As with event handlers, a clone has no way to report failure, so a stale handle is fatal
    // here, while logFree only prints.
    Foundation::fatalError("Binding callback interface LogHandler: handle missing in bindingClone");
  }
  return logHandlerMap().insert(std::move(handler));
}

void logOnLog(std::uint64_t handle, HostBuffer level, HostBuffer message, void*, HostCallStatus* status) {
  answerCallback(status, [&] {
    std::shared_ptr<LogHandler> handler;
    LogLevel lifted{};
    std::string text;
    liftAll([&] { handler = logHandlerMap().get(handle); }, [&] { lifted = lift<LogLevel>(level); },
            [&] { text = liftText(message); });
    handler->onLog(lifted, std::move(text));
  });
}

void logOnPanic(std::uint64_t handle, HostBuffer message, void*, HostCallStatus* status) {
  answerCallback(status, [&] {
    std::shared_ptr<LogHandler> handler;
    std::string text;
    liftAll([&] { handler = logHandlerMap().get(handle); }, [&] { text = liftText(message); });
    // An exception thrown by the handler here is reported in the status, as for the other
    // synchronous entries.
    handler->onPanic(std::move(text));
  });
}

}  // namespace

const EventHandlerVTable& bindingEventHandlerVTable() {
  // The entries are matched by position. The two backend log callbacks have the same signature, so
  // the compiler would not notice if they were swapped.
  static const EventHandlerVTable table{
      eventFree,      eventClone,     eventOnBackendLog,  eventOnBackendPerformanceLog,
      eventOnFailure, eventOnRequest, eventOnNotification};
  return table;
}

const LogHandlerVTable& bindingLogHandlerVTable() {
  static const LogHandlerVTable table{logFree, logClone, logOnLog, logOnPanic};
  return table;
}

void registerBindingCallbackTables() {
  // The library receives the address of a function-local static, which stays the same for the life
  // of the process.
  hostFunctions().registerEventHandlerVTable(&bindingEventHandlerVTable());
  hostFunctions().registerLogHandlerVTable(&bindingLogHandlerVTable());
}

void bindingForeignFutureDroppedCallback(std::uint64_t handle) {
  std::shared_ptr<BindingForeignFutureTask> task;
  try {
    // Taking the entry out before cancelling means that a second drop of the same handle finds
    // nothing and only prints. The local pointer keeps the task alive through cancel.
    task = foreignFutureMap().remove(handle);
  } catch (const BindingInternalError&) {
    std::puts("bindingForeignFutureDroppedCallback: handle missing from handlemap");
    std::fflush(stdout);
    return;
  }
  task->cancel();
}

// Counts finished tasks as well, as long as the library has not freed their futures.
std::size_t liveForeignFutures() { return foreignFutureMap().count(); }
std::size_t liveEventHandlerHandles() { return eventHandlerMap().count(); }
std::size_t liveLogHandlerHandles() { return logHandlerMap().count(); }

// --- Lowering and lifting handlers.

std::uint64_t lowerEventHandler(const std::shared_ptr<EventHandler>& handler) {
  ensureBindingContract();
  // A proxy already stands for a library object, so the library gets a clone of its own handle
  // back. Storing the proxy in the map would send every callback over the boundary twice.
  if (auto* proxy = dynamic_cast<EventHandlerImpl*>(handler.get())) return proxy->cloneHandle();
  return eventHandlerMap().insert(handler);
}

std::uint64_t lowerLogHandler(const std::shared_ptr<LogHandler>& handler) {
  ensureBindingContract();
  if (auto* proxy = dynamic_cast<LogHandlerImpl*>(handler.get())) return proxy->cloneHandle();
  return logHandlerMap().insert(handler);
}

std::shared_ptr<EventHandler> liftEventHandler(std::uint64_t handle) {
  ensureBindingContract();
  // Parity tells who issued the handle: 6 is the library's and gets a proxy, while 7 is looked up
  // in the application's map and yields the original object.
  if (handle % 2 == 0) return std::make_shared<EventHandlerImpl>(handle);
  try {
    // Lifting consumes the handle: the entry is gone afterwards, and using the same number again
    // fails as stale.
    return eventHandlerMap().remove(handle);
  } catch (const BindingInternalError& error) {
    infallibleCallFailed(error);
  }
}

std::shared_ptr<LogHandler> liftLogHandler(std::uint64_t handle) {
  ensureBindingContract();
  if (handle % 2 == 0) return std::make_shared<LogHandlerImpl>(handle);
  try {
    return logHandlerMap().remove(handle);
  } catch (const BindingInternalError& error) {
    // This call must not return, because the function has no value to give after it.
    infallibleCallFailed(error);
  }
}

// --- Proxies: each call clones the handle (the entry consumes it) and is
// infallible, except onRequest.

namespace {

template <class Entry>
void proxyCall(Entry entry) {
  ensureBindingContract();
  try {
    // No lifter for a declared error is passed, so a Foundation::Error raised here is treated as a
    // broken contract and not handed to the proxy's caller.
    hostCall(entry);
  } catch (const Foundation::Error& error) {
    infallibleCallFailed(error);
  }
}

template <class T>
HostBuffer lowerInfallible(const T& value) {
  try {
    return lower(value);
  } catch (const Foundation::Error& error) {
    infallibleCallFailed(error);
  }
}

}  // namespace

void EventHandlerImpl::onBackendLog(LogLevel level, std::string message) {
  // The clone is what the entry uses up; the proxy keeps its own handle and can be called again.
  auto handle = cloneHandle();
  auto levelBuffer = lowerInfallible(level);
  auto messageBuffer = lowerText(message);
  proxyCall([&](HostCallStatus* status) {
    hostFunctions().eventHandlerOnBackendLog(handle, levelBuffer, messageBuffer, status);
  });
}

void EventHandlerImpl::onBackendPerformanceLog(std::string line, std::optional<std::string> timestamp) {
  auto handle = cloneHandle();
  auto lineBuffer = lowerText(line);
  auto stampBuffer = lowerInfallible(timestamp);
  proxyCall([&](HostCallStatus* status) {
    hostFunctions().eventHandlerOnBackendPerformanceLog(handle, lineBuffer, stampBuffer, status);
  });
}

void EventHandlerImpl::onFailure() {
  auto handle = cloneHandle();
  proxyCall([&](HostCallStatus* status) { hostFunctions().eventHandlerOnFailure(handle, status); });
}

Async<Foundation::Data> EventHandlerImpl::onRequest(std::string uuid, std::string method,
                                                    InboundRequestDestination destination, Foundation::Data data) {
  auto handle = cloneHandle();
  auto uuidBuffer = lowerText(uuid);
  auto methodBuffer = lowerText(method);
  // Plain lower is used here, unlike in the other proxy methods, because this call may fail: an
  // error reaches the awaiting caller as an exception.
  auto destinationBuffer = lower(destination);
  auto dataBuffer = lower(data);
  // The returned future gets an owner at once, so it is freed even if this coroutine is destroyed
  // before the wait starts. The true says that it yields a result buffer, which is lifted as Data.
  PendingHostFuture future(
      hostFunctions().eventHandlerOnRequest(handle, uuidBuffer, methodBuffer, destinationBuffer, dataBuffer), true);
  // The lifter turns the library's declared error back into a thrown RequestError, mirroring how
  // eventOnRequest lowers it.
  co_return co_await awaitHostFutureLifting<Foundation::Data>(std::move(future), &liftAndThrow<RequestError>);
}

void EventHandlerImpl::onNotification(std::string method, Foundation::Data data,
                                      std::vector<std::string> destinations) {
  auto handle = cloneHandle();
  auto methodBuffer = lowerText(method);
  auto dataBuffer = lowerInfallible(data);
  auto destinationsBuffer = lowerInfallible(destinations);
  proxyCall([&](HostCallStatus* status) {
    hostFunctions().eventHandlerOnNotification(handle, methodBuffer, dataBuffer, destinationsBuffer, status);
  });
}

void LogHandlerImpl::onLog(LogLevel level, std::string message) {
  auto handle = cloneHandle();
  auto levelBuffer = lowerInfallible(level);
  auto messageBuffer = lowerText(message);
  proxyCall(
      [&](HostCallStatus* status) { hostFunctions().logHandlerOnLog(handle, levelBuffer, messageBuffer, status); });
}

void LogHandlerImpl::onPanic(std::string message) {
  auto handle = cloneHandle();
  auto messageBuffer = lowerText(message);
  proxyCall([&](HostCallStatus* status) { hostFunctions().logHandlerOnPanic(handle, messageBuffer, status); });
}

}  // namespace tolvane
