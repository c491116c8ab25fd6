/*
 * Checks which hosts a website pattern covers, which pages can be snoozed, and what a focus
 * session tells the helper that blocks websites. The matching and page rules are plain functions
 * run over tables of cases. The other tests drive a session through the fixture and then read what
 * it recorded: the journal and configurations in websites_ and the events in activity_. Those
 * records are read after settle() or advance(), which let the queued work and the timers run.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "FocusTestSupport.hpp"

namespace tolvane {
namespace {

using Blocker = Focus::WebsiteBlocker;
using focus_testing::app;

struct HostCase {
  const char* pattern;
  const char* host;
  bool matches;
};

class FocusHostMatchTest : public ::testing::TestWithParam<HostCase> {};

TEST_P(FocusHostMatchTest, HostsMatchByCaseOneWwwAndWildcards) {
  EXPECT_EQ(Blocker::hostMatches(GetParam().pattern, GetParam().host), GetParam().matches)
      << GetParam().pattern << " / " << GetParam().host;
}

INSTANTIATE_TEST_SUITE_P(
    Hosts, FocusHostMatchTest,
    ::testing::Values(
        HostCase{"example.com", "example.com", true}, HostCase{"Example.COM", "example.com", true},
        HostCase{"example.com", "www.example.com", true}, HostCase{"www.example.com", "example.com", true},
        HostCase{"example.com", "www.www.example.com", false}, HostCase{"example.com", "a.example.com", false},
        HostCase{"*.example.com", "a.example.com", true}, HostCase{"*.example.com", "www.example.com", true},
        HostCase{"*.example.com", "A.B.Example.com", true}, HostCase{"*.example.com", "example.com", false},
        HostCase{"*.example.com", "badexample.com", false}, HostCase{"www.*.com", "www.example.com", true},
        HostCase{"www.*.com", "example.com", false}, HostCase{"a*b*c", "abc", true}, HostCase{"a*b*c", "aXbYc", true},
        HostCase{"a*b*c", "acb", false}, HostCase{"*", "anything", true}, HostCase{"ex.mple.com", "exXmple.com", false},
        HostCase{"a*aa", "aa", false}, HostCase{"a*aa", "aaa", true}, HostCase{"(x)*", "(x)y", true}));

TEST(FocusWildcardTest, TheRegularExpressionEscapesTheThirteenSpecialCharacters) {
  EXPECT_EQ(Blocker::wildcardRegexPattern("*.example.com"), "^.*\\.example\\.com$");
  // The input is the thirteen characters, then a plain x and a star. C++ doubles each backslash in
  // the literal, so the expected text has one backslash before each special character, leaves x
  // alone and turns the star into a dot and a star.
  EXPECT_EQ(Blocker::wildcardRegexPattern(".^$+?()[]{}|\\x*"), "^\\.\\^\\$\\+\\?\\(\\)\\[\\]\\{\\}\\|\\\\x.*$");
  EXPECT_EQ(Blocker::wildcardRegexPattern("www.*"), "^www\\..*$");
}

TEST(FocusWildcardTest, ManyStarsAgainstALongHostStayLinear) {
  // Ten thousand stars and a final b can be split over 65536 letters in a huge number of ways, and
  // all of them fail because the host has no b.
  std::string pattern(10000, '*');
  pattern += "b";
  std::string host(std::size_t{64} * 1024, 'a');
  // A steady clock only bounds the work: a backtracking matcher needs
  // hours here, this one a fraction of a second.
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(Blocker::hostMatches(pattern, host));
  std::string alternating;
  for (int i = 0; i < 5000; ++i) alternating += "*a";
  // Needs 5000 separate a's and then a b at the very end. The host has enough a's but no b, so it
  // fails until one is appended.
  alternating += "*b";
  EXPECT_FALSE(Blocker::wildcardMatches(alternating, host));
  EXPECT_TRUE(Blocker::wildcardMatches(alternating, host + "b"));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
}

// An empty host means that the redirect must give no target. The name becomes part of the test's
// name, so it has to be unique in the table and made of letters, digits or underscores.
struct TargetCase {
  const char* name;
  std::string redirect;
  std::optional<std::string> host;
};

class FocusSnoozeTargetTest : public ::testing::TestWithParam<TargetCase> {};

TEST_P(FocusSnoozeTargetTest, OnlyWebPagesGiveATarget) {
  auto target = Blocker::snoozeTarget(GetParam().redirect);
  // Returns before the comparison below, which would otherwise dereference an empty optional.
  if (!GetParam().host) {
    EXPECT_FALSE(target);
    return;
  }
  ASSERT_TRUE(target);
  EXPECT_EQ(target->second, *GetParam().host);
}

INSTANTIATE_TEST_SUITE_P(
    Redirects, FocusSnoozeTargetTest,
    ::testing::Values(TargetCase{"plain", "https://www.Example.com/a?b=c", "example.com"},
                      TargetCase{"http", "http://news.example.com/", "news.example.com"},
                      TargetCase{"percentEncoded", "https%3A%2F%2Fwww.example.com%2Fpage", "example.com"},
                      TargetCase{"javascript", "javascript://x/%0Aalert(1)", std::nullopt},
                      TargetCase{"javascriptEncoded", "javascript%3A%2F%2Fx%2F%250A", std::nullopt},
                      TargetCase{"file", "file:///etc", std::nullopt},
                      TargetCase{"noHost", "https:///path", std::nullopt},
                      TargetCase{"notAUrl", "not a url", std::nullopt}, TargetCase{"badEscape", "%zz", std::nullopt},
                      TargetCase{"huge", "https://example.com/" + std::string(std::size_t{1024} * 1024, 'a'),
                                 std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

class FocusWebsiteBlockerTest : public focus_testing::FocusFixture {
 protected:
  // Sessions built here share the id s1, which is the id a snooze has to name to take effect in
  // these tests.
  Focus::SessionInput sites(Focus::Mode mode, std::vector<std::string> hosts) {
    auto input = session("s1", 1500);
    input.mode = mode;
    input.websiteHosts = std::move(hosts);
    input.snoozeDuration = 60;
    return input;
  }
  std::vector<std::string> hostsSent(std::size_t index) {
    // Fails loudly when nothing was sent: size() - 1 then wraps to the largest index and at()
    // throws. A mode that is neither list makes std::get throw as well.
    const auto& mode = websites_->configurations.at(index).mode.value;
    if (const auto* list = std::get_if<XPC::WebsiteBlockingConfiguration::Mode::Blacklist>(&mode)) return list->hosts;
    return std::get<XPC::WebsiteBlockingConfiguration::Mode::Whitelist>(mode).hosts;
  }
};

TEST_F(FocusWebsiteBlockerTest, BlockModeDropsEveryPatternASnoozedHostMatchesAndKeepsTheOrder) {
  makeFocus();
  // The snoozed host a.example.com matches both the second and the third pattern, so both go.
  // Dropping *.example.com opens its other subdomains too until the snooze ends, because the list
  // sent has no way to name an exception.
  focus_->beginSession(sites(Focus::Mode::block, {"news.com", "*.example.com", "a.example.com", "other.org"}));
  focus_->websiteBlocker().snooze("https://a.example.com/x", "s1", 60);
  settle();
  EXPECT_EQ(hostsSent(websites_->configurations.size() - 1), (std::vector<std::string>{"news.com", "other.org"}));
  EXPECT_EQ(activity_->sent, (std::vector<std::string>{"focus.trackSnoozedWebsiteEvent a.example.com"}));
}

TEST_F(FocusWebsiteBlockerTest, AllowModeAppendsASnoozedHostOnceAndOnlyWhenNoPatternAllowsIt) {
  makeFocus();
  focus_->beginSession(sites(Focus::Mode::allow, {"*.example.com"}));
  // Already covered by *.example.com, so this snooze adds nothing to the list, while news.com
  // below is added by the first of its two snoozes.
  focus_->websiteBlocker().snooze("https://a.example.com/", "s1", 60);
  focus_->websiteBlocker().snooze("https://news.com/", "s1", 60);
  focus_->websiteBlocker().snooze("https://news.com/again", "s1", 60);
  settle();
  EXPECT_EQ(hostsSent(websites_->configurations.size() - 1), (std::vector<std::string>{"*.example.com", "news.com"}));
  const auto& whitelist =
      std::get<XPC::WebsiteBlockingConfiguration::Mode::Whitelist>(websites_->configurations.back().mode.value);
  EXPECT_FALSE(whitelist.allowAllOnEmpty);
}

TEST_F(FocusWebsiteBlockerTest, AWebsiteSnoozeIsNotExtendedByASecondOne) {
  makeFocus();
  focus_->beginSession(sites(Focus::Mode::block, {"news.com"}));
  focus_->websiteBlocker().snooze("https://news.com/", "s1", 10);
  advance(6);
  // The first snooze ends at 10 s. If this one at 6 s extended it, the host would still be snoozed
  // at 10.5 s, where the test looks.
  focus_->websiteBlocker().snooze("https://news.com/", "s1", 10);
  advance(4.5);
  EXPECT_TRUE(focus_->websiteBlocker().snoozedHosts().empty());
  EXPECT_EQ(hostsSent(websites_->configurations.size() - 1), (std::vector<std::string>{"news.com"}));
}

TEST_F(FocusWebsiteBlockerTest, TheHelperIsToldTheStateThroughTheSessionAndStoppedAnHourAfterIt) {
  makeFocus();
  focus_->beginSession(sites(Focus::Mode::block, {"news.com"}));
  focus_->pauseSession(std::nullopt);
  focus_->resumeSession();
  focus_->tearDownSession(Focus::TeardownReason::completed);
  settle();
  // A pause is sent as a restore without an expiry, and resuming sends the blocking again. Only
  // the teardown's restore carries 3600, the seconds left until the helper is stopped.
  EXPECT_EQ(websites_->journal,
            (std::vector<std::string>{"start active", "start restore", "start active", "start restore 3600"}));
  EXPECT_TRUE(focus_->websiteBlocker().hasPendingRestoreAndStop());
  advance(3599, 1);
  EXPECT_EQ(websites_->journal.back(), "start restore 3600");
  // Passes 3600 s, counted from the teardown; at 3599 s the stop had not been sent yet.
  advance(1.5, 0.5);
  EXPECT_EQ(websites_->journal.back(), "stop");
  EXPECT_FALSE(focus_->websiteBlocker().hasPendingRestoreAndStop());
}

TEST_F(FocusWebsiteBlockerTest, ANewSessionCancelsThePendingStop) {
  makeFocus();
  focus_->beginSession(sites(Focus::Mode::block, {"news.com"}));
  focus_->tearDownSession(Focus::TeardownReason::cancelled);
  advance(10, 1);
  focus_->beginSession(sites(Focus::Mode::block, {"other.org"}));
  // By now 3710 s have passed since the teardown, so a stop that was still pending would show up
  // in the journal.
  advance(3700, 10);
  EXPECT_EQ(websites_->journal, (std::vector<std::string>{"start active", "start restore 3600", "start active"}));
}

TEST_F(FocusWebsiteBlockerTest, AFailedRestoreStartStillStopsAnHourLater) {
  makeFocus();
  focus_->beginSession(sites(Focus::Mode::block, {"news.com"}));
  // Set after the session began, so the first start succeeds and the failure hits the restore sent
  // by the teardown. The stop must not depend on that restore having worked.
  websites_->fails = true;
  focus_->tearDownSession(Focus::TeardownReason::cancelled);
  advance(3601, 1);
  EXPECT_EQ(websites_->journal.back(), "stop");
}

TEST_F(FocusWebsiteBlockerTest, ASnoozeForAnotherSessionOnlyPutsThePageBackInAKnownBrowser) {
  makeFocus();
  focus_->beginSession(sites(Focus::Mode::block, {"news.com"}));
  settle();
  // Removes the start of the session itself, so that whatever appears afterwards comes from the
  // snoozes.
  websites_->journal.clear();
  workspace_->frontmost = app(30, "com.apple.TextEdit", "TextEdit");
  focus_->websiteBlocker().snooze("https://news.com/a", "old", 60);
  settle();
  EXPECT_TRUE(websites_->journal.empty());
  workspace_->frontmost = app(31, "com.apple.Safari", "Safari");
  // The id old is not the active session's, so news.com stays blocked and no host is recorded as
  // snoozed. The page is only put back, and only because the frontmost app is now a browser.
  focus_->websiteBlocker().snooze("https://news.com/a", "old", 60);
  settle();
  EXPECT_EQ(websites_->journal, (std::vector<std::string>{"restore https://news.com/a in com.apple.Safari"}));
  EXPECT_TRUE(focus_->websiteBlocker().snoozedHosts().empty());
  // Safari stays frontmost, so the kind of page is the only reason left for the two calls below to
  // do nothing.
  websites_->journal.clear();
  // A page that is no website is never put back.
  focus_->websiteBlocker().snooze("javascript://x/%0Aalert(1)", "old", 60);
  focus_->websiteBlocker().snooze("file:///etc", "old", 60);
  settle();
  EXPECT_TRUE(websites_->journal.empty());
}

TEST_F(FocusWebsiteBlockerTest, TheConfigurationCarriesTheSessionsIdAndSnoozeDuration) {
  makeFocus();
  auto input = sites(Focus::Mode::allow, {});
  input.allowAllOnEmptyWebsiteAllowlist = true;
  focus_->beginSession(input);
  settle();
  // Stops the test here if the count is wrong, since the next line indexes the vector without a
  // check.
  ASSERT_EQ(websites_->configurations.size(), 1u);
  const auto& configuration = websites_->configurations[0];
  EXPECT_EQ(configuration.id, "s1");
  EXPECT_EQ(configuration.snoozeDuration, 60);
  // An expiry belongs to the restore after a session, so a running one has none.
  EXPECT_FALSE(configuration.restoreServiceExpiration);
  const auto& whitelist = std::get<XPC::WebsiteBlockingConfiguration::Mode::Whitelist>(configuration.mode.value);
  EXPECT_TRUE(whitelist.hosts.empty());
  EXPECT_TRUE(whitelist.allowAllOnEmpty);
}

TEST_F(FocusWebsiteBlockerTest, EveryActivationSendsTheBlockingAgain) {
  makeFocus();
  focus_->beginSession(sites(Focus::Mode::block, {"news.com"}));
  // Notes is no browser and the host list has not changed, yet the blocking is sent again. With
  // the start of the session that makes three entries.
  workspace_->activate(app(30, "com.apple.Notes", "Notes"));
  workspace_->activate(app(31, "com.apple.Safari", "Safari"));
  settle();
  EXPECT_EQ(websites_->journal, (std::vector<std::string>{"start active", "start active", "start active"}));
}

struct ReportCase {
  const char* name;
  FocusNotificationUserInfo userInfo;
  bool counted;
};

// The fixture is already a gtest test class, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class FocusWebsiteReportTest : public focus_testing::FocusFixture, public ::testing::WithParamInterface<ReportCase> {};

TEST_P(FocusWebsiteReportTest, OnlyATextReportOfTheActiveSessionIsCounted) {
  makeFocus();
  focus_->beginSession(session("s1"));
  distributed_->post(GetParam().userInfo);
  settle();
  if (GetParam().counted) {
    EXPECT_EQ(activity_->sent, (std::vector<std::string>{"focus.trackBlockedWebsiteEvent news.com"}));
  } else {
    EXPECT_TRUE(activity_->sent.empty());
  }
}

// Each refused case breaks one condition: a different id, no id, an id or website that is a number
// instead of text, or an empty website.
INSTANTIATE_TEST_SUITE_P(
    Reports, FocusWebsiteReportTest,
    ::testing::Values(
        ReportCase{"active", {{"sessionId", std::string("s1")}, {"website", std::string("news.com")}}, true},
        ReportCase{"stale", {{"sessionId", std::string("s0")}, {"website", std::string("news.com")}}, false},
        ReportCase{"noSession", {{"website", std::string("news.com")}}, false},
        ReportCase{"numberSession", {{"sessionId", 1.0}, {"website", std::string("news.com")}}, false},
        ReportCase{"numberWebsite", {{"sessionId", std::string("s1")}, {"website", 7.0}}, false},
        ReportCase{"emptyWebsite", {{"sessionId", std::string("s1")}, {"website", std::string()}}, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FocusWebsiteBlockerTest, AReportOfThePreviousSessionAfterANewOneBeganIsDropped) {
  makeFocus();
  focus_->beginSession(session("s1"));
  focus_->updateSession(session("s2"));
  distributed_->post({{"sessionId", std::string("s1")}, {"website", std::string("news.com")}});
  settle();
  EXPECT_TRUE(activity_->sent.empty());
  // Shows that reports are still being listened to, so the empty list above comes from the old id
  // and not from a lost subscription.
  distributed_->post({{"sessionId", std::string("s2")}, {"website", std::string("news.com")}});
  settle();
  EXPECT_EQ(activity_->sent, (std::vector<std::string>{"focus.trackBlockedWebsiteEvent news.com"}));
}

}  // namespace
}  // namespace tolvane
