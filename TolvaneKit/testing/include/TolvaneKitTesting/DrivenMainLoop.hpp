#pragma once

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include <cstddef>

namespace tolvane::testing {

// A main loop that the test thread drives: constructing it registers the
// calling thread as the main thread (`MainActor::bind`), and its work runs
// only when the test calls `poll()`, on the test thread. So a test calls
// main-actor code directly and reads main-actor state without hops. Never
// runs by itself; destroying it drops its queued work and unbinds it. One at
// a time per process, made and used on one thread.
class DrivenMainLoop {
 public:
  DrivenMainLoop();
  ~DrivenMainLoop();
  DrivenMainLoop(const DrivenMainLoop&) = delete;
  DrivenMainLoop& operator=(const DrivenMainLoop&) = delete;

  // Runs every handler that is ready, including those that ready ones post,
  // without waiting; returns how many ran.
  std::size_t poll();

  boost::asio::io_context& context() { return context_; }
  boost::asio::io_context::executor_type executor() { return context_.get_executor(); }

 private:
  // Outlives the loop (`makeLoopContext`).
  boost::asio::io_context& context_;
  // Keeps `poll` from stopping the loop when it runs out of work.
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_;
};

}  // namespace tolvane::testing
