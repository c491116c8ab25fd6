#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "Foundation/Error.hpp"
#include "TolvaneFoundation/URL+ExtendedAttributes.hpp"
#include "TolvaneFoundation/URL+Paths.hpp"
#include "TolvaneFoundation/URL+Query.hpp"

using namespace tolvane;
using Foundation::URL;

namespace {

URL url(std::string_view text) { return *URL::fromString(text); }

// A private folder (0700) with one empty file, removed afterwards. Tests
// that need user attributes skip where the file system has none.
class ExtendedAttributesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::current_path() / "xattr-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
    path_ = (folder_ / "file name.txt").string();
    std::ofstream(path_).put('x');
    file_ = URL::fileURL(path_);
    if (::setxattr(path_.c_str(), "user.probe", "", 0, 0) != 0) {
      if (errno == ENOTSUP) GTEST_SKIP() << "this file system keeps no user attributes";
      FAIL() << "setxattr: " << errno;
    }
    ::removexattr(path_.c_str(), "user.probe");
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  std::filesystem::path folder_;
  std::string path_;
  URL file_ = url("file:///");
};

int posixCode(const std::function<void()>& body) {
  try {
    body();
  } catch (const Foundation::NSError& error) {
    EXPECT_EQ(error.domain(), "NSPOSIXErrorDomain");
    EXPECT_FALSE(error.description().empty());
    return static_cast<int>(error.code());
  }
  return 0;
}

TEST_F(ExtendedAttributesTest, AFileWithoutAttributes) {
  EXPECT_FALSE(hasExtendedAttributes(file_));
  EXPECT_TRUE(extendedAttributes(file_).empty());
  EXPECT_NO_THROW(removeQuarantine(file_));
}

TEST_F(ExtendedAttributesTest, SetGetListRemoveRoundTrip) {
  auto tag = URLExtendedAttribute("com.example.tag");
  Foundation::Data value{0x00, 0x01, 0xFF};
  setExtendedAttribute(file_, tag, value);
  setExtendedAttribute(file_, URLExtendedAttribute::encoding(), Foundation::Data::fromString("utf-8;134217984"));
  EXPECT_EQ(extendedAttribute(file_, tag), value);
  // Stored in the user namespace, listed without it.
  char raw[8];
  EXPECT_EQ(::getxattr(path_.c_str(), "user.com.example.tag", raw, sizeof raw), 3);
  auto listed = extendedAttributes(file_);
  EXPECT_EQ(listed.size(), 2u);
  EXPECT_NE(std::find(listed.begin(), listed.end(), tag), listed.end());
  EXPECT_TRUE(hasExtendedAttributes(file_));
  EXPECT_TRUE(hasExtendedAttributes(file_, {URLExtendedAttribute::quarantine(), tag}));

  // Replacing writes the whole value.
  setExtendedAttribute(file_, tag, Foundation::Data{0x07});
  EXPECT_EQ(extendedAttribute(file_, tag), Foundation::Data{0x07});

  setExtendedAttribute(file_, tag, std::nullopt);
  EXPECT_EQ(posixCode([&] { extendedAttribute(file_, tag); }), ENODATA);
  EXPECT_EQ(posixCode([&] { setExtendedAttribute(file_, tag, std::nullopt); }), ENODATA);
  EXPECT_FALSE(hasExtendedAttributes(file_, {tag}));
}

TEST_F(ExtendedAttributesTest, QuarantineComesOffOnce) {
  setExtendedAttribute(file_, URLExtendedAttribute::quarantine(), Foundation::Data::fromString("0083;0;Safari;"));
  EXPECT_EQ(::getxattr(path_.c_str(), "user.com.apple.quarantine", nullptr, 0), 14);
  EXPECT_TRUE(hasExtendedAttributes(file_, {URLExtendedAttribute::quarantine()}));
  removeQuarantine(file_);
  EXPECT_FALSE(hasExtendedAttributes(file_, {URLExtendedAttribute::quarantine()}));
  EXPECT_NO_THROW(removeQuarantine(file_));
}

TEST_F(ExtendedAttributesTest, EitherPlaceholderCounts) {
  setExtendedAttribute(file_, URLExtendedAttribute::oneDrivePlaceholder(), Foundation::Data());
  EXPECT_TRUE(hasExtendedAttributes(
      file_, {URLExtendedAttribute::dropboxPlaceholder(), URLExtendedAttribute::oneDrivePlaceholder()}));
  EXPECT_FALSE(hasExtendedAttributes(file_, {URLExtendedAttribute::dropboxPlaceholder()}));
}

TEST_F(ExtendedAttributesTest, FollowsSymbolicLinksAndSkipsOtherNamespaces) {
  auto link = (folder_ / "link").string();
  ASSERT_EQ(::symlink(path_.c_str(), link.c_str()), 0);
  setExtendedAttribute(URL::fileURL(link), URLExtendedAttribute("through.link"), Foundation::Data{1});
  EXPECT_EQ(extendedAttribute(file_, URLExtendedAttribute("through.link")), Foundation::Data{1});
  // Names that are not UTF-8 are skipped.
  ASSERT_EQ(::setxattr(path_.c_str(), "user.\xff\xfe", "", 0, 0), 0);
  auto listed = extendedAttributes(file_);
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].rawValue, "through.link");
}

TEST(ExtendedAttributeFailureTest, MissingFilesAndOtherURLs) {
  auto missing = URL::fileURL("/nonexistent-folder/file");
  EXPECT_EQ(posixCode([&] { extendedAttributes(missing); }), ENOENT);
  EXPECT_EQ(posixCode([&] { removeQuarantine(missing); }), ENOENT);
  EXPECT_EQ(posixCode([&] { hasExtendedAttributes(missing, {URLExtendedAttribute::quarantine()}); }), ENOENT);
  EXPECT_EQ(posixCode([&] { extendedAttributes(url("https://example.com/file")); }), EINVAL);
  EXPECT_EQ(URLExtendedAttribute::from(""), std::nullopt);
  EXPECT_EQ(URLExtendedAttribute::from("a")->rawValue, "a");
}

TEST(ExtendedAttributeDeathTest, AnEmptyLiteralStopsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(URLExtendedAttribute(""), "An extended attribute needs a name");
}

TEST(URLQueryTest, ReadsAndReplacesNamedItems) {
  auto page = url("https://example.com/p?a=1&b=2&a=3#top");
  EXPECT_EQ(queryValues(page, "a"), (std::vector<std::string>{"1", "3"}));
  EXPECT_EQ(queryValues(page, "A"), std::vector<std::string>{});
  setQueryValues(page, "a", {"4"});
  EXPECT_EQ(page.absoluteString(), "https://example.com/p?b=2&a=4#top");
  setQueryValues(page, "a", {});
  setQueryValues(page, "b", {});
  EXPECT_EQ(page.absoluteString(), "https://example.com/p#top");
  EXPECT_EQ(queryValues(page, "a"), std::vector<std::string>{});
}

TEST(URLQueryTest, ItemsWithoutValuesAndEscapes) {
  auto page = url("https://example.com/?a&a=x%20y&plus=1+2");
  EXPECT_EQ(queryValues(page, "a"), std::vector<std::string>{"x y"});
  EXPECT_EQ(queryValues(page, "plus"), std::vector<std::string>{"1+2"});
  setQueryValues(page, "a", {"b&c=d", "\u00e9"});
  EXPECT_EQ(queryValues(page, "a"), (std::vector<std::string>{"b&c=d", "\u00e9"}));
  EXPECT_EQ(queryValues(page, "c"), std::vector<std::string>{});
  EXPECT_EQ(page.absoluteString().find("a&"), std::string::npos);
}

TEST(URLQueryTest, StrippingQueriesKeepsTheRest) {
  EXPECT_EQ(strippingQueries(url("https://user@example.com:8080/a/b?x=1&y#frag")).absoluteString(),
            "https://user@example.com:8080/a/b#frag");
  EXPECT_EQ(strippingQueries(url("https://example.com/a")).absoluteString(), "https://example.com/a");
}

TEST(URLPathTest, AppendsSeveralComponents) {
  auto base = URL::fileURL("/tmp/base", true);
  EXPECT_EQ(appendingPath(base, {"a", "b", "c.txt"}, URL::DirectoryHint::notDirectory).absoluteString(),
            "file:///tmp/base/a/b/c.txt");
  EXPECT_EQ(appendingPath(base, {"a", "b"}, URL::DirectoryHint::isDirectory).absoluteString(), "file:///tmp/base/a/b/");
  auto web = url("https://example.com/api");
  appendPath(web, {"v1", "with space", "x?y"});
  EXPECT_EQ(web.absoluteString(), "https://example.com/api/v1/with%20space/x%3Fy");
  EXPECT_EQ(url("https://example.com").appending("/items/").absoluteString(), "https://example.com/items/");
  auto current = URL::fileURL(std::filesystem::current_path().string(), true);
  EXPECT_EQ(current.appending("..", URL::DirectoryHint::checkFileSystem).absoluteString().back(), '/');
}

TEST(URLPathTest, FileForms) {
  auto file = URL::fileURL("/Users/me/a b.txt");
  EXPECT_EQ(asFileURL(file), file);
  EXPECT_EQ(asFileURL(url("https://example.com/Users/me/a%20b.txt")), file);
  // This machine has no firmlinks: both forms are the same file URL.
  EXPECT_EQ(firmlink(file), file);
  EXPECT_EQ(resolvingFirmlinkInPath(file), file);
  EXPECT_EQ(firmlink(url("https://example.com/x")), url("https://example.com/x"));
  EXPECT_TRUE(isEqual(file, URL::fileURL("/Users/me/a b.txt")));
}

}  // namespace
