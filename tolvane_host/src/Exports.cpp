// The exported C functions: each decodes its arguments, calls the object
// behind its handle and reports through its status. No exception crosses the
// boundary.
#include <exception>
#include <optional>
#include <utility>

#include "tolvane_host/tolvane_host.h"

#include "BackendConfig.hpp"
#include "Codec.hpp"
#include "Coordinator.hpp"
#include "Handlers.hpp"
#include "Runtime.hpp"
#include "SentryClient.hpp"

using namespace tolvane_host;

namespace {

// Runs an export's body: a declared error becomes status 1, anything else
// status 2 with its message, reported to the log handler as a panic.
template <class Body>
auto guarded(TolvaneHostCallStatus* status, Body body) -> decltype(body()) {
  using Result = decltype(body());
  // A body that throws nothing leaves `status` untouched here; its value goes straight back. This
  // also compiles for void bodies, because a function returning void may return a void expression.
  try {
    return body();
  } catch (const DeclaredError& error) {
    // The coding goes out byte for byte, so the caller can decode the declared error itself. This
    // path does not call `panic`: a declared error is an expected outcome of the call.
    setStatus(status, TOLVANE_HOST_CALL_ERROR, allocateBuffer(error.coding));
  } catch (const std::exception& error) {
    // The status is filled in before the log handler hears of the failure, so the caller's result
    // does not depend on what the handler does.
    setUnexpected(status, error.what());
    Runtime::shared().panic(error.what());
  }
  // After a failure a non-void export still has to return something, so it returns a
  // value-initialised result: 0 for a handle, an empty struct for a buffer. Callers must read the
  // status before they use the result.
  if constexpr (!std::is_void_v<Result>) return Result{};
}

// Raised when a handle names nothing or names an object of another type. As a `runtime_error` it
// ends as status 2 under `guarded`, or as a failed future under `asyncOperation`, with a text such
// as "Unknown coordinator handle".
class HandleError : public std::runtime_error {
 public:
  explicit HandleError(const char* kind) : std::runtime_error(std::string("Unknown ") + kind + " handle") {}
};

// Finds the object but leaves its handle valid, unlike `consume`. The returned pointer shares
// ownership, so the object outlives a concurrent free of the handle for as long as the caller
// holds the pointer.
template <class T>
std::shared_ptr<T> lookup(std::uint64_t handle, const char* kind) {
  auto object = Runtime::shared().handles().getAs<T>(handle);
  if (!object) throw HandleError(kind);
  return object;
}

// Method entries consume the handle they are given.
template <class T>
std::shared_ptr<T> consume(std::uint64_t handle, const char* kind) {
  // The handle is taken out before the type is checked, so a call that fails on the type has used
  // up the handle too. Casting a null pointer gives null, which is why an unknown handle and one
  // of the wrong type end in the same error below.
  auto object = Runtime::shared().handles().take(handle);
  auto typed = std::dynamic_pointer_cast<T>(object);
  if (!typed) throw HandleError(kind);
  return typed;
}

// Makes a second handle to the same object, not a copy of the object. Since method entries use up
// their handle, a caller that wants to keep an object clones its handle first and passes the
// clone; every clone has to be consumed or freed in its turn.
template <class T>
std::uint64_t cloneHandle(std::uint64_t handle, const char* kind) {
  return Runtime::shared().handles().insert(lookup<T>(handle, kind));
}

// Dropping the local pointer on return is what releases the object. If that was the last reference
// the destructor runs here, on the caller's thread; for a `CoordinatorObject` this means
// `shutdown`.
template <class T>
void freeHandle(std::uint64_t handle, const char* kind) {
  auto object = Runtime::shared().handles().take(handle);
  if (!std::dynamic_pointer_cast<T>(object)) throw HandleError(kind);
}

// Reads a whole argument buffer with `read`; bytes left over make it malformed.
template <class Read>
auto readWhole(const std::vector<std::uint8_t>& bytes, Read read) {
  // The reader works on the caller's vector, which must stay alive and unchanged while `read`
  // runs, and longer if `read` returns a view.
  ByteReader reader(bytes.data(), bytes.size());
  auto value = read(reader);
  reader.expectEnd();
  return value;
}

// Reads a whole argument buffer that holds an optional value: its marker, then
// the value (read by `read`) when there is one.
template <class Read>
auto readWholeOptional(const std::vector<std::uint8_t>& bytes, Read read) {
  // Going through `readWhole` puts the check for leftover bytes after both cases: an "absent"
  // marker followed by further bytes is as malformed as a value with a tail.
  return readWhole(bytes, [&](ByteReader& reader) {
    using Value = decltype(read(reader));
    // `read` runs only when the marker says a value follows, so an absent value consumes nothing
    // beyond its marker.
    return reader.optionalMarker() ? std::optional<Value>(read(reader)) : std::nullopt;
  });
}

Level readLevel(const std::vector<std::uint8_t>& bytes) {
  return readWhole(bytes, [](ByteReader& reader) { return static_cast<Level>(reader.tag(6)); });
}

// Returns bytes of its own, so the result may outlive the argument buffer; `readPayloadView`
// avoids the copy but ties the result to it.
std::vector<std::uint8_t> readPayload(const std::vector<std::uint8_t>& bytes) {
  return readWhole(bytes, [](ByteReader& reader) { return reader.bytes(); });
}

// The payload's bytes, where they are in `bytes`.
std::string_view readPayloadView(const std::vector<std::uint8_t>& bytes) {
  // Only the view is returned, so `bytes` must outlive every use of it. A temporary vector must
  // not be passed here.
  return readWhole(bytes, [](ByteReader& reader) { return reader.byteView(); });
}

// Starts an asynchronous operation: a new future, resolved by `body`, which
// gets the future's state; a failure before it starts fails the future.
template <class Body>
TolvaneHostFuture asyncOperation(Body body) {
  // The future exists before `body` runs, so each failure in `body` has somewhere to go. These
  // exports have no status parameter; the caller learns of an error when it completes the future.
  auto [future, state] = Runtime::shared().futures().create();
  try {
    // `body` runs to its end on the caller's thread before the future is returned. That is why the
    // lambdas below may capture the export's locals by reference; work that goes on after `body`
    // must not use those references.
    body(state);
  } catch (const std::exception& error) {
    std::string message = error.what();
    // The message travels as plain bytes with the "unexpected" code. Unlike `guarded`, this path
    // does not report a panic to the log handler.
    state->fail(TOLVANE_HOST_CALL_UNEXPECTED, std::vector<std::uint8_t>(message.begin(), message.end()));
  }
  // The caller gets a future on success and on failure alike, and has to complete and free it in
  // both cases.
  return future;
}

}  // namespace

extern "C" {

// This and the checksum functions below return constants compiled in from the header. A caller can
// compare them with the values it was built against and notice a mismatch before it makes any
// other call. A change to a signature therefore belongs together with its constant in the header.
uint32_t tolvane_host_contract_version(void) { return TOLVANE_HOST_CONTRACT_VERSION; }
uint16_t tolvane_host_checksum_init_logger(void) { return TOLVANE_HOST_CHECKSUM_INIT_LOGGER; }
uint16_t tolvane_host_checksum_shutdown_logger(void) { return TOLVANE_HOST_CHECKSUM_SHUTDOWN_LOGGER; }
uint16_t tolvane_host_checksum_shutdown_coordinator_runtime(void) {
  return TOLVANE_HOST_CHECKSUM_SHUTDOWN_COORDINATOR_RUNTIME;
}
uint16_t tolvane_host_checksum_coordinator_get_state(void) { return TOLVANE_HOST_CHECKSUM_COORDINATOR_GET_STATE; }
uint16_t tolvane_host_checksum_coordinator_send(void) { return TOLVANE_HOST_CHECKSUM_COORDINATOR_SEND; }
uint16_t tolvane_host_checksum_coordinator_start(void) { return TOLVANE_HOST_CHECKSUM_COORDINATOR_START; }
uint16_t tolvane_host_checksum_coordinator_stop(void) { return TOLVANE_HOST_CHECKSUM_COORDINATOR_STOP; }
uint16_t tolvane_host_checksum_event_handler_on_backend_log(void) {
  return TOLVANE_HOST_CHECKSUM_EVENT_HANDLER_ON_BACKEND_LOG;
}
uint16_t tolvane_host_checksum_event_handler_on_backend_performance_log(void) {
  return TOLVANE_HOST_CHECKSUM_EVENT_HANDLER_ON_BACKEND_PERFORMANCE_LOG;
}
uint16_t tolvane_host_checksum_event_handler_on_failure(void) { return TOLVANE_HOST_CHECKSUM_EVENT_HANDLER_ON_FAILURE; }
uint16_t tolvane_host_checksum_event_handler_on_request(void) { return TOLVANE_HOST_CHECKSUM_EVENT_HANDLER_ON_REQUEST; }
uint16_t tolvane_host_checksum_event_handler_on_notification(void) {
  return TOLVANE_HOST_CHECKSUM_EVENT_HANDLER_ON_NOTIFICATION;
}
uint16_t tolvane_host_checksum_log_handler_on_log(void) { return TOLVANE_HOST_CHECKSUM_LOG_HANDLER_ON_LOG; }
uint16_t tolvane_host_checksum_log_handler_on_panic(void) { return TOLVANE_HOST_CHECKSUM_LOG_HANDLER_ON_PANIC; }
uint16_t tolvane_host_checksum_sentry_client_add_breadcrumb(void) {
  return TOLVANE_HOST_CHECKSUM_SENTRY_CLIENT_ADD_BREADCRUMB;
}
uint16_t tolvane_host_checksum_sentry_client_set_user_id(void) {
  return TOLVANE_HOST_CHECKSUM_SENTRY_CLIENT_SET_USER_ID;
}
uint16_t tolvane_host_checksum_sentry_client_test_crash(void) { return TOLVANE_HOST_CHECKSUM_SENTRY_CLIENT_TEST_CRASH; }
uint16_t tolvane_host_checksum_sentry_client_test_error(void) { return TOLVANE_HOST_CHECKSUM_SENTRY_CLIENT_TEST_ERROR; }
uint16_t tolvane_host_checksum_sentry_client_test_panic(void) { return TOLVANE_HOST_CHECKSUM_SENTRY_CLIENT_TEST_PANIC; }
uint16_t tolvane_host_checksum_coordinator_new(void) { return TOLVANE_HOST_CHECKSUM_COORDINATOR_NEW; }
uint16_t tolvane_host_checksum_sentry_client_new(void) { return TOLVANE_HOST_CHECKSUM_SENTRY_CLIENT_NEW; }

// --- Buffers

TolvaneHostBuffer tolvane_host_buffer_from_bytes(TolvaneHostByteView bytes, TolvaneHostCallStatus* status) {
  return guarded(status, [&] {
    // The length is signed, so it is checked before the cast below: -1 would become the largest
    // `size_t`. A null pointer is accepted only with length 0, which stands for an empty buffer.
    if (bytes.len < 0 || (bytes.len > 0 && bytes.data == nullptr)) throw std::invalid_argument("Invalid byte view");
    return allocateBuffer(bytes.data, static_cast<std::size_t>(bytes.len));
  });
}

void tolvane_host_buffer_free(TolvaneHostBuffer buffer, TolvaneHostCallStatus* status) {
  guarded(status, [&] { releaseBuffer(buffer); });
}

void tolvane_host_register_event_handler_vtable(const TolvaneHostEventHandlerVTable* vtable) {
  Runtime::shared().setEventVTable(vtable);
}

void tolvane_host_register_log_handler_vtable(const TolvaneHostLogHandlerVTable* vtable) {
  Runtime::shared().setLogVTable(vtable);
}

// --- Futures

void tolvane_host_future_poll_buffer(TolvaneHostFuture future, TolvaneHostFutureContinuation continuation,
                                     uint64_t continuationHandle) {
  // Polling is the same for both kinds of future. The buffer and void families differ only in the
  // flag they pass to `complete`.
  Runtime::shared().futures().poll(future, continuation, continuationHandle);
}

TolvaneHostBuffer tolvane_host_future_complete_buffer(TolvaneHostFuture future, TolvaneHostCallStatus* status) {
  // `true` asks for the result as a buffer; the void variant passes `false` and returns nothing.
  return Runtime::shared().futures().complete(future, status, true);
}

void tolvane_host_future_free_buffer(TolvaneHostFuture future) { Runtime::shared().futures().free(future); }

void tolvane_host_future_poll_void(TolvaneHostFuture future, TolvaneHostFutureContinuation continuation,
                                   uint64_t continuationHandle) {
  Runtime::shared().futures().poll(future, continuation, continuationHandle);
}

void tolvane_host_future_complete_void(TolvaneHostFuture future, TolvaneHostCallStatus* status) {
  Runtime::shared().futures().complete(future, status, false);
}

void tolvane_host_future_free_void(TolvaneHostFuture future) { Runtime::shared().futures().free(future); }

// --- Coordinator

uint64_t tolvane_host_coordinator_new(TolvaneHostBuffer config, uint64_t eventHandler, TolvaneHostCallStatus* status) {
  return guarded(status, [&]() -> std::uint64_t {
    auto bytes = consumeBytes(config);
    // The handler is the library's from here on, whatever happens next.
    auto events = makeEventTarget(eventHandler);
    // From here a throw unwinds `events` as well, so a config that cannot be read does not leave
    // the handler behind.
    ByteReader reader(bytes.data(), bytes.size());
    auto parsed = BackendConfig::read(reader);
    auto coordinator = std::make_shared<Coordinator>(std::move(parsed), std::move(events));
    // The handle names a `CoordinatorObject` around the coordinator, not the coordinator itself.
    // Work in flight can thus share the `Coordinator` without holding up its shutdown, which
    // starts when the last reference to the wrapper goes.
    return Runtime::shared().handles().insert(std::make_shared<CoordinatorObject>(std::move(coordinator)));
  });
}

// Both handles name one `CoordinatorObject`, so freeing either of them leaves the backend running
// while the other one remains.
uint64_t tolvane_host_coordinator_clone(uint64_t handle, TolvaneHostCallStatus* status) {
  return guarded(status, [&] { return cloneHandle<CoordinatorObject>(handle, "coordinator"); });
}

// Shuts the coordinator down only if this was the last reference; another handle, or a future that
// keeps the object, puts that off.
void tolvane_host_coordinator_free(uint64_t handle, TolvaneHostCallStatus* status) {
  guarded(status, [&] { freeHandle<CoordinatorObject>(handle, "coordinator"); });
}

TolvaneHostFuture tolvane_host_coordinator_get_state(uint64_t handle) {
  return asyncOperation([&](const std::shared_ptr<FutureState>& state) {
    auto object = consume<CoordinatorObject>(handle, "coordinator");
    // The handle is already used up, so `object` may be the last reference. Without this line the
    // wrapper would be destroyed at the end of the lambda and shut the coordinator down while the
    // posted request is still waiting. The other coordinator methods do the same.
    state->keep(object);
    object->coordinator->getState(state);
  });
}

TolvaneHostFuture tolvane_host_coordinator_send(uint64_t handle, TolvaneHostBuffer target, TolvaneHostBuffer method,
                                                TolvaneHostBuffer data, TolvaneHostBuffer timeout,
                                                TolvaneHostBuffer trace) {
  // Every buffer is the library's: read them all before anything can fail.
  auto targetBytes = consumeBytes(target);
  // The text is taken here and moved into the arguments later; that move is fine because
  // `asyncOperation` runs its body once.
  auto methodText = consumeText(method);
  auto dataBytes = consumeBytes(data);
  auto timeoutBytes = consumeBytes(timeout);
  auto traceBytes = consumeBytes(trace);
  return asyncOperation([&](const std::shared_ptr<FutureState>& state) {
    // The handle is consumed before any argument is decoded, so a malformed argument fails the
    // future but still uses up the handle.
    auto object = consume<CoordinatorObject>(handle, "coordinator");
    state->keep(object);
    Coordinator::SendArguments arguments;
    // An absent target becomes an empty optional, which stays distinct from a target that is
    // present but an empty string.
    arguments.target = readWholeOptional(targetBytes, [](ByteReader& reader) { return reader.text(); });
    arguments.method = std::move(methodText);
    arguments.data = readPayloadView(dataBytes);  // read during the send only
    // No value means that the request gets no deadline entry and waits without a time limit of its
    // own.
    arguments.timeout = readWholeOptional(timeoutBytes, [](ByteReader& reader) { return reader.duration(); });
    arguments.trace = readWholeOptional(traceBytes, [](ByteReader& reader) {
      // The two texts are read in separate statements because their order in the buffer matters.
      // As arguments of one `std::pair` call they could be evaluated in either order, which could
      // swap trace id and baggage.
      std::string traceId = reader.text();
      std::string baggage = reader.text();
      return std::pair(std::move(traceId), std::move(baggage));
    });
    // `arguments.data` points into `dataBytes`, a local of this export. `send` has to be done with
    // it on return; anything that is to be written later needs its own copy.
    object->coordinator->send(state, arguments);
  });
}

TolvaneHostFuture tolvane_host_coordinator_start(uint64_t handle) {
  return asyncOperation([&](const std::shared_ptr<FutureState>& state) {
    auto object = consume<CoordinatorObject>(handle, "coordinator");
    // Starting goes on after this export returns, so the future must hold the object until then;
    // see `tolvane_host_coordinator_get_state`.
    state->keep(object);
    object->coordinator->start(state);
  });
}

TolvaneHostFuture tolvane_host_coordinator_stop(uint64_t handle) {
  return asyncOperation([&](const std::shared_ptr<FutureState>& state) {
    auto object = consume<CoordinatorObject>(handle, "coordinator");
    // Here the reference also keeps an orderly stop from turning into the immediate `shutdown`
    // that dropping the last wrapper brings about.
    state->keep(object);
    object->coordinator->stop(state);
  });
}

// --- Crash-report client

uint64_t tolvane_host_sentry_client_new(TolvaneHostBuffer dsn, TolvaneHostBuffer release, TolvaneHostBuffer environment,
                                        int8_t debug, int8_t embeddedNode, double sampleRate, double tracesSampleRate,
                                        TolvaneHostBuffer redactions, TolvaneHostCallStatus* status) {
  // All buffers are taken before the guarded part, so a failure in there, such as a rejected DSN,
  // cannot leave one of them unconsumed.
  SentryOptions options;
  options.dsn = consumeText(dsn);
  options.release = consumeText(release);
  options.environment = consumeText(environment);
  // Flags cross the boundary as `int8_t`; each value other than 0 counts as true.
  options.debug = debug != 0;
  options.embeddedNode = embeddedNode != 0;
  options.sampleRate = sampleRate;
  options.tracesSampleRate = tracesSampleRate;
  auto redactionBytes = consumeBytes(redactions);
  return guarded(status, [&]() -> std::uint64_t {
    ByteReader reader(redactionBytes.data(), redactionBytes.size());
    // The buffer holds a count followed by that many key and value texts. With a count of 2, four
    // texts are read and then the end is expected; a count of 0 skips the loop.
    std::size_t count = reader.count();
    for (std::size_t i = 0; i < count; ++i) {
      // The key is read in a statement of its own. In an assignment C++17 evaluates the right side
      // first, so `redactions[reader.text()] = reader.text()` would take the value for the key. If
      // a key is repeated, the later value wins.
      std::string key = reader.text();
      options.redactions[key] = reader.text();
    }
    reader.expectEnd();
    // A bad DSN is a declared error: the caller gets status 1 with a coded case and its text, and
    // no panic is logged. The redactions are decoded first, so if both are wrong the caller sees
    // status 2 for the redactions.
    if (auto problem = dsnProblem(options.dsn)) {
      ByteWriter writer;
      writer.tag(1);  // InvalidDsn
      // The order is part of the contract: first the tag that names the case, then its text.
      writer.text(*problem);
      throw DeclaredError{writer.take()};
    }
    return Runtime::shared().handles().insert(std::make_shared<SentryClient>(std::move(options)));
  });
}

uint64_t tolvane_host_sentry_client_clone(uint64_t handle, TolvaneHostCallStatus* status) {
  return guarded(status, [&] { return cloneHandle<SentryClient>(handle, "crash-report client"); });
}

void tolvane_host_sentry_client_free(uint64_t handle, TolvaneHostCallStatus* status) {
  guarded(status, [&] { freeHandle<SentryClient>(handle, "crash-report client"); });
}

void tolvane_host_sentry_client_add_breadcrumb(uint64_t handle, TolvaneHostBuffer message, TolvaneHostBuffer level,
                                               TolvaneHostBuffer timestamp, TolvaneHostBuffer category,
                                               TolvaneHostCallStatus* status) {
  // The four buffers are consumed up front, so that a bad handle or a malformed level does not
  // keep the others from being released.
  auto messageText = consumeText(message);
  auto categoryText = consumeText(category);
  auto timestampBytes = consumeBytes(timestamp);
  auto levelBytes = consumeBytes(level);
  guarded(status, [&] {
    auto client = consume<SentryClient>(handle, "crash-report client");
    // Level and timestamp are both decoded before the client is called, so a malformed argument
    // adds no breadcrumb.
    Level parsedLevel = readLevel(levelBytes);
    double seconds = readWhole(timestampBytes, [](ByteReader& reader) { return reader.timestamp(); });
    client->addBreadcrumb(messageText, parsedLevel, seconds, categoryText);
  });
}

void tolvane_host_sentry_client_set_user_id(uint64_t handle, TolvaneHostBuffer userId, TolvaneHostCallStatus* status) {
  auto text = consumeText(userId);
  // The temporary pointer lives until the end of the full expression, so the client stays alive
  // through the call even if this handle was the last one. The one-line calls below rely on the
  // same rule.
  guarded(status, [&] { consume<SentryClient>(handle, "crash-report client")->setUserId(text); });
}

void tolvane_host_sentry_client_test_crash(uint64_t handle, TolvaneHostCallStatus* status) {
  guarded(status, [&] { consume<SentryClient>(handle, "crash-report client")->testCrash(); });
}

void tolvane_host_sentry_client_test_error(uint64_t handle, TolvaneHostCallStatus* status) {
  guarded(status, [&] { consume<SentryClient>(handle, "crash-report client")->testError(); });
}

void tolvane_host_sentry_client_test_panic(uint64_t handle, TolvaneHostCallStatus* status) {
  guarded(status, [&] {
    // `testPanic` only supplies the message. Throwing it inside the guard sends it down the same
    // path as a real unexpected failure: status 2, then the log handler's panic callback.
    auto message = consume<SentryClient>(handle, "crash-report client")->testPanic();
    throw std::runtime_error(message);
  });
}

// --- Library-implemented handlers

uint64_t tolvane_host_event_handler_clone(uint64_t handle, TolvaneHostCallStatus* status) {
  // Works for handlers that live in this library's handle table; an application's own handler is
  // not found there and gives "Unknown event handler handle".
  return guarded(status, [&] { return cloneHandle<RecordingEventHandler>(handle, "event handler"); });
}

void tolvane_host_event_handler_free(uint64_t handle, TolvaneHostCallStatus* status) {
  guarded(status, [&] { freeHandle<RecordingEventHandler>(handle, "event handler"); });
}

void tolvane_host_event_handler_on_backend_log(uint64_t handle, TolvaneHostBuffer level, TolvaneHostBuffer message,
                                               TolvaneHostCallStatus* status) {
  auto text = consumeText(message);
  auto levelBytes = consumeBytes(level);
  guarded(status, [&] {
    auto handler = consume<RecordingEventHandler>(handle, "event handler");
    handler->onBackendLog(readLevel(levelBytes), text);
  });
}

void tolvane_host_event_handler_on_backend_performance_log(uint64_t handle, TolvaneHostBuffer line,
                                                           TolvaneHostBuffer timestamp, TolvaneHostCallStatus* status) {
  auto lineText = consumeText(line);
  auto stampBytes = consumeBytes(timestamp);
  guarded(status, [&] {
    auto handler = consume<RecordingEventHandler>(handle, "event handler");
    // Decoded before the handler is called, so a malformed timestamp records nothing. A missing
    // one is passed on as an empty optional.
    auto stamp = readWholeOptional(stampBytes, [](ByteReader& reader) { return reader.text(); });
    handler->onBackendPerformanceLog(lineText, stamp);
  });
}

void tolvane_host_event_handler_on_failure(uint64_t handle, TolvaneHostCallStatus* status) {
  guarded(status, [&] { consume<RecordingEventHandler>(handle, "event handler")->onFailure(); });
}

TolvaneHostFuture tolvane_host_event_handler_on_request(uint64_t handle, TolvaneHostBuffer uuid,
                                                        TolvaneHostBuffer method, TolvaneHostBuffer destination,
                                                        TolvaneHostBuffer data) {
  auto uuidText = consumeText(uuid);
  auto methodText = consumeText(method);
  auto destinationBytes = consumeBytes(destination);
  auto dataBytes = consumeBytes(data);
  // The handler answers synchronously, so the future is already resolved or failed when the caller
  // receives it.
  return asyncOperation([&](const std::shared_ptr<FutureState>& state) {
    auto handler = consume<RecordingEventHandler>(handle, "event handler");
    auto parsedDestination =
        readWhole(destinationBytes, [](ByteReader& reader) { return static_cast<Destination>(reader.tag(2)); });
    auto payload = readPayload(dataBytes);
    auto reply = handler->onRequest(uuidText, methodText, parsedDestination, payload);
    // The two outcomes are coded differently: a successful payload is wrapped by a `ByteWriter` as
    // a byte sequence, while a failure passes its code and payload on as they stand.
    if (reply.code == TOLVANE_HOST_CALL_SUCCESS) {
      ByteWriter writer;
      writer.bytes(reply.payload.data(), reply.payload.size());
      state->resolve(writer.take());
    } else {
      state->fail(reply.code, std::move(reply.payload));
    }
  });
}

void tolvane_host_event_handler_on_notification(uint64_t handle, TolvaneHostBuffer method, TolvaneHostBuffer data,
                                                TolvaneHostBuffer destinations, TolvaneHostCallStatus* status) {
  auto methodText = consumeText(method);
  auto dataBytes = consumeBytes(data);
  auto destinationBytes = consumeBytes(destinations);
  guarded(status, [&] {
    auto handler = consume<RecordingEventHandler>(handle, "event handler");
    auto payload = readPayload(dataBytes);
    auto list = readWhole(destinationBytes, [](ByteReader& reader) {
      // The count is read first and sizes the vector; the loop then fills the entries in buffer
      // order. An empty list has count 0 and gives an empty vector.
      std::vector<std::string> texts(reader.count());
      for (auto& entry : texts) entry = reader.text();
      return texts;
    });
    handler->onNotification(methodText, payload, list);
  });
}

uint64_t tolvane_host_log_handler_clone(uint64_t handle, TolvaneHostCallStatus* status) {
  return guarded(status, [&] { return cloneHandle<RecordingLogHandler>(handle, "log handler"); });
}

void tolvane_host_log_handler_free(uint64_t handle, TolvaneHostCallStatus* status) {
  guarded(status, [&] { freeHandle<RecordingLogHandler>(handle, "log handler"); });
}

void tolvane_host_log_handler_on_log(uint64_t handle, TolvaneHostBuffer level, TolvaneHostBuffer message,
                                     TolvaneHostCallStatus* status) {
  auto text = consumeText(message);
  auto levelBytes = consumeBytes(level);
  guarded(status, [&] {
    auto handler = consume<RecordingLogHandler>(handle, "log handler");
    // If the level is malformed, `readLevel` throws before `onLog` is entered, so nothing is
    // recorded.
    handler->onLog(readLevel(levelBytes), text);
  });
}

void tolvane_host_log_handler_on_panic(uint64_t handle, TolvaneHostBuffer message, TolvaneHostCallStatus* status) {
  auto text = consumeText(message);
  guarded(status, [&] { consume<RecordingLogHandler>(handle, "log handler")->onPanic(text); });
}

// --- Logger and runtime

int8_t tolvane_host_init_logger(uint64_t logHandler, int8_t verbose, TolvaneHostCallStatus* status) {
  return guarded(status, [&]() -> std::int8_t {
    // Even handles are looked up in the library's own table, odd ones are passed on without a
    // lookup: 4 must name a `RecordingLogHandler`, while 7 goes straight to `installLogger`. Zero
    // is even, so it is looked up too. The check does not consume the handle, which
    // `installLogger` still needs.
    if (logHandler % 2 == 0 && !Runtime::shared().handles().getAs<RecordingLogHandler>(logHandler)) {
      throw HandleError("log handler");
    }
    // A return value of 0 means that `installLogger` declined, but it is also what `guarded`
    // returns after an exception; only the status tells the two apart.
    return Runtime::shared().installLogger(logHandler, verbose != 0) ? 1 : 0;
  });
}

void tolvane_host_shutdown_logger(TolvaneHostCallStatus* status) {
  guarded(status, [&] { Runtime::shared().shutdownLogger(); });
}

void tolvane_host_shutdown_coordinator_runtime(TolvaneHostBuffer timeout, TolvaneHostCallStatus* status) {
  auto bytes = consumeBytes(timeout);
  guarded(status, [&] {
    // Decoded before anything is stopped, so a malformed timeout fails the call while the backends
    // are still running.
    double seconds = readWhole(bytes, [](ByteReader& reader) { return reader.duration(); });
    // The backends are ended first, so that the wait below is for their winding down and not for
    // work that a live backend keeps going.
    Coordinator::terminateAll();
    // The result is dropped: if the time runs out first, the status does not say so.
    // `tolvane_host_testing_wait_idle` returns that answer.
    Runtime::shared().activity().waitIdle(seconds);
  });
}

// --- Test support

uint64_t tolvane_host_testing_live_buffers(void) { return liveBufferCount(); }
// Counts entries in the handle table, so a clone counts as one more even though it names the same
// object. A test can compare the count before and after to find handles that were not released.
uint64_t tolvane_host_testing_live_handles(void) { return Runtime::shared().handles().count(); }
uint64_t tolvane_host_testing_live_futures(void) { return Runtime::shared().futures().count(); }

int8_t tolvane_host_testing_wait_idle(double timeoutSeconds) {
  // Returns 1 if the library became idle within the limit and 0 if it did not.
  return Runtime::shared().activity().waitIdle(timeoutSeconds) ? 1 : 0;
}

uint64_t tolvane_host_testing_recording_event_handler_new(TolvaneHostCallStatus* status) {
  // The handler lives in the library's handle table, so its handle works with the
  // `tolvane_host_event_handler_` exports above, and `tolvane_host_testing_record` reads what it
  // has recorded.
  return guarded(status, [&] { return Runtime::shared().handles().insert(std::make_shared<RecordingEventHandler>()); });
}

uint64_t tolvane_host_testing_recording_log_handler_new(TolvaneHostCallStatus* status) {
  return guarded(status, [&] { return Runtime::shared().handles().insert(std::make_shared<RecordingLogHandler>()); });
}

TolvaneHostBuffer tolvane_host_testing_record(uint64_t handle, TolvaneHostCallStatus* status) {
  // Uses `lookup`, so the handle stays valid and a test can read the record again as it grows.
  // Asking for the `Recorder` type lets one export serve both kinds of recording handler.
  return guarded(status, [&] { return allocateBuffer(lookup<Recorder>(handle, "recording")->text()); });
}

}  // extern "C"
