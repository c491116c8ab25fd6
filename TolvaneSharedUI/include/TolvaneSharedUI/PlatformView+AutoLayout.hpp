#pragma once

#include <memory>
#include <type_traits>
#include <utility>

#include "AppKit/NSLayoutConstraint.hpp"
#include "TolvaneSharedUI/ConstraintRecord.hpp"
#include "TolvaneSharedUI/PlatformView.hpp"
#include "TolvaneSharedUI/ViewLayout.hpp"

namespace tolvane::SharedUI {

namespace detail {
template <class T>
void stopTranslatingAutoresizingMask(T& item) {
  if constexpr (std::is_base_of_v<PlatformView, T>) item.setTranslatesAutoresizingMaskIntoConstraints(false);
}
}  // namespace detail

// The entry points of the layout builder on a view or a layout guide. A
// view stops translating its autoresizing mask into constraints before the
// builder runs (and stays so); a guide has no such flag. Main thread only.

// Runs `builder` with a layout bound to `item`, activates every constraint
// it made in one batch and returns them.
template <Layoutable T, class Builder>
Constraints activateLayout(T& item, Builder&& builder) {
  detail::stopTranslatingAutoresizingMask(item);
  ViewLayout<T> layout(item);
  std::forward<Builder>(builder)(layout);
  Constraints made = layout.constraints();
  AppKit::NSLayoutConstraint::activateConstraints(made);
  return made;
}

// The same without the activation: the constraints come back inactive
// (the builders still record them).
template <Layoutable T, class Builder>
Constraints makeLayout(T& item, Builder&& builder) {
  detail::stopTranslatingAutoresizingMask(item);
  ViewLayout<T> layout(item);
  std::forward<Builder>(builder)(layout);
  return layout.constraints();
}

// Runs `builder` and returns what it returns; the collected constraints are
// dropped and nothing is activated.
template <Layoutable T, class Builder>
decltype(auto) layout(T& item, Builder&& builder) {
  detail::stopTranslatingAutoresizingMask(item);
  ViewLayout<T> layout(item);
  return std::forward<Builder>(builder)(layout);
}

// Adds `subview` to `parent`, runs `builder` with the parent and a layout
// bound to the subview, activates the constraints in one batch and returns
// them.
template <class Parent, class Subview, class Builder>
requires std::is_base_of_v<PlatformView, Parent> && std::is_base_of_v<PlatformView, Subview> Constraints
addSubview(Parent& parent, const std::shared_ptr<Subview>& subview, Builder&& builder) {
  parent.addSubview(subview);
  subview->setTranslatesAutoresizingMaskIntoConstraints(false);
  ViewLayout<Subview> layout(*subview);
  std::forward<Builder>(builder)(parent, layout);
  Constraints made = layout.constraints();
  AppKit::NSLayoutConstraint::activateConstraints(made);
  return made;
}

// Removes every constraint the view itself holds.
void removeAllConstraints(PlatformView& view);
// Activates (deactivates) each constraint the view holds, one at a time.
void activateAllConstraints(PlatformView& view);
void deactivateAllConstraints(PlatformView& view);

}  // namespace tolvane::SharedUI
