/*
 * Pins down what the layout builders create, which constraints they record for later lookup, and
 * what is activated when. A lookup such as `topConstraint` can answer from two sources: the item's
 * record, written while a builder runs, and a search through installed constraints. Several tests
 * keep a constraint inactive or unrecorded on purpose, so that one source alone can give the
 * answer. The others compare described constraints with exact strings, including their order and
 * the sign of zero.
 */
#include "TolvaneSharedUI/ViewLayout.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "LayoutTestSupport.hpp"
#include "TolvaneKitTesting/DrivenMainLoop.hpp"
#include "TolvaneSharedUI/ConstraintRecord.hpp"
#include "TolvaneSharedUI/PlatformView+AutoLayout.hpp"

namespace tolvane::SharedUI {
namespace {

using AppKit::NSLayoutConstraint;
using AppKit::NSLayoutRelation;
using testing::describe;
using Lines = std::vector<std::string>;

class ViewLayoutTest : public ::testing::Test {
 protected:
  // The child and the guide both belong to the parent, so constraints among the three have a
  // common view to be installed in.
  ViewLayoutTest() {
    parent_->addSubview(child_);
    parent_->addLayoutGuide(guide_);
  }
  ~ViewLayoutTest() override { loop_.poll(); }

  // Declared first, so it is created before the views and destroyed after them.
  tolvane::testing::DrivenMainLoop loop_;
  std::shared_ptr<PlatformView> parent_ = std::make_shared<PlatformView>();
  std::shared_ptr<PlatformView> child_ = std::make_shared<PlatformView>();
  std::shared_ptr<AppKit::NSLayoutGuide> guide_ = std::make_shared<AppKit::NSLayoutGuide>();
};

// Horizontal edges come first in every expected list, then vertical ones. Without a maximum the
// edges are required, and the far ones carry a negated padding.
TEST_F(ViewLayoutTest, PinMakesTheEdgesItsPaddingsExclusionsAndMaximaAsk) {
  using P = PaddingOption;
  struct Case {
    std::string name;
    std::vector<Padding> paddings;
    std::vector<PaddingOption> exclusions;
    // A maximum loosens that direction's edges to 750 and adds a required cap and a centre. At
    // 400, a parent 1000 wide gives a view of 400 with 300 on either side, while a parent 300 wide
    // gives a view of 300.
    std::optional<CGFloat> maxWidth;
    std::optional<CGFloat> maxHeight;
    Lines expected;
  };
  // The broader padding wins: `all` overrides other paddings, exclusions and maxima, and
  // `horizontal` beats `left`. Between two of the same edge the first counts. Excluding
  // `horizontal` discards its padding of 10 but keeps both edges, so right takes its own 4 and
  // left 0. Excluding left and right under a maximum width removes those edges, yet the cap and
  // the centre stay.
  const std::vector<Case> cases = {
      {"no padding",
       {},
       {},
       {},
       {},
       {"left = left + 0", "right = right + -0", "top = top + 0", "bottom = bottom + -0"}},
      {"excluding bottom", {}, {P::bottom()}, {}, {}, {"left = left + 0", "right = right + -0", "top = top + 0"}},
      {"all 8 whatever the rest",
       {{8, P::all()}, {3, P::left()}},
       {P::top(), P::horizontal()},
       400,
       300,
       {"left = left + 8", "right = right + -8", "top = top + 8", "bottom = bottom + -8"}},
      {"horizontal 10 beats left 3",
       {{10, P::horizontal()}, {3, P::left()}},
       {},
       {},
       {},
       {"left = left + 10", "right = right + -10", "top = top + 0", "bottom = bottom + -0"}},
      {"the first top wins",
       {{5, P::top()}, {7, P::top()}},
       {},
       {},
       {},
       {"left = left + 0", "right = right + -0", "top = top + 5", "bottom = bottom + -0"}},
      {"raw value 3 names no edge",
       {{6, PaddingOption{3}}},
       {},
       {},
       {},
       {"left = left + 0", "right = right + -0", "top = top + 0", "bottom = bottom + -0"}},
      {"horizontal excluded falls back to left and right",
       {{10, P::horizontal()}, {4, P::right()}},
       {P::horizontal()},
       {},
       {},
       {"left = left + 0", "right = right + -4", "top = top + 0", "bottom = bottom + -0"}},
      {"maximum width 400",
       {},
       {},
       400,
       {},
       {"leading = leading + 0 @750", "trailing = trailing + -0 @750", "width <= 400", "centerX = centerX + 0",
        "top = top + 0", "bottom = bottom + -0"}},
      {"maximum width without left and right",
       {},
       {P::left(), P::right()},
       400,
       {},
       {"width <= 400", "centerX = centerX + 0", "top = top + 0", "bottom = bottom + -0"}},
      {"horizontal with a maximum width",
       {{10, P::horizontal()}},
       {},
       400,
       {},
       {"leading = leading + 10 @750", "trailing = trailing + -10 @750", "width <= 400", "centerX = centerX + 0",
        "top = top + 0", "bottom = bottom + -0"}},
      {"maximum height",
       {{2, P::top()}},
       {},
       {},
       90,
       {"left = left + 0", "right = right + -0", "top = top + 2 @750", "bottom = bottom + -0 @750", "height <= 90",
        "centerY = centerY + 0"}},
  };
  for (const auto& c : cases) {
    // A new view for every case keeps one case's constraints out of the next one's checks.
    auto view = std::make_shared<PlatformView>();
    parent_->addSubview(view);
    Constraints returned;
    auto made = activateLayout(*view, [&](ViewLayout<PlatformView>& layout) {
      returned = layout.pin(*parent_, c.paddings, c.exclusions, c.maxWidth, c.maxHeight);
    });
    // Compares order as well as content, so a reordering inside `pin` fails here.
    EXPECT_EQ(describe(made), c.expected) << c.name;
    // Each once in the list, and what `pin` returned is the list.
    EXPECT_EQ(made, returned) << c.name;
    for (const auto& constraint : made) {
      EXPECT_TRUE(constraint->isActive()) << c.name;
      EXPECT_TRUE(constraint->firstItemIs(*view)) << c.name;
      // The width and height caps have no second item; everything else must refer to the parent.
      EXPECT_TRUE(constraint->secondItemIs(*parent_) || !constraint->hasSecondItem()) << c.name;
    }
    // Pins are not recorded.
    EXPECT_EQ(recordedConstraint(*view, AppKit::NSLayoutAttribute::left), nullptr) << c.name;
  }
}

// The record is written while the builder runs, not on activation, so the lookup finds a
// constraint that was never installed. The autoresizing translation is switched off at this stage
// too.
TEST_F(ViewLayoutTest, MakeLayoutLeavesTheConstraintsInactiveButRecorded) {
  auto made = makeLayout(*child_, [this](ViewLayout<PlatformView>& layout) { layout.top(*parent_, 4); });
  ASSERT_EQ(made.size(), 1U);
  EXPECT_FALSE(made[0]->isActive());
  EXPECT_EQ(topConstraint(*child_), made[0]);
  EXPECT_FALSE(child_->translatesAutoresizingMaskIntoConstraints());
}

TEST_F(ViewLayoutTest, AnEmptyBuilderActivatesNothingAndStillStopsTheAutoresizingTranslation) {
  // The count is compared as a difference, because it belongs to the class and may already have
  // grown. An empty list still costs one batch.
  auto batches = NSLayoutConstraint::activationBatchCount();
  auto made = activateLayout(*child_, [](ViewLayout<PlatformView>&) {});
  EXPECT_TRUE(made.empty());
  EXPECT_FALSE(child_->translatesAutoresizingMaskIntoConstraints());
  EXPECT_EQ(NSLayoutConstraint::activationBatchCount(), batches + 1);
}

// Replacement concerns the record alone: both constraints remain in the returned list, in the
// order they were made.
TEST_F(ViewLayoutTest, TheSecondBuilderOfAnAttributeReplacesTheFirstInTheRecord) {
  Constraints made = activateLayout(*child_, [this](ViewLayout<PlatformView>& layout) {
    layout.top(*parent_, 1);
    layout.top(*parent_, 2);
  });
  ASSERT_EQ(made.size(), 2U);
  EXPECT_EQ(topConstraint(*child_), made[1]);
  // The record survives deactivation.
  made[1]->setActive(false);
  EXPECT_EQ(topConstraint(*child_), made[1]);
}

// The item form of `trailing` treats its number as an inward padding and negates it, so 6 becomes
// -6, with or without a relation. The anchor form passes the 6 through as it is. `leading` and the
// centres keep their sign, and the relation is never flipped.
TEST_F(ViewLayoutTest, TheBuildersConstantsFollowTheirRules) {
  auto made = activateLayout(*child_, [this](ViewLayout<PlatformView>& layout) {
    layout.trailing(*parent_, 6);
    layout.trailing(*parent_, 6, NSLayoutRelation::greaterThanOrEqual);
    layout.trailing(parent_->trailingAnchor(), 6);
    layout.leading(*parent_, 3, NSLayoutRelation::lessThanOrEqual);
    layout.centerX(parent_->centerXAnchor(), 5);
    layout.centerY(*parent_, 2, NSLayoutRelation::greaterThanOrEqual);
    layout.left(*parent_, 0, NSLayoutRelation::greaterThanOrEqual);
    // Multiplier first, then constant: half the parent's width plus 10, so a parent 200 wide gives
    // 110.
    layout.width(*parent_, 0.5, 10);
    layout.height(40, NSLayoutRelation::lessThanOrEqual);
  });
  EXPECT_EQ(describe(made), (Lines{"trailing = trailing + -6", "trailing >= trailing + -6", "trailing = trailing + 6",
                                   "leading <= leading + 3", "centerX = centerX + 5", "centerY >= centerY + 2",
                                   "left >= left + 0", "width = width * 0.5 + 10", "height <= 40"}));
  // Indices follow the order of the builder calls: 7 is the width and 8 the height.
  EXPECT_EQ(widthConstraint(*child_), made[7]);
  EXPECT_EQ(heightConstraint(*child_), made[8]);
}

// The death is expected in debug builds; with `NDEBUG` defined, gtest just runs the statement. The
// same constant is accepted by the anchor form of `centerX` and by `top` without a relation.
TEST_F(ViewLayoutTest, TheOpenFormsTakeNoConstant) {
  EXPECT_DEBUG_DEATH(makeLayout(*child_, [this](ViewLayout<PlatformView>& layout) { layout.centerX(*parent_, 5); }),
                     "takes no constant");
  EXPECT_DEBUG_DEATH(makeLayout(*child_,
                                [this](ViewLayout<PlatformView>& layout) {
                                  layout.top(*parent_, 1, NSLayoutRelation::lessThanOrEqual);
                                }),
                     "takes no constant");
}

TEST_F(ViewLayoutTest, TheItemFormOfRightIsFoundOnlyByTheSearchOnceInstalled) {
  auto made = makeLayout(*child_, [this](ViewLayout<PlatformView>& layout) { layout.right(*parent_); });
  // Not recorded and not yet installed, so neither source can find it.
  EXPECT_EQ(rightConstraint(*child_), nullptr);
  // Activation installs the constraint, which brings it within reach of the search.
  made[0]->setActive(true);
  EXPECT_EQ(rightConstraint(*child_), made[0]);
  // The anchor form records.
  auto anchored =
      makeLayout(*child_, [this](ViewLayout<PlatformView>& layout) { layout.right(parent_->rightAnchor(), 2); });
  // This one is inactive while the earlier one is still installed, so the record takes precedence
  // over the search.
  EXPECT_EQ(rightConstraint(*child_), anchored[0]);
}

TEST_F(ViewLayoutTest, TheSearchFindsAConstraintAsSecondItemInTheWholeTree) {
  auto sibling = std::make_shared<PlatformView>();
  parent_->addSubview(sibling);
  // Made directly from anchors, so nothing is recorded and both lookups below depend on the
  // search. The child is the second item here, and its bottom is matched all the same.
  auto constraint = sibling->topAnchor().constraintEqualToAnchor(child_->bottomAnchor(), 8);
  constraint->setActive(true);
  EXPECT_EQ(bottomConstraint(*child_), constraint);
  EXPECT_EQ(topConstraint(*sibling), constraint);
  EXPECT_EQ(leadingConstraint(*sibling), nullptr);
  // A guide that belongs to no view has no tree to search; the lookup answers null instead of
  // failing.
  auto loose = std::make_shared<AppKit::NSLayoutGuide>();
  EXPECT_EQ(topConstraint(*loose), nullptr);
}

TEST_F(ViewLayoutTest, GuidesLayOutWithoutTheAutoresizingStepAndRecord) {
  auto made = activateLayout(*guide_, [this](ViewLayout<AppKit::NSLayoutGuide>& layout) {
    layout.leading(*parent_);
    layout.width(*child_, 1, 0);
  });
  EXPECT_EQ(describe(made), (Lines{"leading = leading + 0", "width = width + 0"}));
  // The guide belongs to the parent, so a constraint between the two is installed in the parent.
  EXPECT_EQ(made[0]->installedView(), parent_);
  EXPECT_EQ(leadingConstraint(*guide_), made[0]);
}

TEST_F(ViewLayoutTest, TheOtherEntryPoints) {
  // `layout` hands back the builder's own result and activates nothing.
  auto result =
      layout(*child_, [](ViewLayout<PlatformView>& l) { return l.size(20, 30).size() + l.constraints().size(); });
  // `size` returns its two constraints and the layout's list holds the same two, so the sum is 4.
  EXPECT_EQ(result, 4U);
  // Still empty, because `layout` built the constraints without activating them.
  EXPECT_TRUE(child_->constraints().empty());

  auto added = std::make_shared<PlatformView>();
  // Adds the view before building the constraints and hands the parent to the builder, so the
  // closure need not capture it.
  auto made = addSubview(*parent_, added, [](PlatformView& parent, ViewLayout<PlatformView>& l) {
    l.center(parent, 1, 2);
    l.topLeading(parent, 3, 4);
  });
  EXPECT_EQ(added->superview(), parent_);
  EXPECT_FALSE(added->translatesAutoresizingMaskIntoConstraints());
  EXPECT_EQ(describe(made),
            (Lines{"centerX = centerX + 1", "centerY = centerY + 2", "top = top + 3", "leading = leading + 4"}));
  EXPECT_EQ(topConstraint(*added), made[2]);  // found by the search: pairs are not recorded

  deactivateAllConstraints(*parent_);
  EXPECT_FALSE(made[0]->isActive());
  // Deactivating a constraint also removes it from the view that held it, so the parent's list
  // ends up empty.
  EXPECT_TRUE(parent_->constraints().empty());

  auto sized = activateLayout(*added, [](ViewLayout<PlatformView>& l) { l.size(2, 3); });
  // Size constraints involve one item, so the view holds them itself and not its parent.
  EXPECT_EQ(added->constraints().size(), 2U);
  removeAllConstraints(*added);
  EXPECT_TRUE(added->constraints().empty());
  // Removing a constraint from its view deactivates it as well.
  EXPECT_FALSE(sized[0]->isActive());

  LayoutDimension dimension{added->widthAnchor()};
  int configured = 0;
  // The dimension form returns a single constraint, still inactive, after passing it once to the
  // configuration function. The arguments 2 and 1 are the multiplier and the constant.
  auto inactive =
      dimension.lessThanOrEqualTo(child_->widthAnchor(), 2, 1, [&configured](NSLayoutConstraint&) { ++configured; });
  EXPECT_EQ(describe(*inactive), "width <= width * 2 + 1");
  EXPECT_FALSE(inactive->isActive());
  EXPECT_EQ(configured, 1);
}

}  // namespace
}  // namespace tolvane::SharedUI
