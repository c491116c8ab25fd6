/*
 * Checks how build facts are parsed from text and then held as process-wide values. The first half
 * calls the parsers directly, where bad input gives nullopt. The second half goes through the
 * readers of the current build, which take their text once, at the first read, and stop the
 * process when it is faulty. Those tests therefore run in a child process that sets the texts,
 * reads the values and reports back through its exit code and stderr. A text must be set before
 * the first read, since later changes go unnoticed.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "TolvaneKit/Build/BuildConfiguration.hpp"
#include "TolvaneKit/Build/BuildFlavor.hpp"
#include "TolvaneKit/Build/BuildIdentityTesting.hpp"
#include "TolvaneKit/Build/BuildNumber.hpp"
#include "TolvaneKit/Build/BuildURLScheme.hpp"
#include "TolvaneKit/Build/ReverseDNS.hpp"
#include "TolvaneKit/Build/Version.hpp"

using namespace tolvane;

namespace {

// ---- BuildFlavor ----

TEST(BuildFlavorTest, ReadsOnlyItsExactRawTexts) {
  struct Case {
    const char* text;
    std::optional<BuildFlavor> flavor;
  };
  // Matching is exact: a different case or a blank at either end gives nullopt, with no trimming
  // or folding.
  for (auto [text, flavor] : std::vector<Case>{{"Development", BuildFlavor::development},
                                               {"Internal", BuildFlavor::internal},
                                               {"Staging", BuildFlavor::staging},
                                               {"Production", BuildFlavor::production},
                                               {"production", std::nullopt},
                                               {"Production ", std::nullopt},
                                               {" Staging", std::nullopt},
                                               {"", std::nullopt}}) {
    EXPECT_EQ(fromRawValue<BuildFlavor>(text), flavor) << text;
    // Texts that parse must also come back unchanged from rawValue(); the refused ones have
    // nothing to convert.
    if (flavor) {
      EXPECT_EQ(rawValue(*flavor), text);
    }
  }
}

TEST(BuildFlavorTest, ListsEveryCaseInOrder) {
  auto cases = allCases<BuildFlavor>();
  // Order counts in this comparison, so a new or moved flavor has to be entered here too.
  EXPECT_EQ(std::vector<BuildFlavor>(cases.begin(), cases.end()),
            (std::vector<BuildFlavor>{BuildFlavor::development, BuildFlavor::internal, BuildFlavor::staging,
                                      BuildFlavor::production}));
}

TEST(BuildFlavorTest, SplitsPrivateFromPublicBuilds) {
  struct Case {
    BuildFlavor flavor;
    // Staging sets none of the first three flags, yet it counts as public: private covers
    // development and internal only. isPublic() is checked as the exact opposite of isPrivate().
    bool development, internal, production, isPrivateBuild;
  };
  for (auto c :
       {Case{BuildFlavor::development, true, false, false, true}, Case{BuildFlavor::internal, false, true, false, true},
        Case{BuildFlavor::staging, false, false, false, false},
        Case{BuildFlavor::production, false, false, true, false}}) {
    SCOPED_TRACE(rawValue(c.flavor));
    EXPECT_EQ(isDevelopment(c.flavor), c.development);
    EXPECT_EQ(isInternal(c.flavor), c.internal);
    EXPECT_EQ(isProduction(c.flavor), c.production);
    EXPECT_EQ(isPrivate(c.flavor), c.isPrivateBuild);
    EXPECT_EQ(isPublic(c.flavor), !c.isPrivateBuild);
  }
}

// ---- BuildConfiguration ----

TEST(BuildConfigurationTest, ReadsOnlyItsExactRawTexts) {
  EXPECT_EQ(fromRawValue<BuildConfiguration>("debug"), BuildConfiguration::debug);
  EXPECT_EQ(fromRawValue<BuildConfiguration>("release"), BuildConfiguration::release);
  // Unlike the flavors, these raw texts are lower case, so here the capitalised form is the one
  // refused.
  EXPECT_EQ(fromRawValue<BuildConfiguration>("Release"), std::nullopt);
  EXPECT_EQ(fromRawValue<BuildConfiguration>(""), std::nullopt);
  EXPECT_EQ(rawValue(BuildConfiguration::release), "release");
}

TEST(BuildConfigurationTest, FollowsHowTheKitWasCompiled) {
  // The tests are compiled with the kit's own flags.
#ifdef NDEBUG
  EXPECT_EQ(currentBuildConfiguration(), BuildConfiguration::release);
#else
  EXPECT_EQ(currentBuildConfiguration(), BuildConfiguration::debug);
#endif
  // Two bools that differ: exactly one of them is true in a given build.
  EXPECT_NE(isDebugBuild(), isReleaseBuild());
  EXPECT_EQ(isDebugBuild(), currentBuildConfiguration() == BuildConfiguration::debug);
}

// ---- BuildNumber ----

TEST(BuildNumberTest, ReadsNonNegativeDecimalsOnly) {
  struct Case {
    std::string text;
    std::optional<std::int64_t> value;
  };
  // One leading sign is allowed and leading zeros are ignored. "-0" passes because its value, 0,
  // is not negative, while "-1" is refused. INT64_MAX is the last value that fits; one more,
  // ending in 808, gives nullopt instead of wrapping round.
  for (const auto& [text, value] : std::vector<Case>{{"+7", 7},
                                                     {"-0", 0},
                                                     {"007", 7},
                                                     {"9223372036854775807", INT64_MAX},
                                                     {"", std::nullopt},
                                                     {"+", std::nullopt},
                                                     {"-", std::nullopt},
                                                     {"-1", std::nullopt},
                                                     {" 7", std::nullopt},
                                                     {"7a", std::nullopt},
                                                     {"+-7", std::nullopt},
                                                     {"9223372036854775808", std::nullopt}}) {
    // The explicit string_view picks the overload that parses text, not the one that takes an
    // integer.
    auto number = BuildNumber::from(std::string_view(text));
    EXPECT_EQ(number.has_value(), value.has_value()) << text;
    // EXPECT_EQ above records a mismatch and goes on, so both must be checked before either is
    // dereferenced.
    if (number && value) {
      EXPECT_EQ(number->value(), *value) << text;
    }
  }
}

TEST(BuildNumberTest, RefusesNegativeIntegers) {
  EXPECT_FALSE(BuildNumber::from(std::int64_t{-1}));
  // ASSERT, because the next line dereferences the result.
  ASSERT_TRUE(BuildNumber::from(std::int64_t{0}));
  EXPECT_EQ(BuildNumber::from(std::int64_t{0})->value(), 0);
  EXPECT_EQ(BuildNumber::from(std::int64_t{42})->description(), "42");
  EXPECT_EQ(BuildNumber::from("42"), BuildNumber::from(std::int64_t{42}));
}

// ---- The statics read from the build texts ----
//
// Each static is read once per process, so every test below reads them in a
// fresh child process (the "threadsafe" death-test style starts the test
// executable again), after setting the texts it needs.

class BuildIdentityDeathTest : public ::testing::Test {
 protected:
  // Set before each test, as GoogleTest puts its flags back after every test.
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

// Runs `check` in the child and exits 0 when it reports no failure; the
// failure text is shown by the parent when the exit code differs.
template <class Check>
[[noreturn]] void exitWith(Check check) {
  // _Exit ends the child at once, without running static destructors or atexit handlers, and need
  // not flush open streams, hence the explicit fflush.
  std::string failure = check();
  if (!failure.empty()) {
    std::fprintf(stderr, "%s\n", failure.c_str());
    std::fflush(stderr);
    std::_Exit(1);
  }
  std::_Exit(0);
}

// Gives no text when the values agree, so results can simply be added up into one report. A failed
// EXPECT in the child would not reach the parent's results, so the checks are turned into text: a
// missing build number would read "number: got 'absent', expected '17'".
std::string expectEqual(const std::string& what, const std::string& actual, const std::string& expected) {
  return actual == expected ? "" : what + ": got '" + actual + "', expected '" + expected + "'\n";
}

TEST_F(BuildIdentityDeathTest, ReadsTheShippedTexts) {
  EXPECT_EXIT(exitWith([] {
                tolvaneTestingSetBuildIdentifier("com.tolvane-m.macos");
                tolvaneTestingSetBuildFlavor("Production");
                tolvaneTestingSetBuildVersion("0.71.5.0");
                // A null text stands for a build without a number: BuildNumber::current() is then
                // empty, whereas a text that does not parse stops the process.
                tolvaneTestingSetBuildNumber(nullptr);
                tolvaneTestingSetBuildURLScheme("tolvane-m");
                std::string failures;
                failures += expectEqual("identifier", ReverseDNS::current().rawValue(), "com.tolvane-m.macos");
                failures += expectEqual("flavor", std::string(rawValue(currentBuildFlavor())), "Production");
                failures += expectEqual("is production", isProductionBuild() ? "yes" : "no", "yes");
                failures += expectEqual("version", Version::current().description(), "0.71.5.0");
                // The fourth part is present and zero, and description() keeps it as ".0"; a
                // three-part version such as 1.2.3 is described without it.
                failures += expectEqual("internal", Version::current().internal == 0 ? "0" : "other", "0");
                failures += expectEqual("number", BuildNumber::current() ? "present" : "absent", "absent");
                failures += expectEqual("scheme", BuildURLScheme::tolvane().description(), "tolvane-m");
                return failures;
              }),
              ::testing::ExitedWithCode(0), "");
}

TEST_F(BuildIdentityDeathTest, ReadsADevelopmentBuildWithANumber) {
  EXPECT_EXIT(exitWith([] {
                tolvaneTestingSetBuildIdentifier("com.tolvane-m.macos.accessibility");
                tolvaneTestingSetBuildFlavor("Development");
                tolvaneTestingSetBuildVersion("1.2.3");
                // The sign is accepted but not kept: "+17" is read as 17 and described as "17".
                tolvaneTestingSetBuildNumber("+17");
                tolvaneTestingSetBuildURLScheme("x");
                std::string failures;
                failures +=
                    expectEqual("identifier", ReverseDNS::current().rawValue(), "com.tolvane-m.macos.accessibility");
                failures += expectEqual("flavor", std::string(rawValue(currentBuildFlavor())), "Development");
                failures += expectEqual("is production", isProductionBuild() ? "yes" : "no", "no");
                failures += expectEqual("version", Version::current().description(), "1.2.3");
                failures += expectEqual(
                    "number", BuildNumber::current() ? BuildNumber::current()->description() : "absent", "17");
                failures += expectEqual("scheme", BuildURLScheme::tolvane().rawValue(), "x");
                return failures;
              }),
              ::testing::ExitedWithCode(0), "");
}

TEST_F(BuildIdentityDeathTest, KeepsTheFirstReadForTheLifeOfTheProcess) {
  EXPECT_EXIT(exitWith([] {
                tolvaneTestingSetBuildFlavor("Staging");
                tolvaneTestingSetBuildVersion("2.0.0");
                // These two reads fix the values. The texts set after them have no effect, so the
                // flavor stays Staging and the version 2.0.0.
                BuildFlavor first = currentBuildFlavor();
                const Version* firstVersion = &Version::current();
                tolvaneTestingSetBuildFlavor("Internal");
                tolvaneTestingSetBuildVersion("3.0.0");
                std::string failures;
                failures +=
                    expectEqual("flavor", std::string(rawValue(currentBuildFlavor())), std::string(rawValue(first)));
                failures += expectEqual("version", Version::current().description(), "2.0.0");
                // The address is compared too: a reference taken at the first read must still be
                // the current object.
                failures += expectEqual("same object", &Version::current() == firstVersion ? "yes" : "no", "yes");
                return failures;
              }),
              ::testing::ExitedWithCode(0), "");
}

TEST_F(BuildIdentityDeathTest, ThreadsReadingFirstTogetherSeeOneValue) {
  EXPECT_EXIT(exitWith([] {
                tolvaneTestingSetBuildFlavor("Internal");
                tolvaneTestingSetBuildIdentifier("com.example.app");
                // Sized before the threads start, so that each thread writes only its own slot and
                // needs no lock; the slots are read after all the joins.
                std::vector<const ReverseDNS*> names(8);
                std::vector<BuildFlavor> flavors(8);
                std::vector<std::thread> threads;
                for (std::size_t i = 0; i < names.size(); ++i) {
                  // `i` is copied, because the loop changes it while the threads run.
                  threads.emplace_back([&, i] {
                    names[i] = &ReverseDNS::current();
                    flavors[i] = currentBuildFlavor();
                  });
                }
                for (auto& thread : threads) thread.join();
                std::string failures;
                for (std::size_t i = 0; i < names.size(); ++i) {
                  failures += expectEqual("name", names[i]->rawValue(), "com.example.app");
                  // Equal addresses show that the racing first reads shared one object and did not
                  // build eight equal ones.
                  failures += expectEqual("one object", names[i] == names[0] ? "yes" : "no", "yes");
                  failures += expectEqual("flavor", std::string(rawValue(flavors[i])), "Internal");
                }
                return failures;
              }),
              ::testing::ExitedWithCode(0), "");
}

TEST_F(BuildIdentityDeathTest, AFaultyTextStopsOnlyTheReadOfItsOwnStatic) {
  EXPECT_EXIT(exitWith([] {
                // Setting a text checks nothing. The faulty texts belong to statics that this
                // child never reads, so it still exits with 0.
                tolvaneTestingSetBuildFlavor("production");
                tolvaneTestingSetBuildNumber("seven");
                tolvaneTestingSetBuildURLScheme("");
                tolvaneTestingSetBuildVersion("1.2.3.4");
                tolvaneTestingSetBuildIdentifier("com.example");
                std::string failures;
                failures += expectEqual("version", Version::current().description(), "1.2.3.4");
                failures += expectEqual("identifier", ReverseDNS::current().rawValue(), "com.example");
                return failures;
              }),
              ::testing::ExitedWithCode(0), "");
}

// One faulty text, with the setter that installs it and the reader that must stop on it. The
// readers are lambdas without captures, which is what lets them convert to plain function
// pointers. `message` is a regular expression searched for in the child's stderr, so it may cover
// just a part of the output.
struct FaultyText {
  const char* name;
  void (*set)(const char*);
  const char* text;
  void (*read)();
  const char* message;
};

// Repeats the SetUp of BuildIdentityDeathTest, because a parameterised test needs TestWithParam as
// its base.
class BuildIdentityFaultDeathTest : public ::testing::TestWithParam<FaultyText> {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_P(BuildIdentityFaultDeathTest, StopsTheProcessAtTheFirstRead) {
  const FaultyText& fault = GetParam();
  // The text is set inside the child, before its first read.
  EXPECT_DEATH(
      {
        fault.set(fault.text);
        fault.read();
      },
      fault.message);
}

// The last argument builds each test's name from `name`, which must therefore be unique and hold
// only letters, digits and underscores. The row with the trailing blank reads through
// isProductionBuild(), so the flavor check is also reached by way of a derived question.
INSTANTIATE_TEST_SUITE_P(
    Table, BuildIdentityFaultDeathTest,
    ::testing::Values(FaultyText{"LowerCaseFlavor", tolvaneTestingSetBuildFlavor, "production",
                                 [] { (void)currentBuildFlavor(); }, "Fatal error: Invalid build flavor 'production'"},
                      FaultyText{"FlavorWithBlank", tolvaneTestingSetBuildFlavor, "Production ",
                                 [] { (void)isProductionBuild(); }, "Invalid build flavor 'Production '"},
                      FaultyText{"EmptyScheme", tolvaneTestingSetBuildURLScheme, "",
                                 [] { (void)BuildURLScheme::tolvane(); }, "Empty build URL scheme"},
                      FaultyText{"BadIdentifier", tolvaneTestingSetBuildIdentifier, "com..app",
                                 [] { (void)ReverseDNS::current(); }, "Invalid bundle identifier 'com..app'"},
                      FaultyText{"ShortVersion", tolvaneTestingSetBuildVersion, "1.2", [] { (void)Version::current(); },
                                 "Invalid build version '1.2'"},
                      FaultyText{"NegativeNumber", tolvaneTestingSetBuildNumber, "-1",
                                 [] { (void)BuildNumber::current(); }, "Invalid build number '-1'"},
                      FaultyText{"WordNumber", tolvaneTestingSetBuildNumber, "seven",
                                 [] { (void)BuildNumber::current(); }, "Invalid build number 'seven'"}),
    [](const ::testing::TestParamInfo<FaultyText>& info) { return std::string(info.param.name); });

TEST_F(BuildIdentityDeathTest, AcceptsAnyNonEmptyScheme) {
  EXPECT_EXIT(exitWith([] {
                // The text is not held to URL scheme syntax: blanks and an exclamation mark are
                // accepted and come back as given.
                tolvaneTestingSetBuildURLScheme("not a scheme!");
                return expectEqual("scheme", BuildURLScheme::tolvane().rawValue(), "not a scheme!");
              }),
              ::testing::ExitedWithCode(0), "");
}

}  // namespace
