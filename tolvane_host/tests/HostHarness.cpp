#include "HostHarness.hpp"

#include <thread>

namespace host_testing {

using tolvane_host::ByteReader;
using tolvane_host::ByteWriter;

TolvaneHostBuffer buffer(const Bytes& bytes) {
  TolvaneHostCallStatus status{};
  auto result = tolvane_host_buffer_from_bytes(
      TolvaneHostByteView{static_cast<std::int32_t>(bytes.size()), bytes.data()}, &status);
  EXPECT_EQ(status.code, 0);
  return result;
}

Bytes take(TolvaneHostBuffer buffer) {
  Bytes bytes;
  if (buffer.data != nullptr) bytes.assign(buffer.data, buffer.data + buffer.len);
  TolvaneHostCallStatus status{};
  tolvane_host_buffer_free(buffer, &status);
  EXPECT_EQ(status.code, 0);
  return bytes;
}

bool Recording::waitUntil(const std::function<bool()>& predicate) {
  std::unique_lock lock(mutex);
  return changed.wait_for(lock, kEventBound, predicate);
}

void Recording::notify(const std::function<void()>& change) {
  // Notified under the lock, so that the waiter cannot go away mid-notify.
  std::lock_guard lock(mutex);
  change();
  changed.notify_all();
}

namespace {

// The harness's state is never destroyed: the library may still call the
// tables while the process exits.
std::mutex& handlesMutex = *new std::mutex();
std::map<std::uint64_t, std::shared_ptr<TestEventHandler>>& eventHandlers =
    *new std::map<std::uint64_t, std::shared_ptr<TestEventHandler>>();
std::map<std::uint64_t, std::shared_ptr<Recording>>& logHandlers =
    *new std::map<std::uint64_t, std::shared_ptr<Recording>>();
std::uint64_t nextHandle = 1;

// Stores `object` under a new odd handle (application objects are odd) and
// returns the handle. The caller holds `handlesMutex`.
template <class T>
std::uint64_t insertLocked(std::map<std::uint64_t, std::shared_ptr<T>>& handles, std::shared_ptr<T> object) {
  std::uint64_t handle = nextHandle;
  nextHandle += 2;
  handles.emplace(handle, std::move(object));
  return handle;
}

std::shared_ptr<TestEventHandler> eventHandler(std::uint64_t handle) {
  std::lock_guard lock(handlesMutex);
  auto it = eventHandlers.find(handle);
  return it == eventHandlers.end() ? nullptr : it->second;
}

std::shared_ptr<Recording> logHandler(std::uint64_t handle) {
  std::lock_guard lock(handlesMutex);
  auto it = logHandlers.find(handle);
  return it == logHandlers.end() ? nullptr : it->second;
}

std::int32_t readTag(TolvaneHostBuffer level) {
  auto bytes = take(level);
  ByteReader reader(bytes.data(), bytes.size());
  return reader.i32();
}

void staleHandle(TolvaneHostCallStatus* status) {
  status->code = 2;
  status->errorBuf = buffer("unexpectedStaleHandle");
}

// Foreign futures handed out for requests: handle -> recording.
std::map<std::uint64_t, std::shared_ptr<Recording>>& foreignFutures =
    *new std::map<std::uint64_t, std::shared_ptr<Recording>>();
std::uint64_t nextForeignFuture = 1;

void freeForeignFuture(std::uint64_t handle) {
  std::shared_ptr<Recording> recording;
  {
    std::lock_guard lock(handlesMutex);
    auto it = foreignFutures.find(handle);
    if (it == foreignFutures.end()) {
      ADD_FAILURE() << "foreign future " << handle << " freed twice or never made";
      return;
    }
    recording = it->second;
    foreignFutures.erase(it);
  }
  recording->notify([&] { ++recording->foreignFuturesFreed; });
}

const TolvaneHostEventHandlerVTable eventVTable{
    [](std::uint64_t handle) {
      std::shared_ptr<TestEventHandler> handler;
      {
        std::lock_guard lock(handlesMutex);
        auto it = eventHandlers.find(handle);
        if (it == eventHandlers.end()) return;
        handler = it->second;
        eventHandlers.erase(it);
      }
      handler->recording->notify([&] { ++handler->recording->freed; });
    },
    [](std::uint64_t handle) -> std::uint64_t {
      std::lock_guard lock(handlesMutex);
      return insertLocked(eventHandlers, eventHandlers.at(handle));
    },
    [](std::uint64_t handle, TolvaneHostBuffer level, TolvaneHostBuffer message, void*, TolvaneHostCallStatus* status) {
      auto tag = readTag(level);
      auto text = textOf(take(message));
      auto handler = eventHandler(handle);
      if (!handler) return staleHandle(status);
      handler->recording->notify([&] { handler->recording->logs.emplace_back(tag, text); });
    },
    [](std::uint64_t handle, TolvaneHostBuffer line, TolvaneHostBuffer timestamp, void*,
       TolvaneHostCallStatus* status) {
      auto text = textOf(take(line));
      auto stampBytes = take(timestamp);
      ByteReader reader(stampBytes.data(), stampBytes.size());
      std::string stamp = reader.optionalMarker() ? reader.text() : "-";
      auto handler = eventHandler(handle);
      if (!handler) return staleHandle(status);
      handler->recording->notify([&] { handler->recording->performance.emplace_back(text, stamp); });
    },
    [](std::uint64_t handle, void*, TolvaneHostCallStatus* status) {
      auto handler = eventHandler(handle);
      if (!handler) return staleHandle(status);
      handler->recording->notify([&] { ++handler->recording->failures; });
    },
    [](std::uint64_t handle, TolvaneHostBuffer uuid, TolvaneHostBuffer method, TolvaneHostBuffer destination,
       TolvaneHostBuffer data, TolvaneHostForeignFutureCompleteBuffer complete, std::uint64_t callbackData,
       TolvaneHostForeignFuture* future) {
      take(uuid);
      auto methodText = textOf(take(method));
      auto destinationTag = readTag(destination);
      auto dataBytes = take(data);
      ByteReader reader(dataBytes.data(), dataBytes.size());
      auto payload = reader.bytes();
      auto handler = eventHandler(handle);
      {
        std::lock_guard lock(handlesMutex);
        future->handle = nextForeignFuture++;
        future->free = &freeForeignFuture;
        foreignFutures.emplace(future->handle, handler ? handler->recording : std::make_shared<Recording>());
      }
      if (handler) handler->recording->notify([&] { handler->recording->requests.push_back(methodText); });
      // Answered from another thread, as an application task would.
      std::thread([handler, methodText, destinationTag, payload, complete, callbackData] {
        TolvaneHostForeignFutureResultBuffer result{};
        std::pair<std::int8_t, Bytes> answer{1, methodNotImplemented(methodText, destinationTag)};
        if (!handler) {
          answer = {2, bytesOf("unexpectedStaleHandle")};
        } else if (handler->answer) {
          answer = handler->answer(methodText, destinationTag, payload);
        }
        result.callStatus.code = answer.first;
        if (answer.first == 0) {
          ByteWriter writer;
          writer.bytes(answer.second.data(), answer.second.size());
          result.returnValue = buffer(writer.data());
        } else {
          result.callStatus.errorBuf = buffer(answer.second);
        }
        complete(callbackData, result);
      }).detach();
    },
    [](std::uint64_t handle, TolvaneHostBuffer method, TolvaneHostBuffer data, TolvaneHostBuffer destinations, void*,
       TolvaneHostCallStatus* status) {
      auto methodText = textOf(take(method));
      auto dataBytes = take(data);
      auto listBytes = take(destinations);
      ByteReader dataReader(dataBytes.data(), dataBytes.size());
      auto payload = textOf(dataReader.bytes());
      ByteReader listReader(listBytes.data(), listBytes.size());
      std::vector<std::string> list(listReader.count());
      for (auto& entry : list) entry = listReader.text();
      auto handler = eventHandler(handle);
      if (!handler) return staleHandle(status);
      handler->recording->notify([&] { handler->recording->notifications.emplace_back(methodText, payload, list); });
    },
};

const TolvaneHostLogHandlerVTable logVTable{
    [](std::uint64_t handle) {
      std::shared_ptr<Recording> recording;
      {
        std::lock_guard lock(handlesMutex);
        auto it = logHandlers.find(handle);
        if (it == logHandlers.end()) return;
        recording = it->second;
        logHandlers.erase(it);
      }
      recording->notify([&] { ++recording->freed; });
    },
    [](std::uint64_t handle) -> std::uint64_t {
      std::lock_guard lock(handlesMutex);
      return insertLocked(logHandlers, logHandlers.at(handle));
    },
    [](std::uint64_t handle, TolvaneHostBuffer level, TolvaneHostBuffer message, void*, TolvaneHostCallStatus* status) {
      auto tag = readTag(level);
      auto text = textOf(take(message));
      auto recording = logHandler(handle);
      if (!recording) return staleHandle(status);
      recording->notify([&] { recording->logs.emplace_back(tag, text); });
    },
    [](std::uint64_t handle, TolvaneHostBuffer message, void*, TolvaneHostCallStatus* status) {
      auto text = textOf(take(message));
      auto recording = logHandler(handle);
      if (!recording) return staleHandle(status);
      recording->notify([&] { recording->logs.emplace_back(0, "panic: " + text); });
    },
};

void registerTables() {
  static std::once_flag once;
  std::call_once(once, [] {
    tolvane_host_register_event_handler_vtable(&eventVTable);
    tolvane_host_register_log_handler_vtable(&logVTable);
  });
}

// Continuations: results by handle, and how often each was called.
std::mutex& continuationMutex = *new std::mutex();
std::condition_variable& continuationArrived = *new std::condition_variable();
std::map<std::uint64_t, std::int8_t>& continuationResults = *new std::map<std::uint64_t, std::int8_t>();
std::map<std::uint64_t, int>& continuationCounts = *new std::map<std::uint64_t, int>();
std::uint64_t nextContinuation = 1;

void onContinuation(std::uint64_t handle, std::int8_t pollResult) {
  std::lock_guard lock(continuationMutex);
  continuationResults[handle] = pollResult;
  ++continuationCounts[handle];
  continuationArrived.notify_all();
}

void pollUntilReady(TolvaneHostFuture future, bool withBuffer) {
  for (;;) {
    std::uint64_t handle;
    {
      std::lock_guard lock(continuationMutex);
      handle = nextContinuation++;
    }
    if (withBuffer) {
      tolvane_host_future_poll_buffer(future, &onContinuation, handle);
    } else {
      tolvane_host_future_poll_void(future, &onContinuation, handle);
    }
    std::unique_lock lock(continuationMutex);
    bool arrived =
        continuationArrived.wait_for(lock, kEventBound, [&] { return continuationResults.count(handle) > 0; });
    if (!arrived) {
      ADD_FAILURE() << "future " << future << " never called its continuation";
      return;
    }
    if (continuationResults[handle] == TOLVANE_HOST_POLL_READY) return;
  }
}

}  // namespace

std::uint64_t lowerEventHandler(std::shared_ptr<TestEventHandler> handler) {
  registerTables();
  std::lock_guard lock(handlesMutex);
  return insertLocked(eventHandlers, std::move(handler));
}

std::uint64_t lowerLogHandler(std::shared_ptr<Recording> recording) {
  registerTables();
  std::lock_guard lock(handlesMutex);
  return insertLocked(logHandlers, std::move(recording));
}

std::size_t liveApplicationHandles() {
  std::lock_guard lock(handlesMutex);
  return eventHandlers.size() + logHandlers.size() + foreignFutures.size();
}

FutureResult awaitBuffer(TolvaneHostFuture future) {
  pollUntilReady(future, true);
  TolvaneHostCallStatus status{};
  auto value = tolvane_host_future_complete_buffer(future, &status);
  tolvane_host_future_free_buffer(future);
  FutureResult result;
  result.code = status.code;
  result.value = take(value);
  result.error = take(status.errorBuf);
  return result;
}

FutureResult awaitVoid(TolvaneHostFuture future) {
  pollUntilReady(future, false);
  TolvaneHostCallStatus status{};
  tolvane_host_future_complete_void(future, &status);
  tolvane_host_future_free_void(future);
  FutureResult result;
  result.code = status.code;
  result.error = take(status.errorBuf);
  return result;
}

std::map<std::uint64_t, int> continuationCalls() {
  std::lock_guard lock(continuationMutex);
  return continuationCounts;
}

Bytes tagCoding(std::int32_t tag) {
  ByteWriter writer;
  writer.tag(tag);
  return writer.take();
}

Bytes textCoding(std::string_view text) {
  ByteWriter writer;
  writer.text(text);
  return writer.take();
}

Bytes methodNotImplemented(std::string_view method, std::int32_t destination) {
  ByteWriter writer;
  writer.tag(2);
  writer.text(method);
  writer.tag(destination);
  return writer.take();
}

}  // namespace host_testing
