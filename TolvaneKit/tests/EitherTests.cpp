/*
 * Checks that Either picks its case from the value's type, that the case takes part in equality,
 * hashing and ordering, and that an Either of two error types is itself an error that can be
 * cloned and thrown.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "Foundation/Error.hpp"
#include "TolvaneKit/Values/Either.hpp"

using namespace tolvane;

namespace {

// Access to the case that is not held gives a null pointer, so a caller must check before
// dereferencing.
TEST(EitherTest, ConstructsTheCaseOfTheValuesType) {
  Either<int, std::string> number = 3;
  Either<int, std::string> text = std::string("x");
  EXPECT_TRUE(number.isLeft());
  EXPECT_FALSE(number.isRight());
  EXPECT_TRUE(text.isRight());
  EXPECT_EQ(*number.leftValue(), 3);
  EXPECT_EQ(number.rightValue(), nullptr);
  EXPECT_EQ(*text.rightValue(), "x");
  EXPECT_EQ(text.match([](int) { return std::string("left"); }, [](const std::string& s) { return "right " + s; }),
            "right x");
}

// With the same type on both sides the value cannot choose the case, so the named factories do.
TEST(EitherTest, SameCaseAndValueAreEqual) {
  using E = Either<int, int>;
  EXPECT_EQ(E::left(1), E::left(1));
  EXPECT_NE(E::left(1), E::right(1));
  EXPECT_NE(E::left(1), E::left(2));
  EXPECT_NE(std::hash<E>{}(E::left(1)), std::hash<E>{}(E::right(1)));
  EXPECT_EQ(std::hash<E>{}(E::right(5)), std::hash<E>{}(E::right(5)));
}

TEST(EitherTest, EveryLeftOrdersBeforeEveryRight) {
  using E = Either<int, int>;
  // The values 100 and -100 would order the other way round, so this shows that the case is
  // compared before the value.
  EXPECT_LT(E::left(100), E::right(-100));
  EXPECT_GT(E::right(-100), E::left(100));
  EXPECT_LT(E::left(1), E::left(2));
  EXPECT_LT(E::right(1), E::right(2));
  EXPECT_FALSE(E::left(2) < E::left(2));
}

class FirstError : public Foundation::ErrorBase<FirstError> {
 public:
  std::string typeName() const override { return "TolvaneKitTests.FirstError"; }
};
class SecondError : public Foundation::ErrorBase<SecondError> {
 public:
  std::string typeName() const override { return "TolvaneKitTests.SecondError"; }
};

TEST(EitherTest, IsAnErrorWhenBothTypesAre) {
  using E = Either<FirstError, SecondError>;
  // One side that is not an error is enough to lose the base class.
  static_assert(std::is_base_of_v<Foundation::Error, E>);
  static_assert(!std::is_base_of_v<Foundation::Error, Either<int, SecondError>>);
  E error = SecondError();
  // The code tells the case: 0 for left and 1 for right.
  EXPECT_EQ(error.nsError().code(), 1);
  EXPECT_EQ(E(FirstError()).nsError().code(), 0);
  try {
    // The copy must be thrown as the Either type itself, or the handler below would not match.
    error.clone()->raise();
    ADD_FAILURE() << "not thrown";
  } catch (const E& thrown) {
    EXPECT_TRUE(thrown.isRight());
  }
}

}  // namespace
