/*
 * Carries backend events from an EventTarget to whoever handles them, either the application
 * through its function table or a recording handler inside the library. makeEventTarget picks the
 * route from the parity of the handle and takes ownership of that handle. Log, failure and
 * notification events are one-way calls whose status is settled at once. A request to the
 * application is different: it is entered in a shared table under a fresh number, sent out with
 * that number, and answered when completeInbound is called with it, possibly on another thread and
 * possibly before the outgoing call has returned.
 */
#include "Handlers.hpp"

#include <map>

#include "Codec.hpp"
#include "Foundation/NoDestructor.hpp"

namespace tolvane_host {

namespace {

// Both branches free the error buffer: consumeText copies the text and releases the block, and the
// success branch releases whatever the callback left there. A failure is logged and goes no
// further, so the caller of the event does not learn of it.
void settle(TolvaneHostCallStatus& status, const char* what) {
  if (status.code != TOLVANE_HOST_CALL_SUCCESS) {
    std::string message = consumeText(status.errorBuf);
    Runtime::shared().log(Level::error, std::string("Event handler ") + what + " failed: " + message);
  } else {
    releaseBuffer(status.errorBuf);
  }
}

// Wraps the raw bytes in the codec's byte-string form. completeInbound undoes the same form with
// ByteReader::bytes on the way back.
std::vector<std::uint8_t> bytesCoding(const std::vector<std::uint8_t>& data) {
  ByteWriter writer;
  writer.bytes(data.data(), data.size());
  return writer.take();
}

// An application's request call, answered through the completion function.
class ApplicationInboundCall : public InboundCall, public std::enable_shared_from_this<ApplicationInboundCall> {
 public:
  explicit ApplicationInboundCall(EventTarget::Reply reply) : reply_(std::move(reply)) {}

  // May run after finish, because the application can complete the request before its onRequest
  // function has returned. In that case completed_ is already set and storing the future here is
  // what triggers its release.
  void attach(TolvaneHostForeignFuture future) {
    freeIf([&] { future_ = future; });
  }

  // The reply function is swapped out under the lock and called after it is released, so it may
  // call cancel on this object without deadlock. A second finish, or one after cancel, finds an
  // empty function and delivers nothing.
  void finish(InboundReply reply) {
    EventTarget::Reply deliver;
    freeIf([&] {
      completed_ = true;
      std::swap(deliver, reply_);
    });
    if (deliver) deliver(std::move(reply));
  }

  // Stops a reply that finish has not yet picked up. If finish has already swapped the function
  // out, the reply is still delivered.
  void cancel() override {
    freeIf([&] {
      cancelled_ = true;
      reply_ = nullptr;
    });
  }

 private:
  // Applies a change, then frees the foreign future once it is known and no
  // longer needed, outside the lock and on a library thread.
  template <class Change>
  void freeIf(Change change) {
    std::optional<TolvaneHostForeignFuture> toFree;
    {
      std::lock_guard lock(mutex_);
      change();
      // Needs both a known future and an end state, whichever comes first. With finish then
      // attach, finish sees no future and does nothing, and attach frees it. A later cancel finds
      // freed_ set, so the application's free function is not called twice.
      if (future_ && !freed_ && (completed_ || cancelled_)) {
        freed_ = true;
        toFree = future_;
      }
    }
    if (toFree && toFree->free != nullptr) {
      auto future = *toFree;
      Runtime::shared().deliver([future] { future.free(future.handle); });
    }
  }

  std::mutex mutex_;
  EventTarget::Reply reply_;
  std::optional<TolvaneHostForeignFuture> future_;
  bool completed_ = false;
  bool cancelled_ = false;
  bool freed_ = false;
};

// Calls waiting for the application's completion, by callback datum. An entry
// leaves only when its completion arrives (also after a cancellation).
// Never destroyed: completions may still arrive while the process exits.
struct InboundCalls {
  std::mutex mutex;
  std::map<std::uint64_t, std::shared_ptr<ApplicationInboundCall>> calls;
  std::uint64_t nextCallbackData = 1;
};
// The lock in this shared object guards both the map and the counter. It is held for the table
// work alone, not while the application or a reply function is called.
InboundCalls& inbound() {
  static Foundation::NoDestructor<InboundCalls> shared;
  return *shared;
}

// The application's answer to a request, matched by the number that onRequest handed out. The
// entry is moved out of the table, so a repeated completion with the same number finds nothing and
// is dropped.
void completeInbound(std::uint64_t callbackData, TolvaneHostForeignFutureResultBuffer result) {
  std::shared_ptr<ApplicationInboundCall> call;
  {
    std::lock_guard lock(inbound().mutex);
    auto it = inbound().calls.find(callbackData);
    if (it != inbound().calls.end()) {
      call = std::move(it->second);
      inbound().calls.erase(it);
    }
  }
  InboundReply reply;
  reply.code = result.callStatus.code;
  // Both buffers are consumed before the check for an unknown call, because they belong to the
  // library by now and an early return would leak them.
  auto value = consumeBytes(result.returnValue);
  auto error = consumeBytes(result.callStatus.errorBuf);
  if (!call) return;
  switch (reply.code) {
    case TOLVANE_HOST_CALL_SUCCESS:
      try {
        ByteReader reader(value.data(), value.size());
        reply.payload = reader.bytes();
        // Bytes left after the coded value count as malformed too. The payload already read is
        // then overwritten by the error message, so no half-accepted reply gets through.
        reader.expectEnd();
      } catch (const CodecError& e) {
        reply.code = TOLVANE_HOST_CALL_UNEXPECTED;
        std::string message = std::string("Malformed reply from the event handler: ") + e.what();
        reply.payload.assign(message.begin(), message.end());
      }
      break;
    case TOLVANE_HOST_CALL_ERROR:
    case TOLVANE_HOST_CALL_UNEXPECTED:
      // The error bytes pass through undecoded: a coded error for the one code, message text for
      // the other.
      reply.payload = std::move(error);
      break;
    // Any other code is mapped to the unexpected one, so receivers of InboundReply have three
    // codes to handle. The error bytes that came with it are discarded.
    default: {
      reply.code = TOLVANE_HOST_CALL_UNEXPECTED;
      std::string message = "Unexpected status from the event handler";
      reply.payload.assign(message.begin(), message.end());
    }
  }
  call->finish(std::move(reply));
}

// Owns one odd handle and forwards events to the application's function table. The table is looked
// up again for each event, and while none is registered the one-way events are silently dropped.
// Argument buffers are not released here, so their ownership passes to the callee with the call.
class ApplicationEventTarget : public EventTarget {
 public:
  explicit ApplicationEventTarget(std::uint64_t handle) : handle_(handle) {}
  // Gives the handle back through the delivery pool, so the application's free function does not
  // run inside this destructor.
  ~ApplicationEventTarget() override { Runtime::shared().freeEventHandler(handle_); }

  void onBackendLog(Level level, const std::string& message) override {
    auto* vtable = Runtime::shared().eventVTable();
    if (vtable == nullptr) return;
    TolvaneHostCallStatus status{};
    vtable->onBackendLog(handle_, allocateBuffer(levelCoding(level)), allocateBuffer(message), nullptr, &status);
    settle(status, "onBackendLog");
  }

  void onBackendPerformanceLog(const std::string& line, const std::optional<std::string>& timestamp) override {
    auto* vtable = Runtime::shared().eventVTable();
    if (vtable == nullptr) return;
    ByteWriter writer;
    // An optional is coded as a presence flag followed by the value if there is one. A missing
    // timestamp is therefore just the flag false.
    writer.boolean(timestamp.has_value());
    if (timestamp) writer.text(*timestamp);
    TolvaneHostCallStatus status{};
    vtable->onBackendPerformanceLog(handle_, allocateBuffer(line), allocateBuffer(writer.data()), nullptr, &status);
    settle(status, "onBackendPerformanceLog");
  }

  void onFailure() override {
    auto* vtable = Runtime::shared().eventVTable();
    if (vtable == nullptr) return;
    TolvaneHostCallStatus status{};
    vtable->onFailure(handle_, nullptr, &status);
    settle(status, "onFailure");
  }

  std::shared_ptr<InboundCall> onRequest(const std::string& uuid, const std::string& method, Destination destination,
                                         const std::vector<std::uint8_t>& data, Reply reply) override {
    auto call = std::make_shared<ApplicationInboundCall>(std::move(reply));
    auto* vtable = Runtime::shared().eventVTable();
    if (vtable == nullptr) {
      // Without a table nobody could ever complete the request, so it is answered right here,
      // before the caller has received the returned call object. It is not entered in the table.
      call->finish(InboundReply{TOLVANE_HOST_CALL_UNEXPECTED, {}});
      return call;
    }
    std::uint64_t callbackData;
    {
      std::lock_guard lock(inbound().mutex);
      callbackData = inbound().nextCallbackData++;
      // Registered before the application is called, since the completion may arrive while that
      // call is still running. Entered any later, such a completion would find no entry and the
      // request would stay unanswered.
      inbound().calls.emplace(callbackData, call);
    }
    ByteWriter tag;
    tag.tag(static_cast<std::int32_t>(destination));
    // If the application leaves this untouched, the null free function makes freeIf skip the
    // release.
    TolvaneHostForeignFuture future{0, nullptr};
    vtable->onRequest(handle_, allocateBuffer(uuid), allocateBuffer(method), allocateBuffer(tag.data()),
                      allocateBuffer(bytesCoding(data)), &completeInbound, callbackData, &future);
    call->attach(future);
    return call;
  }

  void onNotification(const std::string& method, const std::vector<std::uint8_t>& data,
                      const std::vector<std::string>& destinations) override {
    auto* vtable = Runtime::shared().eventVTable();
    if (vtable == nullptr) return;
    ByteWriter list;
    // A list is coded as its length and then its items, so two destinations give the count 2
    // followed by two texts.
    list.count(destinations.size());
    for (const auto& destination : destinations) list.text(destination);
    TolvaneHostCallStatus status{};
    vtable->onNotification(handle_, allocateBuffer(method), allocateBuffer(bytesCoding(data)),
                           allocateBuffer(list.data()), nullptr, &status);
    settle(status, "onNotification");
  }

 private:
  std::uint64_t handle_;
};

// Returned for requests that were answered before onRequest returned, when there is nothing left
// to cancel.
class NoInboundCall : public InboundCall {
 public:
  void cancel() override {}
};

// Forwards events by direct calls on the caller's thread, with no coding, buffers or status. Its
// shared pointer keeps the handler alive after the handle has left the handle table.
class LibraryEventTarget : public EventTarget {
 public:
  explicit LibraryEventTarget(std::shared_ptr<RecordingEventHandler> handler) : handler_(std::move(handler)) {}
  void onBackendLog(Level level, const std::string& message) override { handler_->onBackendLog(level, message); }
  void onBackendPerformanceLog(const std::string& line, const std::optional<std::string>& timestamp) override {
    handler_->onBackendPerformanceLog(line, timestamp);
  }
  void onFailure() override { handler_->onFailure(); }
  std::shared_ptr<InboundCall> onRequest(const std::string& uuid, const std::string& method, Destination destination,
                                         const std::vector<std::uint8_t>& data, Reply reply) override {
    // The reply runs synchronously, so a caller must be ready for it before it has the InboundCall
    // in hand.
    reply(handler_->onRequest(uuid, method, destination, data));
    return std::make_shared<NoInboundCall>();
  }
  void onNotification(const std::string& method, const std::vector<std::uint8_t>& data,
                      const std::vector<std::string>& destinations) override {
    handler_->onNotification(method, data, destinations);
  }

 private:
  std::shared_ptr<RecordingEventHandler> handler_;
};

std::string destinationName(Destination destination) {
  return destination == Destination::frontend ? "frontend" : "host";
}

}  // namespace

std::string levelName(Level level) {
  switch (level) {
    case Level::trace:
      return "trace";
    case Level::debug:
      return "debug";
    case Level::info:
      return "info";
    case Level::warning:
      return "warning";
    case Level::error:
      return "error";
    case Level::fatal:
      return "fatal";
  }
  // Reached when the value is none of the enumerators, which a cast from an integer can produce.
  return "info";
}

// Handle 7 goes to the application and handle 8 is looked up in the library's own table. An even
// handle is removed from that table before its type is checked, so it is used up even when this
// throws. An unknown even handle yields null, fails the cast and throws as well.
std::unique_ptr<EventTarget> makeEventTarget(std::uint64_t handle) {
  if (handle % 2 == 1) return std::make_unique<ApplicationEventTarget>(handle);
  auto object = Runtime::shared().handles().take(handle);
  auto handler = std::dynamic_pointer_cast<RecordingEventHandler>(object);
  if (!handler) throw std::runtime_error("Not an event handler handle");
  return std::make_unique<LibraryEventTarget>(std::move(handler));
}

void Recorder::record(std::string line) {
  std::lock_guard lock(mutex_);
  lines_.push_back(std::move(line));
}

// Returns a copy made under the lock, with a newline after each line, so the last line ends in one
// too and an empty recorder gives an empty text.
std::string Recorder::text() const {
  std::lock_guard lock(mutex_);
  std::string text;
  for (const auto& line : lines_) {
    text += line;
    text += '\n';
  }
  return text;
}

void RecordingEventHandler::onBackendLog(Level level, const std::string& message) {
  record("onBackendLog " + levelName(level) + " " + message);
}

void RecordingEventHandler::onBackendPerformanceLog(const std::string& line,
                                                    const std::optional<std::string>& timestamp) {
  record("onBackendPerformanceLog " + line + " " + timestamp.value_or("-"));
}

void RecordingEventHandler::onFailure() { record("onFailure"); }

InboundReply RecordingEventHandler::onRequest(const std::string& uuid, const std::string& method,
                                              Destination destination, const std::vector<std::uint8_t>& data) {
  record("onRequest " + uuid + " " + method + " " + destinationName(destination) + " " +
         std::string(data.begin(), data.end()));
  // The echo reply carries the request's bytes unchanged, and LibraryEventTarget passes it on
  // without the coding that an application's reply has.
  if (method == "echo") return InboundReply{TOLVANE_HOST_CALL_SUCCESS, data};
  return InboundReply{TOLVANE_HOST_CALL_ERROR, methodNotImplementedCoding(method, destination)};
}

void RecordingEventHandler::onNotification(const std::string& method, const std::vector<std::uint8_t>& data,
                                           const std::vector<std::string>& destinations) {
  std::string joined;
  // Puts a comma before an item once something has been joined, so "a" and "b" become "a,b" and an
  // empty list leaves the field empty.
  for (const auto& destination : destinations) joined += (joined.empty() ? "" : ",") + destination;
  record("onNotification " + method + " " + std::string(data.begin(), data.end()) + " " + joined);
}

void RecordingLogHandler::onLog(Level level, const std::string& message) {
  record("onLog " + levelName(level) + " " + message);
}

void RecordingLogHandler::onPanic(const std::string& message) { record("onPanic " + message); }

// The order of these writes is the coding itself, so a reader has to take the fields in the same
// order. The destination is written as its enum value, for example 1 for the frontend.
std::vector<std::uint8_t> methodNotImplementedCoding(const std::string& method, Destination destination) {
  ByteWriter writer;
  writer.tag(2);
  writer.text(method);
  writer.tag(static_cast<std::int32_t>(destination));
  return writer.take();
}

}  // namespace tolvane_host
