#include "TolvaneMacOSAccessibility/WebsiteBlocker.hpp"

#include <chrono>
#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include <boost/url/parse.hpp>

#include "AppKit/NSWorkspace.hpp"
#include "Foundation/DistributedNotificationCenter.hpp"
#include "Foundation/Error.hpp"
#include "TolvaneKit/Build/BuildURLScheme.hpp"
#include "TolvaneKit/Text/String.hpp"
#include "TolvaneLog/Logger.hpp"
#include "TolvaneMacOSAccessibility/Log+Accessibility.hpp"
#include "TolvaneMacOSUtils/AppleScript/AppleScript+Runner.hpp"

namespace tolvane::MacOSAccessibility {

namespace {

// The maker's web site, whose focus-session page takes a blocked page's
// place. Written without "www.": the page test compares normalised hosts.
constexpr std::string_view kMakerDomain = "tolvane.com";
constexpr std::string_view kFocusSessionPath = "focus-session";
// The production build's bundle identifier: the main application observes
// this name whatever build the helper is.
constexpr std::string_view kBlockedNotificationName = "com.tolvane-m.macos.focus.websiteBlockedActivityEvent";

constexpr auto kIdlePoll = std::chrono::seconds(1);
constexpr auto kHandledPoll = std::chrono::seconds(2);

// The 23 characters a redirect target escapes.
constexpr std::string_view kRedirectEscaped = "=+&:,'\"#%/<>?@\\^`{|}[] ";
// The 13 characters a wildcard pattern escapes.
constexpr std::string_view kExpressionEscaped = ".^$+?()[]{}|\\";

std::string percentByte(unsigned char byte) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  return {'%', kHex[byte >> 4], kHex[byte & 0xF]};
}

bool isUnreserved(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

// A query value as a URL carries it: what a query may hold stays, every
// other byte is escaped, and so are the separators of items ("&", "=",
// "+", "#"), so a value can never add an item of its own.
std::string encodeQueryValue(std::string_view value) {
  static constexpr std::string_view kKept = "!$()*,;:@/?";
  std::string encoded;
  for (char c : value) {
    auto byte = static_cast<unsigned char>(c);
    if (isUnreserved(byte) || kKept.find(c) != std::string_view::npos) {
      encoded.push_back(c);
    } else {
      encoded += percentByte(byte);
    }
  }
  return encoded;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// One level of percent-decoding; nothing for a broken escape.
std::optional<std::string> percentDecoded(std::string_view text) {
  std::string decoded;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      decoded.push_back(text[i]);
      continue;
    }
    if (i + 2 >= text.size()) return std::nullopt;
    int high = hexValue(text[i + 1]);
    int low = hexValue(text[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    decoded.push_back(static_cast<char>(high * 16 + low));
    i += 2;
  }
  return decoded;
}

// The query's items in order, names and values still encoded.
std::vector<std::pair<std::string, std::string>> queryItems(const Foundation::URL& url) {
  std::vector<std::pair<std::string, std::string>> items;
  auto parsed = boost::urls::parse_uri_reference(url.absoluteString());
  if (!parsed || !parsed->has_query()) return items;
  std::string_view query = parsed->encoded_query();
  while (true) {
    auto end = query.find('&');
    auto item = query.substr(0, end);
    if (!item.empty()) {
      auto equals = item.find('=');
      if (equals == std::string_view::npos) {
        items.emplace_back(std::string(item), std::string());
      } else {
        items.emplace_back(std::string(item.substr(0, equals)), std::string(item.substr(equals + 1)));
      }
    }
    if (end == std::string_view::npos) break;
    query.remove_prefix(end + 1);
  }
  return items;
}

// The first decoded value of the item `name`.
std::optional<std::string> firstQueryValue(const Foundation::URL& url, std::string_view name) {
  for (const auto& [itemName, value] : queryItems(url)) {
    if (percentDecoded(itemName) == name) return percentDecoded(value);
  }
  return std::nullopt;
}

// Whether `host` matches the glob `pattern` whose only wildcard is "*":
// the language of the pattern's expression, matched without a regular
// expression engine's recursion over outside text.
bool globMatches(std::string_view host, std::string_view pattern) {
  std::size_t h = 0;
  std::size_t p = 0;
  std::optional<std::size_t> star;
  std::size_t resume = 0;
  while (h < host.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = h;
    } else if (p < pattern.size() && pattern[p] == host[h]) {
      ++p;
      ++h;
    } else if (star) {
      p = *star + 1;
      h = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

std::string_view withoutWWW(std::string_view text) { return text.starts_with("www.") ? text.substr(4) : text; }

bool isWebScheme(const std::string& scheme) { return scheme == "http" || scheme == "https"; }

void logCount(std::string_view message, std::optional<std::pair<std::string, std::string>> extra, std::int64_t count) {
  Log::logger::info(Log::Domains::Accessibility{}, Log::Message(std::string(message)), nullptr, false,
                    [&](Log::MessageEvent& event) {
                      if (extra) event.metadata().set(extra->first, extra->second);
                      event.metadata().set("Blocked Count", count);
                    });
}

}  // namespace

std::shared_ptr<WebsiteBlocker> WebsiteBlocker::make(Environment environment) {
  if (!environment.clock) environment.clock = continuousClock();
  if (!environment.runScript) {
    environment.runScript = [](std::string script) -> Async<std::string> {
      auto run = AppleScript::runAsSubprocess(std::move(script));
      co_return co_await std::move(run);
    };
  }
  return std::shared_ptr<WebsiteBlocker>(new WebsiteBlocker(std::move(environment)));
}

WebsiteBlocker::WebsiteBlocker(Environment environment) : environment_(std::move(environment)) {}

Async<void> WebsiteBlocker::start(Configuration configuration) {
  auto self = shared_from_this();
  auto loop = [self, configuration = std::move(configuration)]() -> Async<void> { co_await self->run(configuration); };
  co_await actor_.isolated(std::move(loop));
}

Async<bool> WebsiteBlocker::replaceActiveTab(Foundation::URL url, WebBrowser browser) {
  auto self = shared_from_this();
  auto work = [self, url = std::move(url), browser]() -> Async<bool> {
    auto replacing = self->replace(url, browser);
    co_return co_await std::move(replacing);
  };
  co_return co_await actor_.isolated(std::move(work));
}

Async<std::optional<Foundation::URL>> WebsiteBlocker::activeTabURL(AppKit::NSRunningApplication app,
                                                                   WebBrowser browser) {
  auto self = shared_from_this();
  auto work = [self, app = std::move(app), browser]() -> Async<std::optional<Foundation::URL>> {
    auto reading = self->readActiveTab(app, browser);
    co_return co_await std::move(reading);
  };
  co_return co_await actor_.isolated(std::move(work));
}

Async<std::int64_t> WebsiteBlocker::blockedWebsiteCount() {
  auto self = shared_from_this();
  auto read = [self]() -> Async<std::int64_t> { co_return self->blockedWebsiteCount_; };
  co_return co_await actor_.isolated(std::move(read));
}

void WebsiteBlocker::adjustCount(std::int64_t change) {
  actor_.preconditionIsolated();
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
  if (change > 0 && blockedWebsiteCount_ > kMax - change) {
    blockedWebsiteCount_ = kMax;
  } else if (change < 0 && blockedWebsiteCount_ < kMin - change) {
    blockedWebsiteCount_ = kMin;
  } else {
    blockedWebsiteCount_ += change;
  }
}

Async<void> WebsiteBlocker::pause(Duration duration) {
  try {
    auto sleeping = environment_.clock->sleep(duration);
    co_await std::move(sleeping);
  } catch (const Foundation::CancellationError&) {
    // The loop's condition sees the cancellation next.
  }
}

Async<void> WebsiteBlocker::run(Configuration configuration) {
  actor_.preconditionIsolated();
  std::optional<ClockInstant> startTime;
  if (configuration.restoreServiceExpiration) startTime = environment_.clock->now();
  while (!CurrentTask::isCancelled()) {
    if (startTime) {
      std::chrono::duration<double> elapsed = environment_.clock->now() - *startTime;
      if (elapsed.count() > *configuration.restoreServiceExpiration) {
        logCount("Website restore mode expired", std::nullopt, blockedWebsiteCount_);
        blockedWebsiteCount_ = 0;
        co_return;
      }
    }
    auto front = AppKit::NSWorkspace::shared().frontmostApplication();
    std::optional<WebBrowser> browser;
    if (front && front->bundleIdentifier) browser = WebBrowser::fromRawValue(*front->bundleIdentifier);
    if (!browser) {
      co_await pause(kIdlePoll);
      continue;
    }
    auto reading = readActiveTab(*front, *browser);
    auto url = co_await std::move(reading);
    if (!url) {
      co_await pause(kIdlePoll);
      continue;
    }
    if (configuration.state == Configuration::State::active) {
      auto handling = handleActiveEvent(*url, *browser, configuration);
      co_await std::move(handling);
    } else {
      if (blockedWebsiteCount_ < 1) co_return;
      auto handling = handleRestoreEvent(*url, *browser);
      co_await std::move(handling);
    }
    if (CurrentTask::isCancelled()) {
      Log::logger::debug(Log::Domains::Accessibility{}, Log::Message("The website blocking task was cancelled"));
      continue;
    }
    co_await pause(kHandledPoll);
  }
}

Async<void> WebsiteBlocker::handleActiveEvent(Foundation::URL url, WebBrowser browser, Configuration configuration) {
  if (isBlocked(url, configuration.mode)) {
    auto redirect = redirectURL(encodedRedirectTarget(url), configuration.id, configuration.snoozeDuration);
    if (redirect) {
      auto replacing = replace(*redirect, browser);
      bool replaced = co_await std::move(replacing);
      if (replaced) {
        adjustCount(1);
        if (auto host = normalizedHost(url)) {
          Foundation::DistributedNotificationCenter::defaultCenter().postNotificationName(
              std::string(kBlockedNotificationName), std::nullopt,
              {{"sessionId", configuration.id}, {"website", *host}});
          logCount("Website has been blocked", std::pair<std::string, std::string>{"Host", *host},
                   blockedWebsiteCount_);
        }
        co_return;
      }
    }
  }
  auto original = originalURL(url);
  if (!original || isBlocked(*original, configuration.mode)) co_return;
  auto replacing = replace(*original, browser);
  bool replaced = co_await std::move(replacing);
  if (!replaced) co_return;
  adjustCount(-1);
  std::optional<std::pair<std::string, std::string>> host;
  if (auto name = normalizedHost(*original)) host = std::pair<std::string, std::string>{"Host", *name};
  logCount("Website has been restored to the original URL", host, blockedWebsiteCount_);
}

Async<void> WebsiteBlocker::handleRestoreEvent(Foundation::URL url, WebBrowser browser) {
  auto original = originalURL(url);
  if (!original) co_return;
  auto replacing = replace(*original, browser);
  bool replaced = co_await std::move(replacing);
  if (!replaced) co_return;
  adjustCount(-1);
  logCount("Website has been redirected to the original URL",
           std::pair<std::string, std::string>{"Website", original->absoluteString()}, blockedWebsiteCount_);
}

// --- Rules ----------------------------------------------------------------------

std::optional<std::string> WebsiteBlocker::normalizedHost(const Foundation::URL& url) {
  auto parsed = boost::urls::parse_uri_reference(url.absoluteString());
  if (!parsed || !parsed->has_authority()) return std::nullopt;
  auto decoded = percentDecoded(parsed->encoded_host());
  if (!decoded || decoded->empty()) return std::nullopt;
  auto host = lowercased(*decoded);
  return std::string(withoutWWW(host));
}

bool WebsiteBlocker::isFocusSessionPage(const Foundation::URL& url) {
  auto host = normalizedHost(url);
  if (!host || *host != kMakerDomain) return false;
  auto parsed = boost::urls::parse_uri_reference(url.absoluteString());
  if (!parsed) return false;
  // The last component as the platform names it: trailing slashes do not
  // count, and the root has none.
  std::string_view path = parsed->encoded_path();
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  auto slash = path.rfind('/');
  auto last = slash == std::string_view::npos ? path : path.substr(slash + 1);
  return last == kFocusSessionPath;
}

bool WebsiteBlocker::matches(std::string_view host, std::string_view pattern) {
  auto lowerHost = lowercased(host);
  auto lowerPattern = lowercased(pattern);
  if (lowerPattern.find('*') != std::string::npos) return globMatches(lowerHost, lowerPattern);
  return withoutWWW(lowerHost) == withoutWWW(lowerPattern);
}

std::string WebsiteBlocker::wildcardExpression(std::string_view pattern) {
  std::string expression = "^";
  for (char c : pattern) {
    if (c == '*') {
      expression += ".*";
    } else if (kExpressionEscaped.find(c) != std::string_view::npos) {
      expression.push_back('\\');
      expression.push_back(c);
    } else {
      expression.push_back(c);
    }
  }
  return expression + "$";
}

bool WebsiteBlocker::isBlocked(const Foundation::URL& url, const Mode& mode) {
  auto host = normalizedHost(url);
  if (!host) return false;
  if (isFocusSessionPage(url)) return false;
  auto anyMatches = [&host](const std::vector<std::string>& hosts) {
    for (const auto& pattern : hosts) {
      if (matches(*host, pattern)) return true;
    }
    return false;
  };
  if (const auto* blacklist = std::get_if<Mode::Blacklist>(&mode.value)) return anyMatches(blacklist->hosts);
  const auto& whitelist = std::get<Mode::Whitelist>(mode.value);
  if (whitelist.hosts.empty()) return !whitelist.allowAllOnEmpty;
  return !anyMatches(whitelist.hosts);
}

std::string WebsiteBlocker::encodedRedirectTarget(const Foundation::URL& url) {
  std::string encoded;
  for (char c : url.absoluteString()) {
    if (kRedirectEscaped.find(c) != std::string_view::npos) {
      encoded += percentByte(static_cast<unsigned char>(c));
    } else {
      encoded.push_back(c);
    }
  }
  return encoded;
}

std::optional<Foundation::URL> WebsiteBlocker::redirectURL(std::string_view encodedURL, std::string_view sessionId,
                                                           std::optional<double> snoozeDuration) {
  std::string text = "https://" + std::string(kMakerDomain) + "/" + std::string(kFocusSessionPath);
  text += "?redirect_url=" + encodeQueryValue(encodedURL);
  text += "&session_id=" + encodeQueryValue(sessionId);
  text += "&scheme=" + encodeQueryValue(BuildURLScheme::tolvane().rawValue());
  // A duration that is not a finite number in range is left out: there is
  // no honest integer to give the page.
  constexpr double kLimit = 9223372036854775808.0;  // 2^63
  if (snoozeDuration && std::isfinite(*snoozeDuration) && *snoozeDuration > -kLimit - 1 &&
      std::trunc(*snoozeDuration) < kLimit && std::trunc(*snoozeDuration) >= -kLimit) {
    text += "&snooze_duration=" + std::to_string(static_cast<std::int64_t>(std::trunc(*snoozeDuration)));
  }
  return Foundation::URL::fromString(text);
}

std::optional<Foundation::URL> WebsiteBlocker::originalURL(const Foundation::URL& redirect) {
  if (!isFocusSessionPage(redirect)) return std::nullopt;
  auto scheme = firstQueryValue(redirect, "scheme");
  if (!scheme || *scheme != BuildURLScheme::tolvane().rawValue()) return std::nullopt;
  auto target = firstQueryValue(redirect, "redirect_url");
  if (!target) return std::nullopt;
  auto text = percentDecoded(*target);
  if (!text || text->empty()) return std::nullopt;
  // Characters a URL cannot hold are escaped; what is already escaped stays.
  std::string escaped;
  for (char c : *text) {
    auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte >= 0x7F || c == '"' || c == '<' || c == '>' || c == '\\' || c == '^' || c == '`' ||
        c == '{' || c == '|' || c == '}') {
      escaped += percentByte(byte);
    } else {
      escaped.push_back(c);
    }
  }
  auto url = Foundation::URL::fromString(escaped);
  if (!url) return std::nullopt;
  auto withScheme = withDefaultScheme(*url);
  // Only a web page is ever sent back: anyone can link to the focus-session
  // page, and a script address loaded into a tab would run in it.
  if (!withScheme || !isWebScheme(withScheme->scheme())) return std::nullopt;
  return withScheme;
}

std::optional<Foundation::URL> WebsiteBlocker::withDefaultScheme(const Foundation::URL& url) {
  if (!url.scheme().empty()) return url;
  return Foundation::URL::fromString("https://" + url.absoluteString());
}

}  // namespace tolvane::MacOSAccessibility
