#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "RecordTestSupport.hpp"
#include "TolvaneDesktopApp/Records/SnippetsRequests.hpp"

using namespace tolvane;

namespace {

TEST(SnippetsRecordsTest, GoldenJSON) {
  tolvane::testing::expectGoldens({
      tolvane::testing::golden(KeywordSnippetOutput{"s-1", ";sig"}, R"({"id":"s-1","keyword":";sig"})"),
      tolvane::testing::golden(SnippetExpandInput{"s-1"}, R"({"snippetId":"s-1"})"),
      tolvane::testing::golden(SnippetExpandOutput{false, std::nullopt, std::nullopt, true, false},
                               R"({"cancelled":false,"hasArguments":true,"replaceEntireField":false})"),
      tolvane::testing::golden(SnippetExpandOutput{false, "Hi", "<b>Hi</b>", false, true},
                               R"({"cancelled":false,"resolvedText":"Hi","resolvedHtml":"<b>Hi<\/b>",)"
                               R"("hasArguments":false,"replaceEntireField":true})"),
      tolvane::testing::golden(SnippetsUpdateAccessedAtRequestInput{"s-1"}, R"({"id":"s-1"})"),
      tolvane::testing::golden(SnippetsUpdateCopyCountRequestInput{"s-2"}, R"({"id":"s-2"})"),
  });
}

TEST(SnippetsRecordsTest, ExpansionRepliesFollowThePresenceRules) {
  EXPECT_EQ(JSON::decoder().decode<SnippetExpandOutput>(
                R"({"cancelled":true,"hasArguments":false,"replaceEntireField":false})"),
            (SnippetExpandOutput{true, std::nullopt, std::nullopt, false, false}));
  EXPECT_EQ(JSON::decoder().decode<SnippetExpandOutput>(
                R"({"cancelled":false,"resolvedText":"x","hasArguments":false,"replaceEntireField":false})"),
            (SnippetExpandOutput{false, "x", std::nullopt, false, false}));
  auto failure = tolvane::testing::decodingFailure<SnippetExpandOutput>(
      R"({"cancelled":false,"resolvedText":"x","replaceEntireField":false})");
  EXPECT_EQ(failure.kind(), DecodingError::Kind::keyNotFound);
  ASSERT_TRUE(failure.key());
  EXPECT_EQ(failure.key()->stringValue(), "hasArguments");
}

TEST(SnippetsRecordsTest, TheSnippetListFailsWholeOnABadElement) {
  using List = std::vector<KeywordSnippetOutput>;
  EXPECT_EQ(JSON::decoder().decode<List>("[]"), List{});
  EXPECT_EQ(JSON::decoder().decode<List>(R"([{"id":"a","keyword":"k"}])"), (List{{"a", "k"}}));
  EXPECT_EQ(tolvane::testing::decodeFailure<List>(R"([{"id":"a","keyword":"k"},{"id":"b"}])").path,
            (std::vector<std::string>{"Index 1"}));
}

}  // namespace
