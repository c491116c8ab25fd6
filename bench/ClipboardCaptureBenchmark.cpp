// The pasteboard helper's extraction of one captured change, in process on
// a world of its own: `extract` of a 20 KiB entry of three representations
// (text, HTML and RTF data, inline), and of a 1 MiB image (written to a
// private file), each beside reading the same types' bytes from the
// pasteboard alone: what the extraction costs over the reads it must make.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <boost/asio/post.hpp>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "AppKit/NSPasteboard.hpp"
#include "Pasteboard/ClipboardEntryExtractor.hpp"
#include "Ratios.hpp"
#include "SimulatedDesktop/SimulatedPasteboard.hpp"
#include "SimulatedDesktop/World.hpp"
#include "SimulatedDesktop/WorldLink.hpp"
#include "TolvaneKit/Concurrency/MainActor.hpp"
#include "TolvaneKitTesting/DrivenMainLoop.hpp"
#include "TolvaneKitTesting/ManualClock.hpp"
#include "TolvaneKitTesting/TemporaryFolder.hpp"

namespace {

constexpr const char* kBenchBoard = "Tolvane bench pasteboard";

// A world whose pasteboard this process uses, a private folder for the
// large contents, and the main loop on the benchmark's thread.
class Board {
 public:
  Board()
      : clock_(std::make_shared<tolvane::testing::ManualClock>()),
        world_(SimulatedDesktop::World::make({clock_, clock_})),
        link_(std::make_shared<SimulatedDesktop::LocalWorldLink>(world_)) {
    AppKit::NSPasteboard::install(std::make_shared<SimulatedDesktop::SimulatedPasteboard>(link_, ::getpid()));
    tolvane::ClipboardEntryExtractorEnvironment environment;
    environment.temporaryDirectory = folder_.path();
    environment.continuousClock = clock_;
    extractor_.emplace(environment);
  }
  ~Board() { AppKit::NSPasteboard::install(nullptr); }

  // Runs `body` on the main actor (a handler of the main loop) and returns
  // its value.
  template <class F>
  auto onMain(F body) {
    std::optional<decltype(body())> result;
    boost::asio::post(loop_.context(), [&] { result.emplace(body()); });
    while (!result) loop_.poll();
    return std::move(*result);
  }

  // Writes one item of `types` (each with `bytes` of data); returns the
  // change count.
  std::int64_t write(const std::vector<std::string>& types, std::size_t bytes) {
    return onMain([&] {
      auto pasteboard = AppKit::NSPasteboard::withName(kBenchBoard);
      auto count = pasteboard->clearContents();
      auto item = AppKit::NSPasteboardItem::make();
      for (const auto& type : types) {
        item->setData(Foundation::Data(std::vector<std::uint8_t>(bytes, 'a')), AppKit::NSPasteboardType(type));
      }
      pasteboard->writeObjects({item});
      return count;
    });
  }

  tolvane::XPC::Pasteboard::Entry extract(std::int64_t changeCount) {
    return onMain([&] {
      return extractor_->extract({changeCount, std::nullopt, AppKit::NSPasteboard::withName(kBenchBoard)});
    });
  }

  // Reads each type's bytes of the first item, as the extraction must.
  std::size_t readAlone(const std::vector<std::string>& types) {
    return onMain([&] {
      std::size_t total = 0;
      auto items = AppKit::NSPasteboard::withName(kBenchBoard)->pasteboardItems();
      for (const auto& type : types) {
        if (auto data = items->front()->dataForType(AppKit::NSPasteboardType(type))) total += data->size();
      }
      return total;
    });
  }

 private:
  tolvane::testing::DrivenMainLoop loop_;
  tolvane::testing::TemporaryFolder folder_{"clipboard-bench"};
  std::shared_ptr<tolvane::testing::ManualClock> clock_;
  std::shared_ptr<SimulatedDesktop::World> world_;
  std::shared_ptr<SimulatedDesktop::LocalWorldLink> link_;
  std::optional<tolvane::ClipboardEntryExtractor> extractor_;
};

const std::vector<std::string> kThreeTypes{"public.utf8-plain-text", "public.html", "public.rtf"};
constexpr std::size_t kThirdOf20KiB = 20 * 1024 / 3;
const std::vector<std::string> kImage{"public.png"};
constexpr std::size_t kOneMiB = std::size_t{1024} * 1024;

void BM_ExtractA20KiBEntryOfThreeRepresentations(benchmark::State& state) {
  Board board;
  auto count = board.write(kThreeTypes, kThirdOf20KiB);
  for (auto _ : state) benchmark::DoNotOptimize(board.extract(count));
}
BENCHMARK(BM_ExtractA20KiBEntryOfThreeRepresentations)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_ReadTheSameThreeTypesAlone(benchmark::State& state) {
  Board board;
  board.write(kThreeTypes, kThirdOf20KiB);
  for (auto _ : state) benchmark::DoNotOptimize(board.readAlone(kThreeTypes));
}
BENCHMARK(BM_ReadTheSameThreeTypesAlone)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_ExtractA1MiBImage(benchmark::State& state) {
  Board board;
  auto count = board.write(kImage, kOneMiB);
  for (auto _ : state) {
    auto entry = board.extract(count);
    state.PauseTiming();
    // The file is the helper's to remove after 30 s; here at once, so the
    // run does not fill the disk.
    std::filesystem::remove(entry.items.at(0).representations.at(0).content);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_ExtractA1MiBImage)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_ReadTheSameImageAlone(benchmark::State& state) {
  Board board;
  board.write(kImage, kOneMiB);
  for (auto _ : state) benchmark::DoNotOptimize(board.readAlone(kImage));
}
BENCHMARK(BM_ReadTheSameImageAlone)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  return tolvane::bench::runWithRatios(
      argc, argv,
      {{"extract of a 20 KiB entry, to reading its three types alone",
        "BM_ExtractA20KiBEntryOfThreeRepresentations/real_time", "BM_ReadTheSameThreeTypesAlone/real_time", 1.5},
       {"extract of a 1 MiB image, to reading it alone", "BM_ExtractA1MiBImage/real_time",
        "BM_ReadTheSameImageAlone/real_time", 1.5}});
}
