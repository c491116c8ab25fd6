#pragma once

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include <thread>

namespace tolvane::testing {

// A main loop for tests: an `io_context` run by a thread of its own, which
// registers itself as the main thread (`MainActor::bind`). Destroying the
// loop stops it, joins its thread, unbinds it and destroys the work still
// queued (the context object outlives it: `makeLoopContext`). One at a time
// per process.
class MainActorLoop {
 public:
  MainActorLoop();
  ~MainActorLoop();
  MainActorLoop(const MainActorLoop&) = delete;
  MainActorLoop& operator=(const MainActorLoop&) = delete;

  boost::asio::io_context& context() { return context_; }
  boost::asio::io_context::executor_type executor() { return context_.get_executor(); }
  std::thread::id threadId() const { return thread_.get_id(); }

 private:
  boost::asio::io_context& context_;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_;
  std::thread thread_;
};

}  // namespace tolvane::testing
