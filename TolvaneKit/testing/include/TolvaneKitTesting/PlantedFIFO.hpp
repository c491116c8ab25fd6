#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include "TolvaneKitTesting/Blocking.hpp"

namespace tolvane::testing {

// A FIFO planted where a file is expected, for the tests of code that must
// refuse it without blocking: opening a FIFO waits for its other end.
class PlantedFIFO {
 public:
  explicit PlantedFIFO(std::filesystem::path path) : path_(std::move(path)) {
    if (::mkfifo(path_.c_str(), 0600) != 0) throw std::runtime_error("no FIFO at " + path_.string());
  }
  const std::filesystem::path& path() const { return path_; }

  // Runs `call` on a thread of its own and tells whether it returned within
  // the wait bound. A call still blocked in opening the FIFO is then let go,
  // so that the test fails instead of hanging: the other end is opened for
  // reading and writing (either direction's open then returns) and closed
  // again, so that a reader meets the end of the data; a writer would meet
  // a FIFO without a reader, so SIGPIPE is ignored from then on.
  template <class Call>
  bool returnsWithoutBlocking(Call call) const {
    Event returned;
    std::thread thread([&] {
      call();
      returned.notify();
    });
    bool inTime = returned.wait();
    while (!returned.wait(std::chrono::milliseconds(100))) {
      std::signal(SIGPIPE, SIG_IGN);
      int end = ::open(path_.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
      if (end >= 0) ::close(end);
    }
    thread.join();
    return inTime;
  }

 private:
  std::filesystem::path path_;
};

}  // namespace tolvane::testing
