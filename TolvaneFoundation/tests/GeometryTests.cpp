/*
 * Checks the arithmetic, text forms and literals of points, sizes, rectangles, edge insets and
 * ranges. Values are printed and parsed back, rounded, fitted, placed, cut and clamped, mostly
 * from tables that pair an input with its exact result. The numbers are chosen so that results
 * compare exactly, without a tolerance. Failed size and rectangle parses are also followed into
 * the log buffer, which needs a fixture because redaction is a setting shared by the process. The
 * y axis points up, which decides what top and bottom mean in the placement and inset results.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "TolvaneFoundation/CFRange+Geometry.hpp"
#include "TolvaneFoundation/CGPoint+CGSize.hpp"
#include "TolvaneFoundation/CGRect+Geometry.hpp"
#include "TolvaneFoundation/Geometry+Format.hpp"
#include "TolvaneFoundation/NSEdgeInsets+Geometry.hpp"
#include "TolvaneLog/Buffer.hpp"
#include "TolvaneLog/Log.hpp"
#include "TolvaneLogTesting/RecordingSystemLog.hpp"

using namespace Foundation;
using tolvane::Log::RoundingRule;

namespace {

TEST(GeometryTextTest, DescriptionsUseTheGeometryNumberStyle) {
  EXPECT_EQ(description(CGPoint{1.5, -2}), "{1.5, -2}");
  // A third is cut to three fraction digits, while a whole number shows no fraction and no digit
  // grouping.
  EXPECT_EQ(description(CGSize{1.0 / 3, 1234567}), "{0.333, 1234567}");
  EXPECT_EQ(description(CGRect{{0, 0}, {1280, 720}}), "{0, 0, 1280, 720}");
  // Three fraction digits, ties to even (both values are exact in binary).
  EXPECT_EQ(description(CGPoint{1.0625, 1.1875}), "{1.062, 1.188}");
}

TEST(GeometryTextTest, PointsParseFromTheirTextForm) {
  struct Case {
    const char* text;
    std::optional<CGPoint> point;
  };
  // Text around the braces is ignored, blanks inside them are allowed and exponents are read.
  // There must be exactly two finite numbers split by a comma, so "{1, 2, 3}", "{1,}" and "{inf,
  // 2}" fail. In "{1}, 2}" the group ends at the first closing brace, which leaves a single
  // number.
  const Case cases[] = {
      {"{1.5, -2}", CGPoint{1.5, -2}}, {"origin={3, 4} and more", CGPoint{3, 4}},
      {"{ 1 ,\t2 }", CGPoint{1, 2}},   {"{1e3, 0}", CGPoint{1000, 0}},
      {"1, 2}", std::nullopt},         {"{1 2}", std::nullopt},
      {"{1, 2", std::nullopt},         {"{x, 2}", std::nullopt},
      {"{1, 2, 3}", std::nullopt},     {"{1,}", std::nullopt},
      {"{inf, 2}", std::nullopt},      {"{1}, 2}", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(pointFromString(c.text), c.point) << c.text;
}

TEST(GeometryTextTest, DescriptionsReadBackWithinTheirThreeFractionDigits) {
  CGRect rect{{-10.25, 7.0 / 3}, {99.9996, 0.001}};
  auto back = rectFromString(description(rect));
  ASSERT_TRUE(back);
  // Printing rounds first, so 7/3 reads back as 2.333 and 99.9996 as 100. The other two values fit
  // into three digits and return unchanged.
  EXPECT_EQ(*back, (CGRect{{-10.25, 2.333}, {100, 0.001}}));
  EXPECT_EQ(sizeFromString(description(CGSize{640, 480})), (CGSize{640, 480}));
}

// Failed parses of sizes and rectangles leave one warning in the ring.
class GeometryParseLogTest : public ::testing::Test {
 protected:
  // Redaction is turned off so that the input text shows up in the message, and its old value is
  // kept for `TearDown` to put back. The buffer must be on before a test parses anything, or there
  // would be no entries to gather.
  void SetUp() override {
    redacting_ = tolvane::Log::shouldRedactData();
    tolvane::Log::setShouldRedactData(false);
    tolvane::Log::setBufferLogs(tolvane::Log::BufferSettings{10});
  }
  void TearDown() override { tolvane::Log::setShouldRedactData(redacting_); }

  // As a member it is built before `SetUp` and destroyed after `TearDown`, so the setting changes
  // happen within its lifetime.
  tolvane::testing::LoggingScope logging_;
  bool redacting_ = false;
};

TEST_F(GeometryParseLogTest, AFailedSizeOrRectangleParseLogsAWarningWithTheInput) {
  EXPECT_EQ(sizeFromString("size {12 x 4}"), std::nullopt);
  EXPECT_EQ(rectFromString("frame={1, 2, 3}"), std::nullopt);
  auto entries = tolvane::Log::gatherBufferedLogs();
  ASSERT_EQ(entries.size(), 2u);
  // The log carries the whole input and not just the braced part, so the source of a bad string
  // can be found. Entries come in the order of the calls.
  EXPECT_EQ(entries[0].message, "[kit-foundation] Failed to parse CGSize from string\n\tInput: size {12 x 4}");
  EXPECT_EQ(entries[1].message, "[kit-foundation] Failed to parse CGRect from string\n\tInput: frame={1, 2, 3}");
  EXPECT_EQ(entries[0].level, tolvane::Log::Level::warning);
  EXPECT_EQ(entries[0].domain->id(), "kit-foundation");
}

TEST_F(GeometryParseLogTest, AFailedPointParseAndGoodParsesLogNothing) {
  // A failed point parse gives only the empty optional. Whoever needs a trace of the bad input has
  // to log it at the call.
  EXPECT_EQ(pointFromString("no point"), std::nullopt);
  EXPECT_EQ(rectFromString("frame={1, 2, 3, 4} was set"), (CGRect{{1, 2}, {3, 4}}));
  EXPECT_TRUE(tolvane::Log::gatherBufferedLogs().empty());
}

TEST(GeometryLiteralTest, LiteralsFillWhatTheyLeaveOut) {
  EXPECT_EQ(pointLiteral({}), (CGPoint{0, 0}));
  EXPECT_EQ(pointLiteral({7}), (CGPoint{7, 7}));
  // Numbers beyond those needed are ignored: the 3 here and the 9 in the rectangle of five numbers
  // below.
  EXPECT_EQ(sizeLiteral({1, 2, 3}), (CGSize{1, 2}));
  EXPECT_EQ(rectLiteral({}), CGRect{});
  // One or two numbers give a rectangle's size at a zero origin. Three give the origin and a
  // square side, so {1, 2, 5} is a 5 by 5 rectangle at (1, 2).
  EXPECT_EQ(rectLiteral({5}), (CGRect{{0, 0}, {5, 5}}));
  EXPECT_EQ(rectLiteral({3, 4}), (CGRect{{0, 0}, {3, 4}}));
  EXPECT_EQ(rectLiteral({1, 2, 5}), (CGRect{{1, 2}, {5, 5}}));
  EXPECT_EQ(rectLiteral({1, 2, 3, 4, 9}), (CGRect{{1, 2}, {3, 4}}));
  EXPECT_EQ(uniform<CGPoint>(3), (CGPoint{3, 3}));
  EXPECT_EQ(uniform<CGSize>(2.5f), (CGSize{2.5, 2.5}));
  EXPECT_EQ(uniformInsets(2), (NSEdgeInsets{2, 2, 2, 2}));
}

TEST(GeometryRoundingTest, EveryRuleRoundsEachCoordinate) {
  struct Case {
    RoundingRule rule;
    CGRect expected;
  };
  // Positive and negative ties next to a plain fraction give each rule a different expected row.
  // The negative height is rounded as it stands, without standardizing the rectangle first: -0.4
  // goes to -1 under `down`.
  const CGRect rect{{2.5, -2.5}, {1.5, -0.4}};
  const Case cases[] = {
      {RoundingRule::toNearestOrAwayFromZero, {{3, -3}, {2, -0.0}}},
      {RoundingRule::toNearestOrEven, {{2, -2}, {2, -0.0}}},
      {RoundingRule::up, {{3, -2}, {2, -0.0}}},
      {RoundingRule::down, {{2, -3}, {1, -1}}},
      {RoundingRule::towardZero, {{2, -2}, {1, -0.0}}},
      {RoundingRule::awayFromZero, {{3, -3}, {2, -1}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(rounded(rect, c.rule), c.expected) << tolvane::Log::rawValue(c.rule);
    EXPECT_EQ(rounded(rect.origin, c.rule), c.expected.origin) << tolvane::Log::rawValue(c.rule);
    CGSize size = rect.size;
    round(size, c.rule);
    EXPECT_EQ(size, c.expected.size) << tolvane::Log::rawValue(c.rule);
  }
}

TEST(GeometryArithmeticTest, PointsAndSizesAddAndMove) {
  CGPoint point{1, 2};
  point += CGPoint{3, 4};
  EXPECT_EQ(point, (CGPoint{4, 6}));
  EXPECT_EQ((CGSize{5, 5} - CGSize{1, 2}), (CGSize{4, 3}));
  EXPECT_EQ((2.0 * CGSize{3, 4}), (CGSize{6, 8}));
  EXPECT_EQ(offset(CGPoint{1, 1}, 2, -1), (CGPoint{3, 0}));
  EXPECT_EQ(offset(CGPoint{1, 1}, CGPoint{-1, 4}), (CGPoint{0, 5}));
  EXPECT_EQ(distance(CGPoint{0, 0}, CGPoint{3, 4}), 5);
  // The new y is the distance from the rectangle's upper edge, 10 + 90 - 30 = 70, and x is kept.
  EXPECT_EQ(flipped(CGPoint{5, 30}, CGRect{{0, 10}, {100, 90}}), (CGPoint{5, 70}));
  EXPECT_EQ(area(CGSize{3, 4}), 12);
  EXPECT_TRUE(isEmpty(CGSize{0, 4}));
  EXPECT_FALSE(isEmpty(CGSize{1, 4}));
  EXPECT_EQ(aspectRatio(CGSize{16, 9}), 16.0 / 9);
}

TEST(GeometryAspectTest, FittingAndFillingKeepTheRatio) {
  struct Case {
    CGFloat ratio;
    CGSize bounds;
    CGSize fit;
    CGSize fill;
  };
  // Fitting gives the largest size inside the bounds and filling the smallest that covers them.
  // Ratio 2 in 100 by 100 fits as 100 by 50 and fills as 200 by 100. Bounds with a zero side give
  // a zero size for both.
  const Case cases[] = {
      {2, {100, 100}, {100, 50}, {200, 100}},  {0.5, {100, 100}, {50, 100}, {100, 200}},
      {2, {200, 100}, {200, 100}, {200, 100}}, {2, {0, 100}, {0, 0}, {0, 0}},
      {2, {100, 0}, {0, 0}, {0, 0}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sizeWithAspectRatio(c.ratio, c.bounds), c.fit) << c.ratio;
    EXPECT_EQ(sizeWithAspectRatioFilling(c.ratio, c.bounds), c.fill) << c.ratio;
  }
  // A size's own ratio; in place.
  CGSize photo{4, 3};
  EXPECT_EQ(fitting(photo, CGSize{100, 100}), (CGSize{100, 75}));
  fill(photo, CGSize{300, 300});
  EXPECT_EQ(photo, (CGSize{400, 300}));
  // Rectangles keep their middle.
  EXPECT_EQ(fitting(CGRect{{0, 0}, {40, 20}}, CGSize{100, 100}), (CGRect{{-30, -15}, {100, 50}}));
  // The middle is (20, 10), and taking off half of 200 by 100 puts the origin at (-80, -40).
  EXPECT_EQ(filling(CGRect{{0, 0}, {40, 20}}, CGSize{100, 100}), (CGRect{{-80, -40}, {200, 100}}));
  EXPECT_EQ(rectWithAspectRatio(2, CGRect{{10, 10}, {100, 100}}), (CGRect{{10, 35}, {100, 50}}));
  EXPECT_EQ(rectWithAspectRatioFilling(2, CGRect{{10, 10}, {100, 100}}), (CGRect{{-40, 10}, {200, 100}}));
}

TEST(GeometryPlacementTest, RectanglesArePlacedInOthers) {
  CGRect screen{{100, 50}, {800, 600}};
  CGSize window{200, 100};
  EXPECT_EQ(rectWithSize(window), (CGRect{{0, 0}, {200, 100}}));
  // The upper edge is at 50 + 600 = 650, and less the window's height of 100 that gives y = 550.
  // Across, 100 + (800 - 200) / 2 = 400.
  EXPECT_EQ(rectAtTop(screen, window), (CGRect{{400, 550}, {200, 100}}));
  EXPECT_EQ(rectWithCenter(CGPoint{0, 0}, window), (CGRect{{-100, -50}, {200, 100}}));
  CGRect panel{{0, 0}, window};
  EXPECT_EQ(centered(panel, screen), (CGRect{{400, 300}, {200, 100}}));
  // Only the named axis moves; the other coordinate stays at the panel's own 0 and may lie outside
  // the screen.
  EXPECT_EQ(centeredHorizontally(panel, screen), (CGRect{{400, 0}, {200, 100}}));
  EXPECT_EQ(centeredVertically(panel, screen), (CGRect{{0, 300}, {200, 100}}));
  // The move is the difference of the two origins, (15, 5) - (10, 10) = (5, -5). The sizes of
  // those rectangles play no part.
  EXPECT_EQ(offset(panel, CGRect{{10, 10}, {1, 1}}, CGRect{{15, 5}, {9, 9}}), (CGRect{{5, -5}, {200, 100}}));
  EXPECT_EQ(offsetBy(panel, 1, 2), (CGRect{{1, 2}, {200, 100}}));
  // Insets are listed as top, left, bottom, right. With y pointing up the origin moves by left and
  // bottom, to (2, 3), and the size loses 2 + 4 across and 1 + 3 down.
  EXPECT_EQ(insetBy(panel, NSEdgeInsets{1, 2, 3, 4}), (CGRect{{2, 3}, {194, 96}}));
  // A negative size reads as standardized.
  EXPECT_EQ(center(CGRect{{10, 10}, {-4, -6}}), (CGPoint{8, 7}));
  EXPECT_EQ(area(CGRect{{10, 10}, {-4, -6}}), 24);
}

TEST(GeometryOverlapTest, IntersectionIsAFractionOfTheMeanArea) {
  CGRect square{{0, 0}, {10, 10}};
  EXPECT_EQ(intersectionPercentage(square, square), 1);
  // The overlap is 5 by 10 = 50 and the mean of the areas 100 and 300 is 200, so the result is 50
  // / 200 = 0.25.
  EXPECT_EQ(intersectionPercentage(square, CGRect{{5, 0}, {30, 10}}), 0.25);
  EXPECT_EQ(intersectionPercentage(square, CGRect{{500, 500}, {10, 10}}), 0);
  // Rectangles that only share an edge overlap in no area, so they count as apart.
  EXPECT_EQ(intersectionPercentage(square, CGRect{{10, 0}, {10, 10}}), 0);
}

TEST(GeometryScalingTest, ScalesBetweenFramesAndTruncates) {
  CGRect rect{{10, 20}, {50, 25}};
  // The scale is 3 across and 1.5 down, so 50 by 25 becomes 150 by 37.5, cut to 37. The origin
  // isn't scaled.
  EXPECT_EQ(scaledProportionally(rect, CGRect{{0, 0}, {100, 100}}, CGRect{{0, 0}, {300, 150}}),
            (CGRect{{10, 20}, {150, 37}}));
  // A zero side in the source frame leaves no scale to divide by, so the result is the zero
  // rectangle.
  EXPECT_EQ(scaledProportionally(rect, CGRect{{0, 0}, {100, 0}}, CGRect{{0, 0}, {300, 150}}), CGRect{});
  EXPECT_EQ(scaledProportionally(rect, CGRect{{0, 0}, {0, 100}}, CGRect{{0, 0}, {300, 150}}), CGRect{});
}

TEST(GeometryDivisionTest, CutsAtAPositionFromAnEdge) {
  CGRect rect{{0, 0}, {100, 50}};
  struct Case {
    CGFloat position;
    CGRectEdge edge;
    CGRect slice;
    CGRect remainder;
  };
  // The position is counted from the origin side in each row, also for the max edges; the edge
  // only says which part is the slice. So 30 with `maxXEdge` yields the part from 30 to 100, not a
  // strip 30 wide. Positions outside are held to the rectangle: 150 leaves an empty remainder at x
  // = 100, and -10 an empty slice.
  const Case cases[] = {
      {30, CGRectEdge::minXEdge, {{0, 0}, {30, 50}}, {{30, 0}, {70, 50}}},
      {30, CGRectEdge::maxXEdge, {{30, 0}, {70, 50}}, {{0, 0}, {30, 50}}},
      {20, CGRectEdge::minYEdge, {{0, 0}, {100, 20}}, {{0, 20}, {100, 30}}},
      {20, CGRectEdge::maxYEdge, {{0, 20}, {100, 30}}, {{0, 0}, {100, 20}}},
      {150, CGRectEdge::minXEdge, {{0, 0}, {100, 50}}, {{100, 0}, {0, 50}}},
      {-10, CGRectEdge::minXEdge, {{0, 0}, {0, 50}}, {{0, 0}, {100, 50}}},
  };
  for (const auto& c : cases) {
    auto [slice, remainder] = divided(rect, c.position, c.edge);
    EXPECT_EQ(slice, c.slice) << c.position;
    EXPECT_EQ(remainder, c.remainder) << c.position;
  }
}

TEST(GeometryClampTest, KeepsEachAxisInsideTheBounds) {
  CGRect bounds{{0, 0}, {50, 100}};
  struct Case {
    CGRect rect;
    CGRect expected;
  };
  // A side that is too long is cut to the bounds, and then the origin moves just far enough. A
  // rectangle at x = 40 and 30 wide would end at 70, so x becomes 50 - 30 = 20. An axis that
  // already fits keeps its values.
  const Case cases[] = {
      {{{10, 10}, {100, 20}}, {{0, 10}, {50, 20}}},   // wider than the bounds
      {{{-20, 10}, {30, 20}}, {{0, 10}, {30, 20}}},   // partly to the left
      {{{40, 10}, {30, 20}}, {{20, 10}, {30, 20}}},   // partly to the right
      {{{10, 90}, {30, 20}}, {{10, 80}, {30, 20}}},   // partly above
      {{{10, -5}, {30, 200}}, {{10, 0}, {30, 100}}},  // taller than the bounds
      {{{10, 10}, {30, 20}}, {{10, 10}, {30, 20}}},   // inside
  };
  for (const auto& c : cases) EXPECT_EQ(clamped(c.rect, bounds), c.expected) << description(c.rect);
}

TEST(EdgeInsetsTest, SymmetricInsetsSumsAndSignedZeros) {
  // The arguments are horizontal, then vertical, while the fields run top, left, bottom, right, so
  // (4, 2) becomes {2, 4, 2, 4}.
  NSEdgeInsets insets = edgeInsets(4, 2);
  EXPECT_EQ(insets, (NSEdgeInsets{2, 4, 2, 4}));
  EXPECT_EQ(horizontal(insets), 8);
  EXPECT_EQ(vertical(insets), 4);
  EXPECT_EQ(inversed(insets), (NSEdgeInsets{-2, -4, -2, -4}));
  EXPECT_EQ((insets + insets - NSEdgeInsets{1, 1, 1, 1}), (NSEdgeInsets{3, 7, 3, 7}));
  insets += uniformInsets(1.5);
  EXPECT_EQ(insets, (NSEdgeInsets{3.5, 5.5, 3.5, 5.5}));
  NSEdgeInsets positiveZero = NSEdgeInsetsZero;
  NSEdgeInsets negativeZero{-0.0, -0.0, -0.0, -0.0};
  EXPECT_TRUE(NSEdgeInsetsEqual(positiveZero, negativeZero));
  // 0.0 and -0.0 compare equal but differ in their bits. Hashing the raw bits would give equal
  // insets different hashes and break lookups in unordered containers.
  EXPECT_EQ(std::hash<NSEdgeInsets>{}(positiveZero), std::hash<NSEdgeInsets>{}(negativeZero));
  EXPECT_NE(std::hash<NSEdgeInsets>{}(NSEdgeInsets{1, 2, 3, 4}), std::hash<NSEdgeInsets>{}(NSEdgeInsets{4, 3, 2, 1}));
}

TEST(RangeTest, RangesFromBoundsAndLiterals) {
  // The upper bound is exclusive, so 3 to 7 has length 7 - 3 = 4. A literal gives the length
  // directly.
  EXPECT_EQ(rangeFromBounds(3, 7), (CFRange{3, 4}));
  EXPECT_EQ(rangeLiteral({5, 2}), (CFRange{5, 2}));
  EXPECT_EQ(kCFRangeZero, (CFRange{0, 0}));
}

// Point, size and rectangle literals fill gaps and ignore extras, but a range literal with too few
// or too many numbers ends the process.
TEST(RangeDeathTest, ALiteralOfAnotherLengthStopsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(rangeLiteral({1, 2, 3}), "A range literal holds exactly a location and a length");
  EXPECT_DEATH(rangeLiteral({1}), "A range literal holds exactly a location and a length");
}

}  // namespace
