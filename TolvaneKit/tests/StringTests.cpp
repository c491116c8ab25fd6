/*
 * Checks text functions that work on whole grapheme clusters rather than on bytes or code points,
 * so a base letter with its accents, a CR LF pair or a flag counts as one character. Inputs are
 * UTF-8 spelled as hex escapes, which keeps composed and decomposed forms distinct in the source.
 * Larger sets of cases sit in local tables that a loop feeds to one function, with the input
 * streamed into the failure message to tell the rows apart. The tests share no mutable state and
 * can run in any order.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TolvaneKit/Text/Character.hpp"
#include "TolvaneKit/Text/String.hpp"

using namespace tolvane;

namespace {

// Serves as the prefix predicate for firstLine: characters are dropped for as long as it returns
// true.
const auto isWhitespace = [](const Character& character) { return character.isWhitespace(); };

TEST(StringTest, CountsCharactersAsGraphemeClusters) {
  EXPECT_EQ(characterCount(""), 0u);
  EXPECT_EQ(characterCount("abc"), 3u);
  // The letter e and the combining acute accent U+0301 form one cluster, so four bytes and three
  // code points count as two characters.
  EXPECT_EQ(characterCount("e\xCC\x81x"), 2u);
  // CR LF is a single cluster, which makes this a, the line break and b.
  EXPECT_EQ(characterCount("a\r\nb"), 3u);
  // Two regional indicators pair up into one flag of eight bytes, so the first view must span both
  // and the exclamation mark stands alone.
  EXPECT_EQ(characters("\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7!"),
            (std::vector<std::string_view>{"\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7", "!"}));
}

TEST(StringTest, IsEqualByCanonicalEquivalence) {
  // The left side holds é as one code point and the right as e plus U+0301: the bytes differ, yet
  // the texts must compare equal.
  EXPECT_TRUE(isEqual("caf\xC3\xA9", "cafe\xCC\x81"));
  EXPECT_TRUE(isEqual("", ""));
  // Canonical equivalence ignores neither accents nor case, as this and the next line show.
  EXPECT_FALSE(isEqual("cafe", "caf\xC3\xA9"));
  EXPECT_FALSE(isEqual("Cafe", "cafe"));
}

TEST(StringTest, CanonicalCompositionIsCommonToEquivalentTexts) {
  // Both spellings of é come out as the composed bytes C3 A9, so mapped texts can be compared byte
  // by byte.
  EXPECT_EQ(precomposedStringWithCanonicalMapping("cafe\xCC\x81"), "caf\xC3\xA9");
  EXPECT_EQ(precomposedStringWithCanonicalMapping("caf\xC3\xA9"), "caf\xC3\xA9");
  EXPECT_EQ(precomposedStringWithCanonicalMapping("Cafe"), "Cafe");
}

TEST(StringTest, LowercasesWithTheFullUnicodeMapping) {
  EXPECT_EQ(lowercased("CTRL"), "ctrl");
  EXPECT_EQ(lowercased("\xC3\x89T\xC3\x89"), "\xC3\xA9t\xC3\xA9");  // ÉTÉ
  EXPECT_EQ(lowercased("\xC3\x9F"), "\xC3\x9F");                    // ß has no lower-case change
}

TEST(StringTest, IsBlankWhenOnlyWhitespace) {
  struct Case {
    std::string text;
    bool blank;
  };
  // Empty text counts as blank because it holds no character that is not whitespace. The last row
  // is the zero width space U+200B, which has no White_Space property in Unicode and so makes a
  // text non-blank although it is invisible.
  for (const auto& [text, blank] : std::vector<Case>{{"", true},
                                                     {"   ", true},
                                                     {" \t\n\r\n", true},
                                                     {"\xE2\x80\x83", true},  // em space
                                                     {"  x ", false},
                                                     {".", false},
                                                     {"\xE2\x80\x8B", false}}) {
    EXPECT_EQ(isBlank(text), blank) << '"' << text << '"';
  }
}

TEST(StringTest, FirstLineAfterTheDroppedPrefix) {
  struct Case {
    std::string text;
    std::optional<std::string> line;
  };
  // In the first row two spaces, a newline and two more spaces are dropped, and the line then runs
  // from h to the next newline. Text that is dropped entirely gives no line at all rather than an
  // empty one. Some literals are split in two because a hex escape takes in every hex digit after
  // it: without the split, the b would become part of the escape.
  for (const auto& [text, line] : std::vector<Case>{{"  \n  hello world\nsecond", "hello world"},
                                                    {"hello", "hello"},
                                                    {"\t first\r\nsecond", "first"},
                                                    {"a\xE2\x80\xA8"
                                                     "b",
                                                     "a"},  // line separator
                                                    {"a\xC2\x85"
                                                     "b",
                                                     "a"},  // next line
                                                    {"a\x0B"
                                                     "b",
                                                     "a"},
                                                    {" \n\t ", std::nullopt},
                                                    {"", std::nullopt}}) {
    auto result = firstLine(text, isWhitespace);
    // Presence is compared on its own, so that the contents are read only when both sides have a
    // value.
    EXPECT_EQ(result.has_value(), line.has_value()) << text;
    if (result && line) {
      EXPECT_EQ(*result, *line);
    }
  }
}

TEST(StringTest, FirstLineAsksThePredicateOnlyUntilTheLineOpens) {
  std::vector<std::string> asked;
  // The predicate accepts every hyphen, but only the two leading ones go. The a opens the line,
  // after which the predicate is not called again, so the hyphen inside "a-b" stays.
  auto result = firstLine("--a-b\nc", [&](const Character& character) {
    asked.push_back(character.text());
    return character == "-";
  });
  EXPECT_EQ(result, "a-b");
  EXPECT_EQ(asked, (std::vector<std::string>{"-", "-", "a"}));
}

TEST(StringTest, FirstLineMayOpenWithANewline) {
  // A predicate that refuses a newline opens the line with it; the line then
  // runs to the next newline.
  EXPECT_EQ(firstLine("x\nab\ncd", [](const Character& c) { return c == "x"; }), "\nab");
}

TEST(StringTest, FirstLinePredicateMayLookAtTextItself) {
  // A predicate that walks characters of its own must not disturb the walk.
  auto result =
      firstLine("ab c\nd", [](const Character& c) { return characterCount(c.text() + "xy") == 3 && c == "a"; });
  EXPECT_EQ(result, "b c");
}

TEST(StringTest, TrimsOneTrailingSlash) {
  struct Case {
    std::string text;
    std::string trimmed;
  };
  // A lone slash is the root and stays, and "a//" loses just one of its two slashes. The slash
  // must be a character by itself: followed by U+0301, or preceded by the prepending mark U+0600,
  // it belongs to a larger cluster, and cutting the byte would split that cluster.
  for (const auto& [text, trimmed] :
       std::vector<Case>{{"", ""},
                         {"/", "/"},
                         {"a", "a"},
                         {"a/", "a"},
                         {"a//", "a/"},
                         {"/usr/local/", "/usr/local"},
                         {"/usr", "/usr"},
                         {"\r/", "\r"},
                         {"\xC3\xA9/", "\xC3\xA9"},
                         {"a/\xCC\x81", "a/\xCC\x81"},   // the slash takes the accent
                         {"\xD8\x80/", "\xD8\x80/"},     // a prefix mark and the slash: one character
                         {"/\xCC\x81", "/\xCC\x81"}}) {  // one character, not a slash
    EXPECT_EQ(trimmingTrailingSlash(text), trimmed) << text;
  }
}

TEST(StringTest, JoinsPathsWithOneSeparator) {
  struct Case {
    std::string path, component, joined;
  };
  // The result is as if each side gave up at most one slash at the seam before one separator goes
  // in: "a//" and "/b" keep one surplus slash and give "a//b". An empty side still gets its
  // separator, hence "/b" and "a/". Slashes away from the seam stay, as in "a/b/".
  for (const auto& [path, component, joined] : std::vector<Case>{{"a", "b", "a/b"},
                                                                 {"a/", "b", "a/b"},
                                                                 {"a", "/b", "a/b"},
                                                                 {"a/", "/b", "a/b"},
                                                                 {"", "b", "/b"},
                                                                 {"a", "", "a/"},
                                                                 {"a//", "/b", "a//b"},
                                                                 {"a", "b/", "a/b/"},
                                                                 {"/", "/", "/"}}) {
    EXPECT_EQ(appendingPath(path, component), joined) << path << " + " << component;
  }
}

TEST(StringTest, JoinsSeveralComponentsInOrder) {
  // Components may be of different string types and are joined from left to right, the seam rule
  // applying at each step: "/usr/local/", then "/usr/local/bin", then the tool.
  EXPECT_EQ(appendingPath("/usr", "local/", std::string("/bin"), std::string_view("tool")), "/usr/local/bin/tool");
  std::string path = "/tmp/";
  // This form changes the given path in place instead of returning a new one.
  appendPath(path, "/a", "b");
  EXPECT_EQ(path, "/tmp/a/b");
}

TEST(StringTest, ContainsCaseInsensitive) {
  struct Case {
    std::string text, other;
    bool contains;
  };
  // Both texts must agree after lower-casing and canonical mapping, and a match must cover whole
  // characters. "STRASSE" becomes "strasse", which does not contain ß, since lower-casing does not
  // fold ß to ss. An empty search text is found everywhere, even in empty text. In the last row
  // the e of "cafe" would match only half of the cluster é, so the search fails.
  for (const auto& [text, other, contains] : std::vector<Case>{
           {"Hello World", "WORLD", true},
           {"Hello World", "lo w", true},
           {"Hello", "", true},
           {"", "", true},
           {"", "a", false},
           {"Hello", "hex", false},
           {"STRASSE",
            "stra\xC3\x9F"
            "e",
            false},  // ß lower-cases to itself
           {"\xC3\x84pfel",
            "\xC3\xA4"
            "p",
            true},  // Ä
           {"A\xCC\x88pfel",
            "\xC3\xA4"
            "p",
            true},                                                  // decomposed Ä, composed ä
           {"\xCE\xA3\xCE\x99\xCE\xA3", "\xCF\x83\xCE\xB9", true},  // ΣΙΣ holds σι
           {"cafe\xCC\x81", "cafe", false},                         // the e is part of é
       }) {
    EXPECT_EQ(containsCaseInsensitive(text, other), contains) << text << " / " << other;
  }
}

}  // namespace
