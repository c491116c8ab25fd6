/*
 * Checks a validated reverse-DNS name type: which texts it accepts, how names compare, and how
 * they are built, extended and joined. Bad input is reported according to the entry point: from()
 * and fromComponents() give an absent value, appending() throws an error that carries the
 * offending component, and direct construction from a text stops the process. A table drives the
 * character rule, and the later tests cover the operations.
 */
#include <gtest/gtest.h>

#include <string>
#include <unordered_set>
#include <vector>

#include "Foundation/Error.hpp"
#include "TolvaneKit/Build/ReverseDNS.hpp"

using namespace tolvane;

namespace {

struct NameCase {
  std::string text;
  bool valid;
  // GoogleTest calls this to print a case; the quotes make empty text and spaces visible in a
  // failure.
  friend void PrintTo(const NameCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }
};

class ReverseDNSRuleTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(ReverseDNSRuleTest, AppliesTheCharacterRule) {
  const auto& [text, valid] = GetParam();
  auto name = ReverseDNS::from(text);
  EXPECT_EQ(name.has_value(), valid);
  if (name) {
    EXPECT_EQ(name->rawValue(), text);
  }
}

// The table accepts ASCII letters, digits, hyphens and dots. A component may not be empty or start
// with a hyphen, and the whole name may not end with one, so com-.app passes while com.-app and
// com.app- fail. The last case passes its length, 7, because a string built from the literal alone
// would end at the NUL and become the valid name com.
INSTANTIATE_TEST_SUITE_P(
    Table, ReverseDNSRuleTest,
    ::testing::Values(NameCase{"com", true}, NameCase{"com.example.app", true}, NameCase{"Com.Example", true},
                      NameCase{"com-.app", true}, NameCase{"com--app", true}, NameCase{"123.456", true},
                      NameCase{"com.tolvane-m.macos", true}, NameCase{"a", true}, NameCase{"", false},
                      NameCase{".com", false}, NameCase{"-com", false}, NameCase{"com..app", false},
                      NameCase{"com.-app", false}, NameCase{"com.app.", false}, NameCase{"com.app-", false},
                      NameCase{"com_app", false}, NameCase{"com app", false}, NameCase{"com.\xC3\xA9t\xC3\xA9", false},
                      NameCase{"com.e\xCC\x81", false}, NameCase{"com\r\n.app", false}, NameCase{"-", false},
                      NameCase{".", false}, NameCase{std::string("com\0app", 7), false}));

TEST(ReverseDNSTest, KeepsItsOwnCopyOfASubstring) {
  std::string text = "xx.com.example.yy";
  // Skips "xx." and takes the 11 characters of com.example out of the middle, so the view is not
  // followed by a terminator.
  auto name = ReverseDNS::from(std::string_view(text).substr(3, 11));
  // Overwrites the buffer at its full length. A name that had merely kept the view would now read
  // as a row of z.
  text.assign(text.size(), 'z');
  ASSERT_TRUE(name);
  EXPECT_EQ(name->rawValue(), "com.example");
}

TEST(ReverseDNSTest, ComparesCaseSensitively) {
  ReverseDNS upper("Com.Example");
  ReverseDNS lower("com.example");
  EXPECT_NE(upper, lower);
  EXPECT_TRUE(upper == "Com.Example");
  EXPECT_TRUE("Com.Example" == upper);
  EXPECT_TRUE(upper != "com.example");
  EXPECT_TRUE(std::string("com.example") == lower);
  std::unordered_set<ReverseDNS> names{upper, lower, ReverseDNS("com.example")};
  // Three names go in and two remain: the repeated lower-case name is dropped, and the one that
  // differs in case stays.
  EXPECT_EQ(names.size(), 2u);
}

TEST(ReverseDNSTest, BuildsFromComponents) {
  EXPECT_EQ(ReverseDNS::fromComponents({"com", "example", "app"}), ReverseDNS("com.example.app"));
  EXPECT_FALSE(ReverseDNS::fromComponents({"com", ""}));
  EXPECT_FALSE(ReverseDNS::fromComponents({"com", "a b"}));
  // The first component brings its own dot, so joining would give com..app with an empty component
  // in the middle.
  EXPECT_FALSE(ReverseDNS::fromComponents({"com.", "app"}));
  EXPECT_FALSE(ReverseDNS::fromComponents({}));
}

TEST(ReverseDNSTest, AppendsComponentsSkippingEmptyOnes) {
  ReverseDNS app("com.tolvane-m.macos");
  EXPECT_EQ(app.appending("accessibility"), "com.tolvane-m.macos.accessibility");
  // The empty component is skipped together with its dot, so no double dot appears.
  EXPECT_EQ(app.appending("", "x"), "com.tolvane-m.macos.x");
  // A component may contain dots itself and then adds several levels at once.
  EXPECT_EQ(app.appending("focus.websiteBlockedActivityEvent"),
            "com.tolvane-m.macos.focus.websiteBlockedActivityEvent");
  EXPECT_EQ(app.appending(std::string("a"), std::string_view("b")), "com.tolvane-m.macos.a.b");
  EXPECT_EQ(app, "com.tolvane-m.macos");
}

TEST(ReverseDNSTest, AppendingAnInvalidComponentThrowsIt) {
  ReverseDNS app("com.tolvane-m.macos");
  // The bad component stands between two good ones, so the error has to pick out the right
  // argument and not simply the first or the last.
  for (std::string component : {"a b", ".x", "x.", "x..y", "-x"}) {
    try {
      (void)app.appending("ok", component, "later");
      // Reached when nothing was thrown. ADD_FAILURE records that and lets the loop go on with the
      // remaining components.
      ADD_FAILURE() << "no error for " << component;
    } catch (const ReverseDNS::Error& error) {
      EXPECT_EQ(error.kind(), ReverseDNS::Error::Kind::invalidComponent);
      EXPECT_EQ(error.component(), component);
      EXPECT_EQ(error.nsError().domain(), "TolvaneKit.ReverseDNS.Error");
      EXPECT_EQ(error.nsError().code(), 0);
    }
  }
}

TEST(ReverseDNSTest, JoinsTwoNames) {
  ReverseDNS name("com.example");
  // The sum is a new name and leaves name alone, so the += below starts again from com.example.
  EXPECT_EQ(name + ReverseDNS("app.log"), "com.example.app.log");
  name += ReverseDNS("queue");
  EXPECT_EQ(name, "com.example.queue");
  EXPECT_EQ(name.description(), "com.example.queue");
}

TEST(ReverseDNSDeathTest, AnInvalidLiteralStopsTheProcess) {
  EXPECT_DEATH(ReverseDNS("com..app"),
               "TolvaneKit/ReverseDNS:[0-9]+: Fatal error: Invalid reverse-DNS name 'com..app'");
  EXPECT_DEATH(ReverseDNS(""), "Invalid reverse-DNS name ''");
}

}  // namespace
