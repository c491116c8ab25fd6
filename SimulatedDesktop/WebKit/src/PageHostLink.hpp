#pragma once

#include <sys/types.h>

#include <boost/asio/any_io_executor.hpp>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace SimulatedDesktop {

class WorldChannel;

// The page host process and its channel: `node page-host.mjs
// --channel-fd=3` with the other end of a socket pair at descriptor 3 and
// `PATH` as its only environment. Frames from it are handed to `onFrame` on
// the receiver's executor (the main loop), in order; its end (it died, or
// closed the channel) to `onEnd`, once. Frames that come while no receiver
// is set (between two tests) are dropped: they belong to a backend that is
// gone. One per process at a time (the content backend keeps it across
// tests), so Node's start is paid once.
class PageHostLink : public std::enable_shared_from_this<PageHostLink> {
 public:
  using FrameHandler = std::function<void(const std::string&)>;
  using EndHandler = std::function<void()>;

  // Starts the page host; throws `std::runtime_error` when it cannot.
  static std::shared_ptr<PageHostLink> start(const std::filesystem::path& node, const std::filesystem::path& script);
  ~PageHostLink();

  // The receiver: set by the backend that uses the link now, cleared (an
  // empty executor) before that backend's loop ends. Main thread.
  void setHandlers(boost::asio::any_io_executor executor, FrameHandler onFrame, EndHandler onEnd);
  // Any thread.
  void send(std::string frame);
  bool isRunning() const;
  pid_t pid() const { return pid_; }
  // SIGKILL through the pidfd.
  void kill();

  // Where node and the page host script are: the build's node, and the
  // script installed beside the simulation library, unless
  // `TOLVANE_PAGE_HOST` names another script.
  static std::filesystem::path nodeExecutable();
  static std::filesystem::path scriptPath();

 private:
  PageHostLink() = default;
  void ended();
  // Posts `work` to the receiver's executor, unless there is none.
  void deliver(std::function<void(PageHostLink&)> work);

  pid_t pid_ = -1;
  int pidfd_ = -1;
  std::shared_ptr<WorldChannel> channel_;
  mutable std::mutex mutex_;
  bool running_ = false;
  bool endPending_ = false;                // under `mutex_`: an end no receiver heard
  boost::asio::any_io_executor executor_;  // under `mutex_`
  FrameHandler onFrame_;                   // the receiver's thread
  EndHandler onEnd_;                       // the receiver's thread
};

}  // namespace SimulatedDesktop
