/*
 * Checks how version text is parsed, how versions compare and how invalid numbers end the process.
 * Parsing through Version::from reports bad text as an empty optional, whereas the constructors
 * stop the process, so those cases run as death tests.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <unordered_set>
#include <vector>

#include "TolvaneKit/Build/Version.hpp"

using namespace tolvane;

namespace {

struct TextCase {
  std::string text;
  std::optional<std::string> version;  // its text form, or nothing
  friend void PrintTo(const TextCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }
};

class VersionTextTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(VersionTextTest, ReadsByTheTextRule) {
  const auto& [text, expected] = GetParam();
  auto version = Version::from(text);
  // Must be an assertion that returns: it guarantees that the expected text is present before it
  // is dereferenced below.
  ASSERT_EQ(version.has_value(), expected.has_value()) << text;
  if (version) {
    EXPECT_EQ(version->description(), *expected) << text;
  }
}

// The expected results follow from dropping pieces that are not integers, then needing at least
// three numbers: "1.2.x.3" leaves 1, 2, 3, but "v1.2.3" leaves only 2 and 3 and gives nothing. A
// fourth number counts only when there are exactly four, so "1.2.3.4.5" gives "1.2.3".
// 9223372036854775808 is one above the signed 64-bit maximum and is dropped too.
INSTANTIATE_TEST_SUITE_P(
    Table, VersionTextTest,
    ::testing::Values(TextCase{"1.2.3", "1.2.3"}, TextCase{"1.2.3.4", "1.2.3.4"}, TextCase{"0.71.5.0", "0.71.5.0"},
                      TextCase{"1.2", std::nullopt}, TextCase{"1.2.3.4.5", "1.2.3"}, TextCase{"1.2.x.3", "1.2.3"},
                      TextCase{"v1.2.3", std::nullopt}, TextCase{"1.2.-3", std::nullopt}, TextCase{"+1.2.3", "1.2.3"},
                      TextCase{"1..2.3", "1.2.3"}, TextCase{"1.2.3.", "1.2.3"}, TextCase{"01.02.03", "1.2.3"},
                      TextCase{"", std::nullopt}, TextCase{"1.2.3.9223372036854775808", "1.2.3"},
                      TextCase{"9223372036854775807.0.0", "9223372036854775807.0.0"}, TextCase{"1.2.3.-0", "1.2.3.0"},
                      TextCase{" 1.2.3", std::nullopt}, TextCase{"1.2.3 ", std::nullopt}));

TEST(VersionTest, ExposesItsFields) {
  auto version = Version::from("0.71.5.0");
  ASSERT_TRUE(version);
  EXPECT_EQ(version->major, 0);
  EXPECT_EQ(version->minor, 71);
  EXPECT_EQ(version->hotfix, 5);
  EXPECT_EQ(version->internal, 0);
  // A fourth number of zero is stored but does not make the version internal.
  EXPECT_FALSE(version->isInternal());
  EXPECT_FALSE(Version(1, 2, 0).isHotFix());
  EXPECT_TRUE(Version(1, 2, 1).isHotFix());
  EXPECT_TRUE(Version(1, 2, 3, 1).isInternal());
  EXPECT_FALSE(Version(1, 2, 3).isInternal());
}

TEST(VersionTest, OrdersNumericallyWithoutInternalFirst) {
  // Each version orders strictly before the next.
  std::vector<Version> ordered{Version(0, 9, 9),    Version(1, 2, 3),     Version(1, 2, 3, 0),
                               Version(1, 2, 3, 1), Version(1, 2, 3, 10), Version(1, 2, 4),
                               Version(1, 9, 9),    Version(1, 10, 0),    Version(2, 0, 0)};
  // Comparing every pair in both directions, and each version with itself, also covers symmetry
  // and equality. Text comparison would fail here, since it puts 1.10.0 before 1.9.9.
  for (std::size_t i = 0; i < ordered.size(); ++i) {
    for (std::size_t j = 0; j < ordered.size(); ++j) {
      SCOPED_TRACE(ordered[i].description() + " vs " + ordered[j].description());
      EXPECT_EQ(ordered[i] < ordered[j], i < j);
      EXPECT_EQ(ordered[i] == ordered[j], i == j);
      EXPECT_EQ(ordered[i].isOutdated(ordered[j]), i < j);
    }
  }
}

TEST(VersionTest, TellsThreeFromFourNumbersApart) {
  Version three(1, 2, 3);
  Version four(1, 2, 3, 0);
  EXPECT_NE(three, four);
  EXPECT_TRUE(three.isOutdated(four));
  EXPECT_FALSE(Version(1, 2, 3, 1).isOutdated(three));
  // The parsed "1.2.3" equals the first element, so two remain; this needs equal versions to have
  // equal hashes.
  std::unordered_set<Version> versions{three, four, Version("1.2.3")};
  EXPECT_EQ(versions.size(), 2u);
}

TEST(VersionDeathTest, ANegativeNumberStopsTheProcess) {
  // The pattern is matched against the dying child process's error output; [0-9]+ accepts any line
  // number.
  EXPECT_DEATH(Version(1, -1, 0), "TolvaneKit/Version:[0-9]+: Fatal error: Invalid semantic version");
  EXPECT_DEATH(Version(1, 2, 3, -4), "Invalid semantic version");
}

TEST(VersionDeathTest, AnInvalidLiteralStopsTheProcess) {
  EXPECT_DEATH(Version("1.2"), "Invalid semantic version '1.2'");
}

}  // namespace
