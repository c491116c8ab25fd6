/*
 * Pins the exact JSON of the website blocking requests and checks what their decoders accept and
 * refuse. Values are encoded with the coders from XPCMessageCoding.hpp and the whole string is
 * compared, so a renamed key, a changed key order or a lost field fails the test. The second test
 * then reuses its strings as input: one is altered to spoil a value, others are handed to the
 * decoder of a different request. Its steps therefore build on each other and can't be reordered
 * freely.
 */
#include <gtest/gtest.h>

#include <string>

#include "TolvaneKitTesting/CodingFailures.hpp"
#include "TolvaneMacOSUtils/XPC/XPC+Accessibility+WebsiteBlocking.hpp"
#include "TolvaneMacOSUtils/XPC/XPCSession+Messages.hpp"
#include "XPC/XPCMessageCoding.hpp"

namespace {

using tolvane::DecodingError;
using Request = tolvane::XPC::Accessibility::Request;
using Configuration = Request::StartWebsiteBlocking::Configuration;
using Mode = Configuration::Mode;
using tolvane::testing::decodingFailure;

TEST(XPCAccessibilityWebsiteBlockingTest, TheModeIsCodedFlat) {
  // The flag is written even when it is false, because the whitelist decoder has no default for
  // it, as the missing key further down shows.
  EXPECT_EQ(encoded(Mode::whitelist({"a.example", "b.example"}, false)),
            R"({"kind":"whitelist","hosts":["a.example","b.example"],"allowAllOnEmpty":false})");
  EXPECT_EQ(encoded(Mode::blacklist({})), R"({"kind":"blacklist","hosts":[]})");

  // The kind alone picks the alternative. The extra allowAllOnEmpty key belongs to the other kind
  // and is ignored, not refused.
  auto blacklist = decoded<Mode>(R"({"kind":"blacklist","hosts":["x.example"],"allowAllOnEmpty":true})");
  ASSERT_TRUE(std::holds_alternative<Mode::Blacklist>(blacklist.value));
  EXPECT_EQ(std::get<Mode::Blacklist>(blacklist.value).hosts, std::vector<std::string>{"x.example"});
  auto whitelist = decoded<Mode>(R"({"kind":"whitelist","hosts":[],"allowAllOnEmpty":true})");
  ASSERT_TRUE(std::holds_alternative<Mode::Whitelist>(whitelist.value));
  EXPECT_TRUE(std::get<Mode::Whitelist>(whitelist.value).allowAllOnEmpty);

  // A known kind that lacks a field and an unknown kind fail with different error kinds, so a
  // caller can tell them apart.
  EXPECT_EQ(decodingFailure<Mode>(R"({"kind":"whitelist","hosts":[]})").kind(), DecodingError::Kind::keyNotFound);
  EXPECT_EQ(decodingFailure<Mode>(R"({"kind":"greylist","hosts":[]})").kind(), DecodingError::Kind::dataCorrupted);
}

TEST(XPCAccessibilityWebsiteBlockingTest, TheMessagesKeepTheirKeysAndIds) {
  // The two empty optionals must leave their keys out of the JSON altogether; they are not written
  // as null.
  Configuration configuration{"session-1", Configuration::State::restore, Mode::blacklist({"news.example"}),
                              std::nullopt, std::nullopt};
  std::string json = encoded(Request::StartWebsiteBlocking(configuration));
  EXPECT_EQ(json, R"({"id":"StartWebsiteBlocking","configuration":{"id":"session-1","state":"restore",)"
                  R"("mode":{"kind":"blacklist","hosts":["news.example"]}}})");
  auto back = decoded<Request::StartWebsiteBlocking>(json);
  EXPECT_FALSE(back.configuration.snoozeDuration);
  EXPECT_FALSE(back.configuration.restoreServiceExpiration);

  configuration.state = Configuration::State::active;
  // A fraction with no exact binary form has to come out as the short text 299.9 and read back
  // equal, while the whole number 3600 is written without a decimal point.
  configuration.snoozeDuration = 299.9;
  configuration.restoreServiceExpiration = 3600;
  std::string full = encoded(Request::StartWebsiteBlocking(configuration));
  EXPECT_EQ(full, R"({"id":"StartWebsiteBlocking","configuration":{"id":"session-1","state":"active",)"
                  R"("mode":{"kind":"blacklist","hosts":["news.example"]},"snoozeDuration":299.9,)"
                  R"("restoreServiceExpiration":3600}})");
  EXPECT_EQ(decoded<Request::StartWebsiteBlocking>(full).configuration.snoozeDuration, 299.9);
  std::string badState = full;
  // Eight characters are the word active and its two quotes. The replacement keeps the JSON well
  // formed, so only the unknown state can cause the failure.
  badState.replace(badState.find("\"active\""), 8, "\"paused\"");
  EXPECT_EQ(decodingFailure<Request::StartWebsiteBlocking>(badState).kind(), DecodingError::Kind::dataCorrupted);

  std::string stop = encoded(Request::StopWebsiteBlocking());
  EXPECT_EQ(stop, R"({"id":"StopWebsiteBlocking"})");
  // The stop message also lacks a configuration, yet the error is about the id, so the id is
  // checked before the fields are read.
  EXPECT_EQ(decodingFailure<Request::StartWebsiteBlocking>(stop).contextDescription(), "Unexpected message ID");
  // Only its id tells a stop from any other message of the family.
  EXPECT_EQ(decodingFailure<Request::StopWebsiteBlocking>(json).contextDescription(), "Unexpected message ID");

  // The encoder escapes each slash in the address, which is why the expected text has backslashes;
  // decoding has to undo that to give an equal URL.
  auto url = Foundation::URL::fromString("https://news.example/a?b=1");
  ASSERT_TRUE(url);
  std::string restore = encoded(Request::RestoreWebsiteInBrowser(*url, "org.example.browser"));
  EXPECT_EQ(restore, R"({"id":"RestoreWebsiteInBrowser","websiteURL":"https:\/\/news.example\/a?b=1",)"
                     R"("browserBundleId":"org.example.browser"})");
  EXPECT_EQ(decoded<Request::RestoreWebsiteInBrowser>(restore).websiteURL, *url);
}

}  // namespace
