/*
 * Checks rows and columns through the constraints they install, not through computed frames. Tests
 * build a stack with `make`, then compare the described constraints per item, in installation
 * order. Because the descriptions name attributes and not items, separate checks confirm which
 * view or guide stands on the other side. Between them the cases cover the layout with centring
 * guides, the one with spacers and the one with no views.
 */
#include "TolvaneSharedUI/HorizontalStack.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "LayoutTestSupport.hpp"
#include "TolvaneKitTesting/DrivenMainLoop.hpp"
#include "TolvaneSharedUI/ConstraintRecord.hpp"
#include "TolvaneSharedUI/HSpacer.hpp"
#include "TolvaneSharedUI/VSpacer.hpp"
#include "TolvaneSharedUI/VerticalStack.hpp"

namespace tolvane::SharedUI {
namespace {

using AppKit::NSLayoutAttribute;
using testing::describe;
using Lines = std::vector<std::string>;

class StackTest : public ::testing::Test {
 protected:
  // Runs before the members are destroyed, so `loop_` is still alive for this last poll.
  ~StackTest() override { loop_.poll(); }

  static std::shared_ptr<PlatformView> view() { return std::make_shared<PlatformView>(); }

  // The constraints `holder` holds whose first item is `item`, described.
  static Lines constraintsOf(const PlatformView& holder, const AppKit::NSLayoutItem& item) {
    Lines lines;
    for (const auto& c : holder.constraints()) {
      // Just the first item counts. The gap between `a` and `b` is made as b's leading to a's
      // trailing, so it is listed under `b` and not under `a`.
      if (c->firstItemIs(item)) lines.push_back(describe(*c));
    }
    return lines;
  }

  tolvane::testing::DrivenMainLoop loop_;
};

TEST_F(StackTest, ThreeCentredViewsSitBetweenGuidesOfEqualWidth) {
  auto a = view();
  auto b = view();
  auto c = view();
  // The builder's nested parts come out as one flat list: `a` from the expression, then `b` and
  // `c` from the optional.
  auto stack = HorizontalStack::make(HorizontalStackAlignment::center, 8, [&] {
    return PlatformViewBuilder::buildBlock(
        {PlatformViewBuilder::buildExpression(a), PlatformViewBuilder::buildOptional(PlatformViews{b, c})});
  });
  EXPECT_EQ(stack->subviews(), (PlatformViews{a, b, c}));
  EXPECT_EQ(stack->layoutGuides().size(), 2U);
  const auto& leading = *stack->leadingLayoutGuide();
  const auto& trailing = *stack->trailingLayoutGuide();

  // The last entry is the guide's trailing edge meeting the leading edge of `a`, which comes from
  // the guide's second batch.
  EXPECT_EQ(constraintsOf(*stack, leading),
            (Lines{"top = top + 0", "bottom = bottom + 0", "leading = leading + 0", "trailing = leading + 0"}));
  // `a` follows the leading guide without spacing, hence 0, while `b` and `c` carry the 8.
  EXPECT_EQ(constraintsOf(*stack, *a), (Lines{"centerY = centerY + 0", "leading = trailing + 0"}));
  EXPECT_EQ(constraintsOf(*stack, *b), (Lines{"centerY = centerY + 0", "leading = trailing + 8"}));
  EXPECT_EQ(constraintsOf(*stack, *c), (Lines{"centerY = centerY + 0", "leading = trailing + 8"}));
  // The width comes before the edges because the arrangement adds the length first. The "-0"
  // arises because the item form of `trailing` negates its constant, here zero.
  EXPECT_EQ(constraintsOf(*stack, trailing), (Lines{"top = top + 0", "bottom = bottom + 0", "width = width + 0",
                                                    "leading = trailing + 0", "trailing = trailing + -0"}));
  // The guides are equal in width, so the run is centred.
  auto width = widthConstraint(*stack->trailingLayoutGuide());
  ASSERT_TRUE(width);
  EXPECT_TRUE(width->secondItemIs(leading));
  EXPECT_EQ(width->multiplier(), 1);
  EXPECT_TRUE(centerYConstraint(*b)->secondItemIs(*stack));
  // The text "leading = trailing + 8" would read the same for any neighbour, so the item itself is
  // checked here.
  EXPECT_TRUE(leadingConstraint(*b)->secondItemIs(*a));
  EXPECT_TRUE(trailingConstraint(*stack->leadingLayoutGuide())->secondItemIs(*a));
  for (const auto& v : stack->subviews()) EXPECT_FALSE(v->translatesAutoresizingMaskIntoConstraints());
}

TEST_F(StackTest, ChangingTheSpacingChangesTheGapsOnly) {
  auto a = view();
  auto b = view();
  auto c = view();
  auto stack = HorizontalStack::make(HorizontalStackAlignment::center, 8, [&] { return PlatformViews{a, b, c}; });
  stack->setSpacing(12);
  EXPECT_EQ(stack->spacing(), 12);
  // The first view touches the leading guide, so a new spacing must leave its 0 alone.
  EXPECT_EQ(leadingConstraint(*a)->constant(), 0);
  EXPECT_EQ(leadingConstraint(*b)->constant(), 12);
  EXPECT_EQ(leadingConstraint(*c)->constant(), 12);

  auto top = view();
  auto bottom = view();
  auto column = VerticalStack::make(VerticalStackAlignment::leading, 4, [&] { return PlatformViews{top, bottom}; });
  column->setSpacing(9);
  EXPECT_EQ(topConstraint(*top)->constant(), 0);
  EXPECT_EQ(topConstraint(*bottom)->constant(), 9);
  // Across the axis a view is tied to the column and not to its predecessor, so spacing has no
  // part there.
  EXPECT_TRUE(leadingConstraint(*bottom)->secondItemIs(*column));
}

TEST_F(StackTest, AVerticalSpacerInARowIsAnOrdinaryView) {
  auto a = view();
  auto spacer = std::make_shared<VSpacer>();
  auto stack = HorizontalStack::make(HorizontalStackAlignment::top, 5, [&] { return PlatformViews{a, spacer}; });
  // Two guides show that the vertical spacer did not switch the row to its spacer layout.
  EXPECT_EQ(stack->layoutGuides().size(), 2U);
  EXPECT_EQ(constraintsOf(*stack, *spacer), (Lines{"top = top + 0", "leading = trailing + 5"}));
  // A size constraint has one item, so the spacer itself holds it and not the stack. These two
  // come from the spacer's constructor.
  EXPECT_EQ(constraintsOf(*spacer, *spacer), (Lines{"height >= 0", "height = 10000 @250"}));
  EXPECT_TRUE(trailingConstraint(*stack->leadingLayoutGuide())->secondItemIs(*a));
  // The spacer is the last ordinary view here, so the trailing guide starts where it ends.
  EXPECT_TRUE(leadingConstraint(*stack->trailingLayoutGuide())->secondItemIs(*spacer));
}

TEST_F(StackTest, SpacersTakeTheRestOfTheRow) {
  auto a = view();
  auto first = std::make_shared<HSpacer>();
  auto b = view();
  auto second = std::make_shared<HSpacer>();
  auto c = view();
  auto stack = HorizontalStack::make(HorizontalStackAlignment::full, 6, [&] {
    return PlatformViews{a, first, b, second, c};
  });
  // With spacers in the row, the guides are never added to the stack.
  EXPECT_TRUE(stack->layoutGuides().empty());
  // Without a guide in front of it, `a` starts at the stack's own leading edge.
  EXPECT_EQ(constraintsOf(*stack, *a), (Lines{"top = top + 0", "bottom = bottom + 0", "leading = leading + 0"}));
  // No width is listed for the first spacer: it is the reference that the others are matched to.
  // Its own size constraints are held by the spacer.
  EXPECT_EQ(constraintsOf(*stack, *first), (Lines{"top = top + 0", "bottom = bottom + 0", "leading = trailing + 6"}));
  // The closing edge reads "+ 0" and not "+ -0", since it is built from the anchors directly,
  // without the negating `trailing` form.
  EXPECT_EQ(constraintsOf(*stack, *c),
            (Lines{"top = top + 0", "bottom = bottom + 0", "leading = trailing + 6", "trailing = trailing + 0"}));
  // The equal width comes first because spacers are matched before any view is placed.
  EXPECT_EQ(constraintsOf(*stack, *second),
            (Lines{"width = width + 0", "top = top + 0", "bottom = bottom + 0", "leading = trailing + 6"}));
  // `full` records no cross-axis slot; the spacer's record holds its
  // second width.
  EXPECT_EQ(recordedConstraint(*a, NSLayoutAttribute::top), nullptr);
  EXPECT_EQ(describe(*recordedConstraint(*first, NSLayoutAttribute::width)), "width = 10000 @250");
}

TEST_F(StackTest, ASpacerAloneSpansTheRow) {
  auto spacer = std::make_shared<HSpacer>();
  auto stack = HorizontalStack::make(HorizontalStackAlignment::bottom, 3, [&] { return PlatformViews{spacer}; });
  // The spacer is both the first and the last view, so it gets both edges of the row. There is no
  // neighbour, so the spacing of 3 appears nowhere.
  EXPECT_EQ(constraintsOf(*stack, *spacer),
            (Lines{"bottom = bottom + 0", "leading = leading + 0", "trailing = trailing + 0"}));
}

TEST_F(StackTest, AnEmptyRowLaysOutItsGuidesAlone) {
  auto stack = HorizontalStack::make(HorizontalStackAlignment::center, 8, [] { return PlatformViews{}; });
  EXPECT_TRUE(stack->subviews().empty());
  // "leading = trailing + 0" ties the trailing guide to the end of the leading one. The width is a
  // wish at 250 in place of the equal width used when there are views.
  EXPECT_EQ(constraintsOf(*stack, *stack->trailingLayoutGuide()),
            (Lines{"top = top + 0", "bottom = bottom + 0", "leading = trailing + 0", "trailing = trailing + -0",
                   "width = 10000 @250"}));
  auto column = VerticalStack::make(VerticalStackAlignment::center, 8, [] { return PlatformViews{}; });
  // The same layout turned by a quarter: pinned left and right, with the height as the wish. The
  // item form of `bottom` does not negate, so its zero prints without a minus sign.
  EXPECT_EQ(constraintsOf(*column, *column->bottomLayoutGuide()),
            (Lines{"left = left + 0", "right = right + 0", "top = bottom + 0", "bottom = bottom + 0",
                   "height = 10000 @250"}));
}

TEST_F(StackTest, AFullColumnPinsLeftAndRightWithoutRecording) {
  auto a = view();
  auto b = view();
  auto column = VerticalStack::make(VerticalStackAlignment::full, 2, [&] { return PlatformViews{a, b}; });
  // The gap of 2 sits in the top of the second view, measured from the bottom of the first.
  EXPECT_EQ(constraintsOf(*column, *b), (Lines{"left = left + 0", "right = right + 0", "top = bottom + 2"}));
  // The left edge is installed, as the list above shows, so null here proves that it was not
  // recorded.
  EXPECT_EQ(recordedConstraint(*b, NSLayoutAttribute::left), nullptr);
  EXPECT_EQ(constraintsOf(*column, *column->bottomLayoutGuide()),
            (Lines{"left = left + 0", "right = right + 0", "height = height + 0", "top = bottom + 0",
                   "bottom = bottom + 0"}));
}

}  // namespace
}  // namespace tolvane::SharedUI
