#include "TolvaneMacOSUI/NSAnimationContext.hpp"

#include <utility>

namespace tolvane::MacOSUI::NSAnimationContext {

namespace {

void group(double duration, std::optional<QuartzCore::CAMediaTimingFunction> timingFunction,
           bool allowsImplicitAnimation, const std::function<void()>& animations, std::function<void()> completion) {
  AppKit::NSAnimationContext::runAnimationGroup(
      [&](AppKit::NSAnimationContext& context) {
        context.setDuration(duration);
        context.setTimingFunction(std::move(timingFunction));
        context.setAllowsImplicitAnimation(allowsImplicitAnimation);
        if (animations) animations();
      },
      std::move(completion));
}

}  // namespace

void performWithoutAnimation(const std::function<void()>& body) {
  AppKit::NSAnimationContext::runAnimationGroup([&body](AppKit::NSAnimationContext& context) {
    context.setDuration(0);
    if (body) body();
  });
}

void animate(double duration, std::string_view timingFunctionName, bool allowsImplicitAnimation,
             const std::function<void()>& animations, std::function<void()> completion) {
  group(duration, QuartzCore::CAMediaTimingFunction::functionWithName(timingFunctionName), allowsImplicitAnimation,
        animations, std::move(completion));
}

void animate(double duration, const QuartzCore::CAMediaTimingFunction& timingFunction, bool allowsImplicitAnimation,
             const std::function<void()>& animations, std::function<void()> completion) {
  group(duration, timingFunction, allowsImplicitAnimation, animations, std::move(completion));
}

}  // namespace tolvane::MacOSUI::NSAnimationContext
