/*
 * Keeps the website blocking service in step with the Focus session. Each change builds a fresh
 * configuration from the session and sends it in its own task, where a failure is logged and goes
 * no further. snoozedHosts_ is the state that ties this together: snooze() adds a host and
 * refreshes, and a sleeping task later removes it and refreshes again. Winding down sends a
 * restore state, waits, then stops the service, and a refresh in the meantime cancels that stop.
 */
#include "TolvaneDesktopApp/FocusSessions/Focus+WebsiteBlocker.hpp"

#include <algorithm>
#include <chrono>
#include <string_view>
#include <utility>

#include "Foundation/Error.hpp"
#include "TolvaneDesktopApp/Records/Log+App.hpp"
#include "TolvaneKit/Concurrency/MainActor+Task.hpp"
#include "TolvaneKit/Text/String.hpp"
#include "TolvaneLog/Logger.hpp"

namespace tolvane {

namespace {

constexpr std::string_view kRegexSpecialCharacters = ".^$+?()[]{}|\\";
// A redirect address longer than this is no page address.
constexpr std::size_t kMaximumRedirectLength = std::size_t{64} * 1024;

std::string_view droppingWww(std::string_view host) {
  if (host.starts_with("www.")) host.remove_prefix(4);
  return host;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The percent-decoded text, or none for a malformed escape.
std::optional<std::string> percentDecoded(std::string_view text) {
  std::string result;
  result.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      result.push_back(text[i]);
      continue;
    }
    // Two characters must follow the '%'. For "%4" the size is 2 and 0 + 2 >= 2, so it is
    // rejected; "%41" passes and gives 4 * 16 + 1 = 65, the letter A.
    if (i + 2 >= text.size()) return std::nullopt;
    int high = hexValue(text[i + 1]);
    int low = hexValue(text[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    result.push_back(static_cast<char>(high * 16 + low));
    i += 2;
  }
  return result;
}

// The first occurrence of `needle` in `haystack` at or after `from`
// (Knuth-Morris-Pratt: linear, whatever the texts).
std::optional<std::size_t> linearFind(std::string_view haystack, std::string_view needle, std::size_t from) {
  if (needle.empty()) return from;
  // failure[i] is the length of the longest proper prefix of the needle that also ends at i;
  // "abab" gives 0, 0, 1, 2. After a mismatch the search resumes from that prefix and never steps
  // back in the haystack.
  std::vector<std::size_t> failure(needle.size(), 0);
  for (std::size_t i = 1, k = 0; i < needle.size(); ++i) {
    while (k > 0 && needle[i] != needle[k]) k = failure[k - 1];
    if (needle[i] == needle[k]) ++k;
    failure[i] = k;
  }
  for (std::size_t i = from, k = 0; i < haystack.size(); ++i) {
    while (k > 0 && haystack[i] != needle[k]) k = failure[k - 1];
    if (haystack[i] == needle[k]) ++k;
    // Turns the index of the last matched character into the start: a needle of 3 ending at index
    // 6 starts at 4.
    if (k == needle.size()) return i + 1 - needle.size();
  }
  return std::nullopt;
}

Duration websiteSecondsDuration(double seconds) {
  // Negative values become 0. The upper bound keeps the integer cast in range even for
  // nanoseconds: 1e9 seconds are 1e18, below the 64-bit limit of about 9.2e18. The argument order
  // matters too, as it turns NaN into 0.
  auto bounded = std::max(0.0, std::min(seconds, 1.0e9));
  return std::chrono::duration_cast<Duration>(std::chrono::duration<double>(bounded));
}

}  // namespace

Focus::WebsiteBlocker::WebsiteBlocker(std::weak_ptr<Focus> focus) : focus_(std::move(focus)) {}

Focus::WebsiteBlocker::~WebsiteBlocker() {
  if (restoreAndStopTask_) restoreAndStopTask_->cancel();
  for (auto& [host, task] : snoozeTasks_) task.cancel();
}

bool Focus::WebsiteBlocker::wildcardMatches(std::string_view pattern, std::string_view text) {
  // "*" matches any run, so the pieces between stars can be matched
  // greedily from the left: the first piece is a prefix, the last a suffix,
  // each middle one the earliest occurrence after the previous. With a
  // linear search per piece the whole match is linear in both lengths.
  std::vector<std::string_view> pieces;
  std::size_t begin = 0;
  while (true) {
    auto star = pattern.find('*', begin);
    pieces.push_back(pattern.substr(begin, star == std::string_view::npos ? std::string_view::npos : star - begin));
    if (star == std::string_view::npos) break;
    begin = star + 1;
  }
  // A pattern without a star has a single piece and must equal the text exactly.
  if (pieces.size() == 1) return pieces[0] == text;
  const auto& first = pieces.front();
  const auto& last = pieces.back();
  // Stops prefix and suffix from sharing characters: "ab*ba" must not match "aba", though that
  // text starts with "ab" and ends with "ba". Here 3 < 4 rejects it.
  if (text.size() < first.size() + last.size()) return false;
  if (!text.starts_with(first) || !text.ends_with(last)) return false;
  std::size_t position = first.size();
  // Middle pieces must fit between prefix and suffix. For "*.ads.*.com" and "x.ads.y.com" the
  // limit is 11 - 4 = 7 and ".ads." is found at 1, ending at 6. For "x.ads.com" the limit is 5, so
  // only "x.ads" is searched and the match fails.
  std::size_t limit = text.size() - last.size();
  for (std::size_t i = 1; i + 1 < pieces.size(); ++i) {
    // Adjacent stars, as in "a**b", leave an empty piece that constrains nothing.
    if (pieces[i].empty()) continue;
    auto found = linearFind(text.substr(0, limit), pieces[i], position);
    if (!found) return false;
    position = *found + pieces[i].size();
  }
  return true;
}

// Anchored at both ends so that the whole text has to match, as in wildcardMatches(): "*.a.com"
// becomes "^.*\.a\.com$".
std::string Focus::WebsiteBlocker::wildcardRegexPattern(std::string_view pattern) {
  std::string result = "^";
  for (char c : pattern) {
    if (c == '*') {
      result += ".*";
    } else if (kRegexSpecialCharacters.find(c) != std::string_view::npos) {
      result += '\\';
      result += c;
    } else {
      result += c;
    }
  }
  result += "$";
  return result;
}

bool Focus::WebsiteBlocker::hostMatches(std::string_view pattern, std::string_view host) {
  auto loweredPattern = lowercased(pattern);
  auto loweredHost = lowercased(host);
  if (loweredPattern.find('*') != std::string::npos) return wildcardMatches(loweredPattern, loweredHost);
  return droppingWww(loweredPattern) == droppingWww(loweredHost);
}

// One snoozed host lifts every pattern that matches it, as a whole: snoozing "news.example.com"
// drops "*.example.com" and with it the blocking of its other subdomains.
bool Focus::WebsiteBlocker::shouldKeepBlocking(std::string_view pattern) const {
  return std::none_of(snoozedHosts_.begin(), snoozedHosts_.end(),
                      [pattern](const std::string& host) { return hostMatches(pattern, host); });
}

std::vector<std::string> Focus::WebsiteBlocker::blockingHosts(const SessionInput& session) const {
  std::vector<std::string> hosts;
  // A snooze works in opposite directions in the two modes: when blocking, matching patterns are
  // taken off the list; otherwise the snoozed host is added to the allowed ones.
  if (session.mode == Mode::block) {
    for (const auto& pattern : session.websiteHosts) {
      if (shouldKeepBlocking(pattern)) hosts.push_back(pattern);
    }
    return hosts;
  }
  hosts = session.websiteHosts;
  for (const auto& host : snoozedHosts_) {
    bool allowed = std::any_of(session.websiteHosts.begin(), session.websiteHosts.end(),
                               [&host](const std::string& pattern) { return hostMatches(pattern, host); });
    // A host already covered by an allowed pattern is not listed a second time.
    if (!allowed) hosts.push_back(host);
  }
  return hosts;
}

// The host list is worked out from snoozedHosts_ at the moment of the call, so a change to the
// snoozes reaches the service only with a newly built configuration.
XPC::WebsiteBlockingConfiguration Focus::WebsiteBlocker::configuration(
    const SessionInput& session, XPC::WebsiteBlockingConfiguration::State state,
    std::optional<double> restoreServiceExpiration) const {
  XPC::WebsiteBlockingConfiguration configuration;
  configuration.id = session.id;
  configuration.state = state;
  if (session.mode == Mode::allow) {
    configuration.mode = XPC::WebsiteBlockingConfiguration::Mode::whitelist(blockingHosts(session),
                                                                            session.allowAllOnEmptyWebsiteAllowlist);
  } else {
    configuration.mode = XPC::WebsiteBlockingConfiguration::Mode::blacklist(blockingHosts(session));
  }
  configuration.snoozeDuration = session.snoozeDuration;
  configuration.restoreServiceExpiration = restoreServiceExpiration;
  return configuration;
}

void Focus::WebsiteBlocker::refreshWebsiteBlockingState() {
  auto focus = focus_.lock();
  if (!focus || !focus->lifecycle()) return;
  // A pending delayed stop would otherwise switch the service off again after this refresh. It
  // comes after the check above, so a refresh without a session leaves the wind-down running.
  cancelRestoreAndStop();
  const auto& context = *focus->lifecycle();
  // Any phase other than Running, such as a pause, asks for the restore state instead of active
  // blocking.
  auto state = std::holds_alternative<Running>(context.phase) ? XPC::WebsiteBlockingConfiguration::State::active
                                                              : XPC::WebsiteBlockingConfiguration::State::restore;
  auto service = focus->environment().websiteBlocking;
  if (!service) return;
  // Each refresh sends its own snapshot; they are neither kept nor
  // cancelled.
  MainActor::startTask(
      [service, configuration = configuration(context.session, state, std::nullopt)]() -> Async<void> {
        try {
          auto sending = service->startWebsiteBlocking(configuration);
          co_await std::move(sending);
        } catch (...) {
          Log::logger::warning(Log::Domains::App{}, "Failed to update Focus website blocking state",
                               Foundation::currentError());
        }
      },
      "Focus website blocking");
}

void Focus::WebsiteBlocker::cancelRestoreAndStop() {
  if (restoreAndStopTask_) restoreAndStopTask_->cancel();
  restoreAndStopTask_.reset();
  // Clearing the generation as well keeps a cancelled task that is already past its wait from
  // treating the handle as its own.
  restoreAndStopGeneration_.reset();
}

// Forgets all snoozes and pending work locally without telling the service; a caller that wants
// the lists updated has to refresh or stop afterwards.
void Focus::WebsiteBlocker::reset() {
  cancelRestoreAndStop();
  for (auto& [host, task] : snoozeTasks_) task.cancel();
  snoozeTasks_.clear();
  snoozedHosts_.clear();
}

void Focus::WebsiteBlocker::requestWebsiteRestoreAndStop() {
  cancelRestoreAndStop();
  auto focus = focus_.lock();
  std::shared_ptr<FocusWebsiteBlockingService> service = focus ? focus->environment().websiteBlocking : nullptr;
  if (!service) return;
  // Without a session there is nothing to build a restore configuration from, so the service is
  // stopped at once.
  if (!focus->lifecycle()) {
    MainActor::startTask(
        [service]() -> Async<void> {
          try {
            auto sending = service->stopWebsiteBlocking();
            co_await std::move(sending);
          } catch (...) {
            Log::logger::warning(Log::Domains::App{}, "Failed to stop Focus website blocking",
                                 Foundation::currentError());
          }
        },
        "Focus website stop");
    return;
  }
  auto restore = configuration(focus->lifecycle()->session, XPC::WebsiteBlockingConfiguration::State::restore,
                               kRestoreServiceExpiration);
  // Marks this request as the latest, so the task can tell at its end whether the stored handle is
  // still its own.
  auto generation = ++nextRestoreAndStopGeneration_;
  restoreAndStopGeneration_ = generation;
  std::weak_ptr<WebsiteBlocker> weak = weak_from_this();
  auto clock = focus->environment().clock;
  restoreAndStopTask_ = MainActor::startTask(
      [weak, service, clock, restore, generation]() -> Async<void> {
        try {
          auto sending = service->startWebsiteBlocking(restore);
          co_await std::move(sending);
        } catch (...) {
          // A failed restore is only logged; the wait and the stop below still follow, so blocking
          // is not left on because of it.
          Log::logger::warning(Log::Domains::App{}, "Failed to start Focus website restore mode",
                               Foundation::currentError());
        }
        try {
          co_await clock->sleep(websiteSecondsDuration(kRestoreServiceExpiration));
        } catch (const Foundation::CancellationError&) {
          // Returning here skips the stop, which is how a refresh during the wait keeps its newly
          // sent state.
          co_return;
        }
        try {
          auto sending = service->stopWebsiteBlocking();
          co_await std::move(sending);
        } catch (...) {
          Log::logger::warning(Log::Domains::App{}, "Failed to stop Focus website blocking after restore",
                               Foundation::currentError());
        }
        auto self = weak.lock();
        // If task 1 finishes after request 2 has stored its handle, 1 differs from 2 and the newer
        // handle is left in place.
        if (self && self->restoreAndStopGeneration_ == generation) {
          // This task's own handle: dropped, not cancelled.
          self->restoreAndStopTask_.reset();
          self->restoreAndStopGeneration_.reset();
        }
      },
      "Focus website restore");
}

std::optional<std::pair<Foundation::URL, std::string>> Focus::WebsiteBlocker::snoozeTarget(std::string_view redirect) {
  // Checked before any copying or decoding, so the work per request stays bounded.
  if (redirect.size() > kMaximumRedirectLength) return std::nullopt;
  std::vector<std::string> candidates{std::string(redirect)};
  if (auto decoded = percentDecoded(redirect)) candidates.push_back(std::move(*decoded));
  for (const auto& candidate : candidates) {
    auto url = Foundation::URL::fromString(candidate);
    if (!url) continue;
    // Only a web page is a target: other schemes would make the helper
    // load something that is no website in the browser.
    auto scheme = lowercased(url->scheme());
    if (scheme != "http" && scheme != "https") continue;
    auto host = lowercased(url->host());
    if (host.empty()) continue;
    return std::make_pair(*url, std::string(droppingWww(host)));
  }
  return std::nullopt;
}

void Focus::WebsiteBlocker::snooze(const std::string& redirectURL, const std::string& sessionId, double duration) {
  auto target = snoozeTarget(redirectURL);
  if (!target) return;
  auto focus = focus_.lock();
  // The request comes from a page of a session that has ended or been replaced. There is nothing
  // to snooze, so only the page itself is brought back.
  if (!focus || !focus->lifecycle() || focus->lifecycle()->session.id != sessionId) {
    restoreWebsiteInFrontmostBrowser(target->first);
    return;
  }
  const auto& host = target->second;
  // A running snooze is not extended.
  if (snoozedHosts_.contains(host)) return;
  snoozedHosts_.insert(host);
  focus->trackSnoozedWebsiteEvent(host);
  // Must follow the insert, because the configuration sent here reads snoozedHosts_.
  refreshWebsiteBlockingState();
  std::weak_ptr<WebsiteBlocker> weak = weak_from_this();
  auto task = MainActor::startTask(
      [weak, clock = focus->environment().clock, sleep = websiteSecondsDuration(duration), host]() -> Async<void> {
        try {
          co_await clock->sleep(sleep);
        } catch (const Foundation::CancellationError&) {
          co_return;
        }
        auto self = weak.lock();
        if (!self) co_return;
        self->snoozeTasks_.erase(host);
        // Removing the host both makes it snoozable again and lets the refresh below put it back
        // under the session's rules; in the reverse order the refresh would still send it as
        // snoozed.
        self->snoozedHosts_.erase(host);
        self->refreshWebsiteBlockingState();
      },
      "Focus website snooze");
  if (auto found = snoozeTasks_.find(host); found != snoozeTasks_.end()) {
    // A leftover task for the same host is cancelled, or its wake-up would end the new snooze
    // early.
    found->second.cancel();
    found->second = std::move(task);
  } else {
    snoozeTasks_.emplace(host, std::move(task));
  }
}

// Acts only when the frontmost app is a known browser, since that is where the page is loaded;
// with another app in front, or no isWebBrowser function set, nothing happens.
void Focus::WebsiteBlocker::restoreWebsiteInFrontmostBrowser(const Foundation::URL& url) {
  auto focus = focus_.lock();
  if (!focus || !focus->environment().workspace || !focus->environment().websiteBlocking) return;
  auto frontmost = focus->environment().workspace->frontmostApplication();
  if (!frontmost || !frontmost->bundleIdentifier) return;
  const auto& isBrowser = focus->environment().isWebBrowser;
  if (!isBrowser || !isBrowser(*frontmost->bundleIdentifier)) return;
  MainActor::startTask(
      [service = focus->environment().websiteBlocking, url, browser = *frontmost->bundleIdentifier]() -> Async<void> {
        try {
          auto sending = service->restoreWebsiteInBrowser(url, browser);
          co_await std::move(sending);
        } catch (...) {
          Log::logger::warning(Log::Domains::App{}, "Failed to restore website in frontmost browser",
                               Foundation::currentError(), false, [&browser, &url](Log::MessageEvent& event) {
                                 event.metadata().set("Bundle ID", Log::MetadataValue(browser));
                                 event.metadata().set("URL", Log::MetadataValue(url.absoluteString()));
                               });
        }
      },
      "Focus website restore in browser");
}

}  // namespace tolvane
