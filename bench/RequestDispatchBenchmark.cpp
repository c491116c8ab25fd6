// One typed request to the backend (the input encoded, sent through the
// coordinator, the reply decoded into its record) beside the binding layer's
// raw send of the same bytes, both through the core library to the stand-in
// backend's `echo`, and both again against the scripted coordinator, where
// only the dispatch's own cost remains. Sequential: one request in flight.
// The ratios to the raw sends come last.
#include <benchmark/benchmark.h>

#include <future>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Ratios.hpp"
#include "TolvaneDesktopApp/RequestDispatch/SendRequest.hpp"
#include "TolvaneHostShared/Coordinator.hpp"
#include "TolvaneHostShared/HostCallFrame.hpp"
#include "TolvaneHostSharedTesting/NullEventHandler.hpp"
#include "TolvaneHostSharedTesting/SampleConfig.hpp"
#include "TolvaneHostSharedTesting/ScriptedCoordinator.hpp"
#include "TolvaneKitTesting/TemporaryFolder.hpp"

using namespace tolvane;

namespace {

// Requests per timed iteration. Each iteration pays once for starting a task and waking the
// waiting thread, and the batch spreads that cost over 100 requests. The reported time is
// therefore for 100 requests, not one.
constexpr int kBatch = 100;

// The request and its reply: the backend echoes the record back.
struct EchoRecord {
  std::string query;
  std::vector<std::string> tags;
  double weight = 0;
  bool operator==(const EchoRecord&) const = default;
};
// Boost.Describe sees only the members named here, so a field added to the struct must be added to
// this list too.
BOOST_DESCRIBE_STRUCT(EchoRecord, (), (query, tags, weight))

EchoRecord recordOfSize(std::size_t size) {
  // The size counts the characters of `query` alone. The tags, the weight and the JSON punctuation
  // come on top, so the 64 case sends more than 64 bytes.
  return EchoRecord{std::string(size, 'x'), {"alpha", "beta", "gamma"}, 0.25};
}

// Blocks the calling thread until the operation has finished, so the operation must not need that
// thread to make progress.
template <class F>
void runTask(F operation) {
  std::promise<void> done;
  auto task = startTask(std::move(operation));
  task.state()->whenFinished([&done] { done.set_value(); });
  done.get_future().wait();
  // The error is read only after the wait, once the task has finished, and is thrown again on the
  // caller's thread. A failed request thus leaves the benchmark as an exception instead of being
  // timed as a quick one.
  if (task.state()->error()) std::rethrow_exception(task.state()->error());
}

// Hands out the coordinator it was built with and starts nothing, so a typed request still awaits
// a handle but never a launch.
class FixedBackend final : public BackendHandle {
 public:
  explicit FixedBackend(std::shared_ptr<CoordinatorInterface> coordinator) : coordinator_(std::move(coordinator)) {}
  Async<std::shared_ptr<CoordinatorInterface>> coordinator() override { co_return coordinator_; }

 private:
  std::shared_ptr<CoordinatorInterface> coordinator_;
};

// State shared by all four benchmarks. `library` stays null until `start` fills it, because its
// configuration needs the folder's path. Members are destroyed in reverse order, so the folder,
// declared first, goes last.
struct Setup {
  tolvane::testing::TemporaryFolder folder{"tolvane-request-dispatch-bench"};
  std::shared_ptr<Coordinator> library;
  std::shared_ptr<tolvane::testing::ScriptedCoordinator> scripted =
      std::make_shared<tolvane::testing::ScriptedCoordinator>();
  std::shared_ptr<ApplicationContext> libraryContext = std::make_shared<ApplicationContext>();
  std::shared_ptr<ApplicationContext> scriptedContext = std::make_shared<ApplicationContext>();
};

// Set only between `start` and `stop`; the benchmarks dereference it without a check.
Setup* setup = nullptr;

void start() {
  setup = new Setup();
  Config config = tolvane::testing::sampleConfig(setup->folder.path());
  config.maxRestartAttempt = 0;  // a backend that dies spoils the figures
  setup->library = std::make_shared<Coordinator>(config, std::make_shared<tolvane::testing::NullEventHandler>());
  auto library = setup->library;
  runTask([library]() -> Async<void> { co_await library->start(); });
  auto libraryContext = setup->libraryContext;
  auto scriptedContext = setup->scriptedContext;
  auto scripted = setup->scripted;
  runTask([libraryContext, library, scriptedContext, scripted]() -> Async<void> {
    co_await libraryContext->backend().set(std::make_shared<FixedBackend>(library));
    co_await scriptedContext->backend().set(std::make_shared<FixedBackend>(scripted));
  });
}

void stop() {
  // This copy keeps the coordinator alive past the `delete` below, until the function returns.
  auto library = setup->library;
  runTask([library]() -> Async<void> { co_await library->stop(); });
  delete setup;
  setup = nullptr;
  shutdownCoordinatorRuntime(10);
}

std::shared_ptr<CoordinatorInterface> coordinatorFor(bool scripted) {
  if (scripted) return setup->scripted;
  return setup->library;
}

// The typed request: encode, wait for the handle, send, decode.
void typedRequest(benchmark::State& state, bool scripted) {
  auto context = scripted ? setup->scriptedContext : setup->libraryContext;
  const auto record = recordOfSize(static_cast<std::size_t>(state.range(0)));
  // Encoded before the timed loop. The scripted reply is the record's own JSON, so decoding it
  // gives back the record that was sent. It is set anew on each run because the size changes
  // between runs.
  setup->scripted->setReply("echo", Foundation::Data::fromString(JSON::encoder().encode(record)));
  for (auto _ : state) {
    runTask([context, record]() -> Async<void> {
      for (int i = 0; i < kBatch; ++i) {
        auto sending = sendRequest<EchoRecord>(context, CallerIsolation(), IPCComponent::backend(), "echo", record);
        // Awaited before the next pass begins, which keeps one request in flight.
        auto reply = co_await std::move(sending);
        benchmark::DoNotOptimize(reply);
      }
    });
  }
  // Counts requests rather than batches: 1,000 iterations report 100,000 items.
  state.SetItemsProcessed(state.iterations() * kBatch);
}

// The same bytes through the coordinator's send alone.
void rawSend(benchmark::State& state, bool scripted) {
  auto coordinator = coordinatorFor(scripted);
  // Encoded once, outside the timing, so the loop below has no JSON work in either direction.
  const auto bytes = JSON::encoder().encode(recordOfSize(static_cast<std::size_t>(state.range(0))));
  setup->scripted->setReply("echo", Foundation::Data::fromString(bytes));
  for (auto _ : state) {
    runTask([coordinator, bytes]() -> Async<void> {
      for (int i = 0; i < kBatch; ++i) {
        std::string method = "echo";
        // Built afresh on each pass because the send below consumes it; that construction is part
        // of the raw figure.
        auto data = Foundation::Data::fromString(bytes);
        auto sending = coordinator->send(std::nullopt, std::move(method), std::move(data), std::nullopt, std::nullopt);
        auto reply = co_await std::move(sending);
        benchmark::DoNotOptimize(reply.data);
      }
    });
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}

void BM_TypedRequestThroughLibrary(benchmark::State& state) { typedRequest(state, false); }
void BM_RawSendThroughLibrary(benchmark::State& state) { rawSend(state, false); }
void BM_TypedRequestToScriptedCoordinator(benchmark::State& state) { typedRequest(state, true); }
void BM_RawSendToScriptedCoordinator(benchmark::State& state) { rawSend(state, true); }

// Wall time is used because the benchmark's thread sleeps in `runTask` while the work runs, and
// its CPU time would miss that. `UseRealTime` also appends `/real_time` to the name, and 16 << 10
// appears in it as 16384.
BENCHMARK(BM_TypedRequestThroughLibrary)->Arg(64)->Arg(16 << 10)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RawSendThroughLibrary)->Arg(64)->Arg(16 << 10)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TypedRequestToScriptedCoordinator)->Arg(64)->Arg(16 << 10)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RawSendToScriptedCoordinator)->Arg(64)->Arg(16 << 10)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace

// The names below must match the registered ones exactly: function, argument, then `real_time`.
// Changing an `Arg` above means changing them here as well.
int main(int argc, char** argv) {
  return tolvane::bench::runWithRatios(
      argc, argv,
      {
          {"typed request beside the raw send, library, 64 B", "BM_TypedRequestThroughLibrary/64/real_time",
           "BM_RawSendThroughLibrary/64/real_time", 1.2},
          {"typed request beside the raw send, library, 16 KiB", "BM_TypedRequestThroughLibrary/16384/real_time",
           "BM_RawSendThroughLibrary/16384/real_time", 1.2},
          {"typed request beside the raw send, scripted, 64 B", "BM_TypedRequestToScriptedCoordinator/64/real_time",
           "BM_RawSendToScriptedCoordinator/64/real_time"},
          {"typed request beside the raw send, scripted, 16 KiB",
           "BM_TypedRequestToScriptedCoordinator/16384/real_time", "BM_RawSendToScriptedCoordinator/16384/real_time"},
      },
      start, stop);
}
