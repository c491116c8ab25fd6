// A request round trip through the binding layer, `Coordinator::send` to the
// stand-in backend's `echo` and back, beside the raw round trip of the same
// request over a socket pair to a backend process of the same kind that this
// program starts itself (same script, same framing, no library). Between the
// two, the same send through the library's C functions from a thread that
// blocks on each poll, which shows what the binding layer and the task
// runtime add to the library's own cost. All are sequential: one request in
// flight, the next sent when the reply is in. The ratios to the raw round
// trip come last.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "Ratios.hpp"
#include "TolvaneHostShared/Coordinator.hpp"
#include "TolvaneHostSharedTesting/NullEventHandler.hpp"
#include "TolvaneHostSharedTesting/SampleConfig.hpp"
#include "TolvaneKit/Concurrency/Task.hpp"
#include "TolvaneKitTesting/TemporaryFolder.hpp"

extern char** environ;

using namespace tolvane;

namespace {

constexpr int kBatch = 100;

// The request's payload: a JSON object whose text is `size` bytes long.
std::string payloadOfSize(std::size_t size) {
  const std::string head = R"({"query":")";
  const std::string tail = R"("})";
  return head + std::string(size - head.size() - tail.size(), 'x') + tail;
}

// Runs `operation` as a runtime task on the shared pool and waits for it.
template <class F>
void runTask(F operation) {
  std::promise<void> done;
  auto task = startTask(std::move(operation));
  task.state()->whenFinished([&done] { done.set_value(); });
  done.get_future().wait();
  if (task.state()->error()) std::rethrow_exception(task.state()->error());
}

// --- The raw backend: the same script on a socket pair of our own.

void writeAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    ssize_t written = ::write(fd, data, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) throw std::runtime_error("write to the backend failed");
    data += written;
    size -= static_cast<std::size_t>(written);
  }
}

void readAll(int fd, char* data, std::size_t size) {
  while (size > 0) {
    ssize_t got = ::read(fd, data, size);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) throw std::runtime_error("the backend closed the channel");
    data += got;
    size -= static_cast<std::size_t>(got);
  }
}

bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

std::string frameOf(const std::string& body) {
  auto length = static_cast<std::uint32_t>(body.size());
  std::string frame(4, '\0');
  frame[0] = static_cast<char>(length >> 24);
  frame[1] = static_cast<char>(length >> 16);
  frame[2] = static_cast<char>(length >> 8);
  frame[3] = static_cast<char>(length);
  return frame + body;
}

class RawBackend {
 public:
  RawBackend() {
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) throw std::runtime_error("socketpair failed");
    fd_ = pair[0];
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pair[1], 3);  // dup2 clears close-on-exec
    std::string node = TOLVANE_NODE_EXECUTABLE;
    std::string script = TOLVANE_BACKEND_SCRIPT;
    std::string channel = "--channel-fd=3";
    std::array<char*, 4> argv{node.data(), script.data(), channel.data(), nullptr};
    std::string path = "PATH=/usr/bin:/bin";
    std::array<char*, 2> envp{path.data(), nullptr};
    int spawned = posix_spawn(&pid_, node.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(pair[1]);
    if (spawned != 0) throw std::runtime_error("spawning the backend failed");

    auto secrets = tolvane::testing::randomSecrets();
    std::string init = R"({"type":"init","secrets":{"databaseKey":")" + secrets.databaseKey +
                       R"(","signatureSecret":")" + secrets.signatureSecret +
                       R"("},"tracing":null,"isDevServerRunning":false,"enablePerformanceMetrics":false})";
    writeFrame(init);
    while (!startsWith(readFrame(), R"({"type":"ready")")) {
    }
  }
  ~RawBackend() {
    ::close(fd_);  // the backend exits when its channel closes
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }

  void writeFrame(const std::string& body) {
    std::string frame = frameOf(body);
    writeAll(fd_, frame.data(), frame.size());
  }

  std::string readFrame() {
    unsigned char head[4];
    readAll(fd_, reinterpret_cast<char*>(head), 4);
    std::uint32_t length = (std::uint32_t{head[0]} << 24) | (std::uint32_t{head[1]} << 16) |
                           (std::uint32_t{head[2]} << 8) | std::uint32_t{head[3]};
    std::string body(length, '\0');
    readAll(fd_, body.data(), length);
    return body;
  }

  // Sends one framed request and reads frames until its response (log lines
  // the backend sends on its own are skipped); returns the response's size.
  std::size_t roundTrip(const std::string& request) {
    writeFrame(request);
    for (;;) {
      std::string frame = readFrame();
      if (startsWith(frame, R"({"type":"response")")) return frame.size();
    }
  }

 private:
  int fd_ = -1;
  pid_t pid_ = 0;
};

// --- The shared setup: both backends run for the whole program.

struct Backends {
  tolvane::testing::TemporaryFolder folder{"tolvane-coordinator-bench"};
  std::unique_ptr<Coordinator> coordinator;
  std::unique_ptr<RawBackend> raw;
};

Backends* backends = nullptr;

void startBackends() {
  backends = new Backends();
  Config config = tolvane::testing::sampleConfig(backends->folder.path());
  // A backend that dies spoils the figures: it is not restarted.
  config.maxRestartAttempt = 0;
  backends->coordinator = std::make_unique<Coordinator>(config, std::make_shared<tolvane::testing::NullEventHandler>());
  auto* coordinator = backends->coordinator.get();
  runTask([coordinator]() -> Async<void> { co_await coordinator->start(); });

  backends->raw = std::make_unique<RawBackend>();
}

void stopBackends() {
  auto* coordinator = backends->coordinator.get();
  runTask([coordinator]() -> Async<void> { co_await coordinator->stop(); });
  backends->coordinator.reset();
  backends->raw.reset();
  delete backends;
  backends = nullptr;
  shutdownCoordinatorRuntime(10);
}

// --- The benchmarks.

void BM_CoordinatorSendRoundTrip(benchmark::State& state) {
  auto* coordinator = backends->coordinator.get();
  const std::string payload = payloadOfSize(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    runTask([coordinator, payload]() -> Async<void> {
      for (int i = 0; i < kBatch; ++i) {
        // Arguments that own memory are named first (g++ 12 and temporaries
        // in awaited calls).
        std::string method = "echo";
        auto data = Foundation::Data::fromString(payload);
        auto reply =
            co_await coordinator->send(std::nullopt, std::move(method), std::move(data), std::nullopt, std::nullopt);
        benchmark::DoNotOptimize(reply.data);
      }
    });
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
  state.SetBytesProcessed(state.iterations() * kBatch * state.range(0));
}
BENCHMARK(BM_CoordinatorSendRoundTrip)->Arg(64)->Arg(16 << 10)->UseRealTime()->Unit(benchmark::kMicrosecond);

// The library alone: its C functions called from this thread, which waits
// for each poll result on a condition variable.
struct BlockingPoll {
  std::mutex mutex;
  std::condition_variable answered;
  std::optional<std::int8_t> result;

  static void onPoll(std::uint64_t handle, std::int8_t result) {
    auto* poll = reinterpret_cast<BlockingPoll*>(static_cast<std::uintptr_t>(handle));
    std::lock_guard lock(poll->mutex);
    poll->result = result;
    poll->answered.notify_one();
  }

  std::int8_t wait(TolvaneHostFuture future) {
    {
      std::lock_guard lock(mutex);
      result.reset();
    }
    tolvane_host_future_poll_buffer(future, &BlockingPoll::onPoll,
                                    static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(this)));
    std::unique_lock lock(mutex);
    answered.wait(lock, [this] { return result.has_value(); });
    return *result;
  }
};

void BM_LibrarySendRoundTrip(benchmark::State& state) {
  auto* coordinator = backends->coordinator.get();
  const std::string payload = payloadOfSize(static_cast<std::size_t>(state.range(0)));
  // The data argument's coding: byte count, then the bytes.
  HostWriter writer;
  hostWrite(writer, Foundation::Data::fromString(payload));
  const std::vector<std::uint8_t> dataCoding = writer.bytes();
  const std::vector<std::uint8_t> absent{0};
  BlockingPoll poll;
  for (auto _ : state) {
    for (int i = 0; i < kBatch; ++i) {
      auto future = tolvane_host_coordinator_send(coordinator->cloneHandle(), lowerBytes(absent), lowerText("echo"),
                                                  lowerBytes(dataCoding), lowerBytes(absent), lowerBytes(absent));
      while (poll.wait(future) != TOLVANE_HOST_POLL_READY) {
      }
      TolvaneHostCallStatus status{};
      TolvaneHostBuffer reply = tolvane_host_future_complete_buffer(future, &status);
      if (status.code != 0) throw std::runtime_error("the library's send failed");
      benchmark::DoNotOptimize(reply.data);
      tolvane_host_buffer_free(reply, &status);
      tolvane_host_future_free_buffer(future);
    }
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
  state.SetBytesProcessed(state.iterations() * kBatch * state.range(0));
}
BENCHMARK(BM_LibrarySendRoundTrip)->Arg(64)->Arg(16 << 10)->UseRealTime()->Unit(benchmark::kMicrosecond);

// The baseline: the request frame the library would write, written and its
// response read by this thread, with the same echo in the same script.
void BM_RawSocketPairRoundTrip(benchmark::State& state) {
  auto* raw = backends->raw.get();
  const std::string payload = payloadOfSize(static_cast<std::size_t>(state.range(0)));
  std::int64_t id = 1;
  for (auto _ : state) {
    for (int i = 0; i < kBatch; ++i) {
      std::string request =
          R"({"type":"request","id":)" + std::to_string(id++) + R"(,"method":"echo","data":)" + payload + "}";
      benchmark::DoNotOptimize(raw->roundTrip(request));
    }
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
  state.SetBytesProcessed(state.iterations() * kBatch * state.range(0));
}
BENCHMARK(BM_RawSocketPairRoundTrip)->Arg(64)->Arg(16 << 10)->UseRealTime()->Unit(benchmark::kMicrosecond);

// The raw round trip again, but with the reply read by a second thread that
// hands it to this one, as the library's own I/O thread does: the floor of
// any design that reads the channel on a thread of its own. (The binding
// adds one more hand-off: the reply resumes the waiting task on the pool.)
void BM_RawSocketPairWithReaderThread(benchmark::State& state) {
  auto* raw = backends->raw.get();
  const std::string payload = payloadOfSize(static_cast<std::size_t>(state.range(0)));
  std::mutex mutex;
  std::condition_variable answered;
  std::int64_t repliesIn = 0;
  bool stopping = false;
  std::thread reader([&] {
    for (;;) {
      std::string frame = raw->readFrame();
      if (!startsWith(frame, R"({"type":"response")")) continue;
      std::lock_guard lock(mutex);
      ++repliesIn;
      answered.notify_one();
      if (stopping) return;
    }
  });
  std::int64_t id = 1;
  std::int64_t sent = 0;
  auto roundTrip = [&] {
    raw->writeFrame(R"({"type":"request","id":)" + std::to_string(id++) + R"(,"method":"echo","data":)" + payload +
                    "}");
    ++sent;
    std::unique_lock lock(mutex);
    answered.wait(lock, [&] { return repliesIn == sent; });
  };
  for (auto _ : state) {
    for (int i = 0; i < kBatch; ++i) roundTrip();
  }
  {
    std::lock_guard lock(mutex);
    stopping = true;
  }
  roundTrip();  // its reply lets the reader see that it is done
  reader.join();
  state.SetItemsProcessed(state.iterations() * kBatch);
  state.SetBytesProcessed(state.iterations() * kBatch * state.range(0));
}
BENCHMARK(BM_RawSocketPairWithReaderThread)->Arg(64)->Arg(16 << 10)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  return tolvane::bench::runWithRatios(
      argc, argv,
      {
          {"core-library round trip through the binding, 64 B", "BM_CoordinatorSendRoundTrip/64/real_time",
           "BM_RawSocketPairRoundTrip/64/real_time", 1.5},
          {"core-library round trip through the binding, 16 KiB", "BM_CoordinatorSendRoundTrip/16384/real_time",
           "BM_RawSocketPairRoundTrip/16384/real_time", 1.5},
          {"the library's C functions alone, 64 B", "BM_LibrarySendRoundTrip/64/real_time",
           "BM_RawSocketPairRoundTrip/64/real_time"},
          {"the library's C functions alone, 16 KiB", "BM_LibrarySendRoundTrip/16384/real_time",
           "BM_RawSocketPairRoundTrip/16384/real_time"},
          {"the raw round trip with a reader thread, 64 B", "BM_RawSocketPairWithReaderThread/64/real_time",
           "BM_RawSocketPairRoundTrip/64/real_time"},
          {"the raw round trip with a reader thread, 16 KiB", "BM_RawSocketPairWithReaderThread/16384/real_time",
           "BM_RawSocketPairRoundTrip/16384/real_time"},
          {"the binding beside the raw round trip with a reader thread, 64 B",
           "BM_CoordinatorSendRoundTrip/64/real_time", "BM_RawSocketPairWithReaderThread/64/real_time"},
          {"the binding beside the raw round trip with a reader thread, 16 KiB",
           "BM_CoordinatorSendRoundTrip/16384/real_time", "BM_RawSocketPairWithReaderThread/16384/real_time"},
      },
      startBackends, stopBackends);
}
