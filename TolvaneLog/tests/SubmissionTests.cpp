#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TolvaneLog/Attachment.hpp"
#include "TolvaneLog/LogError.hpp"
#include "TolvaneLog/Submission.hpp"

namespace {

using namespace tolvane::Log;
using Ids = std::optional<std::vector<std::string>>;

TEST(SubmissionTest, LiteralsAndSequencesGiveTheirFingerprints) {
  EXPECT_EQ(Submission(true).ids, Ids(std::vector<std::string>{}));
  EXPECT_EQ(Submission(false).ids, Ids());
  EXPECT_EQ((Submission{"a", "", "b"}).ids, Ids(std::vector<std::string>{"a", "b"}));
  EXPECT_EQ((Submission{"", ""}).ids, Ids(std::vector<std::string>{}));
  EXPECT_EQ(Submission(std::vector<std::string>{"x"}).ids, Ids(std::vector<std::string>{"x"}));
}

TEST(SubmissionTest, JoiningAndAppending) {
  Submission none(false);
  Submission ab{"a", "b"};
  Submission c{"c", "a"};
  EXPECT_EQ((none + ab).ids, ab.ids);
  EXPECT_EQ((ab + none).ids, ab.ids);
  EXPECT_EQ((ab + c).ids, Ids(std::vector<std::string>{"a", "b", "c", "a"}));
  EXPECT_EQ((none + "x").ids, Ids(std::vector<std::string>{"x"}));
  EXPECT_EQ((none + "").ids, Ids());
  EXPECT_EQ((Submission(true) + "x").ids, Ids(std::vector<std::string>{"x"}));
  Submission accumulated = none;
  accumulated += "y";
  accumulated += c;
  EXPECT_EQ(accumulated.ids, Ids(std::vector<std::string>{"y", "c", "a"}));
}

TEST(SubmissionTest, ResolvesTheErrorDefault) {
  EXPECT_EQ(Submission::resolveErrorDefault(std::nullopt, true).ids, Ids(std::vector<std::string>{}));
  EXPECT_EQ(Submission::resolveErrorDefault(std::nullopt, false).ids, Ids());
  EXPECT_EQ(Submission::resolveErrorDefault(Submission{"k"}, false).ids, Ids(std::vector<std::string>{"k"}));
}

TEST(AttachmentTest, ContentTypesHaveTheirMimeTypes) {
  using Type = Attachment::ContentType;
  const std::pair<Type, std::string_view> cases[] = {
      {Type::appleScript, "text/x-applescript"},
      {Type::arbitraryData, "application/octet-stream"},
      {Type::plain, "text/plain"},
      {Type::png, "image/png"},
      {Type::json, "application/json"},
      {Type::svg, "image/svg+xml"},
      {Type::xml, "application/xml"},
  };
  for (const auto& [type, text] : cases) {
    EXPECT_EQ(Attachment::rawValue(type), text);
    EXPECT_EQ(Attachment::contentTypeFromRawValue(text), type);
  }
  EXPECT_FALSE(Attachment::contentTypeFromRawValue("text/html"));
}

std::string failureOf(const std::function<void()>& make) {
  try {
    make();
  } catch (const Error& error) {
    return error.failureReasonMessage().unredacted();
  }
  return "no error";
}

TEST(AttachmentTest, TextAttachmentsCheckNameTextAndEncodingInOrder) {
  using Foundation::StringEncoding;
  EXPECT_EQ(failureOf([] { Attachment::text("", ""); }), "An attachment name cannot be empty");
  EXPECT_EQ(failureOf([] { Attachment::text("a.txt", ""); }), "The given text attachment cannot be empty");
  EXPECT_EQ(failureOf([] { Attachment::text("a.txt", "caf\u00e9", StringEncoding::ascii); }),
            "The text couldn't be converted into data");
  EXPECT_EQ(failureOf([] { Attachment::text("a.txt", "\U0001F600", StringEncoding::isoLatin1); }),
            "The text couldn't be converted into data");

  auto latin = Attachment::text("a.txt", "caf\u00e9", StringEncoding::isoLatin1);
  EXPECT_EQ(std::get<Foundation::Data>(latin->source()), (Foundation::Data{'c', 'a', 'f', 0xE9}));
  EXPECT_EQ(latin->name(), "a.txt");
  EXPECT_EQ(latin->contentType(), Attachment::ContentType::plain);

  auto utf16 = Attachment::text("b", "a\U0001F600", StringEncoding::utf16BigEndian, Attachment::ContentType::json);
  EXPECT_EQ(std::get<Foundation::Data>(utf16->source()), (Foundation::Data{0x00, 0x61, 0xD8, 0x3D, 0xDE, 0x00}));
  EXPECT_EQ(utf16->contentType(), Attachment::ContentType::json);
  auto marked = Attachment::text("b", "a", StringEncoding::utf16);
  EXPECT_EQ(std::get<Foundation::Data>(marked->source()), (Foundation::Data{0xFF, 0xFE, 0x61, 0x00}));
}

TEST(AttachmentTest, UTF16WritesScalarsFromU10000AsSurrogatePairs) {
  using Foundation::StringEncoding;
  struct Case {
    const char* text;
    StringEncoding encoding;
    Foundation::Data bytes;
  };
  for (const auto& c : {Case{"\U00010000", StringEncoding::utf16BigEndian, {0xD8, 0x00, 0xDC, 0x00}},
                        Case{"\U00010000", StringEncoding::utf16LittleEndian, {0x00, 0xD8, 0x00, 0xDC}},
                        Case{"\uFFFD", StringEncoding::utf16BigEndian, {0xFF, 0xFD}},
                        Case{"\U0010FFFF", StringEncoding::utf16BigEndian, {0xDB, 0xFF, 0xDF, 0xFF}}}) {
    auto attachment = Attachment::text("a.txt", c.text, c.encoding);
    EXPECT_EQ(std::get<Foundation::Data>(attachment->source()), c.bytes) << c.text;
  }
}

TEST(AttachmentTest, ThrownErrorsCarryTheirPositionAndTime) {
  try {
    Attachment::data("", Foundation::Data{1});
    FAIL();
  } catch (const Error& error) {
    EXPECT_EQ(error.failureReasonMessage().unredacted(), "An attachment name cannot be empty");
    EXPECT_EQ(error.location().file.text(), "TolvaneLog/Attachment.cpp");
    EXPECT_FALSE(error.helpAnchorMessage());
    EXPECT_FALSE(error.underlyingError());
    EXPECT_TRUE(error.attachments().empty());
  }
  EXPECT_TRUE(std::get<Foundation::Data>(Attachment::data("empty.bin", Foundation::Data())->source()).empty());
}

TEST(AttachmentTest, FileAttachmentsTakeTheLastPathComponentWithoutAName) {
  auto url = Foundation::URL::fileURL("/var/log/app.log");
  EXPECT_EQ(Attachment::file(std::nullopt, url, Attachment::ContentType::plain)->name(), "app.log");
  EXPECT_EQ(Attachment::file(std::string(), url, Attachment::ContentType::plain)->name(), "app.log");
  auto named = Attachment::file(std::string("log.txt"), url, Attachment::ContentType::plain);
  EXPECT_EQ(named->name(), "log.txt");
  EXPECT_EQ(std::get<Foundation::URL>(named->source()), url);
}

}  // namespace
