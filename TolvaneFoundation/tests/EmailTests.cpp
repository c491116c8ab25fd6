/*
 * Checks that the address validator accepts the built-in examples, that random addresses come from
 * those examples, and that a table of good and bad texts is judged as expected.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "TolvaneFoundation/Email.hpp"

using namespace tolvane;

namespace {

TEST(EmailTest, RandomGivesOneOfTheValidExamples) {
  for (auto example : Email::kExamples) EXPECT_TRUE(Email::isValid(example)) << example;
  for (int i = 0; i < 20; ++i) {
    auto address = Email::random();
    EXPECT_NE(std::find(Email::kExamples.begin(), Email::kExamples.end(), address), Email::kExamples.end());
  }
}

TEST(EmailTest, ChecksTheWholeAddress) {
  const std::string longTopLevel = "a@b." + std::string(65, 'c');
  const std::string longestTopLevel = "a@b." + std::string(64, 'c');
  struct Case {
    std::string text;
    bool valid;
  };
  // A top-level label of 1 or 65 letters is refused and one of 64 passes. Text before or after a
  // good address is refused too, so a match inside the string is not enough.
  for (const auto& [text, valid] :
       {Case{"", false}, Case{"no-at-sign.com", false}, Case{"a b@example.com", false}, Case{"a@example.c", false},
        Case{longTopLevel, false}, Case{longestTopLevel, true}, Case{"First.Last+tag@Example.COM", true},
        Case{"a@sub-domain.example.org", true}, Case{"a@example.com ", false}, Case{"x a@example.com", false},
        Case{"\u00e9@example.com", false}}) {
    EXPECT_EQ(Email::isValid(text), valid) << text;
  }
}

}  // namespace
