// "system.getProcessMemoryUsage" through the handler table, as the
// backend's request runs it (reading this process's /proc files, parsing
// them, the allocator's figures and the reply's JSON), beside the baseline
// of the same run: reading the same files' bytes alone.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "Ratios.hpp"
#include "TolvaneDesktopApp/SystemHandlers/SystemHandlers.hpp"
#include "TolvaneIPC/JSON.hpp"
#include "TolvaneIPC/RequestHandlerRegistry.hpp"
#include "TolvaneKitTesting/Blocking.hpp"

namespace {

const tolvane::RequestHandlerTable& table() {
  // Built on the first call and kept by a pointer that is never deleted, so no destructor runs for
  // the table at exit.
  static const auto* made = [] {
    auto slots = tolvane::RequestHandlerSlots::notImplemented();
    tolvane::SystemHandlers::replaceSystemHandlers(slots);
    return new tolvane::RequestHandlerTable(  // NOLINT(cppcoreguidelines-owning-memory): the process's
        tolvane::makeRequestHandlerTable(slots));
  }();
  return *made;
}

void BM_MemoryUsageThroughTheRegistry(benchmark::State& state) {
  auto entry = table().at("system.getProcessMemoryUsage");
  for (auto _ : state) {
    auto result = tolvane::testing::runBlocking([entry]() -> tolvane::Async<tolvane::RequestHandlerResult> {
      // The input is the JSON text for null, not an empty string.
      auto reply = co_await entry("null", tolvane::IPCComponent::backend(), tolvane::RequestOptions{});
      co_return reply;
    });
    // Encoded on the benchmark's thread after the wait, yet still inside the loop, so the reply's
    // JSON is timed.
    auto text = tolvane::JSON::encoder().encodeRef(result->ref());
    benchmark::DoNotOptimize(text);
  }
}

// The bytes of one file, read whole.
std::size_t readAll(const std::string& path) {
  int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  // A file that can't be opened counts as 0 bytes, so a thread that ends while its folder is being
  // listed doesn't stop the run.
  if (descriptor < 0) return 0;
  std::array<char, 65536> buffer{};
  std::size_t total = 0;
  // Files in /proc don't tell their length beforehand and may hand out less than the buffer holds,
  // so reading goes on until `read` gives 0 or fails; the bytes counted so far are kept.
  for (;;) {
    auto count = ::read(descriptor, buffer.data(), buffer.size());
    if (count <= 0) break;
    total += static_cast<std::size_t>(count);
  }
  ::close(descriptor);
  return total;
}

void BM_ReadingTheProcFilesAlone(benchmark::State& state) {
  for (auto _ : state) {
    std::size_t total = readAll("/proc/self/status") + readAll("/proc/self/smaps");
    std::error_code error;
    // The `error_code` overloads keep a failed listing from throwing: the loop just ends. There is
    // one folder per thread, so the cost grows with the threads alive in this process.
    for (std::filesystem::directory_iterator tasks("/proc/self/task", error), end; !error && tasks != end;
         tasks.increment(error)) {
      total += readAll((tasks->path() / "children").string());
    }
    benchmark::DoNotOptimize(total);
  }
}

BENCHMARK(BM_MemoryUsageThroughTheRegistry)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_ReadingTheProcFilesAlone)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  // An aim of 2 is met up to and including twice the baseline: 300 µs beside 150 µs gives 2.00x
  // and "met", 330 µs gives 2.20x and "MISSED".
  return tolvane::bench::runWithRatios(
      argc, argv,
      {{"system.getProcessMemoryUsage / reading its /proc files", "BM_MemoryUsageThroughTheRegistry/real_time",
        "BM_ReadingTheProcFilesAlone/real_time", 2}});
}
