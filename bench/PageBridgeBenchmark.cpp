// One page request to a trivial host handler: the page posts "ipcRequest",
// the bridge checks the envelope, runs the request in its task, looks the
// method up in the registry, encodes the handler's output and replies; the
// page's promise resolves. Pages run for real in the simulated desktop's
// page host. The baseline of the same run is a plain Boost.JSON parse and
// serialise of the same bytes plus one page-host round trip (a script call
// that hands the bytes back). The aim is at most 2x that sum.
#include <benchmark/benchmark.h>

#include <boost/json.hpp>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "PageScriptCall.hpp"
#include "Ratios.hpp"
#include "SimulatedDesktop/SimulatedWebContent.hpp"
#include "TolvaneDesktopApp/PageBridge/WebViewRequestHandler.hpp"
#include "TolvaneIPC/AnyEncodable.hpp"
#include "TolvaneKit/Concurrency/MainActor.hpp"
#include "TolvaneKitTesting/Blocking.hpp"
#include "TolvaneKitTesting/MainActorLoop.hpp"
#include "WebKit/WKContentWorld.hpp"
#include "WebKit/WKWebView.hpp"
#include "WebKit/WKWebViewConfiguration.hpp"

namespace {

using namespace tolvane;
using WebKit::ScriptValue;

const std::string kData = R"({"query":"hello world","limit":10,"flags":[true,false],"scope":{"kind":"files"}})";
constexpr int kBatch = 50;

Async<RequestHandlerResult> trivialHandler(std::string /*data*/, IPCComponent /*source*/, RequestOptions) {
  co_return AnyEncodable(std::string("ok"));
}

struct Page {
  std::unique_ptr<tolvane::testing::MainActorLoop> loop;
  std::shared_ptr<WebKit::WKWebView> view;
};
Page* gPage = nullptr;

// Runs a script call in the page and waits for its result.
std::optional<ScriptValue> call(const std::string& body, std::vector<std::pair<std::string, ScriptValue>> arguments) {
  return tolvane::bench::callInPage([] { return gPage->view; }, body, std::move(arguments));
}

void start() {
  gPage = new Page;  // NOLINT(cppcoreguidelines-owning-memory): the process's
  gPage->loop = std::make_unique<tolvane::testing::MainActorLoop>();
  tolvane::testing::runBlocking(
      []() -> Async<void> {
        SimulatedDesktop::SimulatedWebContent::Options options;
        options.clock = suspendingClock();
        options.frontendRoot = TOLVANE_FRONTEND;
        WebKit::WebContentBackend::install(SimulatedDesktop::SimulatedWebContent::make(std::move(options)));
        auto table = std::make_shared<RequestHandlerTable>();
        table->emplace("bench.echo", &trivialHandler);
        table->emplace("tolvane.webViewStateChanged", &trivialHandler);
        WebViewRequestHandler::Configuration configuration;
        configuration.webViewId = FrontendIdentifier::notes;
        configuration.requestHandlers = table;
        configuration.context = std::make_shared<ApplicationContext>();
        auto web = std::make_shared<WebKit::WKWebViewConfiguration>();
        web->userContentController()->addScriptMessageHandlerWithReply(
            WebViewRequestHandler::make(std::move(configuration)), WebKit::WKContentWorld::page(), "ipcRequest");
        gPage->view = std::make_shared<WebKit::WKWebView>(Foundation::CGRect{}, web);
        gPage->view->loadRequest(Foundation::URLRequest(
            Foundation::URL::fileURL((std::filesystem::path(TOLVANE_FRONTEND) / "notes-window.html").string())));
        co_return;
      },
      MainActor::executor());
  // The page is there once its kit answers.
  for (int attempt = 0; attempt < 1000; ++attempt) {
    auto kind = call("return typeof window.__pageKit;", {});
    if (kind && kind->get<std::string>() && *kind->get<std::string>() == "object") return;
  }
  throw std::runtime_error("the page did not load");
}

void stop() {
  tolvane::testing::runBlocking(
      []() -> Async<void> {
        gPage->view.reset();
        WebKit::WebContentBackend::install(nullptr);
        co_return;
      },
      MainActor::executor());
}

// Requests made by the page, one after the other, timed per request.
void BM_PageRequestToHostHandler(benchmark::State& state) {
  const std::string loop =
      "const ipc = window.webkit.messageHandlers.ipcRequest;\n"
      "const envelope = {method: 'bench.echo', destination: 'host', data};\n"
      "let reply;\n"
      "for (let i = 0; i < count; i++) reply = await ipc.postMessage(envelope);\n"
      "return reply;";
  for (auto _ : state) {
    auto began = std::chrono::steady_clock::now();
    auto reply = call(loop, {{"count", ScriptValue(CoreFoundation::Number::int64(kBatch))}, {"data", kData}});
    auto elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    if (!reply || reply->get<std::string>() == nullptr || *reply->get<std::string>() != "\"ok\"") {
      state.SkipWithError("the page got no reply");
      return;
    }
    state.SetIterationTime(elapsed / kBatch);
  }
}

// The same bytes through Boost.JSON, then one page-host round trip.
void BM_JSONAndPageHostRoundTrip(benchmark::State& state) {
  for (auto _ : state) {
    auto began = std::chrono::steady_clock::now();
    auto text = boost::json::serialize(boost::json::parse(kData));
    benchmark::DoNotOptimize(text);
    auto back = call("return data;", {{"data", ScriptValue(text)}});
    auto elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    if (!back) {
      state.SkipWithError("no round trip");
      return;
    }
    state.SetIterationTime(elapsed);
  }
}

BENCHMARK(BM_PageRequestToHostHandler)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_JSONAndPageHostRoundTrip)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  return tolvane::bench::runWithRatios(
      argc, argv,
      {
          {"page request to a trivial host handler beside JSON plus one page-host round trip",
           "BM_PageRequestToHostHandler/manual_time", "BM_JSONAndPageHostRoundTrip/manual_time", 2.0},
      },
      start, stop);
}
