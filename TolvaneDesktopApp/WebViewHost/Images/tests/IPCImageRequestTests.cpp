/*
 * Checks how URLs of the image scheme are parsed into requests: which error each malformed URL
 * raises, how sizes and the trim flag are read, which path is kept, and how requests are written
 * as text, compared and hashed. The tests are mostly tables of query strings run through
 * IPCImageRequest::make. The fixture supplies a real file and a link to it, because a path that
 * does not exist is itself an error.
 */
#include "TolvaneDesktopApp/WebViewImages/IPCImageRequest.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace tolvane {
namespace {

namespace fs = std::filesystem;
using Kind = IPCImageRequestError::Kind;

// The text must parse as a URL, since the result is dereferenced unchecked; malformed here means
// wrong for the image scheme only.
Foundation::URLRequest requestOf(const std::string& text) {
  return Foundation::URLRequest(*Foundation::URL::fromString(text));
}

class IPCImageRequestTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X characters, so this has to be a writable array and
    // not a pointer to a literal.
    char pattern[] = "/tmp/ipc-request-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    root_ = pattern;
    // The temporary stream is closed at the end of the statement, so the file is complete before a
    // test uses it.
    std::ofstream(root_ / "a.pdf") << "x";
    fs::create_symlink(root_ / "a.pdf", root_ / "link.pdf");
  }
  void TearDown() override { fs::remove_all(root_); }

  std::string file() const { return (root_ / "a.pdf").string(); }
  std::string link() const { return (root_ / "link.pdf").string(); }
  fs::path root_;
};

// value is the offending text the error must carry, or nothing when the URL had no such text to
// report.
struct FailureCase {
  std::string url;
  Kind kind;
  std::optional<std::string> value;
};

TEST_F(IPCImageRequestTest, MalformedURLsFailWithTheirErrorInGrammarOrder) {
  // Where a URL has two faults, the row fixes which is reported: a missing file together with
  // width=abc gives the path error. The scheme is compared as written, so \"IPC\" is refused, and
  // \"ipc:image\" has no host at all.
  const FailureCase cases[] = {
      {"ipc://image", Kind::invalidPath, std::nullopt},
      {"ipc://image?path", Kind::invalidPath, std::nullopt},
      {"ipc://image?path=/nonexistent/x.pdf", Kind::invalidPath, "/nonexistent/x.pdf"},
      // The kind's item comes before the sizes.
      {"ipc://image?path=/nonexistent/x.pdf&width=abc", Kind::invalidPath, "/nonexistent/x.pdf"},
      {"ipc://image?path=" + file() + "&width=0", Kind::invalidSize, "0"},
      {"ipc://image?path=" + file() + "&width=-1", Kind::invalidSize, "-1"},
      {"ipc://image?path=" + file() + "&width=abc", Kind::invalidSize, "abc"},
      {"ipc://image?path=" + file() + "&height=abc", Kind::invalidSize, "abc"},
      {"https://image?path=" + file(), Kind::invalidScheme, "https"},
      {"IPC://image?path=" + file(), Kind::invalidScheme, "IPC"},
      {"ipc://picture?path=" + file(), Kind::invalidHost, "picture"},
      {"ipc:image", Kind::invalidHost, std::nullopt},
      {"ipc://tolvane-sprite/", Kind::invalidSpriteName, std::nullopt},
      {"ipc://tolvane-sprite", Kind::invalidSpriteName, std::nullopt},
      {"ipc://contactThumbnail?id=", Kind::invalidContactID, std::nullopt},
      {"ipc://contactThumbnail?id&id=", Kind::invalidContactID, std::nullopt},
      {"ipc://emoji-glyph?symbol=", Kind::invalidEmojiSymbol, std::nullopt},
  };
  for (const auto& c : cases) {
    try {
      IPCImageRequest::make(requestOf(c.url));
      // Reached only when make did not throw, so a URL wrongly accepted is reported and the loop
      // goes on to the next row.
      ADD_FAILURE() << c.url << " parsed";
    } catch (const IPCImageRequestError& error) {
      EXPECT_EQ(error.kind(), c.kind) << c.url;
      EXPECT_EQ(error.value(), c.value) << c.url;
      // The error code is the numeric value of the kind, so reordering the enumerators would
      // change the codes.
      EXPECT_EQ(error.nsError().code(), static_cast<std::int64_t>(c.kind)) << c.url;
    }
  }
  try {
    // A request without a URL cannot be a table row, because requestOf builds each row's request
    // from text.
    IPCImageRequest::make(Foundation::URLRequest());
    ADD_FAILURE();
  } catch (const IPCImageRequestError& error) {
    EXPECT_EQ(error.kind(), Kind::absentURL);
  }
}

// An empty width or height means that the parsed transform must hold no value for it, which
// differs from holding 0.
struct SizeCase {
  std::string query;
  std::optional<std::string> width;
  std::optional<std::string> height;
  bool trim;
};

TEST_F(IPCImageRequestTest, SizesKeepOneFractionDigitRoundingHalvesAwayAndTheTrimFlagReadsNoAndFalse) {
  // 12.34 becomes 12.3, 12.35 becomes 12.4 and -3.25 becomes -3.3, so halves move away from zero.
  // The last of two widths wins and an item without a value is skipped. A height may be zero or
  // negative, although the failure table refuses such widths. The trim flag is on unless the text
  // is one of the accepted forms of no, so \"nope\" leaves it on.
  const SizeCase cases[] = {
      {"&width=12.34", "12.3", std::nullopt, true},
      {"&width=12.35", "12.4", std::nullopt, true},
      {"&width=12.5", "12.5", std::nullopt, true},
      {"&height=0", std::nullopt, "0", true},
      {"&height=-3.25", std::nullopt, "-3.3", true},
      {"&width=10&width=20", "20", std::nullopt, true},
      {"&width&height=5", std::nullopt, "5", true},
      {"&trimTransparentPadding=NO", std::nullopt, std::nullopt, false},
      {"&trimTransparentPadding=False", std::nullopt, std::nullopt, false},
      {"&trimTransparentPadding=0", std::nullopt, std::nullopt, false},
      {"&trimTransparentPadding=nope", std::nullopt, std::nullopt, true},
  };
  for (const auto& c : cases) {
    auto request = IPCImageRequest::make(requestOf("ipc://image?path=" + file() + c.query));
    // std::get throws if the request is of another kind, so this also checks that the host
    // \"image\" gives an icon.
    const auto& transform = std::get<IPCImageIcon>(request.kind).transform;
    auto text = [](const std::optional<Foundation::Decimal>& value) -> std::optional<std::string> {
      if (!value) return std::nullopt;
      return value->description();
    };
    EXPECT_EQ(text(transform.width), c.width) << c.query;
    EXPECT_EQ(text(transform.height), c.height) << c.query;
    EXPECT_EQ(transform.trimTransparentPadding, c.trim) << c.query;
  }
}

TEST_F(IPCImageRequestTest, APreviewKeepsTheResolvedPathAndAnIconThePathAsWritten) {
  auto icon = IPCImageRequest::make(requestOf("ipc://image?path=" + link()));
  EXPECT_EQ(std::get<IPCImageIcon>(icon.kind).path, link());
  auto preview = IPCImageRequest::make(requestOf("ipc://file-preview?path=" + link()));
  // Compared with the canonical path, because the temporary folder may itself be reached through a
  // link, as /tmp is on macOS.
  EXPECT_EQ(std::get<IPCImageFilePreview>(preview.kind).path, fs::canonical(file()).string());
}

TEST_F(IPCImageRequestTest, EachKindReadsItsItemAndHasItsTextForm) {
  auto icon = IPCImageRequest::make(requestOf("ipc://image?path=" + file() + "&width=32"));
  EXPECT_EQ(icon.description(), "?kind=image&path=" + file() + "&width=32&trimTransparentPadding=1");
  // The first id that has a value wins, so the bare one is skipped and DEF ignored; for sizes it
  // is the last that wins.
  auto contact = IPCImageRequest::make(requestOf("ipc://contactThumbnail?id&id=ABC&id=DEF&height=1.5"));
  EXPECT_EQ(std::get<IPCImageContactThumbnail>(contact.kind).id, "ABC");
  EXPECT_EQ(contact.description(), "?kind=contactThumbnail&id=ABC&height=1.5");
  // The four escaped bytes are the UTF-8 form of U+1F44D; the request keeps the decoded symbol and
  // the description shows it unescaped.
  auto glyph = IPCImageRequest::make(requestOf("ipc://emoji-glyph?symbol=%F0%9F%91%8D&width=48"));
  EXPECT_EQ(std::get<IPCImageEmojiGlyph>(glyph.kind).symbol, "\U0001F44D");
  EXPECT_EQ(glyph.description(), "?kind=emoji-glyph&symbol=\U0001F44D&width=48");
  // A sprite does not read sizes, so width=abc is no error here, although it is one for an icon.
  auto sprite = IPCImageRequest::make(requestOf("ipc://tolvane-sprite/chevron?width=abc"));
  EXPECT_EQ(std::get<IPCImageIconSprite>(sprite.kind).name, "chevron");
  EXPECT_EQ(sprite.description(), "/chevron?kind=tolvane-sprite&name=chevron");
  // Equal URLs are one request; others are not.
  EXPECT_EQ(IPCImageRequest::make(requestOf("ipc://tolvane-sprite/chevron?width=abc")), sprite);
  // Equal requests must hash alike, or a hashed container would not find one by the other.
  EXPECT_EQ(std::hash<IPCImageRequest>{}(IPCImageRequest::make(requestOf("ipc://tolvane-sprite/chevron?width=abc"))),
            std::hash<IPCImageRequest>{}(sprite));
  // The two have the same kind and name and differ only in the query, so the URL takes part in the
  // comparison.
  EXPECT_NE(IPCImageRequest::make(requestOf("ipc://tolvane-sprite/chevron")), sprite);
}

}  // namespace
}  // namespace tolvane
