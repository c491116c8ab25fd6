// "menuBar.updateItem" of a 500-node tree through the application's
// handler table: the input decoded by the IPC core, the service's actor,
// the controller on the main actor (a thread of its own here); once with
// the same tree every time (nothing rebuilt) and once with two trees that
// differ in one entry's title taken in turn (the menu rebuilt each time,
// its 450 icons from the cache). Beside them, in the same run, the
// decoding of the same input alone. A Debug build's figures.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "AppKit/NSApplication.hpp"
#include "AppKit/NSStatusItem.hpp"
#include "AppKitTesting/RecordingWindowServerConnection.hpp"
#include "Foundation/Data.hpp"
#include "Foundation/NSUserDefaults.hpp"
#include "ImageIOTesting/TestImages.hpp"
#include "Ratios.hpp"
#include "TolvaneDesktopApp/MenuBarExtras/MenuBarExtraHandlers.hpp"
#include "TolvaneDesktopApp/MenuBarExtras/MenuBarExtraServices.hpp"
#include "TolvaneDesktopApp/MenuBarExtras/MenuBarExtrasHandlers.hpp"
#include "TolvaneIPC/JSON.hpp"
#include "TolvaneIPC/RequestHandlerRegistry.hpp"
#include "TolvaneKit/Concurrency/MainActor+Task.hpp"
#include "TolvaneKitTesting/Blocking.hpp"
#include "TolvaneKitTesting/MainActorLoop.hpp"
#include "TolvaneKitTesting/ScopedEnvironment.hpp"
#include "TolvaneKitTesting/TemporaryFolder.hpp"

namespace {

// 1 root, 50 sections of 9 items each (each with an icon and a shortcut).
std::string treeInput(const std::string& lastTitle) {
  auto icon = tolvane::JSON::encoder().encode(tolvane::JSON::encoder().encode(
      tolvane::MenuBarStatusItem::HostSerializedIcon{R"({"source":"sun"})", "", false}));
  auto shortcut = tolvane::JSON::encoder().encode(std::string(R"({"modifiers":["cmd"],"key":"k"})"));
  std::string json = R"({"itemId":"bench","isLoading":false,"statusItem":{"kind":"MenuBarExtra","title":"B","items":[)";
  for (int section = 0; section < 50; ++section) {
    if (section > 0) json += ",";
    json += R"({"kind":"Section","title":"S)" + std::to_string(section) + R"(","items":[)";
    for (int item = 0; item < 9; ++item) {
      if (item > 0) json += ",";
      auto title = section == 49 && item == 8 ? lastTitle : "Item " + std::to_string(item);
      json += R"({"kind":"Item","title":")" + title + R"(","actionCallbackId":"c)" + std::to_string(item) +
              R"(","icon":)" + icon + R"(,"shortcut":)" + shortcut + "}";
    }
    json += "]}";
  }
  return json + "]}}";
}

struct Desktop {
  Desktop() {
    tolvane::testing::runBlocking(
        [this]() -> tolvane::Async<void> {
          AppKit::NSApplication::install(connection);
          defaults = Foundation::NSUserDefaults::suite("com.example.menubarbench", "standard");
          AppKit::NSStatusBar::system().setUserDefaults(defaults);
          co_return;
        },
        tolvane::MainActor::executor());
    tolvane::MenuBarExtras::MenuBarExtraServices services;
    auto bytes = ImageIO::testing::encodePNG(ImageIO::testing::GreyPicture(32, 32));
    auto url = "data:image/png;base64," + Foundation::Data(std::move(bytes)).base64EncodedString();
    services.renderImage =
        [url](tolvane::RenderImageRequestInput) -> tolvane::Async<tolvane::RenderImageRequestOutput> {
      co_return tolvane::RenderImageRequestOutput{url, std::nullopt};
    };
    services.userDefaults = defaults;
    tolvane::MenuBarExtras::setMenuBarExtraServices(std::move(services));
    auto slots = tolvane::RequestHandlerSlots::notImplemented();
    tolvane::MenuBarExtras::replaceMenuBarExtraHandlers(slots);
    table = tolvane::makeRequestHandlerTable(slots);
  }

  void update(const std::string& input) {
    auto entry = table.at("menuBar.updateItem");
    tolvane::testing::runBlocking([entry, input]() -> tolvane::Async<void> {
      auto calling = entry(input, tolvane::IPCComponent::backend(), tolvane::RequestOptions{});
      co_await std::move(calling);
    });
  }

  tolvane::testing::TemporaryFolder folder;
  tolvane::testing::ScopedEnvironment config{"XDG_CONFIG_HOME", folder.path().c_str()};
  tolvane::testing::MainActorLoop loop;
  std::shared_ptr<AppKit::testing::RecordingWindowServerConnection> connection =
      std::make_shared<AppKit::testing::RecordingWindowServerConnection>();
  std::shared_ptr<Foundation::NSUserDefaults> defaults;
  tolvane::RequestHandlerTable table;
};

// Made once, kept for the process (its tasks may still run at exit).
Desktop& desktop() {
  static auto* made = new Desktop();
  return *made;
}

void BM_UpdateItemUnchanged(benchmark::State& state) {
  auto& world = desktop();
  auto input = treeInput("Last");
  world.update(input);
  for (auto _ : state) world.update(input);
}

void BM_UpdateItemChanged(benchmark::State& state) {
  auto& world = desktop();
  const std::string inputs[2] = {treeInput("First"), treeInput("Second")};
  world.update(inputs[0]);
  world.update(inputs[1]);
  std::size_t turn = 0;
  for (auto _ : state) world.update(inputs[turn++ % 2]);
}

void BM_DecodeTreeAlone(benchmark::State& state) {
  auto input = treeInput("Last");
  for (auto _ : state) {
    auto decoded = tolvane::JSON::decoder().decode<tolvane::MenuBarUpdateItemHandler::Input>(input);
    benchmark::DoNotOptimize(decoded);
  }
}

BENCHMARK(BM_UpdateItemUnchanged)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_UpdateItemChanged)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_DecodeTreeAlone)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  return tolvane::bench::runWithRatios(argc, argv,
                                       {{"menuBar.updateItem, the same 500-node tree / decoding it alone",
                                         "BM_UpdateItemUnchanged/real_time", "BM_DecodeTreeAlone/real_time", 1.5},
                                        {"menuBar.updateItem, a changed 500-node tree / decoding it alone",
                                         "BM_UpdateItemChanged/real_time", "BM_DecodeTreeAlone/real_time", 4}});
}
