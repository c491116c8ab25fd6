/*
 * Checks a dictionary that iterates in insertion order: replacing a value, removing and
 * reinserting a key, and an equality that takes the order into account.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TolvaneKit/Values/OrderedDictionary.hpp"

namespace {

using tolvane::OrderedDictionary;

std::vector<std::string> keysOf(const OrderedDictionary<std::string, int>& dictionary) {
  std::vector<std::string> keys;
  for (const auto& [key, value] : dictionary) keys.push_back(key);
  return keys;
}

TEST(OrderedDictionaryTest, KeepsInsertionOrderAndReplacesInPlace) {
  OrderedDictionary<std::string, int> dictionary{{"b", 1}, {"a", 2}, {"c", 3}};
  // The result is true for a new key and false for a replaced one. Here "a" keeps its second place
  // and gets the value 20.
  EXPECT_FALSE(dictionary.insertOrAssign("a", 20));
  EXPECT_EQ(keysOf(dictionary), (std::vector<std::string>{"b", "a", "c"}));
  EXPECT_EQ(*dictionary.find("a"), 20);
  EXPECT_EQ(dictionary.find("z"), nullptr);
}

TEST(OrderedDictionaryTest, RemovingClosesTheGapAndReinsertingGoesToTheEnd) {
  OrderedDictionary<std::string, int> dictionary{{"a", 1}, {"b", 2}, {"c", 3}};
  EXPECT_TRUE(dictionary.erase("a"));
  EXPECT_FALSE(dictionary.erase("a"));
  EXPECT_EQ(keysOf(dictionary), (std::vector<std::string>{"b", "c"}));
  // Removing "a" moves "c" from index 2 to 1, and the lookup by key has to follow that move.
  EXPECT_EQ(dictionary.indexOf("c"), 1u);
  EXPECT_EQ(*dictionary.find("c"), 3);
  EXPECT_TRUE(dictionary.insertOrAssign("a", 4));
  EXPECT_EQ(keysOf(dictionary), (std::vector<std::string>{"b", "c", "a"}));
}

TEST(OrderedDictionaryTest, EqualityDependsOnOrder) {
  OrderedDictionary<std::string, int> first{{"a", 1}, {"b", 2}};
  OrderedDictionary<std::string, int> second{{"b", 2}, {"a", 1}};
  EXPECT_NE(first, second);
  // Taking "b" out and putting it back places it behind "a", which gives second the order of
  // first.
  second.erase("b");
  second.insertOrAssign("b", 2);
  EXPECT_EQ(first, second);
}

}  // namespace
