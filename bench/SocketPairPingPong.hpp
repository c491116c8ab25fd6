// The baseline of the transport benchmarks: the same bytes each way as the
// measured round trip, over a socket pair, with no coding and no sessions.
// The caller writes the request frame and reads the reply frame; a thread
// reads each request and writes the reply.
#pragma once

#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <string>
#include <thread>

namespace tolvane::bench {

inline bool readAll(int descriptor, char* data, std::size_t size) {
  while (size > 0) {
    ssize_t got = ::read(descriptor, data, size);
    if (got <= 0) return false;
    data += got;
    size -= static_cast<std::size_t>(got);
  }
  return true;
}

inline bool writeAll(int descriptor, const std::string& bytes) {
  return ::send(descriptor, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
}

// A frame as the world's channel writes it: a 4-byte big-endian length,
// then the JSON.
inline std::string worldFrameOf(const std::string& payload) {
  std::string frame;
  for (int shift = 24; shift >= 0; shift -= 8) frame.push_back(static_cast<char>((payload.size() >> shift) & 0xFF));
  return frame + payload;
}

// A session frame: its length, its type and an 8-byte id, then the payload.
inline std::string sessionFrameOf(const std::string& payload) {
  std::size_t size = 9 + payload.size();
  std::string frame;
  for (int shift = 24; shift >= 0; shift -= 8) frame.push_back(static_cast<char>((size >> shift) & 0xFF));
  frame.push_back(2);
  frame.append(8, '\0');
  return frame + payload;
}

// Runs the benchmark's iterations as ping-pongs of `request` and `reply`.
inline void socketPairPingPong(benchmark::State& state, const std::string& request, const std::string& reply) {
  int ends[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return state.SkipWithError("socketpair");
  std::thread echo([&request, &reply, descriptor = ends[1]]() {
    std::string buffer(request.size(), '\0');
    while (readAll(descriptor, buffer.data(), buffer.size()) && writeAll(descriptor, reply)) {
    }
  });
  std::string received(reply.size(), '\0');
  for (auto _ : state) {
    writeAll(ends[0], request);
    readAll(ends[0], received.data(), received.size());
    benchmark::DoNotOptimize(received);
  }
  // The echo thread reads the end of the socket and stops.
  ::shutdown(ends[0], SHUT_RDWR);
  echo.join();
  ::close(ends[0]);
  ::close(ends[1]);
}

}  // namespace tolvane::bench
