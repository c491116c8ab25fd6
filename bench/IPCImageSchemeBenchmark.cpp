// A page's fetch of an "ipc" image to its bytes, through the scheme handler
// of the page's web view, in the simulated desktop's page host: a cached
// application icon (answered from the memory cache, no job), beside a
// `file:` fetch of a file of the same size from the resource bundle's
// "frontend" folder in the same run; and the first, rendering request of
// an icon (a job on the pool: decoding the workspace's PNG, scaling it,
// encoding it, caching it), reported beside them.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "PageScriptCall.hpp"
#include "Ratios.hpp"
#include "SimulatedDesktop/SimulatedWebContent.hpp"
#include "TolvaneDesktopApp/WebViewImages/ImageSources.hpp"
#include "TolvaneDesktopApp/WebViewImages/SourceImage.hpp"
#include "TolvaneDesktopApp/WebViewImages/WebViewIPCSchemeHandler.hpp"
#include "TolvaneKit/Concurrency/MainActor.hpp"
#include "TolvaneKitTesting/Blocking.hpp"
#include "TolvaneKitTesting/MainActorLoop.hpp"
#include "TolvaneKitTesting/TemporaryFolder.hpp"
#include "WebKit/WKWebView.hpp"
#include "WebKit/WKWebViewConfiguration.hpp"

namespace {

using namespace tolvane;
using WebKit::ScriptValue;

constexpr int kBatch = 20;
// Applications for the rendering requests: each is rendered once.
constexpr int kRenderedApplications = 400;

struct Bench {
  std::unique_ptr<tolvane::testing::MainActorLoop> loop;
  std::unique_ptr<tolvane::testing::TemporaryFolder> folder;
  std::shared_ptr<WebKit::WKWebView> view;
  std::filesystem::path frontend;
  std::filesystem::path applications;
  int nextRendered = 0;
};
Bench* gBench = nullptr;

std::vector<std::uint8_t> readBytes(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Runs a script call in the page and waits for its result.
std::optional<ScriptValue> call(const std::string& body, std::vector<std::pair<std::string, ScriptValue>> arguments) {
  return tolvane::bench::callInPage([] { return gBench->view; }, body, std::move(arguments));
}

// Fetches each URL to its bytes, one after the other; the last one's
// length, or -1 when a fetch failed.
const char* const kFetchLoop =
    "let length = -1;\n"
    "for (const url of urls) {\n"
    "  const response = await fetch(url);\n"
    "  if (!response.ok) return -1;\n"
    "  length = (await response.arrayBuffer()).byteLength;\n"
    "}\n"
    "return length;";

std::int64_t fetchAll(const std::vector<std::string>& urls) {
  ScriptValue::Array list;
  for (const auto& url : urls) list.emplace_back(url);
  auto length = call(kFetchLoop, {{"urls", ScriptValue(std::move(list))}});
  const auto* number = length ? length->get<CoreFoundation::Number>() : nullptr;
  if (!number) return -1;
  if (const auto* integer = std::get_if<std::int64_t>(&number->value)) return *integer;
  if (const auto* real = std::get_if<double>(&number->value)) return static_cast<std::int64_t>(*real);
  return -1;
}

std::string iconURL(const std::filesystem::path& application) {
  return "ipc://image?path=" + application.string() + "&width=32";
}

void start() {
  gBench = new Bench;  // NOLINT(cppcoreguidelines-owning-memory): the process's
  gBench->loop = std::make_unique<tolvane::testing::MainActorLoop>();
  gBench->folder = std::make_unique<tolvane::testing::TemporaryFolder>("ipc-image-bench");
  // A resource bundle of its own: the tree's pages and a file of the
  // cached icon's size beside them.
  auto bundle = gBench->folder->path() / "Resources";
  gBench->frontend = bundle / "frontend";
  std::filesystem::create_directories(bundle);
  std::filesystem::copy(TOLVANE_FRONTEND, gBench->frontend, std::filesystem::copy_options::recursive);
  gBench->applications = gBench->folder->path() / "Applications";
  for (int index = 0; index <= kRenderedApplications; ++index) {
    std::filesystem::create_directories(gBench->applications / ("Bench" + std::to_string(index) + ".app"));
  }
  auto iconBytes = readBytes(gBench->frontend / "type-icons" / "com.apple.application-bundle.png");

  tolvane::testing::runBlocking(
      [bundle, iconBytes]() -> Async<void> {
        SimulatedDesktop::SimulatedWebContent::Options options;
        options.clock = suspendingClock();
        options.frontendRoot = gBench->frontend;
        WebKit::WebContentBackend::install(SimulatedDesktop::SimulatedWebContent::make(std::move(options)));
        ImageSourceServices services;
        services.homeDirectory = gBench->folder->path().string();
        // The workspace's icon of every application: the catalogue's
        // application-bundle picture.
        services.iconForFile = [iconBytes](const std::string&) { return SourceImage::withData(iconBytes); };
        services.mainScreenBackingScale = [] { return std::optional<double>(2); };
        auto handler = std::make_shared<WebViewIPCSchemeHandler>(
            makeIPCImageRenderer(std::make_shared<const ImageSources>(std::move(services))), bundle);
        auto web = std::make_shared<WebKit::WKWebViewConfiguration>();
        web->setURLSchemeHandler(handler, "ipc");
        gBench->view = std::make_shared<WebKit::WKWebView>(Foundation::CGRect{}, web);
        gBench->view->loadRequest(Foundation::URLRequest(*Foundation::URL::fromString("about:blank")));
        co_return;
      },
      MainActor::executor());
  for (int attempt = 0; attempt < 1000; ++attempt) {
    auto kind = call("return typeof fetch;", {});
    if (kind && kind->get<std::string>() && *kind->get<std::string>() == "function") break;
  }
  // The cached icon: rendered once here; a file of its size beside the pages.
  auto cached = fetchAll({iconURL(gBench->applications / "Bench0.app")});
  if (cached <= 0) throw std::runtime_error("the icon was not fetched");
  std::ofstream(gBench->frontend / "same-size.bin", std::ios::binary)
      << std::string(static_cast<std::size_t>(cached), 'x');
}

void stop() {
  tolvane::testing::runBlocking(
      []() -> Async<void> {
        gBench->view.reset();
        WebKit::WebContentBackend::install(nullptr);
        co_return;
      },
      MainActor::executor());
  gBench->folder.reset();
}

// Times `urls` fetched in one script call: an iteration is the whole batch
// (so that the library's choice of iterations sees the real time), and the
// counter "fetches" says how many it holds.
void timeFetches(benchmark::State& state, const std::vector<std::string>& urls) {
  auto began = std::chrono::steady_clock::now();
  auto length = fetchAll(urls);
  auto elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  if (length <= 0) {
    state.SkipWithError("a fetch failed");
    return;
  }
  state.SetIterationTime(elapsed);
  state.counters["fetches"] = static_cast<double>(urls.size());
}

void BM_PageFetchOfACachedIcon(benchmark::State& state) {
  std::vector<std::string> urls(kBatch, iconURL(gBench->applications / "Bench0.app"));
  for (auto _ : state) timeFetches(state, urls);
}

void BM_PageFetchOfAFileOfTheSameSize(benchmark::State& state) {
  std::vector<std::string> urls(
      kBatch, Foundation::URL::fileURL((gBench->frontend / "same-size.bin").string()).absoluteString());
  for (auto _ : state) timeFetches(state, urls);
}

// Each iteration asks for an icon not rendered before.
void BM_PageFetchOfAnIconRenderedFirst(benchmark::State& state) {
  for (auto _ : state) {
    if (gBench->nextRendered >= kRenderedApplications) {
      state.SkipWithError("no application left to render");
      return;
    }
    auto application = gBench->applications / ("Bench" + std::to_string(++gBench->nextRendered) + ".app");
    timeFetches(state, {iconURL(application)});
  }
}

BENCHMARK(BM_PageFetchOfACachedIcon)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PageFetchOfAFileOfTheSameSize)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PageFetchOfAnIconRenderedFirst)->UseManualTime()->Iterations(60)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  return tolvane::bench::runWithRatios(
      argc, argv,
      {
          {"page fetch of a cached icon, to a file: fetch of the same size", "BM_PageFetchOfACachedIcon/manual_time",
           "BM_PageFetchOfAFileOfTheSameSize/manual_time", 1.5},
      },
      start, stop);
}
