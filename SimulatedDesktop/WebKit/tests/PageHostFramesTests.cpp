/*
 * Checks how page host frames are read: lone surrogate escapes are repaired before parsing, and a
 * frame that breaks off still gives up the members of its header.
 */
#include "PageHostFrames.hpp"

#include <gtest/gtest.h>

#include <string>

namespace SimulatedDesktop {
namespace {

TEST(PageHostFramesTest, OnlyLoneSurrogateEscapesBecomeTheReplacementCharacter) {
  struct Case {
    std::string text;
    std::string repaired;
  };
  // A high half counts as paired only when a low half follows directly. An even run of backslashes
  // is escaped text and stays; the third backslash of an odd run opens a real escape.
  const Case cases[] = {
      {R"({"t":"\ud800"})", R"({"t":"\ufffd"})"},
      {R"("\udc00x")", R"("\ufffdx")"},
      {R"("\uDBFF")", R"("\ufffd")"},
      {R"("\ud800\ud800")", R"("\ufffd\ufffd")"},
      {R"("\ud800\u0041")", R"("\ufffd\u0041")"},
      {R"("\udc00\ud800")", R"("\ufffd\ufffd")"},
      {R"("\ud83d\ude00")", R"("\ud83d\ude00")"},
      {R"("\\ud800")", R"("\\ud800")"},
      {R"("\\\ud800")", R"("\\\ufffd")"},
      {R"("\u00e9\n\"")", R"("\u00e9\n\"")"},
      {R"("\ud80)", R"("\ud80)"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(withoutLoneSurrogateEscapes(c.text), c.repaired) << c.text;
}

TEST(PageHostFramesTest, AFrameWithALoneSurrogateReadsAsUTF8) {
  auto frame = parsePageHostFrame(R"({"type":"result","value":"a\ud800b"})");
  // U+FFFD is EF BF BD in UTF-8. The literal is split because the b would otherwise be read into
  // the hex escape.
  EXPECT_EQ(frame.as_object().at("value").as_string(),
            "a\xEF\xBF\xBD"
            "b");
  EXPECT_THROW(parsePageHostFrame(R"({"type":)"), boost::system::system_error);
}

TEST(PageHostFramesTest, ABrokenFrameNamesItsWaiterSoFarAsItGoes) {
  // The frame's own call is 7; the 9 belongs to a nested object.
  auto result = readPageHostFrameHeader(R"({"type":"result","page":3,"call":7,"value":{"$o":{"call":9,)");
  EXPECT_EQ(result.type, "result");
  EXPECT_EQ(result.page, 3U);
  EXPECT_EQ(result.call, 7U);
  EXPECT_FALSE(result.replyId);
  // Members inside the frame's values are not its own.
  auto message = readPageHostFrameHeader(R"({"type":"message","page":2,"body":{"replyId":4},"replyId":5,"x":[)");
  EXPECT_EQ(message.type, "message");
  EXPECT_EQ(message.replyId, 5U);
  EXPECT_FALSE(message.call);
  EXPECT_FALSE(readPageHostFrameHeader("not json").page);
}

}  // namespace
}  // namespace SimulatedDesktop
