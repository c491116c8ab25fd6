/*
 * A view with no frame that takes the height a column leaves over.
 */
#include "TolvaneSharedUI/VSpacer.hpp"

#include "TolvaneSharedUI/PlatformView+AutoLayout.hpp"

namespace tolvane::SharedUI {

VSpacer::VSpacer() : PlatformView(Foundation::CGRect{}) {
  setTranslatesAutoresizingMaskIntoConstraints(false);
  activateLayout(*this, [](ViewLayout<VSpacer>& layout) {
    layout.height(0, AppKit::NSLayoutRelation::greaterThanOrEqual);
    // Low priority lets required constraints shrink it, down to the zero floor above.
    layout.height(10000, AppKit::NSLayoutRelation::equal,
                  [](AppKit::NSLayoutConstraint& c) { c.setPriority(AppKit::NSLayoutPriorityDefaultLow); });
  });
}

}  // namespace tolvane::SharedUI
