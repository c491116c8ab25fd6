/*
 * A column of views whose vertical run is laid out by `arrangeStack` and whose horizontal
 * placement depends on the alignment. `make` constructs the stack and then arranges it once; later
 * spacing changes edit the existing constraints instead of laying out again.
 */
#include "TolvaneSharedUI/VerticalStack.hpp"

#include "StackArrangement.hpp"
#include "TolvaneSharedUI/ConstraintRecord.hpp"
#include "TolvaneSharedUI/PlatformView+AutoLayout.hpp"

namespace tolvane::SharedUI {

namespace {

// The cross-axis placement of one arranged view, in its batch.
void placeAcross(ViewLayout<PlatformView>& layout, PlatformView& stack, VerticalStackAlignment alignment) {
  auto& view = layout.layoutable();
  switch (alignment) {
    case VerticalStackAlignment::leading:
      layout.leading(stack);
      break;
    case VerticalStackAlignment::center:
      layout.centerX(stack);
      break;
    case VerticalStackAlignment::trailing:
      layout.trailing(stack);
      break;
    case VerticalStackAlignment::full:
      // Added directly, so `full` leaves no left or right in the view's record.
      layout.add(view.leftAnchor().constraintEqualToAnchor(stack.leftAnchor()));
      layout.add(view.rightAnchor().constraintEqualToAnchor(stack.rightAnchor()));
      break;
  }
}

}  // namespace

VerticalStack::VerticalStack(Passkey /*unused*/, VerticalStackAlignment alignment, CGFloat spacing)
    : PlatformView(Foundation::CGRect{}), spacing_(spacing), alignment_(alignment) {}

std::shared_ptr<VerticalStack> VerticalStack::make(VerticalStackAlignment alignment, CGFloat spacing,
                                                   const Content& content) {
  auto stack = std::make_shared<VerticalStack>(Passkey{}, alignment, spacing);
  // An empty `content` function counts as no views, which leaves the two guides filling the stack.
  stack->arrange(content ? content() : PlatformViews{});
  return stack;
}

void VerticalStack::arrange(const PlatformViews& given) {
  auto alignment = alignment_;
  detail::arrangeStack<detail::VerticalAxis>(
      *this, topLayoutGuide_, bottomLayoutGuide_, given, spacing_,
      [alignment](ViewLayout<PlatformView>& layout, PlatformView& stack) { placeAcross(layout, stack, alignment); });
}

void VerticalStack::setSpacing(CGFloat spacing) {
  spacing_ = spacing;
  const auto& views = subviews();
  if (views.size() <= 1) return;
  // Starts at 1 because the first view's top meets the guide or the stack edge and must keep its
  // constant of 0. With three views and a spacing of 12, two constants change.
  for (std::size_t i = 1; i < views.size(); ++i) {
    if (auto constraint = topConstraint(*views[i])) constraint->setConstant(spacing);
  }
}

}  // namespace tolvane::SharedUI
