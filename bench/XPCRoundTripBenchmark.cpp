// An XPC request with its reply, typed and coded, between two sessions over
// a socket pair, beside a raw ping-pong of the same bytes over a socket pair
// answered by a thread that echoes them.

#include <benchmark/benchmark.h>

#include <sys/socket.h>
#include <unistd.h>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include <condition_variable>
#include <cstdint>
#include <limits>
#include <mutex>
#include <string>
#include <thread>

#include "Ratios.hpp"
#include "SocketPairPingPong.hpp"
#include "TolvaneMacOSUtils/XPC/XPC+Accessibility+MenuBar.hpp"
#include "TolvaneMacOSUtils/XPC/XPCSession+Messages.hpp"
#include "XPC/XPCSession.hpp"

namespace {

using Request = tolvane::XPC::Accessibility::Request;
using Response = tolvane::XPC::Accessibility::Response;

// A reply whose coding is about `bytes` long: menus of one item each.
Response::AppMenuBar replyOfSize(std::size_t bytes) {
  Response::AppMenuBar reply;
  while (tolvane::XPC::messageEncoder().encode(reply).size() < bytes) {
    Response::AppMenuBar::Item item{"item", {"File", "Open"}, "Open", true, false, false, {}, {}, {}, {}, {}};
    reply.menus.push_back({"menu", "File", {item}});
  }
  return reply;
}

void BM_XPCSessionRequestReply(benchmark::State& state) {
  auto replyBytes = static_cast<std::size_t>(state.range(0));
  int ends[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return state.SkipWithError("socketpair");
  auto client = XPC::XPCSession::peer(ends[0]);
  auto service = XPC::XPCSession::peer(ends[1]);
  auto reply = replyOfSize(replyBytes);
  service.setIncomingMessageHandler([reply](const XPC::XPCReceivedMessage& message) {
    auto request = tolvane::XPCReceivedMessage::decode<Request::AppMenuBar>(message);
    benchmark::DoNotOptimize(request);
    tolvane::XPCReceivedMessage::reply(message, reply);
  });
  client.activate();
  service.activate();
  for (auto _ : state) {
    auto answer = tolvane::XPCSession::sendSync<Response::AppMenuBar>(client, Request::AppMenuBar(4242, true));
    benchmark::DoNotOptimize(answer);
  }
  client.cancel("done");
  service.cancel("done");
}
BENCHMARK(BM_XPCSessionRequestReply)->Arg(64)->Arg(16384)->UseRealTime();

// The same bytes each way as the typed round trip, without coding or
// sessions: the client writes the request frame and reads the reply frame;
// a thread reads each request and writes the reply.
void BM_RawSocketPairPingPong(benchmark::State& state) {
  auto replyBytes = static_cast<std::size_t>(state.range(0));
  std::string request =
      tolvane::bench::sessionFrameOf(tolvane::XPC::messageEncoder().encode(Request::AppMenuBar(4242, true)));
  std::string reply = tolvane::bench::sessionFrameOf(tolvane::XPC::messageEncoder().encode(replyOfSize(replyBytes)));
  tolvane::bench::socketPairPingPong(state, request, reply);
}
BENCHMARK(BM_RawSocketPairPingPong)->Arg(64)->Arg(16384)->UseRealTime();

// The ping-pong with its reply read by a thread of its own, which hands it
// to the waiting caller: the one hand-off more that a transport with a
// reading thread of its own adds, measured apart from everything else.
void BM_RawSocketPairPingPongHandedOff(benchmark::State& state) {
  auto replyBytes = static_cast<std::size_t>(state.range(0));
  int ends[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return state.SkipWithError("socketpair");
  std::string request =
      tolvane::bench::sessionFrameOf(tolvane::XPC::messageEncoder().encode(Request::AppMenuBar(4242, true)));
  std::string reply = tolvane::bench::sessionFrameOf(tolvane::XPC::messageEncoder().encode(replyOfSize(replyBytes)));
  std::thread echo([&, descriptor = ends[1]]() {
    std::string buffer(request.size(), '\0');
    while (tolvane::bench::readAll(descriptor, buffer.data(), buffer.size()) &&
           tolvane::bench::writeAll(descriptor, reply)) {
    }
  });
  std::mutex mutex;
  std::condition_variable replied;
  std::uint64_t replies = 0;
  std::thread reader([&, descriptor = ends[0]]() {
    std::string received(reply.size(), '\0');
    while (tolvane::bench::readAll(descriptor, received.data(), received.size())) {
      std::lock_guard lock(mutex);
      ++replies;
      replied.notify_one();
    }
    std::lock_guard lock(mutex);
    replies = std::numeric_limits<std::uint64_t>::max();  // the end: no caller waits any longer
    replied.notify_one();
  });
  std::uint64_t sent = 0;
  for (auto _ : state) {
    tolvane::bench::writeAll(ends[0], request);
    ++sent;
    std::unique_lock lock(mutex);
    // The reader thread always answers or reaches the end of the socket.
    replied.wait(lock, [&] { return replies >= sent; });
  }
  ::shutdown(ends[0], SHUT_RDWR);
  echo.join();
  reader.join();
  ::close(ends[0]);
  ::close(ends[1]);
}
BENCHMARK(BM_RawSocketPairPingPongHandedOff)->Arg(64)->Arg(16384)->UseRealTime();

// The coding inside one typed round trip, without the transport: the
// request encoded and decoded, the reply encoded and decoded. What the
// round trip costs beyond this and the ping-pong is the sessions' own.
void BM_XPCMessageCoding(benchmark::State& state) {
  auto reply = replyOfSize(static_cast<std::size_t>(state.range(0)));
  const auto& encoder = tolvane::XPC::messageEncoder();
  const auto& decoder = tolvane::XPC::messageDecoder();
  for (auto _ : state) {
    auto request = decoder.decode<Request::AppMenuBar>(encoder.encode(Request::AppMenuBar(4242, true)));
    benchmark::DoNotOptimize(request);
    auto answer = decoder.decode<Response::AppMenuBar>(encoder.encode(reply));
    benchmark::DoNotOptimize(answer);
  }
}
BENCHMARK(BM_XPCMessageCoding)->Arg(64)->Arg(16384)->UseRealTime();

// What any JSON coding of these messages costs at least: the same request
// and reply texts parsed by Boost.JSON into its own values and written back
// as text, with no typed values on either side. At 16 KiB this alone takes
// longer than the whole raw ping-pong, so no round trip that codes its
// reply as JSON comes within 1.5x of it.
void BM_BoostJSONParseSerialise(benchmark::State& state) {
  const std::string request = tolvane::XPC::messageEncoder().encode(Request::AppMenuBar(4242, true));
  const std::string reply =
      tolvane::XPC::messageEncoder().encode(replyOfSize(static_cast<std::size_t>(state.range(0))));
  for (auto _ : state) {
    auto requestText = boost::json::serialize(boost::json::parse(request));
    benchmark::DoNotOptimize(requestText);
    auto replyText = boost::json::serialize(boost::json::parse(reply));
    benchmark::DoNotOptimize(replyText);
  }
}
BENCHMARK(BM_BoostJSONParseSerialise)->Arg(64)->Arg(16384)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  return tolvane::bench::runWithRatios(
      argc, argv,
      {
          {"XPC request and reply, 64 B reply", "BM_XPCSessionRequestReply/64/real_time",
           "BM_RawSocketPairPingPong/64/real_time", 1.5},
          {"XPC request and reply, 16 KiB reply", "BM_XPCSessionRequestReply/16384/real_time",
           "BM_RawSocketPairPingPong/16384/real_time", 1.5},
          {"Ping-pong with one hand-off, 64 B reply", "BM_RawSocketPairPingPongHandedOff/64/real_time",
           "BM_RawSocketPairPingPong/64/real_time", 0},
          {"Ping-pong with one hand-off, 16 KiB reply", "BM_RawSocketPairPingPongHandedOff/16384/real_time",
           "BM_RawSocketPairPingPong/16384/real_time", 0},
          {"Coding alone (no transport), 64 B reply", "BM_XPCMessageCoding/64/real_time",
           "BM_RawSocketPairPingPong/64/real_time", 0},
          {"Coding alone (no transport), 16 KiB reply", "BM_XPCMessageCoding/16384/real_time",
           "BM_RawSocketPairPingPong/16384/real_time", 0},
          {"Boost.JSON parse and serialise alone, 64 B reply", "BM_BoostJSONParseSerialise/64/real_time",
           "BM_RawSocketPairPingPong/64/real_time", 0},
          {"Boost.JSON parse and serialise alone, 16 KiB reply", "BM_BoostJSONParseSerialise/16384/real_time",
           "BM_RawSocketPairPingPong/16384/real_time", 0},
      });
}
