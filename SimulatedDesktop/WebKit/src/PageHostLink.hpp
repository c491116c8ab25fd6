#pragma once

#include <sys/types.h>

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
// the main thread, in order; its end (it died, or closed the channel) to
// `onEnd`, once, on the main thread. One per process at a time (the
// content backend keeps it across tests), so Node's start is paid once.
class PageHostLink : public std::enable_shared_from_this<PageHostLink> {
 public:
  using FrameHandler = std::function<void(const std::string&)>;
  using EndHandler = std::function<void()>;

  // Starts the page host; throws `std::runtime_error` when it cannot.
  static std::shared_ptr<PageHostLink> start(const std::filesystem::path& node, const std::filesystem::path& script);
  ~PageHostLink();

  // The receivers; set by the backend that uses the link now (main thread).
  void setHandlers(FrameHandler onFrame, EndHandler onEnd);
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

  pid_t pid_ = -1;
  int pidfd_ = -1;
  std::shared_ptr<WorldChannel> channel_;
  mutable std::mutex mutex_;
  bool running_ = false;
  FrameHandler onFrame_;  // main thread
  EndHandler onEnd_;      // main thread
};

}  // namespace SimulatedDesktop
