#include "TolvaneSharedUI/HorizontalStack.hpp"

#include <vector>

#include "TolvaneSharedUI/ConstraintRecord.hpp"
#include "TolvaneSharedUI/HSpacer.hpp"
#include "TolvaneSharedUI/PlatformView+AutoLayout.hpp"

namespace tolvane::SharedUI {

namespace {

using AppKit::NSLayoutConstraint;
using AppKit::NSLayoutGuide;
using AppKit::NSLayoutPriorityDefaultLow;
using AppKit::NSLayoutRelation;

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
      layout.add(view.topAnchor().constraintEqualToAnchor(stack.topAnchor()));
      layout.add(view.bottomAnchor().constraintEqualToAnchor(stack.bottomAnchor()));
      break;
  }
}

// A guide pinned to the stack's top and bottom (not recorded).
void pinAcross(ViewLayout<NSLayoutGuide>& layout, PlatformView& stack) {
  auto& guide = layout.layoutable();
  layout.add(guide.topAnchor().constraintEqualToAnchor(stack.topAnchor()));
  layout.add(guide.bottomAnchor().constraintEqualToAnchor(stack.bottomAnchor()));
}

}  // namespace

HorizontalStack::HorizontalStack(Passkey /*unused*/, HorizontalStackAlignment alignment, CGFloat spacing)
    : PlatformView(Foundation::CGRect{}), spacing_(spacing), alignment_(alignment) {}

std::shared_ptr<HorizontalStack> HorizontalStack::make(HorizontalStackAlignment alignment, CGFloat spacing,
                                                       const Content& content) {
  auto stack = std::make_shared<HorizontalStack>(Passkey{}, alignment, spacing);
  stack->arrange(content ? content() : PlatformViews{});
  return stack;
}

void HorizontalStack::arrange(const PlatformViews& given) {
  PlatformViews views;
  for (const auto& view : given) {
    if (view) views.push_back(view);
  }
  std::vector<std::shared_ptr<HSpacer>> spacers;
  for (const auto& view : views) {
    if (auto spacer = std::dynamic_pointer_cast<HSpacer>(view)) spacers.push_back(spacer);
  }
  if (spacers.empty()) {
    addLayoutGuide(leadingLayoutGuide_);
    addLayoutGuide(trailingLayoutGuide_);
  }
  for (const auto& view : views) addSubview(view);
  auto& stack = static_cast<PlatformView&>(*this);

  if (views.empty()) {
    activateLayout(*leadingLayoutGuide_, [&stack](ViewLayout<NSLayoutGuide>& layout) {
      pinAcross(layout, stack);
      layout.leading(stack);
    });
    auto& leadingGuide = *leadingLayoutGuide_;
    activateLayout(*trailingLayoutGuide_, [&stack, &leadingGuide](ViewLayout<NSLayoutGuide>& layout) {
      pinAcross(layout, stack);
      layout.leading(leadingGuide.trailingAnchor());
      layout.trailing(stack);
      layout.width(10000, NSLayoutRelation::equal,
                   [](NSLayoutConstraint& c) { c.setPriority(NSLayoutPriorityDefaultLow); });
    });
    return;
  }

  if (!spacers.empty()) {
    for (std::size_t i = 1; i < spacers.size(); ++i) {
      spacers[i]->widthAnchor().constraintEqualToAnchor(spacers[0]->widthAnchor())->setActive(true);
    }
  } else {
    activateLayout(*leadingLayoutGuide_, [&stack](ViewLayout<NSLayoutGuide>& layout) {
      pinAcross(layout, stack);
      layout.leading(stack);
    });
    auto& first = *views.front();
    activateLayout(*leadingLayoutGuide_,
                   [&first](ViewLayout<NSLayoutGuide>& layout) { layout.trailing(first.leadingAnchor()); });
  }

  auto alignment = alignment_;
  auto& leadingGuide = *leadingLayoutGuide_;
  bool withSpacers = !spacers.empty();
  activateLayout(*views.front(), [&](ViewLayout<PlatformView>& layout) {
    placeAcross(layout, stack, alignment);
    if (withSpacers) {
      layout.leading(stack);
    } else {
      layout.leading(leadingGuide.trailingAnchor());
    }
  });
  for (std::size_t i = 1; i < views.size(); ++i) {
    auto& previous = *views[i - 1];
    auto spacing = spacing_;
    activateLayout(*views[i], [&](ViewLayout<PlatformView>& layout) {
      placeAcross(layout, stack, alignment);
      layout.leading(previous.trailingAnchor(), spacing);
    });
  }

  auto& last = *views.back();
  if (withSpacers) {
    last.trailingAnchor().constraintEqualToAnchor(stack.trailingAnchor())->setActive(true);
    return;
  }
  activateLayout(*trailingLayoutGuide_, [&](ViewLayout<NSLayoutGuide>& layout) {
    pinAcross(layout, stack);
    layout.width(leadingGuide, 1, 0);
    layout.leading(last.trailingAnchor());
    layout.trailing(stack);
  });
}

void HorizontalStack::setSpacing(CGFloat spacing) {
  spacing_ = spacing;
  const auto& views = subviews();
  if (views.size() <= 1) return;
  for (std::size_t i = 1; i < views.size(); ++i) {
    if (auto constraint = leadingConstraint(*views[i])) constraint->setConstant(spacing);
  }
}

}  // namespace tolvane::SharedUI
