/*
 * Checks that configure changes the pointee when given a pointer and returns that pointer, but
 * works on a copy when given a plain value.
 */
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "TolvaneKit/Values/Configurable.hpp"

using namespace tolvane;

namespace {

struct Settings {
  std::string name;
  int size = 0;
};

TEST(ConfigurableTest, ConfiguresAnObjectInPlace) {
  auto object = std::make_shared<Settings>();
  auto same = configure(object, [](Settings& s) { s.size = 3; });
  EXPECT_EQ(same, object);
  EXPECT_EQ(object->size, 3);
  Settings plain;
  EXPECT_EQ(configure(&plain, [](Settings& s) { s.name = "x"; }), &plain);
  EXPECT_EQ(plain.name, "x");
}

// The original keeps size 1 while the returned copy has 2. A unique_ptr counts as a pointer here:
// the closure receives the int it owns, and the pointer is handed back.
TEST(ConfigurableTest, ConfiguresACopyOfAValue) {
  Settings original{"a", 1};
  Settings changed = configure(original, [](Settings& s) { s.size = 2; });
  EXPECT_EQ(changed.size, 2);
  EXPECT_EQ(original.size, 1);
  auto moved = configure(std::make_unique<int>(1), [](int& v) { v = 5; });
  EXPECT_EQ(*moved, 5);
}

TEST(ConfigurableTest, AThrowingConfigurationLeavesTheValueAlone) {
  Settings original{"a", 1};
  EXPECT_THROW(configure(original,
                         [](Settings& s) {
                           // The change comes before the throw, so an unchanged original proves
                           // that the closure had a copy in its hands.
                           s.size = 100;
                           throw std::runtime_error("invalid");
                         }),
               std::runtime_error);
  EXPECT_EQ(original.size, 1);
}

}  // namespace
