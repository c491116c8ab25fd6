#include "AppKit/NSAnimationContext.hpp"

#include <algorithm>
#include <cmath>
#include <deque>
#include <utility>

#include "Dispatch/DispatchQueue.hpp"
#include "Dispatch/MainThreadPrecondition.hpp"
#include "Foundation/FatalError.hpp"
#include "Foundation/NoDestructor.hpp"
#include "QuartzCore/AnimationTimer.hpp"
#include "QuartzCore/CATransaction.hpp"

namespace AppKit {

namespace {

struct Groups {
  // The implicit context at the bottom, then the open groups. A deque, so
  // a context handed to a group's changes stays where it is while nested
  // groups open and close above it.
  std::deque<NSAnimationContext> stack;
  int proxyDepth = 0;
};

Groups& groups() {
  // Main thread only; never destroyed (a completion may run at exit).
  static Foundation::NoDestructor<Groups> state;
  return *state;
}

}  // namespace

NSAnimationContext::ProxyChange::ProxyChange() { ++groups().proxyDepth; }
NSAnimationContext::ProxyChange::~ProxyChange() { --groups().proxyDepth; }

bool NSAnimationContext::isAnimatingProxyChange() { return groups().proxyDepth > 0; }

NSAnimationContext& NSAnimationContext::currentContext() {
  Dispatch::preconditionMainThread("NSAnimationContext");
  auto& stack = groups().stack;
  if (stack.empty()) {
    NSAnimationContext implicit;
    implicit.isImplicit_ = true;
    stack.push_back(std::move(implicit));
  }
  return stack.back();
}

void NSAnimationContext::beginGrouping() {
  Dispatch::preconditionMainThread("NSAnimationContext");
  // A new group starts from the settings of the one around it, without its
  // completion handler.
  NSAnimationContext group = currentContext();
  group.isImplicit_ = false;
  group.completionHandler_ = nullptr;
  groups().stack.push_back(std::move(group));
  QuartzCore::CATransaction::begin();
  QuartzCore::CATransaction::setAnimationDuration(groups().stack.back().duration_);
  QuartzCore::CATransaction::setAnimationTimingFunction(groups().stack.back().timingFunction_);
}

void NSAnimationContext::endGrouping() {
  Dispatch::preconditionMainThread("NSAnimationContext");
  auto& stack = groups().stack;
  if (stack.empty() || stack.back().isImplicit_) return;
  NSAnimationContext group = std::move(stack.back());
  stack.pop_back();
  // The completion waits for the group's duration and for the animations
  // added inside it, whichever is longer.
  double longest = QuartzCore::CATransaction::pendingAnimationDuration();
  QuartzCore::CATransaction::commit();
  if (!group.completionHandler_) return;
  double wait = std::max(std::isfinite(group.duration_) ? group.duration_ : 0.0, longest);
  QuartzCore::animationTimer()->start(QuartzCore::AnimationRecord{"NSAnimationContext", {}, {}, group.duration_},
                                      QuartzCore::animationDuration(wait), std::move(group.completionHandler_));
}

void NSAnimationContext::runAnimationGroup(const std::function<void(NSAnimationContext& context)>& changes,
                                           std::function<void()> completionHandler) {
  beginGrouping();
  auto& context = currentContext();
  if (completionHandler) context.setCompletionHandler(std::move(completionHandler));
  if (changes) changes(context);
  endGrouping();
}

void NSAnimationContext::setDuration(double duration) {
  Dispatch::preconditionMainThread("NSAnimationContext");
  duration_ = duration;
  if (!isImplicit_ && &currentContext() == this) QuartzCore::CATransaction::setAnimationDuration(duration);
}

void NSAnimationContext::setTimingFunction(std::optional<QuartzCore::CAMediaTimingFunction> function) {
  Dispatch::preconditionMainThread("NSAnimationContext");
  timingFunction_ = std::move(function);
  if (!isImplicit_ && &currentContext() == this) {
    QuartzCore::CATransaction::setAnimationTimingFunction(timingFunction_);
  }
}

}  // namespace AppKit
