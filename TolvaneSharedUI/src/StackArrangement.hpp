/*
 * Arranges views along one axis, with the direction chosen at compile time. Two axis types offer
 * the same static functions, so `arrangeStack` is written once and reads `start`, `end` and
 * `length` as left-to-right or top-to-bottom. The views and any guides join the stack first, then
 * constraints are activated in batches running from the start edge to the end edge. Across the
 * axis, the guides pin themselves and the views are left to the caller's `placeAcross`. The order
 * inside a batch shows in the constraint lists that the tests compare.
 */
#pragma once

#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

#include "AppKit/NSLayoutConstraint.hpp"
#include "AppKit/NSLayoutGuide.hpp"
#include "TolvaneSharedUI/HSpacer.hpp"
#include "TolvaneSharedUI/PlatformView+AutoLayout.hpp"
#include "TolvaneSharedUI/PlatformView.hpp"
#include "TolvaneSharedUI/VSpacer.hpp"

namespace tolvane::SharedUI::detail {

// The main axis of a row: its spacer, its edges and its length.
struct HorizontalAxis {
  using Spacer = HSpacer;
  // `Item` may be a view or a guide: the first view starts at the stack when there are spacers,
  // and the start guide does so otherwise.
  template <class Item, class Target>
  static void start(ViewLayout<Item>& layout, Target& target) {
    layout.leading(target);
  }
  // The spacing defaults to 0, so a guide and the view beside it touch. Gaps appear just between
  // neighbouring views.
  template <class Item>
  static void startAfter(ViewLayout<Item>& layout, AppKit::NSLayoutItem& previous, CGFloat spacing = 0) {
    layout.leading(previous.trailingAnchor(), spacing);
  }
  static void end(ViewLayout<AppKit::NSLayoutGuide>& layout, PlatformView& stack) { layout.trailing(stack); }
  static void endBefore(ViewLayout<AppKit::NSLayoutGuide>& layout, PlatformView& first) {
    layout.trailing(first.leadingAnchor());
  }
  // Forwards whatever it is given, so one name serves both the constant form (10000, relation,
  // configuration) and the form relative to another item (item, multiplier, constant).
  template <class... Arguments>
  static void length(ViewLayout<AppKit::NSLayoutGuide>& layout, Arguments&&... arguments) {
    layout.width(std::forward<Arguments>(arguments)...);
  }
  // Built straight from the anchors and activated at once, bypassing the layout's record. A
  // spacer's recorded width therefore stays the one it gave itself.
  static void equalLengths(PlatformView& view, PlatformView& first) {
    view.widthAnchor().constraintEqualToAnchor(first.widthAnchor())->setActive(true);
  }
  static void endAtStack(PlatformView& last, PlatformView& stack) {
    last.trailingAnchor().constraintEqualToAnchor(stack.trailingAnchor())->setActive(true);
  }
  // A guide pinned to the stack's top and bottom (not recorded).
  static void pinAcross(ViewLayout<AppKit::NSLayoutGuide>& layout, PlatformView& stack) {
    auto& guide = layout.layoutable();
    layout.add(guide.topAnchor().constraintEqualToAnchor(stack.topAnchor()));
    layout.add(guide.bottomAnchor().constraintEqualToAnchor(stack.bottomAnchor()));
  }
};

// The main axis of a column.
struct VerticalAxis {
  using Spacer = VSpacer;
  template <class Item, class Target>
  static void start(ViewLayout<Item>& layout, Target& target) {
    layout.top(target);
  }
  template <class Item>
  static void startAfter(ViewLayout<Item>& layout, AppKit::NSLayoutItem& previous, CGFloat spacing = 0) {
    layout.top(previous.bottomAnchor(), spacing);
  }
  static void end(ViewLayout<AppKit::NSLayoutGuide>& layout, PlatformView& stack) { layout.bottom(stack); }
  static void endBefore(ViewLayout<AppKit::NSLayoutGuide>& layout, PlatformView& first) {
    layout.bottom(first.topAnchor());
  }
  template <class... Arguments>
  static void length(ViewLayout<AppKit::NSLayoutGuide>& layout, Arguments&&... arguments) {
    layout.height(std::forward<Arguments>(arguments)...);
  }
  static void equalLengths(PlatformView& view, PlatformView& first) {
    view.heightAnchor().constraintEqualToAnchor(first.heightAnchor())->setActive(true);
  }
  // Also bypasses the record: looking up the last view's recorded bottom will not give this
  // constraint.
  static void endAtStack(PlatformView& last, PlatformView& stack) {
    last.bottomAnchor().constraintEqualToAnchor(stack.bottomAnchor())->setActive(true);
  }
  // A guide pinned to the stack's left and right (not recorded).
  static void pinAcross(ViewLayout<AppKit::NSLayoutGuide>& layout, PlatformView& stack) {
    auto& guide = layout.layoutable();
    layout.add(guide.leftAnchor().constraintEqualToAnchor(stack.leftAnchor()));
    layout.add(guide.rightAnchor().constraintEqualToAnchor(stack.rightAnchor()));
  }
};

// Adds the given views (null ones skipped) to `stack` and lays them out
// along `Axis`, `spacing` apart, each placed across by `placeAcross`. With
// spacers, the spacers share the free length equally and no guide is added;
// without, two guides of equal length centre the views; with no views, the
// guides fill the stack.
template <class Axis, class PlaceAcross>
void arrangeStack(PlatformView& stack, const std::shared_ptr<AppKit::NSLayoutGuide>& startGuide,
                  const std::shared_ptr<AppKit::NSLayoutGuide>& endGuide, const PlatformViews& given, CGFloat spacing,
                  PlaceAcross placeAcross) {
  using AppKit::NSLayoutGuide;
  // Nulls are dropped before anything is counted, so a list holding just nulls takes the empty
  // path below, and `front()` and `back()` are valid after it.
  PlatformViews views;
  for (const auto& view : given) {
    if (view) views.push_back(view);
  }
  std::vector<std::shared_ptr<typename Axis::Spacer>> spacers;
  for (const auto& view : views) {
    // The cast matches the spacer of this axis alone. A `VSpacer` in a row counts as an ordinary
    // view, and the row still gets its guides.
    if (auto spacer = std::dynamic_pointer_cast<typename Axis::Spacer>(view)) spacers.push_back(spacer);
  }
  if (spacers.empty()) {
    stack.addLayoutGuide(startGuide);
    stack.addLayoutGuide(endGuide);
  }
  // Auto Layout needs both items of an active constraint in one view tree, so the guides and views
  // must be in the stack before any batch below is activated.
  for (const auto& view : views) stack.addSubview(view);

  auto& start = *startGuide;
  if (views.empty()) {
    activateLayout(start, [&stack](ViewLayout<NSLayoutGuide>& layout) {
      Axis::pinAcross(layout, stack);
      Axis::start(layout, stack);
    });
    activateLayout(*endGuide, [&stack, &start](ViewLayout<NSLayoutGuide>& layout) {
      Axis::pinAcross(layout, stack);
      Axis::startAfter(layout, start);
      Axis::end(layout, stack);
      // The length of 10000 is a low-priority wish that gives way to the required edges. In a
      // stack 300 long the two guides still span 300 together, with the end guide pulled towards
      // taking it all.
      Axis::length(layout, 10000, AppKit::NSLayoutRelation::equal,
                   [](AppKit::NSLayoutConstraint& c) { c.setPriority(AppKit::NSLayoutPriorityDefaultLow); });
    });
    return;
  }

  const bool withSpacers = !spacers.empty();
  if (withSpacers) {
    // Every later spacer is tied to the first, so three spacers need two constraints and a lone
    // one needs none. With views of 40 and 60 around one spacer, spacing 6 and a stack of 300, the
    // spacer gets 300 - 100 - 12 = 188.
    for (std::size_t i = 1; i < spacers.size(); ++i) Axis::equalLengths(*spacers[i], *spacers[0]);
  } else {
    activateLayout(start, [&stack](ViewLayout<NSLayoutGuide>& layout) {
      Axis::pinAcross(layout, stack);
      Axis::start(layout, stack);
    });
    auto& first = *views.front();
    // A second batch for the same guide, closing its far edge on the first view. The guide has no
    // length of its own yet; that follows from the end guide below.
    activateLayout(start, [&first](ViewLayout<NSLayoutGuide>& layout) { Axis::endBefore(layout, first); });
  }

  activateLayout(*views.front(), [&](ViewLayout<PlatformView>& layout) {
    placeAcross(layout, stack);
    if (withSpacers) {
      Axis::start(layout, stack);
    } else {
      Axis::startAfter(layout, start);
    }
  });
  for (std::size_t i = 1; i < views.size(); ++i) {
    auto& previous = *views[i - 1];
    activateLayout(*views[i], [&](ViewLayout<PlatformView>& layout) {
      placeAcross(layout, stack);
      // `spacing` becomes the constant of the view's own start constraint, which is what
      // `setSpacing` later finds and changes.
      Axis::startAfter(layout, previous, spacing);
    });
  }

  auto& last = *views.back();
  if (withSpacers) {
    Axis::endAtStack(last, stack);
    return;
  }
  activateLayout(*endGuide, [&](ViewLayout<NSLayoutGuide>& layout) {
    Axis::pinAcross(layout, stack);
    // Equal lengths (multiplier 1, constant 0) centre the run. Views of 40 and 60 with spacing 8
    // in a stack of 300 leave 192, so both guides are 96 long.
    Axis::length(layout, start, 1, 0);
    Axis::startAfter(layout, last);
    Axis::end(layout, stack);
  });
}

}  // namespace tolvane::SharedUI::detail
