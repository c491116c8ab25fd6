// A sanitizer build stops a program at a wrong dynamic type, as at every
// other undefined-behaviour report, although that one check is built to let
// a process that asks for it go on (cmake/SanitizerOptions.c).

#include <gtest/gtest.h>

namespace {

struct Shape {
  virtual ~Shape() = default;
};
struct Circle : Shape {
  int radius = 1;
  [[nodiscard]] int size() const { return radius; }
};
// The same layout, so that reading it as a circle touches no memory
// outside it: only the dynamic-type check can stop that read.
struct Square : Shape {
  int side = 2;
};

// Out of line, so that the cast is checked when it runs.
__attribute__((noinline)) int sizeAsCircle(Shape& shape) {
  // NOLINTNEXTLINE(cppcoreguidelines-pro-type-static-cast-downcast): the wrong type is the point
  return static_cast<Circle&>(shape).size();
}

#ifdef __SANITIZE_ADDRESS__
TEST(SanitizerChecksDeathTest, AWrongDynamicTypeEndsTheProgram) {
  Square square;
  EXPECT_DEATH((void)sizeAsCircle(square), "does not point to an object of type '.*Circle'");
}
#endif

TEST(SanitizerChecksTest, TheRightDynamicTypePasses) {
  Circle circle;
  EXPECT_EQ(sizeAsCircle(circle), 1);
}

}  // namespace
