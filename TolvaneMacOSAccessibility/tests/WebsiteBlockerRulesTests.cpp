// The blocker's rules: host patterns, the blocked test, the focus-session
// redirect and the way back from it.
#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "TolvaneKit/Build/BuildURLScheme.hpp"
#include "TolvaneMacOSAccessibility/WebsiteBlocker.hpp"

using namespace tolvane;
using tolvane::MacOSAccessibility::WebsiteBlocker;
using Mode = WebsiteBlocker::Mode;

namespace {

Foundation::URL url(const std::string& text) {
  auto parsed = Foundation::URL::fromString(text);
  EXPECT_TRUE(parsed) << text;
  return parsed.value_or(Foundation::URL::fileURL("/"));
}

// The query items of a URL, in order, as written.
std::vector<std::string> queryNames(const Foundation::URL& address) {
  std::vector<std::string> names;
  const auto& text = address.absoluteString();
  auto query = text.substr(text.find('?') + 1);
  std::size_t start = 0;
  while (start <= query.size()) {
    auto end = query.find('&', start);
    auto item = query.substr(start, end == std::string::npos ? std::string::npos : end - start);
    names.push_back(item.substr(0, item.find('=')));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return names;
}

std::string queryValue(const Foundation::URL& address, const std::string& name) {
  const auto& text = address.absoluteString();
  auto at = text.find(name + "=");
  if (at == std::string::npos) return "<none>";
  auto end = text.find('&', at);
  return text.substr(at + name.size() + 1, end == std::string::npos ? std::string::npos : end - at - name.size() - 1);
}

}  // namespace

TEST(WebsiteBlockerRulesTest, HostPatterns) {
  struct Case {
    std::string pattern;
    std::string page;
    bool blocked;
  };
  const std::vector<Case> cases{
      {"example.com", "https://example.com/a", true},
      {"example.com", "https://www.example.com/", true},
      {"www.example.com", "https://example.com/", true},
      {"example.com", "https://a.example.com/", false},
      {"*.example.com", "https://a.example.com/", true},
      {"*.example.com", "https://b.a.example.com/", true},
      {"*.example.com", "https://example.com/", false},
      {"*.example.com", "https://www.example.com/", false},
      {"*", "https://anything.org/", true},
      {"EXAMPLE.com", "https://www.Example.COM/", true},
      {"*.EXAMPLE.COM", "https://News.example.com/", true},
      {"example.com", "https://example.com:8443/deep/path?q=1", true},
      {"example.com", "https://example.org/example.com", false},
      {"exam*", "https://examples.net/", true},
      {"ex.mple.com", "https://exxmple.com/", false},
      {"ex*.com", "https://ex.org/.com", false},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(each.pattern + " " + each.page);
    EXPECT_EQ(WebsiteBlocker::isBlocked(url(each.page), Mode::blacklist({each.pattern})), each.blocked);
  }
}

TEST(WebsiteBlockerRulesTest, WildcardCharactersOtherThanTheStarAreLiteral) {
  EXPECT_EQ(WebsiteBlocker::wildcardExpression("a+b(c)*"), "^a\\+b\\(c\\).*$");
  EXPECT_EQ(WebsiteBlocker::wildcardExpression("*.x.^$?[]{}|\\"), "^.*\\.x\\.\\^\\$\\?\\[\\]\\{\\}\\|\\\\$");
  EXPECT_TRUE(WebsiteBlocker::matches("a+b(c)host", "a+b(c)*"));
  EXPECT_FALSE(WebsiteBlocker::matches("aab(c)host", "a+b(c)*"));
  EXPECT_FALSE(WebsiteBlocker::matches("abchost", "a+b(c)*"));
  EXPECT_TRUE(WebsiteBlocker::matches("a.b", "a.*"));
  EXPECT_FALSE(WebsiteBlocker::matches("axb", "a.*"));
  // A long outside host costs no recursion.
  EXPECT_TRUE(WebsiteBlocker::matches(std::string(100000, 'a') + ".com", "*a*a*.com"));
}

TEST(WebsiteBlockerRulesTest, ModesDecideByTheFirstMatch) {
  struct Case {
    std::string name;
    Mode mode;
    std::string page;
    bool blocked;
  };
  const std::vector<Case> cases{
      {"empty blacklist", Mode::blacklist({}), "https://example.com/", false},
      {"empty whitelist allowing all", Mode::whitelist({}, true), "https://example.com/", false},
      {"empty whitelist allowing none", Mode::whitelist({}, false), "https://example.com/", true},
      {"whitelisted", Mode::whitelist({"docs.org", "example.com"}, false), "https://www.example.com/", false},
      {"not whitelisted", Mode::whitelist({"docs.org"}, true), "https://example.com/", true},
      {"no host", Mode::whitelist({}, false), "about:blank", false},
      {"our own page", Mode::whitelist({}, false), "https://tolvane.com/focus-session?x=1", false},
      {"our own page, www", Mode::blacklist({"*"}), "https://www.tolvane.com/focus-session", false},
      {"another page of ours", Mode::blacklist({"*"}), "https://tolvane.com/pricing", true},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(each.name);
    EXPECT_EQ(WebsiteBlocker::isBlocked(url(each.page), each.mode), each.blocked);
  }
}

TEST(WebsiteBlockerRulesTest, RedirectCarriesItsItemsInOrder) {
  auto encoded = WebsiteBlocker::encodedRedirectTarget(url("https://ex.com/p?q=1&r=%20"));
  EXPECT_EQ(encoded, "https%3A%2F%2Fex.com%2Fp%3Fq%3D1%26r%3D%2520");

  auto redirect = WebsiteBlocker::redirectURL(encoded, "session-7", 300);
  ASSERT_TRUE(redirect);
  EXPECT_TRUE(redirect->absoluteString().starts_with("https://tolvane.com/focus-session?"));
  EXPECT_EQ(queryNames(*redirect),
            (std::vector<std::string>{"redirect_url", "session_id", "scheme", "snooze_duration"}));
  // The encoded target is escaped once more.
  EXPECT_EQ(queryValue(*redirect, "redirect_url"), "https%253A%252F%252Fex.com%252Fp%253Fq%253D1%2526r%253D%252520");
  EXPECT_EQ(queryValue(*redirect, "session_id"), "session-7");
  EXPECT_EQ(queryValue(*redirect, "scheme"), BuildURLScheme::tolvane().rawValue());
  EXPECT_EQ(queryValue(*redirect, "snooze_duration"), "300");

  struct Snooze {
    std::optional<double> value;
    std::string written;
  };
  const std::vector<Snooze> snoozes{{90.7, "90"},
                                    {-2.5, "-2"},
                                    {0.0, "0"},
                                    {std::nullopt, "<none>"},
                                    {std::numeric_limits<double>::quiet_NaN(), "<none>"},
                                    {std::numeric_limits<double>::infinity(), "<none>"},
                                    {1e300, "<none>"}};
  for (const auto& each : snoozes) {
    auto made = WebsiteBlocker::redirectURL(encoded, "s", each.value);
    ASSERT_TRUE(made);
    EXPECT_EQ(queryValue(*made, "snooze_duration"), each.written) << each.written;
  }
}

TEST(WebsiteBlockerRulesTest, ASessionIdentifierCannotAddAnItem) {
  auto redirect = WebsiteBlocker::redirectURL("x", "a&scheme=evil#frag", std::nullopt);
  ASSERT_TRUE(redirect);
  EXPECT_EQ(queryNames(*redirect), (std::vector<std::string>{"redirect_url", "session_id", "scheme"}));
  EXPECT_EQ(queryValue(*redirect, "scheme"), BuildURLScheme::tolvane().rawValue());
}

TEST(WebsiteBlockerRulesTest, OriginalAddressesComeBackWhole) {
  for (const std::string original :
       {"https://www.example.com/", "https://example.com/p/a%20b?q=a+b&x=%2F&y='#frag",
        "http://example.com:8080/~user/x(y)!$*,;=@", "https://xn--bcher-kva.example/path?%E2%9C%93"}) {
    SCOPED_TRACE(original);
    auto page = url(original);
    auto redirect = WebsiteBlocker::redirectURL(WebsiteBlocker::encodedRedirectTarget(page), "s", 5);
    ASSERT_TRUE(redirect);
    auto back = WebsiteBlocker::originalURL(*redirect);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->absoluteString(), original);
  }
}

TEST(WebsiteBlockerRulesTest, OnlyOurOwnFocusPagesAreSentBack) {
  const std::string scheme = BuildURLScheme::tolvane().rawValue();
  struct Case {
    std::string page;
    std::optional<std::string> original;
  };
  const std::vector<Case> cases{
      {"https://tolvane.com/focus-session?redirect_url=https%253A%252F%252Fa.org%252F&scheme=" + scheme,
       "https://a.org/"},
      {"https://tolvane.com/focus-session?redirect_url=a.org%252Fx&scheme=" + scheme, "https://a.org/x"},
      {"https://tolvane.com/focus-session?redirect_url=https%253A%252F%252Fa.org&scheme=other", std::nullopt},
      {"https://tolvane.com/focus-session?redirect_url=https%253A%252F%252Fa.org", std::nullopt},
      {"https://evil.com/focus-session?redirect_url=https%253A%252F%252Fa.org&scheme=" + scheme, std::nullopt},
      {"https://tolvane.com/pricing?redirect_url=https%253A%252F%252Fa.org&scheme=" + scheme, std::nullopt},
      {"https://tolvane.com/focus-session/?redirect_url=https%253A%252F%252Fa.org&scheme=" + scheme, "https://a.org"},
      {"https://tolvane.com/?redirect_url=https%253A%252F%252Fa.org&scheme=" + scheme, std::nullopt},
      {"https://tolvane.com/x/focus-session?redirect_url=https%253A%252F%252Fa.org&scheme=" + scheme, "https://a.org"},
      // A script address never reaches a tab.
      {"https://tolvane.com/focus-session?redirect_url=javascript%253Aalert(1)&scheme=" + scheme, std::nullopt},
      {"https://tolvane.com/focus-session?redirect_url=file%253A%252F%252F%252Fetc&scheme=" + scheme, std::nullopt},
      {"https://tolvane.com/focus-session?redirect_url=%25zz&scheme=" + scheme, std::nullopt},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(each.page);
    auto back = WebsiteBlocker::originalURL(url(each.page));
    EXPECT_EQ(back ? std::optional<std::string>(back->absoluteString()) : std::nullopt, each.original);
  }
}

TEST(WebsiteBlockerRulesTest, ScriptTexts) {
  EXPECT_EQ(WebsiteBlocker::activeTabURLScript("Google Chrome", "active tab of front window"),
            "if application \"Google Chrome\" is running then\n"
            "  tell application \"Google Chrome\"\n"
            " set currentURL to URL of active tab of front window\n"
            " return currentURL\n"
            "end tell\n"
            "else\n"
            "  return \"\"\n"
            "end if");
  EXPECT_EQ(WebsiteBlocker::setActiveTabURLScript(url("https://a.org/x?q=1"), "Safari", "front document"),
            "tell application \"Safari\"\n"
            "  set URL of front document to \"https://a.org/x?q=1\"\n"
            "end tell");
  EXPECT_EQ(WebsiteBlocker::pressReturnScript(), "tell application \"System Events\"\n  key code 36\nend tell");
}
