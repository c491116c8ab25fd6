#pragma once

#include <stdlib.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>

#include "Foundation/NoDestructor.hpp"
#include "TolvaneKitTesting/TemporaryFolder.hpp"
#include "TolvaneLog/Buffer.hpp"

namespace tolvane::test {

using tolvane::testing::TemporaryFolder;

inline std::string readFile(const std::filesystem::path& path) {
  std::ifstream stream(path, std::ios::binary);
  std::stringstream buffer;
  buffer << stream.rdbuf();
  return buffer.str();
}

// Sets TZ for one test and restores it.
class TimeZoneScope {
 public:
  explicit TimeZoneScope(const char* zone) {
    if (const char* old = std::getenv("TZ")) old_ = old;
    setenv("TZ", zone, 1);
    tzset();
  }
  ~TimeZoneScope() {
    if (old_) {
      setenv("TZ", old_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
  TimeZoneScope(const TimeZoneScope&) = delete;
  TimeZoneScope& operator=(const TimeZoneScope&) = delete;

 private:
  std::optional<std::string> old_;
};

// Closures stay registered for the life of the process, so the tests
// register one that forwards to whatever the running test installs.
class ForwardingSink {
 public:
  static ForwardingSink& shared() {
    static ForwardingSink& sink = []() -> ForwardingSink& {
      static Foundation::NoDestructor<ForwardingSink> made;
      Log::registerSink([](const Log::Entry& entry) { made->forward(entry); });
      return *made;
    }();
    return sink;
  }

  // Installs the receiver for one test; `reset()` removes it.
  void set(std::function<void(const Log::Entry&)> receiver) {
    std::lock_guard lock(mutex_);
    receiver_ = std::move(receiver);
  }
  void reset() { set(nullptr); }

 private:
  void forward(const Log::Entry& entry) {
    std::function<void(const Log::Entry&)> receiver;
    {
      std::lock_guard lock(mutex_);
      receiver = receiver_;
    }
    if (receiver) receiver(entry);
  }

  std::mutex mutex_;
  std::function<void(const Log::Entry&)> receiver_;
};

// A gate that work waits at until a test opens it; waits are bounded so that
// a broken test fails instead of hanging.
class Gate {
 public:
  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    condition_.notify_all();
  }
  void wait() {
    std::unique_lock lock(mutex_);
    if (!condition_.wait_for(lock, std::chrono::seconds(20), [this] { return open_; })) {
      throw std::runtime_error("the gate was never opened");
    }
  }

 private:
  std::mutex mutex_;
  std::condition_variable condition_;
  bool open_ = false;
};

}  // namespace tolvane::test
