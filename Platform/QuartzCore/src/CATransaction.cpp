/*
 * Keeps a stack of open transactions for the main thread, which holds the duration, timing curve
 * and action switch for animations. Setters write to the top frame, while the getters for those
 * three search from the top down and take the first frame with a value, so an inner transaction
 * inherits what it leaves unset. A setter that finds no frame opens an implicit one, which flush
 * later ends. Ending a frame passes its completion to the animation timer, along with the longest
 * duration noted while it was open.
 */
#include "QuartzCore/CATransaction.hpp"

#include <boost/asio/post.hpp>

#include <algorithm>
#include <utility>
#include <vector>

#include "Dispatch/DispatchQueue.hpp"
#include "Dispatch/MainThreadPrecondition.hpp"
#include "Foundation/FatalError.hpp"
#include "Foundation/NoDestructor.hpp"
#include "QuartzCore/AnimationTimer.hpp"

namespace QuartzCore {

namespace {

struct Frame {
  bool implicit = false;
  std::optional<double> duration;
  // The outer optional tells whether this frame sets a curve at all. The inner one may be empty,
  // so setting nullopt hides an outer frame's curve instead of inheriting it.
  std::optional<std::optional<CAMediaTimingFunction>> timingFunction;
  std::optional<bool> disableActions;
  std::function<void()> completion;
  // The longest animation added while it was open, in seconds.
  double longest = 0;
};

std::vector<Frame>& frames() {
  // Main thread only; never destroyed (a completion may run at exit).
  static Foundation::NoDestructor<std::vector<Frame>> stack;
  return *stack;
}

// Starts nothing on the timer when there is no completion. With no animation noted, longest is 0,
// and the completion still goes through the timer instead of being called here.
void finish(Frame frame) {
  if (!frame.completion) return;
  animationTimer()->start(AnimationRecord{"CATransaction", {}, {}, frame.longest}, animationDuration(frame.longest),
                          std::move(frame.completion));
}

// The frame that setters change: the innermost explicit one, else the
// implicit one (opened here, and ended at the end of the main loop's turn).
Frame& current() {
  auto& stack = frames();
  if (stack.empty()) {
    Frame implicit;
    implicit.implicit = true;
    stack.push_back(std::move(implicit));
    // Without a main queue nothing is posted, and the implicit frame stays open until flush is
    // called directly.
    if (Dispatch::DispatchQueue::hasMain()) {
      boost::asio::post(Dispatch::DispatchQueue::main().executor(), [] { CATransaction::flush(); });
    }
  }
  return stack.back();
}

}  // namespace

void CATransaction::begin() {
  Dispatch::preconditionMainThread("CATransaction");
  frames().push_back(Frame{});
}

void CATransaction::commit() {
  Dispatch::preconditionMainThread("CATransaction");
  auto& stack = frames();
  // An unmatched commit does nothing, and the implicit frame is left for flush.
  if (stack.empty() || stack.back().implicit) return;
  Frame frame = std::move(stack.back());
  stack.pop_back();
  finish(std::move(frame));
}

void CATransaction::flush() {
  Dispatch::preconditionMainThread("CATransaction");
  auto& stack = frames();
  // Only the implicit transaction at the bottom ends here; explicit ones
  // stay open until their commit.
  if (stack.empty() || !stack.front().implicit) return;
  // The implicit frame can only be at the bottom, because current() creates it only on an empty
  // stack. Explicit frames begun after it move down one place and stay open.
  Frame frame = std::move(stack.front());
  stack.erase(stack.begin());
  finish(std::move(frame));
}

double CATransaction::animationDuration() {
  Dispatch::preconditionMainThread("CATransaction");
  const auto& stack = frames();
  for (auto it = stack.rbegin(); it != stack.rend(); ++it) {
    if (it->duration) return *it->duration;
  }
  return 0.25;
}

void CATransaction::setAnimationDuration(double duration) {
  Dispatch::preconditionMainThread("CATransaction");
  current().duration = duration;
}

std::optional<CAMediaTimingFunction> CATransaction::animationTimingFunction() {
  Dispatch::preconditionMainThread("CATransaction");
  const auto& stack = frames();
  for (auto it = stack.rbegin(); it != stack.rend(); ++it) {
    if (it->timingFunction) return *it->timingFunction;
  }
  return std::nullopt;
}

void CATransaction::setAnimationTimingFunction(std::optional<CAMediaTimingFunction> function) {
  Dispatch::preconditionMainThread("CATransaction");
  current().timingFunction = std::move(function);
}

bool CATransaction::disableActions() {
  Dispatch::preconditionMainThread("CATransaction");
  const auto& stack = frames();
  for (auto it = stack.rbegin(); it != stack.rend(); ++it) {
    if (it->disableActions) return *it->disableActions;
  }
  return false;
}

void CATransaction::setDisableActions(bool disable) {
  Dispatch::preconditionMainThread("CATransaction");
  current().disableActions = disable;
}

void CATransaction::setCompletionBlock(std::function<void()> block) {
  Dispatch::preconditionMainThread("CATransaction");
  current().completion = std::move(block);
}

double CATransaction::pendingAnimationDuration() {
  Dispatch::preconditionMainThread("CATransaction");
  const auto& stack = frames();
  return stack.empty() ? 0 : stack.back().longest;
}

void CATransaction::noteAnimationAdded(double duration) {
  // With two frames open, noting 0.3 and then 0.2 leaves 0.3 in both. With none open, the duration
  // is not recorded anywhere.
  Dispatch::preconditionMainThread("CATransaction");
  // An animation inside nested transactions holds up every one of them.
  for (auto& frame : frames()) frame.longest = std::max(frame.longest, duration);
}

}  // namespace QuartzCore
