#include "TolvaneDesktopApp/Snippets/SnippetActor+Injector+Content.hpp"

#include <gtest/gtest.h>

#include <string>

namespace tolvane {
namespace {

using SnippetActor::Injection::Content;
using Reply = XPC::Accessibility::Response::InjectSnippet;

TEST(SnippetInjectionContentTest, CursorMarkerRules) {
  struct Case {
    const char* name;
    std::string plain;
    std::optional<std::string> html;
    std::string expectedPlain;
    std::optional<std::string> expectedHtml;
    std::int64_t offset;
  };
  for (const auto& c : {
           Case{"SpaceBeforeCommaAfter", "Hi {cursor},", "<p>Hi {cursor},</p>", "Hi ,", std::string("<p>Hi&nbsp;,</p>"),
                1},
           Case{"SpacesAfter", "A{cursor}  B", "<p>A{cursor}  B</p>", "A  B", std::string("<p>A&nbsp;B</p>"), 3},
           Case{"TwoMarkers", "a{cursor}b{cursor}c", "<p>a{cursor}b{cursor}c</p>", "ab{cursor}c",
                std::string("<p>abc</p>"), 10},
           Case{"NoMarker", "plain", std::nullopt, "plain", std::nullopt, 0},
           Case{"MarkerAtEnd", "end{cursor}", std::nullopt, "end", std::nullopt, 0},
           Case{"CountsCharacters", "{cursor}\u00E9e\u0301", std::nullopt, "\u00E9e\u0301", std::nullopt, 2},
       }) {
    auto content = Content::make(c.plain, c.html, false, false);
    EXPECT_EQ(content.plain, c.expectedPlain) << c.name;
    EXPECT_EQ(content.html, c.expectedHtml) << c.name;
    EXPECT_EQ(content.cursorOffset(), c.offset) << c.name;
  }
}

TEST(SnippetInjectionContentTest, AppendingEscapesIntoTheLastParagraphOrANewOne) {
  auto content = Content::make("x", "<p>one</p><p>two</p>", false, false);
  content.append("a<b", false);
  EXPECT_EQ(content.plain, "xa<b");
  EXPECT_EQ(content.html, std::optional<std::string>("<p>one</p><p>twoa&lt;b</p>"));
  auto bare = Content::make("x", "<b>x</b>", false, false);
  bare.append("<", false);
  EXPECT_EQ(bare.html, std::optional<std::string>("<b>x</b><p>&lt;</p>"));
  EXPECT_EQ(SnippetActor::Injection::escapeHTML("&<>\"'"), "&amp;&lt;&gt;&quot;&#39;");
  auto plainOnly = Content::make("x", std::nullopt, false, false);
  plainOnly.append("", true);
  EXPECT_EQ(plainOnly.cursorIndex, std::nullopt);
}

TEST(SnippetInjectionContentTest, TextTypedAfterTheMatch) {
  using SnippetActor::Injection::textTypedAfter;
  EXPECT_EQ(textTypedAfter("sig", "a sig"), std::optional<std::string>(""));
  EXPECT_EQ(textTypedAfter("sig", "sig sigab"), std::optional<std::string>("ab"));
  EXPECT_EQ(textTypedAfter("sig", "abc"), std::nullopt);
  EXPECT_EQ(textTypedAfter("sig", ""), std::nullopt);
  EXPECT_EQ(textTypedAfter("", "abc"), std::nullopt);
}

TEST(SnippetInjectionContentTest, ExpansionPlanPlacesTheCursorBeforeTheTypedText) {
  using SnippetActor::Injection::planExpansion;
  auto content = Content::make("Best regards", std::nullopt, false, false);
  auto nothingTyped = planExpansion("sig", std::nullopt, content, "sig");
  EXPECT_EQ(nothingTyped.cursorOffset, 0);
  EXPECT_EQ(nothingTyped.replacementText, "sig");
  EXPECT_EQ(nothingTyped.final.plain, "Best regards");
  auto twoTyped = planExpansion("sig", std::nullopt, content, "a sigxy");
  EXPECT_EQ(twoTyped.cursorOffset, 2);
  EXPECT_EQ(twoTyped.replacementText, "sigxy");
  EXPECT_EQ(twoTyped.final.plain, "Best regardsxy");
  EXPECT_EQ(twoTyped.outcomeContent, "Best regards");
  auto kept = planExpansion("sig ", std::string(" "), content, "sig ");
  EXPECT_EQ(kept.outcomeContent, "Best regards ");
  EXPECT_EQ(kept.replacementText, "sig ");
  auto marked = planExpansion("sig", std::string(","), Content::make("A{cursor}B", std::nullopt, false, false), "sigz");
  EXPECT_EQ(marked.final.plain, "AB,z");
  EXPECT_EQ(marked.cursorOffset, 3);
  auto whole = planExpansion("sig", std::nullopt, Content::make("x", std::nullopt, true, false), "sigz");
  EXPECT_EQ(whole.replacementText, "");
}

TEST(SnippetInjectionContentTest, UndoRangeAroundTheCursor) {
  using SnippetActor::Injection::planUndo;
  auto content = Content::make("0123456789", std::nullopt, false, false);
  // A delete right after: the buffer no longer holds the match.
  auto afterDelete = planUndo("sig", std::nullopt, content, "012345678", 0, false, true);
  EXPECT_EQ(afterDelete.prefixLength, 9);
  EXPECT_EQ(afterDelete.suffixLength, 0);
  EXPECT_EQ(afterDelete.plainText, "sig");
  auto moved = planUndo("sig", std::nullopt, content, "sigab", 4, true, false);
  EXPECT_EQ(moved.plainText, "sigab");
  EXPECT_EQ(moved.prefixLength, 12 - 4);
  EXPECT_EQ(moved.suffixLength, 4);
  auto never = planUndo("sig", std::nullopt, Content::make("", std::nullopt, false, false), "", 0, false, true);
  EXPECT_EQ(never.prefixLength, 0);
}

TEST(SnippetInjectionContentTest, RepliesThatDidNotSucceed) {
  auto failureText = [](const Reply& reply) -> std::string {
    try {
      SnippetActor::Injection::checkReply(reply);
    } catch (const Foundation::CancellationError&) {
      return "cancelled";
    } catch (const Foundation::Error& error) {
      return error.errorDescription().value_or("");
    }
    return "succeeded";
  };
  Reply reply;
  reply.status = Reply::Status::succeeded;
  EXPECT_EQ(failureText(reply), "succeeded");
  reply.status = Reply::Status::cancelled;
  EXPECT_EQ(failureText(reply), "cancelled");
  reply.status = Reply::Status::failed;
  reply.failureReason = Reply::FailureReason::disabledApplication;
  EXPECT_EQ(failureText(reply), "Snippet expansion is disabled for unknown.");
  reply.targetBundleId = "com.apple.TextEdit";
  EXPECT_EQ(failureText(reply), "Snippet expansion is disabled for com.apple.TextEdit.");
  reply.failureReason = Reply::FailureReason::mutationFailed;
  EXPECT_EQ(failureText(reply), "Snippet injection failed: mutationFailed");
  reply.failureReason = std::nullopt;
  EXPECT_EQ(failureText(reply), "Snippet injection failed: unknown");
  reply.failureMessage = "The field refused the text";
  EXPECT_EQ(failureText(reply), "The field refused the text");
}

}  // namespace
}  // namespace tolvane
