#include "TolvaneSharedUI/VerticalStack.hpp"

#include <vector>

#include "TolvaneSharedUI/ConstraintRecord.hpp"
#include "TolvaneSharedUI/PlatformView+AutoLayout.hpp"
#include "TolvaneSharedUI/VSpacer.hpp"

namespace tolvane::SharedUI {

namespace {

using AppKit::NSLayoutConstraint;
using AppKit::NSLayoutGuide;
using AppKit::NSLayoutPriorityDefaultLow;
using AppKit::NSLayoutRelation;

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
      layout.add(view.leftAnchor().constraintEqualToAnchor(stack.leftAnchor()));
      layout.add(view.rightAnchor().constraintEqualToAnchor(stack.rightAnchor()));
      break;
  }
}

// A guide pinned to the stack's left and right (not recorded).
void pinAcross(ViewLayout<NSLayoutGuide>& layout, PlatformView& stack) {
  auto& guide = layout.layoutable();
  layout.add(guide.leftAnchor().constraintEqualToAnchor(stack.leftAnchor()));
  layout.add(guide.rightAnchor().constraintEqualToAnchor(stack.rightAnchor()));
}

}  // namespace

VerticalStack::VerticalStack(Passkey /*unused*/, VerticalStackAlignment alignment, CGFloat spacing)
    : PlatformView(Foundation::CGRect{}), spacing_(spacing), alignment_(alignment) {}

std::shared_ptr<VerticalStack> VerticalStack::make(VerticalStackAlignment alignment, CGFloat spacing,
                                                   const Content& content) {
  auto stack = std::make_shared<VerticalStack>(Passkey{}, alignment, spacing);
  stack->arrange(content ? content() : PlatformViews{});
  return stack;
}

void VerticalStack::arrange(const PlatformViews& given) {
  PlatformViews views;
  for (const auto& view : given) {
    if (view) views.push_back(view);
  }
  std::vector<std::shared_ptr<VSpacer>> spacers;
  for (const auto& view : views) {
    if (auto spacer = std::dynamic_pointer_cast<VSpacer>(view)) spacers.push_back(spacer);
  }
  if (spacers.empty()) {
    addLayoutGuide(topLayoutGuide_);
    addLayoutGuide(bottomLayoutGuide_);
  }
  for (const auto& view : views) addSubview(view);
  auto& stack = static_cast<PlatformView&>(*this);

  if (views.empty()) {
    activateLayout(*topLayoutGuide_, [&stack](ViewLayout<NSLayoutGuide>& layout) {
      pinAcross(layout, stack);
      layout.top(stack);
    });
    auto& topGuide = *topLayoutGuide_;
    activateLayout(*bottomLayoutGuide_, [&stack, &topGuide](ViewLayout<NSLayoutGuide>& layout) {
      pinAcross(layout, stack);
      layout.top(topGuide.bottomAnchor());
      layout.bottom(stack);
      layout.height(10000, NSLayoutRelation::equal,
                    [](NSLayoutConstraint& c) { c.setPriority(NSLayoutPriorityDefaultLow); });
    });
    return;
  }

  if (!spacers.empty()) {
    for (std::size_t i = 1; i < spacers.size(); ++i) {
      spacers[i]->heightAnchor().constraintEqualToAnchor(spacers[0]->heightAnchor())->setActive(true);
    }
  } else {
    activateLayout(*topLayoutGuide_, [&stack](ViewLayout<NSLayoutGuide>& layout) {
      pinAcross(layout, stack);
      layout.top(stack);
    });
    auto& first = *views.front();
    activateLayout(*topLayoutGuide_, [&first](ViewLayout<NSLayoutGuide>& layout) { layout.bottom(first.topAnchor()); });
  }

  auto alignment = alignment_;
  auto& topGuide = *topLayoutGuide_;
  bool withSpacers = !spacers.empty();
  activateLayout(*views.front(), [&](ViewLayout<PlatformView>& layout) {
    placeAcross(layout, stack, alignment);
    if (withSpacers) {
      layout.top(stack);
    } else {
      layout.top(topGuide.bottomAnchor());
    }
  });
  for (std::size_t i = 1; i < views.size(); ++i) {
    auto& previous = *views[i - 1];
    auto spacing = spacing_;
    activateLayout(*views[i], [&](ViewLayout<PlatformView>& layout) {
      placeAcross(layout, stack, alignment);
      layout.top(previous.bottomAnchor(), spacing);
    });
  }

  auto& last = *views.back();
  if (withSpacers) {
    last.bottomAnchor().constraintEqualToAnchor(stack.bottomAnchor())->setActive(true);
    return;
  }
  activateLayout(*bottomLayoutGuide_, [&](ViewLayout<NSLayoutGuide>& layout) {
    pinAcross(layout, stack);
    layout.height(topGuide, 1, 0);
    layout.top(last.bottomAnchor());
    layout.bottom(stack);
  });
}

void VerticalStack::setSpacing(CGFloat spacing) {
  spacing_ = spacing;
  const auto& views = subviews();
  if (views.size() <= 1) return;
  for (std::size_t i = 1; i < views.size(); ++i) {
    if (auto constraint = topConstraint(*views[i])) constraint->setConstant(spacing);
  }
}

}  // namespace tolvane::SharedUI
