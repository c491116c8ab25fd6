// One native request through the handler registry, as a router serves it:
// look the method up, decode the argument, run a trivial handler, encode
// its reply. The baseline, measured in the same run, is a plain Boost.JSON
// parse and serialise of the same request bytes. Two more rows split the
// request's cost: the shared decoder alone on the request, the shared
// encoder alone on the reply.

#include <benchmark/benchmark.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/describe.hpp>
#include <boost/json.hpp>
#include <optional>
#include <string>

#include "TolvaneIPC/RequestHandlerRegistry.hpp"

namespace bench {

using tolvane::Async;
using tolvane::IPCComponent;

struct Bounds {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
};
BOOST_DESCRIBE_STRUCT(Bounds, (), (x, y, width, height))

struct MoveInput {
  long windowId = 0;
  Bounds bounds;
  bool animate = false;
  std::string display;
  std::optional<std::string> reason;
};
BOOST_DESCRIBE_STRUCT(MoveInput, (), (windowId, bounds, animate, display, reason))

struct MoveOutput {
  long windowId = 0;
  Bounds bounds;
  bool moved = false;
};
BOOST_DESCRIBE_STRUCT(MoveOutput, (), (windowId, bounds, moved))

// Does no work: the figure is the shared path around a handler.
struct WindowManagementSetWindowBoundsHandler {
  static constexpr std::string_view method = "windowManagement.setWindowBounds";
  using Input = MoveInput;
  using Output = MoveOutput;
  static Async<Output> handle(Input input, IPCComponent) { co_return Output{input.windowId, input.bounds, true}; }
};

struct Provider {
  static tolvane::RequestHandlerSlots requestHandlerSlots() {
    return tolvane::RequestHandlerSlots::notImplemented().replace<WindowManagementSetWindowBoundsHandler>();
  }
};

constexpr std::string_view kRequest =
    R"({"windowId":4242,"bounds":{"x":120.5,"y":64,"width":1280,"height":800},"animate":true,)"
    R"("display":"Built-in Retina Display","reason":"layout"})";

}  // namespace bench

namespace {

void BM_RegistryRequest(benchmark::State& state) {
  auto table = tolvane::makeRequestHandlerTable<bench::Provider>();
  boost::asio::io_context context;
  // The loop runs inside one coroutine, as a router's task would, so the
  // figure holds the entry's own coroutine but not a task start.
  const auto source = tolvane::IPCComponent::backend();
  const tolvane::RequestOptions options;
  auto serve = [&]() -> tolvane::Async<void> {
    for (auto _ : state) {
      auto found = table.find(bench::WindowManagementSetWindowBoundsHandler::method);
      std::string data(bench::kRequest);
      auto result = co_await found->second(data, source, options);
      std::string reply = tolvane::JSON::encoder().encodeRef(result->ref());
      benchmark::DoNotOptimize(reply);
    }
  };
  boost::asio::co_spawn(context, serve, boost::asio::detached);
  context.run();
}
BENCHMARK(BM_RegistryRequest);

void BM_BoostJSONParseSerialise(benchmark::State& state) {
  for (auto _ : state) {
    std::string text = boost::json::serialize(boost::json::parse(bench::kRequest));
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK(BM_BoostJSONParseSerialise);

void BM_RequestDecodeOnly(benchmark::State& state) {
  for (auto _ : state) {
    auto input = tolvane::JSON::decoder().decode<bench::MoveInput>(bench::kRequest);
    benchmark::DoNotOptimize(input);
  }
}
BENCHMARK(BM_RequestDecodeOnly);

void BM_ReplyEncodeOnly(benchmark::State& state) {
  bench::MoveOutput output{4242, {120.5, 64, 1280, 800}, true};
  for (auto _ : state) {
    std::string reply = tolvane::JSON::encoder().encode(output);
    benchmark::DoNotOptimize(reply);
  }
}
BENCHMARK(BM_ReplyEncodeOnly);

}  // namespace

BENCHMARK_MAIN();
