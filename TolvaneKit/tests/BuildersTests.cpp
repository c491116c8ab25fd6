/*
 * Flattens mixed arguments into one array, dictionary or set and compares each result with a
 * literal container. The variadic build takes plain elements, optionals and whole sequences side
 * by side, while the steps for blocks, loops, optionals and branches are called directly, so a
 * failure points at one step. Order counts for arrays and for repeated dictionary keys, where the
 * later value replaces the earlier; sets just unite.
 */
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "TolvaneKit/Values/Builders.hpp"

using namespace tolvane;

namespace {

TEST(ArrayBuilderTest, ConcatenatesElementsOptionalsAndSequencesInOrder) {
  std::optional<int> missing;
  std::optional<int> present = 9;
  // The empty optional adds no element at all, not a default 0, so three arguments give two
  // elements.
  EXPECT_EQ(ArrayBuilder<int>::build(missing, 1, 2), (std::vector<int>{1, 2}));
  EXPECT_EQ(ArrayBuilder<int>::build(present, std::vector<int>{3, 4}, 5), (std::vector<int>{9, 3, 4, 5}));
  EXPECT_EQ(ArrayBuilder<std::string>::build("a", std::optional<std::string>{}, std::vector<std::string>{"b", "c"}),
            (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_TRUE(ArrayBuilder<int>::build().empty());
}

TEST(ArrayBuilderTest, BuildsLoopsOptionalsAndBranches) {
  // The empty inner vector acts as a loop pass that yields nothing; it must leave no gap between 1
  // and 2.
  std::vector<std::vector<int>> loop{{1}, {}, {2, 3}};
  EXPECT_EQ(ArrayBuilder<int>::buildArray(loop), (std::vector<int>{1, 2, 3}));
  EXPECT_TRUE(ArrayBuilder<int>::buildOptional(std::nullopt).empty());
  EXPECT_EQ(ArrayBuilder<int>::buildOptional(std::vector<int>{7}), (std::vector<int>{7}));
  EXPECT_EQ(ArrayBuilder<int>::buildEitherFirst({1}), (std::vector<int>{1}));
  EXPECT_EQ(ArrayBuilder<int>::buildEitherSecond({2}), (std::vector<int>{2}));
}

TEST(ArrayBuilderTest, LeavesTheCallersComponentsAlone) {
  std::vector<int> first{1, 2};
  // first goes in as an lvalue, so a builder that appended to it in place would leave the 3 behind
  // in the caller's vector.
  auto built = ArrayBuilder<int>::buildBlock(first, std::vector<int>{3});
  EXPECT_EQ(built, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(first, (std::vector<int>{1, 2}));
}

TEST(DictBuilderTest, KeepsTheLastValueOfAKey) {
  using Builder = DictBuilder<std::string, int>;
  using Dict = Builder::Component;
  EXPECT_EQ(Builder::build(std::pair{"a", 1}, std::pair{"a", 2}), (Dict{{"a", 2}}));
  EXPECT_EQ(Builder::build(std::vector<std::pair<std::string, int>>{{"a", 1}, {"a", 2}}), (Dict{{"a", 2}}));
  EXPECT_EQ(Builder::buildBlock(Dict{{"a", 1}, {"b", 1}}, Dict{{"b", 2}}), (Dict{{"a", 1}, {"b", 2}}));
  EXPECT_EQ(Builder::buildArray({Dict{{"a", 1}}, Dict{{"a", 3}}}), (Dict{{"a", 3}}));
}

TEST(DictBuilderTest, AMissingValueGivesNoEntry) {
  using Builder = DictBuilder<std::string, int>;
  EXPECT_TRUE(Builder::build(std::pair{"a", std::optional<int>{}}).empty());
  EXPECT_EQ(Builder::build(std::pair{"a", std::optional<int>{4}}), (Builder::Component{{"a", 4}}));
  EXPECT_TRUE(Builder::buildOptional(std::nullopt).empty());
}

TEST(DictBuilderTest, StoresOptionalValuesWhenTheValueTypeIsOptional) {
  using Builder = DictBuilder<std::string, std::optional<int>>;
  // With an optional value type the empty optional is itself the value, so the entry stays; with a
  // plain int value the same pair is dropped.
  auto built = Builder::build(std::pair{"a", std::optional<int>{}});
  ASSERT_EQ(built.size(), 1u);
  EXPECT_EQ(built.at("a"), std::nullopt);
}

TEST(SetBuilderTest, UnitesTheComponents) {
  using Builder = SetBuilder<int>;
  EXPECT_EQ(Builder::buildBlock(Builder::Component{1, 2}, Builder::Component{2, 3}), (Builder::Component{1, 2, 3}));
  EXPECT_EQ(Builder::build(1, std::optional<int>{}, std::vector<int>{1, 4, 4}), (Builder::Component{1, 4}));
  EXPECT_EQ(Builder::buildArray({{1}, {1, 2}}), (Builder::Component{1, 2}));
  EXPECT_TRUE(Builder::buildOptional(std::nullopt).empty());
}

}  // namespace
