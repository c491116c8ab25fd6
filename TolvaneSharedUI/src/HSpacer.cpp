/*
 * Builds a view that stretches into spare horizontal room through two width constraints of
 * different strength.
 */
#include "TolvaneSharedUI/HSpacer.hpp"

#include "TolvaneSharedUI/PlatformView+AutoLayout.hpp"

namespace tolvane::SharedUI {

HSpacer::HSpacer() : PlatformView(Foundation::CGRect{}) {
  setTranslatesAutoresizingMaskIntoConstraints(false);
  activateLayout(*this, [](ViewLayout<HSpacer>& layout) {
    layout.width(0, AppKit::NSLayoutRelation::greaterThanOrEqual);
    // Low priority lets stronger constraints win: with 300 points free, the width can settle at
    // 300.
    layout.width(10000, AppKit::NSLayoutRelation::equal,
                 [](AppKit::NSLayoutConstraint& c) { c.setPriority(AppKit::NSLayoutPriorityDefaultLow); });
  });
}

}  // namespace tolvane::SharedUI
