/*
 * Tests that type-erased values compare by type as well as value, alone and as members of a set.
 */
#include <gtest/gtest.h>

#include <string>

#include "TolvaneKit/Values/AnyHashable.hpp"
#include "TolvaneKit/Values/Collection.hpp"

using namespace tolvane;

namespace {

TEST(AnyHashableTest, EqualOnlyForTheSameTypeAndValue) {
  EXPECT_EQ(AnyHashable(1), AnyHashable(1));
  EXPECT_NE(AnyHashable(1), AnyHashable(2));
  EXPECT_NE(AnyHashable(1), AnyHashable(std::string("1")));
  EXPECT_NE(AnyHashable(1), AnyHashable(1L));
  // A string literal is stored as a std::string, so both sides hold the same type.
  EXPECT_EQ(AnyHashable("a"), AnyHashable(std::string("a")));
  ASSERT_NE(AnyHashable(std::string("a")).get<std::string>(), nullptr);
  EXPECT_EQ(AnyHashable(1).get<std::string>(), nullptr);
}

TEST(AnyHashableTest, ASetOfMixedValuesKeepsDistinctOnes) {
  auto set = makeAnyHashableSet(1, std::string("1"), 1);
  EXPECT_EQ(set.size(), 2u);
  append(set, 2.5);
  append(set, "1");
  // Only 2.5 was new: the literal "1" equals the string already there, so two members became
  // three.
  EXPECT_EQ(set.size(), 3u);
  EXPECT_TRUE(set.contains(AnyHashable(2.5)));
}

}  // namespace
