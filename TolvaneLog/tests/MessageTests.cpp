/*
 * Checks how a message is put together from literal pieces and values, and how it is rendered with
 * or without its masks. Each value becomes a fragment that may carry a mask; unredacted() ignores
 * the masks, redacted() applies them, and formatted() chooses by its argument and also runs the
 * redactor over the text. Joining messages joins their fragments, so masks survive it.
 */
#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "TestSupport.hpp"
#include "TolvaneLog/Message.hpp"

namespace {

using namespace tolvane::Log;
using tolvane::test::RedactionScope;

// A value whose text fails, to show how a failure ends the building of a message.
struct Failing {
  Fragments serializeForLogMessage(std::optional<Mask>) const { throw std::runtime_error("no text"); }
};

// Collects the raw fragment values, which shows where the pieces were split; the rendered text
// alone would hide that.
std::vector<std::string> valuesOf(const Message& message) {
  std::vector<std::string> values;
  for (const auto& fragment : message.fragments()) values.push_back(fragment.value());
  return values;
}

TEST(MessageTest, EmptyLiteralHasNoFragmentsAndRendersEmpty) {
  Message message("");
  EXPECT_TRUE(message.fragments().empty());
  EXPECT_EQ(message.unredacted(), "");
  EXPECT_EQ(message.redacted(), "");
  EXPECT_EQ(Message().formatted(true), "");
}

TEST(MessageTest, TemplateAppendsPiecesInSourceOrderWithoutMasks) {
  std::string name = "node";
  std::int32_t status = 15;
  double duration = 1234.5;
  Message built =
      message("Process ", name, " terminated with status: ", status, " after running for ", duration, " seconds");
  // Numbers are turned into text when the fragment is made, with a space between thousands: 1234.5
  // becomes "1 234.5".
  EXPECT_EQ(valuesOf(built), (std::vector<std::string>{"Process ", "node", " terminated with status: ", "15",
                                                       " after running for ", "1 234.5", " seconds"}));
  for (const auto& fragment : built.fragments()) EXPECT_FALSE(fragment.mask());
  EXPECT_EQ(built.unredacted(), "Process node terminated with status: 15 after running for 1 234.5 seconds");
}

TEST(MessageTest, TemplateStartingWithAValueHasNoEmptyLiteralFragment) {
  Interpolator interpolator(6, 1);
  interpolator.appendLiteral("");
  interpolator.appendInterpolation(std::string("disk"));
  interpolator.appendLiteral(" full");
  EXPECT_EQ(valuesOf(std::move(interpolator).message()), (std::vector<std::string>{"disk", " full"}));
}

TEST(MessageTest, MaskHidesTheValueWhateverItsLength) {
  // Lengths 1 and 100 give the same four characters, so the output does not reveal how long the
  // value is.
  for (std::string secret : {std::string("x"), std::string(100, 'y')}) {
    Message built = message("token ", masked(secret, Mask::hash()));
    EXPECT_EQ(built.redacted(), "token ####");
    EXPECT_EQ(built.unredacted(), "token " + secret);
  }
}

TEST(MessageTest, MaskOfCountZeroHidesTheValueCompletely) {
  Message built = message("[", masked(std::string("secret"), Mask::underline(0)), "]");
  EXPECT_EQ(built.redacted(), "[]");
  EXPECT_EQ(built.unredacted(), "[secret]");
}

TEST(MessageTest, MasksRenderTheirOwnCharacters) {
  Message built = message(masked(1, Mask::hash(2)), masked(2, Mask::dash(3)), masked(3, Mask::underline(1)));
  EXPECT_EQ(built.redacted(), "##---_");
  EXPECT_EQ(Mask::dash().description(), "----");
  EXPECT_EQ(Mask::hash().description(), "####");
  // A negative count renders like zero, as no characters.
  EXPECT_EQ(Mask::underline(-2).description(), "");
}

TEST(MessageTest, AbsentOptionalTakesTheFallbackUnmasked) {
  std::optional<std::string> missing;
  // The mask covers only a value that is present. The fallback is the caller's own text and stays
  // readable even in redacted output.
  Message built = message("user: ", orDefault(missing, "unknown", Mask::hash()));
  EXPECT_EQ(built.redacted(), "user: unknown");
  EXPECT_EQ(built.unredacted(), "user: unknown");

  std::optional<std::string> present = "bob";
  EXPECT_EQ(message("user: ", orDefault(present, "unknown", Mask::hash())).redacted(), "user: ####");
  EXPECT_EQ(message("user: ", orDefault(missing, "")).fragments().size(), 1u);
}

TEST(MessageTest, OptionalInitialiserGivesNoMessageForAnAbsentValue) {
  std::optional<int> missing;
  // An absent value gives no message at all, rather than one with a fallback text.
  EXPECT_FALSE(Message::from(missing).has_value());
  auto present = Message::from(std::optional<int>(1000), Mask::dash());
  ASSERT_TRUE(present.has_value());
  EXPECT_EQ(present->unredacted(), "1 000");
  EXPECT_EQ(present->redacted(), "----");
}

TEST(MessageTest, JoiningKeepsTheMasksOfBothSides) {
  Message left = message("a", masked(std::string("b")));
  Message right = message(masked(std::string("c"), Mask::dash()), "d");
  Message joined = left + right;
  EXPECT_EQ(joined.redacted(), "a####----d");
  EXPECT_EQ(joined.unredacted(), "abcd");

  EXPECT_EQ((left + "").fragments(), left.fragments());
  EXPECT_EQ((left + std::string("!")).unredacted(), "ab!");
  // A copy, so that appending to it leaves left as it was.
  Message accumulated = left;
  accumulated += right;
  accumulated += " end";
  EXPECT_EQ(accumulated.unredacted(), "abcd end");
}

TEST(MessageTest, FailingValueEndsTheBuildKeepingEarlierFragments) {
  Interpolator interpolator(0, 2);
  interpolator.appendLiteral("before ");
  // The exception passes through to the caller, but the interpolator stays usable and still holds
  // the literal appended before it. The message template below throws as well, so no partial
  // message comes back from it.
  EXPECT_THROW(interpolator.appendInterpolation(Failing{}), std::runtime_error);
  EXPECT_EQ(interpolator.fragments().size(), 1u);
  EXPECT_THROW(message("x", Failing{}), std::runtime_error);
}

TEST(MessageTest, FormattedAppliesMasksAndTheRedactorOnlyWhenAsked) {
  RedactionScope scope(true);
  Message built = message("home of alice: ", masked(std::string("/secret"), Mask::hash()));
  // The name "alice" sits in unmasked text and is caught by the redactor, while the masked path
  // shows only its mask. With false neither step is applied, even though the redaction scope is
  // on.
  EXPECT_EQ(built.formatted(true), "home of <redacted_username>: ####");
  EXPECT_EQ(built.formatted(false), "home of alice: /secret");
}

}  // namespace
