/*
 * Checks the small value helpers for Booleans, integers and ranges against results written out by
 * hand. Range results are copied or measured before comparing, and the helpers that change their
 * argument are checked through that argument afterwards. The cases dwell on the edges: empty
 * input, counts and indices outside the range, and sizes at the limit of the integer type. The
 * tests share no state, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <deque>
#include <limits>
#include <optional>
#include <ranges>
#include <set>
#include <string>
#include <vector>

#include "TolvaneKit/Values/BinaryInteger.hpp"
#include "TolvaneKit/Values/Bool.hpp"
#include "TolvaneKit/Values/Collection.hpp"

using namespace tolvane;

namespace {

// Copies a range into a vector so that the result of a helper can be compared with a literal. The
// elements must convert to int, and begin() and end() must work on a const range.
template <class Range>
std::vector<int> toVector(const Range& range) {
  return std::vector<int>(range.begin(), range.end());
}

TEST(BoolTest, TogglesAndOrAssigns) {
  EXPECT_TRUE(toggled(false));
  EXPECT_FALSE(toggled(true));
  bool value = false;
  orAssign(value, false);
  EXPECT_FALSE(value);
  orAssign(value, true);
  EXPECT_TRUE(value);
  orAssign(value, false);
  EXPECT_TRUE(value);
}

TEST(BinaryIntegerTest, ComparesByIntegerEquality) {
  EXPECT_TRUE(isEqual(std::int64_t{-3}, -3));
  EXPECT_FALSE(isEqual(std::uint8_t{1}, 2));
}

TEST(CollectionTest, NilOnEmpty) {
  EXPECT_EQ(nilOnEmpty(std::vector<int>{}), std::nullopt);
  EXPECT_EQ(nilOnEmpty(std::string("a")), std::string("a"));
}

TEST(CollectionTest, LastTakesAtMostTheWholeCollection) {
  const std::vector<int> numbers{1, 2, 3};
  struct Case {
    std::ptrdiff_t count;
    std::vector<int> expected;
  };
  // A count of 5 on three elements yields the three that exist, while 0 and -1 both yield none, so
  // a negative count is neither an error nor an index from the front.
  for (const auto& [count, expected] :
       std::vector<Case>{{2, {2, 3}}, {3, {1, 2, 3}}, {5, {1, 2, 3}}, {0, {}}, {-1, {}}}) {
    EXPECT_EQ(toVector(last(numbers, count)), expected) << count;
  }
  std::vector<int> empty;
  EXPECT_TRUE(last(empty, 2).empty());
}

// Indices 0 and 2 are the two valid ends of three elements. The position one past the end and a
// negative index both give an empty optional instead of a bad access.
TEST(CollectionTest, ElementAtIsAbsentOutsideTheCollection) {
  const std::vector<int> numbers{1, 2, 3};
  EXPECT_EQ(elementAt(numbers, 0), 1);
  EXPECT_EQ(elementAt(numbers, 2), 3);
  EXPECT_EQ(elementAt(numbers, 3), std::nullopt);
  EXPECT_EQ(elementAt(numbers, -1), std::nullopt);
}

TEST(CollectionTest, ChunksBySinglePrecisionDivisionRoundedUp) {
  std::vector<int> ten{0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  struct Case {
    int chunks;
    std::optional<int> minimum;
    std::vector<std::size_t> sizes;
  };
  // The size is the count divided by the chunks, rounded up and then raised to the minimum. Ten
  // into 3 is 3.33, so 4, 4 and 2; ten into 20 is 0.5, so size 1 and ten chunks, not twenty. With
  // a minimum of 5 the size 4 becomes 5 and two chunks remain of the three asked for; a minimum of
  // 20 leaves one chunk of ten.
  for (const auto& [chunks, minimum, sizes] : std::vector<Case>{{3, std::nullopt, {4, 4, 2}},
                                                                {4, std::nullopt, {3, 3, 3, 1}},
                                                                {20, std::nullopt, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1}},
                                                                {3, 5, {5, 5}},
                                                                {1, std::nullopt, {10}},
                                                                {2, 1, {5, 5}},
                                                                {10, 20, {10}}}) {
    auto result = chunked(ten, chunks, minimum);
    std::vector<std::size_t> actual;
    std::vector<int> rejoined;
    for (const auto& chunk : result) {
      actual.push_back(static_cast<std::size_t>(std::ranges::distance(chunk)));
      // The sizes alone would not reveal an element that was repeated, lost or moved, so the
      // chunks are also joined again and compared with the input.
      rejoined.insert(rejoined.end(), chunk.begin(), chunk.end());
    }
    EXPECT_EQ(actual, sizes) << chunks;
    EXPECT_EQ(rejoined, ten) << chunks;
  }
  std::vector<int> empty;
  EXPECT_TRUE(chunked(empty, 4).empty());
}

// A chunk size that Float arithmetic rounds up to 2^63 is no integer:
// the whole collection is one chunk.
TEST(CollectionTest, ChunkingTheLargestCollectionGivesOneChunk) {
  // An iota view stands for 2^63 - 1 elements without storing them, so only sizes may be asked for
  // below; walking the chunk would not end in practical time.
  auto numbers = std::views::iota(std::int64_t{0}, std::numeric_limits<std::int64_t>::max());
  auto chunks = chunked(numbers, 1);
  ASSERT_EQ(chunks.size(), 1u);
  EXPECT_EQ(chunks.front().size(), static_cast<std::size_t>(std::numeric_limits<std::int64_t>::max()));
}

TEST(CollectionDeathTest, ChunkingIntoNoChunksStopsTheProcess) {
  std::vector<int> numbers{1};
  // The statement runs in a child process, so the stop does not end the test run. The expected
  // text is a regular expression, hence the escaped parentheses.
  EXPECT_DEATH(chunked(numbers, 0), "Fatal error: chunked\\(in:\\) needs at least one chunk");
}

// Two elements are taken in order, and the third call meets the emptied vector and must give an
// empty optional, leaving it empty. The deque shows that the helper is not tied to vectors.
TEST(CollectionTest, PopFirstRemovesTheFirstElement) {
  std::vector<int> numbers{1, 2};
  EXPECT_EQ(popFirst(numbers), 1);
  EXPECT_EQ(numbers, std::vector<int>{2});
  EXPECT_EQ(popFirst(numbers), 2);
  EXPECT_EQ(popFirst(numbers), std::nullopt);
  EXPECT_TRUE(numbers.empty());
  std::deque<std::string> texts{"a"};
  EXPECT_EQ(popFirst(texts), "a");
}

// appending returns a new collection and leaves its argument as it was, while append changes its
// argument. Appending 1 to a set that already holds 1 leaves the set unchanged.
TEST(CollectionTest, AppendsOneElement) {
  const std::vector<int> numbers{1};
  EXPECT_EQ(appending(numbers, 2), (std::vector<int>{1, 2}));
  EXPECT_EQ(numbers, std::vector<int>{1});
  std::vector<int> changed{1};
  append(changed, 3);
  EXPECT_EQ(changed, (std::vector<int>{1, 3}));
  std::set<int> set{1};
  append(set, 1);
  append(set, 2);
  EXPECT_EQ(set, (std::set<int>{1, 2}));
}

// Accepts ASCII digits only, so an empty text, "-1" and "a" all give an empty optional before
// std::stoi could throw on them. The digits must fit in an int.
std::optional<int> parseNumber(const std::string& text) {
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
  return std::stoi(text);
}

TEST(SequenceTest, FirstNonNilStopsAtTheFirstAcceptedResult) {
  std::vector<std::string> texts{"a", "1", "2", "x"};
  std::vector<std::string> transformed;
  // "a" has no number, "1" has one that the condition refuses, and "2" is accepted. The recorded
  // texts prove that "x" is not transformed once a result is found.
  auto found = firstNonNil(
      texts,
      [&](const std::string& text) {
        transformed.push_back(text);
        return parseNumber(text);
      },
      [](int number) { return number > 1; });
  EXPECT_EQ(found, 2);
  EXPECT_EQ(transformed, (std::vector<std::string>{"a", "1", "2"}));
  EXPECT_EQ(firstNonNil(texts, parseNumber, [](int number) { return number > 5; }), std::nullopt);
}

TEST(SequenceTest, FirstNonNilPassesAnErrorOn) {
  std::vector<int> numbers{1, 2};
  EXPECT_THROW(firstNonNil(
                   numbers, [](int n) -> std::optional<int> { return n; },
                   [](int) -> bool { throw std::runtime_error("refused"); }),
               std::runtime_error);
}

}  // namespace
