/*
 * Checks what own errors tell about themselves (domain, code, description, user info) and in which
 * order their underlying errors are walked. The domain texts begin with a build identifier that is
 * set during static initialisation, before a test runs. For the walks, platformError builds small
 * trees and nameOf turns each visited error into a short name, so that an order can be compared as
 * a list of strings. The tree walk, the chain walk and the search differ in order or in whether
 * they include the starting error.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "TestSupport.hpp"
#include "TolvaneLog/CommonError.hpp"
#include "TolvaneLog/LogError.hpp"

// C linkage carries no parameter types, so a signature that differs from the definition would
// still link. Keep both in step.
extern "C" void tolvaneTestingSetBuildIdentifier(const char* text);

namespace {

// The bundle identifier of these tests, set before anything reads it.
const bool kIdentitySet = (tolvaneTestingSetBuildIdentifier("com.example.logtests"), true);

using namespace tolvane;
using Foundation::AnyError;
using Foundation::NSError;

// A domain other than the logging one, to show that CommonError takes its code and domain text
// from its type argument: the base code 300000 is the code reported.
struct Accessibility final : Log::NormalDomain<Accessibility> {
  static constexpr std::string_view kId = "accessibility";
  static constexpr std::int64_t kBaseCode = 300000;
  static constexpr std::string_view kEmoji = "\u267F\uFE0F";
};

// Uses the name as both domain and description. The first child goes under the single key and the
// others under the multiple key: {B, C, D} stores B alone and then {C, D}. With one child the
// second key is not written.
AnyError platformError(const std::string& name, std::vector<AnyError> underlying = {}) {
  Foundation::UserInfo info{{Foundation::NSLocalizedDescriptionKey, name}};
  if (!underlying.empty()) {
    info.emplace(Foundation::NSUnderlyingErrorKey, underlying.front());
    Foundation::UserInfoArray rest(underlying.begin() + 1, underlying.end());
    if (!rest.empty()) info.emplace(Foundation::NSMultipleUnderlyingErrorsKey, rest);
  }
  return std::make_shared<NSError>(name, 1, info);
}

// Own errors give their reason, others their domain, which platformError has set to the name.
std::string nameOf(const AnyError& error) {
  if (auto* own = dynamic_cast<const TolvaneError*>(error.get())) return own->failureReasonMessage().unredacted();
  return error->errorDomain();
}

TEST(TolvaneErrorTest, LogErrorReportsTheLoggingDomainAndCode) {
  // The initialiser of this constant sets the identifier that the domain texts below start with.
  ASSERT_TRUE(kIdentitySet);
  Log::Error error("broken");
  // Built from the build identifier, the domain's id "kit-log" and the ending "error", joined by
  // dots.
  EXPECT_EQ(error.errorDomain(), "com.example.logtests.kit-log.error");
  EXPECT_EQ(error.errorCode(), 20000);
  EXPECT_EQ(error.domain().id(), "kit-log");
  // No submission rule is set for a log error, whereas the common error in the next test is given
  // one.
  EXPECT_FALSE(error.submit());
  auto platform = error.nsError();
  EXPECT_EQ(platform.domain(), "com.example.logtests.kit-log.error");
  EXPECT_EQ(platform.code(), 20000);
  EXPECT_EQ(error.localizedDescription(), "broken");
  EXPECT_STREQ(error.what(), "broken");
}

TEST(TolvaneErrorTest, CommonErrorReportsItsDomainsBaseCodeAndKeepsItsFields) {
  auto underlying = platformError("P");
  std::optional<Log::Message> none;
  // Names the line after this one, so the construction must stay directly below and on a single
  // line.
  constexpr std::uint64_t kLine = __LINE__ + 1;
  CommonError<Accessibility> error(Accessibility{}, "no element", ErrorSubmission::oncePerDay, none, none, underlying);
  EXPECT_EQ(error.errorCode(), 300000);
  EXPECT_EQ(error.errorDomain(), "com.example.logtests.accessibility.error");
  EXPECT_EQ(error.submit(), ErrorSubmission::oncePerDay);
  // The underlying error is held as the same object, not as a copy.
  EXPECT_EQ(error.underlyingError(), underlying);
  // The expected text has the target's name in front of the file name, so renaming either breaks
  // this line.
  EXPECT_EQ(error.location().file.text(), "TolvaneLogTests/ErrorTests.cpp");
  EXPECT_EQ(error.location().line, kLine);
  EXPECT_LE(error.timestamp(), Foundation::Date::now());
}

struct DescriptionCase {
  Log::Message reason;
  std::optional<Log::Message> help;
  std::optional<Log::Message> recovery;
  std::string expected;
};

TEST(TolvaneErrorTest, DescriptionJoinsReasonHelpAndRecovery) {
  // Parts are joined with ". " unless the reason already ends in a period, in which case the next
  // part follows directly: "Reason." and "Help" give "Reason.Help". An empty reason is skipped
  // along with its separator. Masked values appear in clear here, as in "Token abc. Help".
  const DescriptionCase cases[] = {
      {"Reason", Log::Message("Help"), Log::Message("Recover"), "Reason. Help. Recover"},
      {"Reason.", Log::Message("Help"), std::nullopt, "Reason.Help"},
      {"", Log::Message("Help"), std::nullopt, "Help"},
      {"", std::nullopt, Log::Message("Recover"), "Recover"},
      {"Reason", std::nullopt, std::nullopt, "Reason"},
      {Log::message("Token ", Log::masked(std::string("abc"))), Log::Message("Help"), std::nullopt, "Token abc. Help"},
  };
  for (const auto& c : cases) {
    Log::Error error(c.reason, c.help, c.recovery);
    EXPECT_EQ(error.localizedDescription(), c.expected);
  }
}

TEST(TolvaneErrorTest, UserInfoHoldsOnlyWhatIsPresent) {
  Log::Error bare("Reason");
  auto info = bare.errorUserInfo();
  ASSERT_EQ(info.size(), 1u);
  EXPECT_EQ(*info.at(Foundation::NSLocalizedDescriptionKey).text(), "Reason");
  EXPECT_EQ(bare.nsError().userInfo().size(), 1u);

  Log::Error inner("Inner");
  // The clone gives the outer error an underlying error of its own, independent of the local
  // variable.
  Log::Error full("Reason", Log::Message("Help"), Log::Message("Recover"), inner.clone());
  auto fullInfo = full.errorUserInfo();
  // The description is the joined text, while help and recovery also stand under keys of their
  // own. The reason has no separate key, as checked below.
  EXPECT_EQ(*fullInfo.at(Foundation::NSLocalizedDescriptionKey).text(), "Reason. Help. Recover");
  EXPECT_EQ(*fullInfo.at(Foundation::NSHelpAnchorErrorKey).text(), "Help");
  EXPECT_EQ(*fullInfo.at(Foundation::NSLocalizedRecoverySuggestionErrorKey).text(), "Recover");
  EXPECT_FALSE(fullInfo.contains(Foundation::NSLocalizedFailureReasonErrorKey));
  // Inside user info an own error appears in its platform form, hence the cast to NSError rather
  // than to Log::Error.
  auto underlying = *fullInfo.at(Foundation::NSUnderlyingErrorKey).error();
  auto* platform = dynamic_cast<const NSError*>(underlying.get());
  ASSERT_NE(platform, nullptr);
  EXPECT_EQ(platform->domain(), "com.example.logtests.kit-log.error");
  EXPECT_EQ(platform->description(), "Inner");
}

TEST(TolvaneErrorTest, ThrownErrorsKeepTheirType) {
  try {
    throw Log::Error("thrown");
  } catch (const Foundation::Error&) {
    // Must be called inside the handler, while the exception is still being handled. The handler
    // catches the base type, yet the full type survives for the cast below.
    auto caught = Foundation::currentError();
    auto* own = dynamic_cast<const Log::Error*>(caught.get());
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own->failureReasonMessage().unredacted(), "thrown");
  }
}

// Members are initialised in declaration order, so the children must stand before p_, and p_
// before a_. P stores B as its single underlying error, and C and D in its array.
class ErrorWalkTest : public ::testing::Test {
 protected:
  // A (own error) above P (platform error) with children B, C and D.
  AnyError b_ = platformError("B");
  AnyError c_ = platformError("C");
  AnyError d_ = platformError("D");
  AnyError p_ = platformError("P", {b_, c_, d_});
  Log::Error a_{"A", std::nullopt, std::nullopt, p_};
};

TEST_F(ErrorWalkTest, TreeVisitsFirstChildChainsThenLaterSiblingsLastFirst) {
  std::vector<std::string> visited;
  for (const auto& error : a_.errors()) visited.push_back(nameOf(error));
  // The walk first goes down to B; the siblings still waiting, C and D, then come out last first.
  EXPECT_EQ(visited, (std::vector<std::string>{"A", "P", "B", "D", "C"}));
}

TEST_F(ErrorWalkTest, ChainFollowsFirstChildren) {
  std::vector<std::string> visited;
  for (const auto& error : a_.errorChain()) visited.push_back(nameOf(error));
  // C and D are missing because the chain takes only the first child at each step.
  EXPECT_EQ(visited, (std::vector<std::string>{"A", "P", "B"}));
}

TEST_F(ErrorWalkTest, SearchTestsDescendantsFirstToLastAndNeverTheErrorItself) {
  std::vector<std::string> tested;
  // Always answering false forces a search of the whole tree, which reveals the order. Unlike
  // errors(), it goes C before D, and A itself is not tested.
  auto found = a_.anyUnderlyingErrorSatisfy([&](const AnyError& error) {
    tested.push_back(nameOf(error));
    return false;
  });
  EXPECT_FALSE(found);
  EXPECT_EQ(tested, (std::vector<std::string>{"P", "B", "C", "D"}));

  auto c2 = a_.anyUnderlyingErrorSatisfy([](const AnyError& error) { return nameOf(error) == "C"; });
  EXPECT_EQ(c2, c_);

  // An exception from the predicate ends the search and reaches the caller.
  EXPECT_THROW(a_.anyUnderlyingErrorSatisfy([](const AnyError&) -> bool { throw std::runtime_error("stop"); }),
               std::runtime_error);
}

TEST_F(ErrorWalkTest, SearchByTypeSkipsTheErrorItself) {
  Log::Error alone("alone");
  // The error would match by type, so an empty result proves that it is not tested itself.
  EXPECT_FALSE(alone.anyUnderlyingError<Log::Error>());
  // B, C and D are platform errors too; P wins because it is tested first.
  EXPECT_EQ(a_.anyUnderlyingError<NSError>(), p_);

  Log::Error top("top", std::nullopt, std::nullopt, a_.clone());
  // The result is already typed, so its members can be used without a cast.
  auto found = top.anyUnderlyingError<Log::Error>();
  ASSERT_TRUE(found);
  EXPECT_EQ(found->failureReasonMessage().unredacted(), "A");
}

TEST_F(ErrorWalkTest, AnErrorThatOccursTwiceIsWalkedTwice) {
  // The same object is stored under both the single and the multiple key. The walks do not remove
  // duplicates, so it is visited once for each place.
  AnyError twice = platformError("Twice", {b_, b_});
  Log::Error top("top", std::nullopt, std::nullopt, twice);
  std::vector<std::string> visited;
  for (const auto& error : top.errors()) visited.push_back(nameOf(error));
  EXPECT_EQ(visited, (std::vector<std::string>{"top", "Twice", "B", "B"}));
}

TEST(ErrorWalkDepthTest, WalksStopAtTheNestingBound) {
  AnyError error = std::make_shared<Log::Error>("0");
  // Makes a straight line of 300 errors with "299" on top, so that the bound cuts the walk and not
  // the end of the line.
  for (int i = 1; i < 300; ++i) {
    error = std::make_shared<Log::Error>(Log::Message(std::to_string(i)), std::nullopt, std::nullopt, error);
  }
  const auto& top = dynamic_cast<const TolvaneError&>(*error);
  std::size_t chain = 0;
  for ([[maybe_unused]] const auto& e : top.errorChain()) ++chain;
  std::size_t tree = 0;
  for ([[maybe_unused]] const auto& e : top.errors()) ++tree;
  EXPECT_EQ(chain, kMaxErrorNestingDepth);
  // With a single child at each level, the tree walk visits the same errors as the chain.
  EXPECT_EQ(tree, kMaxErrorNestingDepth);
  std::size_t tested = 0;
  EXPECT_FALSE(top.anyUnderlyingErrorSatisfy([&](const AnyError&) {
    ++tested;
    return false;
  }));
  // One fewer than the walks, because the search reaches the same depth but leaves out the top
  // error.
  EXPECT_EQ(tested, kMaxErrorNestingDepth - 1);
}

// Matching is by case, and a text that is no raw value gives an empty result rather than a
// default.
TEST(ErrorSubmissionTest, RawValuesAreExact) {
  EXPECT_EQ(errorSubmissionFromRawValue("once-per-day"), ErrorSubmission::oncePerDay);
  EXPECT_EQ(errorSubmissionFromRawValue("never"), ErrorSubmission::never);
  EXPECT_EQ(errorSubmissionFromRawValue("always"), ErrorSubmission::always);
  EXPECT_FALSE(errorSubmissionFromRawValue("Once-Per-Day"));
  EXPECT_EQ(rawValue(ErrorSubmission::oncePerDay), "once-per-day");
}

}  // namespace
