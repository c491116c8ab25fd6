/*
 * Lays out views in a row with a chosen spacing and cross-axis alignment. Construction only stores
 * the settings; make() then runs the content callback and passes its views to the shared stack
 * arrangement, which calls back for each view's vertical placement. Later spacing changes edit
 * existing constraints instead of arranging again.
 */
#include "TolvaneSharedUI/HorizontalStack.hpp"

#include "StackArrangement.hpp"
#include "TolvaneSharedUI/ConstraintRecord.hpp"
#include "TolvaneSharedUI/PlatformView+AutoLayout.hpp"

namespace tolvane::SharedUI {

namespace {

// The cross-axis placement of one arranged view, in its batch.
void placeAcross(ViewLayout<PlatformView>& layout, PlatformView& stack, HorizontalStackAlignment alignment) {
  auto& view = layout.layoutable();
  switch (alignment) {
    case HorizontalStackAlignment::top:
      layout.top(stack);
      break;
    case HorizontalStackAlignment::center:
      layout.centerY(stack);
      break;
    case HorizontalStackAlignment::bottom:
      layout.bottom(stack);
      break;
    case HorizontalStackAlignment::full:
      // Tying both edges makes the view's height follow the stack's; the other cases fix one
      // position and leave height free.
      layout.add(view.topAnchor().constraintEqualToAnchor(stack.topAnchor()));
      layout.add(view.bottomAnchor().constraintEqualToAnchor(stack.bottomAnchor()));
      break;
  }
}

}  // namespace

HorizontalStack::HorizontalStack(Passkey /*unused*/, HorizontalStackAlignment alignment, CGFloat spacing)
    : PlatformView(Foundation::CGRect{}), spacing_(spacing), alignment_(alignment) {}

std::shared_ptr<HorizontalStack> HorizontalStack::make(HorizontalStackAlignment alignment, CGFloat spacing,
                                                       const Content& content) {
  auto stack = std::make_shared<HorizontalStack>(Passkey{}, alignment, spacing);
  // An empty callback yields an empty list and is not invoked.
  stack->arrange(content ? content() : PlatformViews{});
  return stack;
}

void HorizontalStack::arrange(const PlatformViews& given) {
  // The local copy lets the lambda capture the value rather than this.
  auto alignment = alignment_;
  detail::arrangeStack<detail::HorizontalAxis>(
      *this, leadingLayoutGuide_, trailingLayoutGuide_, given, spacing_,
      [alignment](ViewLayout<PlatformView>& layout, PlatformView& stack) { placeAcross(layout, stack, alignment); });
}

void HorizontalStack::setSpacing(CGFloat spacing) {
  spacing_ = spacing;
  const auto& views = subviews();
  if (views.size() <= 1) return;
  // Starts at 1 because the first view has no predecessor to be spaced from: with three views,
  // going from 8 to 12 updates views 1 and 2. Views without a leading constraint are skipped.
  for (std::size_t i = 1; i < views.size(); ++i) {
    if (auto constraint = leadingConstraint(*views[i])) constraint->setConstant(spacing);
  }
}

}  // namespace tolvane::SharedUI
