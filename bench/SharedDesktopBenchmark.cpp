// The window list of a world in another process: one `CopyWindowInfo`
// query (the list a `GetAllWindows` request is built from and the helper
// reads) over a `RemoteWorldLink` to a served world with 20 windows, beside
// a raw ping-pong of the same request and reply frames over a socket pair
// answered by a thread that echoes them, measured in the same run. The same
// query over the in-process link shows what the world's own work costs.

#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Ratios.hpp"
#include "SimulatedDesktop/RemoteWorldLink.hpp"
#include "SimulatedDesktop/World.hpp"
#include "SimulatedDesktop/WorldAccessibility.hpp"
#include "SimulatedDesktop/WorldFrames.hpp"
#include "SimulatedDesktop/WorldLink.hpp"
#include "SimulatedDesktop/WorldRequests.hpp"
#include "SimulatedDesktop/WorldServer.hpp"
#include "SocketPairPingPong.hpp"
#include "TolvaneKit/Concurrency/Clock.hpp"

namespace {

using namespace SimulatedDesktop;

constexpr std::size_t kWindows = 20;

// A world with one 1512×982 screen and 20 titled windows of four
// applications, side by side in rows.
std::shared_ptr<LocalWorldLink> worldWithWindows() {
  auto world = World::make(Clocks{tolvane::continuousClock(), tolvane::suspendingClock()});
  auto link = std::make_shared<LocalWorldLink>(world);
  link->query("layout", [](World& desktop) {
    desktop.addScreen(ScreenDescription{{{0, 0}, {1512, 982}}});
    std::vector<pid_t> owners;
    for (int index = 0; index < 4; ++index) {
      owners.push_back(desktop.launch(ApplicationDescription{"com.example.app" + std::to_string(index), std::nullopt,
                                                             "App " + std::to_string(index)}));
    }
    for (std::size_t index = 0; index < kWindows; ++index) {
      WindowDescription window;
      window.owner = owners[index % owners.size()];
      window.title = "Window " + std::to_string(index);
      const auto column = index % 5;
      const auto row = index / 5;  // whole rows of five
      window.frame = {{300.0 * static_cast<double>(column), 240.0 * static_cast<double>(row)}, {290, 230}};
      desktop.createWindow(window);
    }
  });
  return link;
}

// A private folder for the socket, removed at the end.
class SocketFolder {
 public:
  SocketFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tolvane-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~SocketFolder() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  SocketFolder(const SocketFolder&) = delete;
  SocketFolder& operator=(const SocketFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

std::filesystem::path programFolder() { return std::filesystem::read_symlink("/proc/self/exe").parent_path(); }

void BM_WindowListOverRemoteLink(benchmark::State& state) {
  auto local = worldWithWindows();
  SocketFolder folder;
  if (folder.path().empty()) return state.SkipWithError("no folder");
  WorldListener listener((folder.path() / "world.sock").string(), {programFolder()}, local, [](const std::string&) {});
  auto remote = RemoteWorldLink::connect(listener.socketPath());
  for (auto _ : state) {
    auto list = remote->query(CopyWindowInfo{false});
    benchmark::DoNotOptimize(list);
  }
}
BENCHMARK(BM_WindowListOverRemoteLink)->UseRealTime();

void BM_WindowListOverLocalLink(benchmark::State& state) {
  auto local = worldWithWindows();
  for (auto _ : state) {
    auto list = local->query(CopyWindowInfo{false});
    benchmark::DoNotOptimize(list);
  }
}
BENCHMARK(BM_WindowListOverLocalLink)->UseRealTime();

// The coding of one query over the link, without the transport: the
// request frame encoded and decoded, the reply encoded as the server codes
// it (the handler's reply, then the frame around it) and decoded as the
// link decodes it (the frame, then the reply).
void BM_WindowListCoding(benchmark::State& state) {
  auto local = worldWithWindows();
  auto windows = local->query(CopyWindowInfo{false});
  const auto& encoder = detail::worldRequestEncoder();
  const auto& decoder = detail::worldRequestDecoder();
  for (auto _ : state) {
    auto request = encoder.encode(
        WorldRequest{1, "query", std::string(CopyWindowInfo::kName), encodeWorldArguments(CopyWindowInfo{false})});
    auto received = decoder.decode<WorldRequest>(request);
    auto arguments = decodeWorldArguments<CopyWindowInfo>(received.arguments);
    benchmark::DoNotOptimize(arguments);
    auto reply =
        encodeWorldReplyFrame(WorldReply{received.id, "reply", encodeWorldReply(windows), std::nullopt, std::nullopt});
    auto answer = decodeWorldReplyFrame(reply);
    auto list = decodeWorldReply<CopyWindowInfo::Reply>(*answer.reply);
    benchmark::DoNotOptimize(list);
  }
}
BENCHMARK(BM_WindowListCoding)->UseRealTime();

// What any JSON coding of that query costs at least: the same three texts
// (the request frame, its arguments and the reply frame with the reply
// nested in it) parsed by Boost.JSON into its own values and written back,
// with no typed values on either side.
void BM_WindowListBoostJSONParseSerialise(benchmark::State& state) {
  auto local = worldWithWindows();
  const auto& encoder = detail::worldRequestEncoder();
  const std::string arguments = encodeWorldArguments(CopyWindowInfo{false});
  const std::string request = encoder.encode(WorldRequest{1, "query", std::string(CopyWindowInfo::kName), arguments});
  const std::string reply = encodeWorldReply(local->query(CopyWindowInfo{false}));
  const std::string replyFrame = encodeWorldReplyFrame(WorldReply{1, "reply", reply, std::nullopt, std::nullopt});
  for (auto _ : state) {
    for (const std::string* text : {&request, &arguments, &replyFrame}) {
      auto written = boost::json::serialize(boost::json::parse(*text));
      benchmark::DoNotOptimize(written);
    }
  }
}
BENCHMARK(BM_WindowListBoostJSONParseSerialise)->UseRealTime();

// The same bytes each way as the query over the link: the request frame out,
// the reply frame (the 20 windows, coded as the server codes them) back.
void BM_RawSocketPairPingPong(benchmark::State& state) {
  auto local = worldWithWindows();
  const auto& encoder = detail::worldRequestEncoder();
  std::string request = tolvane::bench::worldFrameOf(encoder.encode(
      WorldRequest{1, "query", std::string(CopyWindowInfo::kName), encodeWorldArguments(CopyWindowInfo{false})}));
  std::string reply = tolvane::bench::worldFrameOf(encodeWorldReplyFrame(
      WorldReply{1, "reply", encodeWorldReply(local->query(CopyWindowInfo{false})), std::nullopt, std::nullopt}));
  state.counters["reply bytes"] = static_cast<double>(reply.size());
  tolvane::bench::socketPairPingPong(state, request, reply);
}
BENCHMARK(BM_RawSocketPairPingPong)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  return tolvane::bench::runWithRatios(
      argc, argv,
      {
          {"20-window list over the remote link", "BM_WindowListOverRemoteLink/real_time",
           "BM_RawSocketPairPingPong/real_time"},
          {"20-window list in process", "BM_WindowListOverLocalLink/real_time", "BM_RawSocketPairPingPong/real_time"},
          {"its coding alone (no transport)", "BM_WindowListCoding/real_time", "BM_RawSocketPairPingPong/real_time"},
          {"Boost.JSON parse and serialise of the same texts", "BM_WindowListBoostJSONParseSerialise/real_time",
           "BM_RawSocketPairPingPong/real_time"},
          {"its coding against Boost.JSON on the same texts", "BM_WindowListCoding/real_time",
           "BM_WindowListBoostJSONParseSerialise/real_time"},
      });
}
