#pragma once

#include <functional>
#include <memory>

#include "Dispatch/DispatchQueue.hpp"

namespace Dispatch {

// A read source: runs its handler on its queue each time the descriptor it
// watches is readable, until it is cancelled (the stand-in of the
// platform's read and Mach-receive sources). The descriptor stays its
// owner's: the source never reads, closes or keeps it past its
// cancellation, and the owner keeps it open until then. Made suspended;
// `resume` arms it. The handler must drain what made the descriptor
// readable, or it runs again at once. Used on its queue's thread only;
// owned through `shared_ptr`.
class DispatchSourceRead : public std::enable_shared_from_this<DispatchSourceRead> {
 public:
  static std::shared_ptr<DispatchSourceRead> make(int descriptor, DispatchQueue queue);
  ~DispatchSourceRead();
  DispatchSourceRead(const DispatchSourceRead&) = delete;
  DispatchSourceRead& operator=(const DispatchSourceRead&) = delete;

  void setEventHandler(std::function<void()> handler);
  // Starts watching; a second call or one after the cancellation does
  // nothing.
  void resume();
  // Stops watching for good: the handler does not run again, and the
  // descriptor is let go.
  void cancel();
  bool isCancelled() const { return cancelled_; }

  struct Impl;

 private:
  DispatchSourceRead(int descriptor, DispatchQueue queue);
  void arm();

  std::unique_ptr<Impl> impl_;
  std::function<void()> handler_;
  bool resumed_ = false;
  bool cancelled_ = false;
};

}  // namespace Dispatch
