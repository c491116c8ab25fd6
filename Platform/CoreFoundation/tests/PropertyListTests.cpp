/*
 * Checks that `PropertyList` equality looks at a number's storage type and at nested contents.
 */
#include <gtest/gtest.h>

#include "CoreFoundation/PropertyList.hpp"

using namespace CoreFoundation;

TEST(PropertyListTest, NumbersKeepTheirStorageType) {
  EXPECT_NE(PropertyList(Number::int8(1)), PropertyList(Number::int64(1)));
  EXPECT_EQ(Number::float32(1.5f).type, NumberType::float32);
  EXPECT_TRUE(Number::float64(1).isFloatingPoint());
  EXPECT_EQ(std::get<std::uint64_t>(Number::uint64(UINT64_MAX).value), UINT64_MAX);
}

TEST(PropertyListTest, NestedValuesCompareByContent) {
  PropertyList::Dictionary dict{{"a", PropertyList::Array{"x", true, Null{}}}, {"b", Foundation::Data{1, 2}}};
  // Taken before `dict` changes, so `same` keeps `true` inside the array under "a"; the later
  // inequality rests on that one nested boolean.
  PropertyList same = dict;
  EXPECT_EQ(PropertyList(dict), same);
  dict["a"] = PropertyList::Array{"x", false, Null{}};
  EXPECT_NE(PropertyList(dict), same);
  EXPECT_TRUE(PropertyList().isNull());
  EXPECT_EQ(*same.get<PropertyList::Dictionary>()->at("b").get<Foundation::Data>(), (Foundation::Data{1, 2}));
}
