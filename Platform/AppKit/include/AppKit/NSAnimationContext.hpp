#pragma once

#include <functional>
#include <optional>

#include "QuartzCore/CAMediaTimingFunction.hpp"

namespace AppKit {

// An animation group: the duration and timing function that the changes
// made inside it animate with, whether layer-backed views animate their
// layers implicitly, and a completion handler. Groups nest; each opens a
// layer transaction (`QuartzCore::CATransaction`) with its settings, and
// outside every group the current context is the implicit one (0.25 s, no
// implicit animation). The completion handler runs on the main actor
// through the installed animation timer once the group's duration and
// every animation added inside it have run out (on the next turn for a
// group of no duration without animations). Main thread only.
class NSAnimationContext {
 public:
  // Runs `changes` in a new group, with `completionHandler` as its
  // completion handler (nothing: none).
  static void runAnimationGroup(const std::function<void(NSAnimationContext& context)>& changes,
                                std::function<void()> completionHandler = {});
  static void beginGrouping();
  // Ends the innermost group; without one it does nothing.
  static void endGrouping();
  // The innermost group, or the implicit one.
  static NSAnimationContext& currentContext();

  // Seconds.
  double duration() const { return duration_; }
  void setDuration(double duration);
  const std::optional<QuartzCore::CAMediaTimingFunction>& timingFunction() const { return timingFunction_; }
  void setTimingFunction(std::optional<QuartzCore::CAMediaTimingFunction> function);
  bool allowsImplicitAnimation() const { return allowsImplicitAnimation_; }
  void setAllowsImplicitAnimation(bool allows) { allowsImplicitAnimation_ = allows; }
  const std::function<void()>& completionHandler() const { return completionHandler_; }
  void setCompletionHandler(std::function<void()> handler) { completionHandler_ = std::move(handler); }

  // Whether a change made now through a view's animator proxy animates.
  static bool isAnimatingProxyChange();

 private:
  friend class NSViewAnimator;
  // Marks the changes made while it lives as made through an animator.
  struct ProxyChange {
    ProxyChange();
    ~ProxyChange();
    ProxyChange(const ProxyChange&) = delete;
    ProxyChange& operator=(const ProxyChange&) = delete;
  };

  bool isImplicit_ = false;
  double duration_ = 0.25;
  std::optional<QuartzCore::CAMediaTimingFunction> timingFunction_;
  bool allowsImplicitAnimation_ = false;
  std::function<void()> completionHandler_;
};

}  // namespace AppKit
