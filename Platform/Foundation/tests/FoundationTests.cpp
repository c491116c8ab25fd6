/*
 * Checks the basic value types, bytes, dates, identifiers and URLs, and then how errors are
 * described, nested and caught. Most value tests convert to text and back, and list the malformed
 * text that must give no value. The error tests use two small error classes, one with just a name
 * and code and one with its own texts, to show both ways a description is made. The last tests
 * cover the module name and message printed by a fatal error.
 */
#include <gtest/gtest.h>

#include "Foundation/Data.hpp"
#include "Foundation/Date.hpp"
#include "Foundation/Error.hpp"
#include "Foundation/FatalError.hpp"
#include "Foundation/URL.hpp"
#include "Foundation/UUID.hpp"

using namespace Foundation;

namespace {

struct Base64Case {
  std::string bytes;
  std::string text;
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter. Without it the
// struct would be shown as a dump of its raw memory.
void PrintTo(const Base64Case& c, std::ostream* os) { *os << '"' << c.text << '"'; }

class Base64Test : public ::testing::TestWithParam<Base64Case> {};

TEST_P(Base64Test, EncodesAndDecodesBothWays) {
  auto [bytes, text] = GetParam();
  EXPECT_EQ(Data::fromString(bytes).base64EncodedString(), text);
  auto decoded = Data::fromBase64(text);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->toString(), bytes);
}

// The last case passes its length, because a bare literal would end at the zero byte. Its bytes ff
// fe 00 split into the 6-bit groups 63, 63, 56 and 0, giving "//4A".
INSTANTIATE_TEST_SUITE_P(Table, Base64Test,
                         ::testing::Values(Base64Case{"", ""}, Base64Case{"f", "Zg=="}, Base64Case{"fo", "Zm8="},
                                           Base64Case{"foo", "Zm9v"}, Base64Case{"foob", "Zm9vYg=="},
                                           Base64Case{std::string("\xff\xfe\x00", 3), "//4A"}),
                         [](const ::testing::TestParamInfo<Base64Case>& info) {
                           // Test names may hold just letters, digits and underscores, so the
                           // index is used and not the text, which can contain "=" or "/".
                           return "Case" + std::to_string(info.index);
                         });

TEST(DataTest, RefusesBase64ThatIsNotStrict) {
  // Refused are missing or short padding, a lone digit before padding, a line break, padding
  // inside a group, two padded texts joined together, and a character outside the alphabet.
  for (std::string_view text : {"Zg", "Zg=", "Z===", "Zm9v\n", "Zm=v", "Zg==Zg==", "*m9v"}) {
    EXPECT_FALSE(Data::fromBase64(text)) << text;
  }
}

TEST(DateTest, CountsFromTheReferenceDate) {
  // 978307200 is the number of seconds from the start of 1970 to the reference date, the start of
  // 2001, both in UTC.
  auto date = Date::fromTimeIntervalSince1970(978307200.0 + 10);
  EXPECT_DOUBLE_EQ(date.timeIntervalSinceReferenceDate(), 10);
  EXPECT_LT(Date::distantPast(), date);
  // A lower bound about 25 years after the reference date: the test passes when the machine's
  // clock is past it.
  EXPECT_GT(Date::now(), Date::fromTimeIntervalSinceReferenceDate(800'000'000));
}

TEST(UUIDTest, TextIsUpperCaseAndRoundTrips) {
  UUID uuid;
  auto text = uuid.uuidString();
  ASSERT_EQ(text.size(), 36u);
  // Index 14 is the first digit of the third group, after 8 + 1 + 4 + 1 characters. It holds the
  // version, and 4 means a random UUID.
  EXPECT_EQ(text[14], '4');
  for (char c : text) EXPECT_FALSE(c >= 'a' && c <= 'z') << text;
  EXPECT_EQ(UUID::fromString(text), uuid);
  EXPECT_EQ(UUID::fromString("e621e1f8-c36c-495a-93fc-0c247a3e6e5f")->uuidString(),
            "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
  // This text has the right length of 36 but lacks the first hyphen, so a length check alone would
  // let it through.
  EXPECT_FALSE(UUID::fromString("E621E1F8C36C-495A-93FC-0C247A3E6E5F0"));
  EXPECT_FALSE(UUID::fromString("G621E1F8-C36C-495A-93FC-0C247A3E6E5F"));
  EXPECT_NE(UUID(), UUID());
}

TEST(URLTest, FileURLsKeepThePathAndEscapeIt) {
  auto url = URL::fileURL("/tmp/a b/c.txt");
  EXPECT_EQ(url.absoluteString(), "file:///tmp/a%20b/c.txt");
  EXPECT_TRUE(url.isFileURL());
  EXPECT_EQ(url.path(), "/tmp/a b/c.txt");
  EXPECT_EQ(url.lastPathComponent(), "c.txt");
  // The parent is a folder, and its path keeps the trailing slash.
  EXPECT_EQ(url.deletingLastPathComponent().path(), "/tmp/a b/");
  EXPECT_EQ(URL::fileURL("/tmp", true).appendingPathComponent("x").path(), "/tmp/x");
  EXPECT_EQ(URL::fromString("https://example.com/p?q=1")->host(), "example.com");
  EXPECT_FALSE(URL::fromString("http://exa mple.com"));
  EXPECT_FALSE(URL::fromString(""));
}

TEST(URLTest, TheLastPathComponentOfTheRootIsTheRoot) {
  struct Case {
    const char* path;
    bool isDirectory;
    const char* last;
  };
  // The root has no name after its slash, so it gives "/" itself, while the trailing slash of a
  // folder adds no empty component.
  for (const auto& c : {Case{"/", true, "/"}, Case{"/tmp/dir/", true, "dir"}, Case{"/a", false, "a"}}) {
    EXPECT_EQ(URL::fileURL(c.path, c.isDirectory).lastPathComponent(), c.last) << c.path;
  }
}

TEST(URLTest, ThePathExtensionIsTheLastComponentsAfterItsLastDot) {
  struct Case {
    const char* path;
    bool isDirectory;
    const char* extension;
    const char* withoutExtension;
  };
  // A leading dot starts no extension, nor does a dot in a parent folder such as "a.d". Just the
  // last of several extensions goes, so b.tar.gz becomes b.tar, and folders keep their trailing
  // slash.
  for (const auto& c : {Case{"/Applications/Safari.app", true, "app", "/Applications/Safari/"},
                        Case{"/a/b.tar.gz", false, "gz", "/a/b.tar"}, Case{"/a/.hidden", false, "", "/a/.hidden"},
                        Case{"/a.d/file", false, "", "/a.d/file"}, Case{"/", true, "", "/"}}) {
    auto url = URL::fileURL(c.path, c.isDirectory);
    EXPECT_EQ(url.pathExtension(), c.extension) << c.path;
    EXPECT_EQ(url.deletingPathExtension().path(), c.withoutExtension) << c.path;
  }
}

// Supplies a name and a code but no texts, so its user info is empty and its description falls
// back to the general sentence built from both.
class SampleError : public ErrorBase<SampleError> {
 public:
  explicit SampleError(int ordinal) : ordinal_(ordinal) {}
  std::string typeName() const override { return "TolvaneKit.SampleError"; }
  std::int64_t errorCode() const override { return ordinal_; }

 private:
  int ordinal_;
};

// Supplies texts but no code of its own, for checking that they reach the user info and what().
class DescribedError : public ErrorBase<DescribedError> {
 public:
  std::string typeName() const override { return "TolvaneKit.DescribedError"; }
  std::optional<std::string> errorDescription() const override { return "Invalid window id"; }
  std::optional<std::string> recoverySuggestion() const override { return "Try again"; }
};

TEST(ErrorTest, BridgesByTheTypeNameAndOrdinal) {
  auto form = SampleError(2).nsError();
  EXPECT_EQ(form.domain(), "TolvaneKit.SampleError");
  EXPECT_EQ(form.code(), 2);
  EXPECT_TRUE(form.userInfo().empty());
  EXPECT_EQ(SampleError(2).localizedDescription(),
            "The operation couldn\u2019t be completed. (TolvaneKit.SampleError error 2.)");
  EXPECT_EQ(CancellationError().nsError().domain(), "Swift.CancellationError");
}

TEST(ErrorTest, LocalizedTextsLandUnderThePlatformKeys) {
  DescribedError error;
  auto form = error.nsError();
  EXPECT_EQ(*form.userInfo().at(NSLocalizedDescriptionKey).text(), "Invalid window id");
  EXPECT_EQ(*form.userInfo().at(NSLocalizedRecoverySuggestionErrorKey).text(), "Try again");
  EXPECT_STREQ(error.what(), "Invalid window id");
  // Without a description of its own, an error appends the failure reason to the general sentence
  // in place of the domain and code.
  NSError reasonOnly("D", 3, {{NSLocalizedFailureReasonErrorKey, "No disk"}});
  EXPECT_EQ(reasonOnly.description(), "The operation couldn\u2019t be completed. No disk");
}

TEST(ErrorTest, UnderlyingErrorsComeFromBothKeys) {
  AnyError first = SampleError(0).clone();
  AnyError second = DescribedError().clone();
  // The error under the single key comes first, then those in the array. The string "x" is no
  // error and is skipped, so two remain.
  NSError error("D", 1, {{NSUnderlyingErrorKey, first}, {NSMultipleUnderlyingErrorsKey, UserInfoArray{second, "x"}}});
  auto errors = error.underlyingErrors();
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_EQ(errors[0], first);
  EXPECT_EQ(errors[1], second);
}

TEST(ErrorTest, CurrentErrorKeepsTheDynamicTypeAndWrapsOthers) {
  try {
    // raise must throw the object's own type: if it threw a base type, this handler wouldn't match
    // and the exception would end the test.
    SampleError(4).clone()->raise();
  } catch (const SampleError&) {
    // currentError reads the exception being handled, so it is called inside the handler.
    auto error = currentError();
    ASSERT_TRUE(dynamic_cast<const SampleError*>(error.get()));
    EXPECT_EQ(error->nsError().code(), 4);
  }
  try {
    throw std::runtime_error("boom");
  } catch (...) {
    // An exception from outside the library gets a general domain, and its what() text becomes the
    // description.
    auto error = currentError();
    EXPECT_EQ(error->nsError().domain(), "Foundation.UnknownException");
    EXPECT_EQ(error->localizedDescription(), "boom");
  }
}

TEST(FatalErrorTest, ModuleFileNameDropsFoldersAndExtension) {
  // Keeps the folder that holds "src" or "include" and the file name without its extension. A bare
  // file name gets no folder.
  EXPECT_EQ(moduleFileName("TolvaneKit/src/String.cpp"), "TolvaneKit/String");
  EXPECT_EQ(moduleFileName("TolvaneKit/include/TolvaneKit/Single.hpp"), "TolvaneKit/Single");
  EXPECT_EQ(moduleFileName("Platform/Foundation/src/Data.cpp"), "Foundation/Data");
  EXPECT_EQ(moduleFileName("main.cpp"), "main");
}

TEST(FatalErrorDeathTest, NamesTheFileAndLine) {
  // The pattern accepts any line number, so edits higher up in the file don't break the test.
  EXPECT_DEATH(fatalError("Broken"), "Foundation/FoundationTests:[0-9]+: Fatal error: Broken");
}

}  // namespace
