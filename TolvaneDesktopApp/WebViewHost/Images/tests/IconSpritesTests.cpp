/*
 * Checks how an SVG sprite sheet is split into one small document per symbol, how a symbol is
 * looked up by name, and which sheet of a bundle is read. Most tests parse a literal sheet and
 * compare the written document character by character, so a change in escaping, attribute order or
 * whitespace shows up. The last two read sheets from disk, first from a temporary bundle and then
 * from the source tree through the table that is kept between calls.
 */
#include "TolvaneDesktopApp/WebViewImages/IconSprites.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace tolvane {
namespace {

std::vector<std::uint8_t> bytes(std::string_view text) { return {text.begin(), text.end()}; }
std::string text(const ImageBytes& bytes) { return {bytes.begin(), bytes.end()}; }

IconSpriteTable parsed(std::string_view sprite) { return parseIconSprite(bytes(sprite)); }

TEST(IconSpritesTest, EachSymbolBecomesADocumentOfTheSymbolS) {
  // The table is keyed by the original id, while the document itself always names its symbol
  // \"s\". Self-closing elements are written with a separate end tag, so <rect/> becomes
  // <rect></rect>.
  auto table = parsed(
      R"(<svg xmlns="http://www.w3.org/2000/svg"><symbol id="a" viewBox="0 0 24 24"><path d="M0 0h24"/></symbol>)"
      R"(<symbol id="b"><g>
 <rect/></g></symbol></svg>)");
  // An assertion and not an expectation, because at() below would throw if a symbol were missing.
  ASSERT_EQ(table.size(), 2U);
  EXPECT_EQ(text(table.at("a")),
            R"(<svg xmlns="http://www.w3.org/2000/svg"><symbol id="s" viewBox="0 0 24 24"><path d="M0 0h24"></path>)"
            R"(</symbol></svg>)");
  // No viewBox, none written; whitespace between elements is text and kept.
  EXPECT_EQ(text(table.at("b")),
            "<svg xmlns=\"http://www.w3.org/2000/svg\"><symbol id=\"s\"><g>\n <rect></rect></g></symbol></svg>");
}

// The parser decodes the entities and the writer encodes them again. The title's attribute is read
// as \"x' &amp; and must come back exactly as it went in, which requires the ampersand to be
// escaped before the quotes, or &quot; would turn into &amp;quot;. In text the quotes stay as they
// are.
TEST(IconSpritesTest, AttributesAndTextAreEscapedByTheirTablesInOrder) {
  auto table = parsed(R"(<svg><symbol id="e" viewBox="0 &amp; &lt;1&gt;"><title a="&quot;x&apos; &amp;amp;">)"
                      R"(Tom &amp; "Jerry" &lt;3 'x'</title></symbol></svg>)");
  EXPECT_EQ(text(table.at("e")),
            R"(<svg xmlns="http://www.w3.org/2000/svg"><symbol id="s" viewBox="0 &amp; &lt;1&gt;">)"
            R"(<title a="&quot;x&apos; &amp;amp;">Tom &amp; "Jerry" &lt;3 'x'</title></symbol></svg>)");
}

TEST(IconSpritesTest, CommentsInstructionsAndCharacterDataSectionsAreDropped) {
  // The character data section vanishes with its content, while the plain \"k\" right after it is
  // kept.
  auto table = parsed("<svg><symbol id=\"c\"><!-- note --><?pi x?><g><![CDATA[<raw>]]>k</g></symbol></svg>");
  EXPECT_EQ(text(table.at("c")), "<svg xmlns=\"http://www.w3.org/2000/svg\"><symbol id=\"s\"><g>k</g></symbol></svg>");
}

TEST(IconSpritesTest, NestedSymbolsKeepTheInnerOneAndTheLaterOfTwoIdsWins) {
  auto nested = parsed(R"(<svg><symbol id="outer"><g/><symbol id="inner"><path/></symbol><rect/></symbol></svg>)");
  // Only \"inner\" is in the table: the outer symbol is lost, along with the elements before and
  // after the nested one.
  ASSERT_EQ(nested.size(), 1U);
  EXPECT_EQ(text(nested.at("inner")),
            R"(<svg xmlns="http://www.w3.org/2000/svg"><symbol id="s"><path></path></symbol></svg>)");
  auto twice = parsed(R"(<svg><symbol id="x"><a/></symbol><symbol id="x"><b/></symbol></svg>)");
  // The second symbol replaces the first as a whole; their contents are not merged.
  EXPECT_EQ(text(twice.at("x")), R"(<svg xmlns="http://www.w3.org/2000/svg"><symbol id="s"><b></b></symbol></svg>)");
  // A symbol without an id is ignored with its content.
  auto anonymous = parsed(R"(<svg><symbol><path/></symbol></svg>)");
  EXPECT_TRUE(anonymous.empty());
}

TEST(IconSpritesTest, SymbolsBeforeASyntaxErrorAreKeptAndDeepNestingIsBounded) {
  // The end tag of \"bad\" comes while <g> is still open. That symbol never completes, but \"ok\"
  // was stored before the error and stays.
  auto broken = parsed(R"(<svg><symbol id="ok"><path/></symbol><symbol id="bad"><g></symbol></svg>)");
  EXPECT_EQ(broken.size(), 1U);
  EXPECT_TRUE(broken.contains("ok"));
  // This sheet is well formed, so only its 300 nested groups can keep \"deep\" out. \"first\" ends
  // before the nesting begins and must survive. The exact limit is not fixed by this test.
  std::string deep = R"(<svg><symbol id="first"/><symbol id="deep">)";
  for (int i = 0; i < 300; ++i) deep += "<g>";
  for (int i = 0; i < 300; ++i) deep += "</g>";
  deep += "</symbol></svg>";
  auto bounded = parsed(deep);
  EXPECT_TRUE(bounded.contains("first"));
  EXPECT_FALSE(bounded.contains("deep"));
}

TEST(IconSpritesTest, AMissingNameIsTheURLErrorFileDoesNotExist) {
  auto table = parsed(R"(<svg><symbol id="a"/></svg>)");
  EXPECT_TRUE(iconSpriteData(table, "a").isSuccess());
  auto missing = iconSpriteData(table, "b");
  ASSERT_TRUE(missing.isFailure());
  auto error = missing.error()->nsError();
  EXPECT_EQ(error.domain(), "NSURLErrorDomain");
  // -1100 is the code of NSURLErrorFileDoesNotExist, so a page asking for an unknown sprite sees
  // the same error as for a missing file.
  EXPECT_EQ(error.code(), -1100);
  EXPECT_TRUE(error.userInfo().empty());
}

TEST(IconSpritesTest, TheBundlesFirstIconsSpriteInFrontendIsRead) {
  char pattern[] = "/tmp/icon-sprites-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  std::filesystem::path bundle = pattern;
  std::filesystem::create_directories(bundle / "frontend");
  // A frontend folder without a sheet gives an empty table, not an error, and so does one that
  // holds only logo.svg.
  EXPECT_TRUE(readIconSpriteTable(bundle).empty());
  std::ofstream(bundle / "frontend" / "logo.svg") << R"(<svg><symbol id="logo"/></svg>)";
  EXPECT_TRUE(readIconSpriteTable(bundle).empty());
  // The b sheet is written before the a sheet, yet a is expected: the first is chosen by name and
  // not by age. The size of 1 shows that the two sheets are not merged.
  std::ofstream(bundle / "frontend" / "icons-b.svg") << R"(<svg><symbol id="b"/></svg>)";
  std::ofstream(bundle / "frontend" / "icons-a.svg") << R"(<svg><symbol id="a"/></svg>)";
  auto table = readIconSpriteTable(bundle);
  EXPECT_EQ(table.size(), 1U);
  EXPECT_TRUE(table.contains("a"));
  std::filesystem::remove_all(bundle);
}

TEST(IconSpritesTest, TheTreesSpriteHoldsTheMagnifyingGlass) {
  // The first call in the process decides which bundle is kept. The other tests here use
  // readIconSpriteTable or parseIconSprite, which leaves this call to be the first; an earlier
  // call with another path would break it.
  const auto& table = iconSpriteTable(TOLVANE_SOURCE_TREE);
  ASSERT_TRUE(table.contains("magnifying-glass"));
  EXPECT_TRUE(text(table.at("magnifying-glass"))
                  .starts_with(R"(<svg xmlns="http://www.w3.org/2000/svg"><symbol id="s" viewBox="0 0 16 16">)"));
  // Read once: a later bundle is not read.
  EXPECT_EQ(&iconSpriteTable("/nonexistent"), &table);
}

}  // namespace
}  // namespace tolvane
