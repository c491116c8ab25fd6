/*
 * Checks service addresses for a crash-report client and turns each breadcrumb, user id and test
 * event into one line of text for record. Messages, categories and ids from the caller pass
 * through redact first; the test events are fixed texts. testCrash records its event before it
 * aborts the process.
 */
#include "SentryClient.hpp"

#include <boost/url/parse.hpp>

#include <cstdio>
#include <cstdlib>

#include <fmt/format.h>

namespace tolvane_host {

std::optional<std::string> dsnProblem(const std::string& dsn) {
  auto parsed = boost::urls::parse_absolute_uri(dsn);
  if (!parsed) return "not an absolute URL";
  const auto& url = *parsed;
  if (url.scheme() != "https" && url.scheme() != "http") return "unsupported scheme";
  if (!url.has_userinfo() || url.encoded_user().empty()) return "missing public key";
  if (url.encoded_host().empty()) return "missing host";
  std::string_view path = url.encoded_path();
  // The project id is what follows the last slash and must be all digits: "/path/42" gives 42,
  // while "/42/" gives an empty id and is refused.
  auto slash = path.rfind('/');
  std::string_view project = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
  if (project.empty() || project.find_first_not_of("0123456789") != std::string_view::npos) {
    return "missing project id";
  }
  if (url.has_query() || url.has_fragment()) return "unexpected query or fragment";
  return std::nullopt;
}

SentryClient::SentryClient(SentryOptions options) : options_(std::move(options)) {}

std::string SentryClient::redact(std::string text) const {
  for (const auto& [secret, marker] : options_.redactions) {
    // An empty secret would match at every position, and the loop below would never end.
    if (secret.empty()) continue;
    // The search resumes behind the inserted marker, so a marker that contains its own secret is
    // not replaced again.
    for (auto at = text.find(secret); at != std::string::npos; at = text.find(secret, at + marker.size())) {
      text.replace(at, secret.size(), marker);
    }
  }
  return text;
}

void SentryClient::addBreadcrumb(const std::string& message, Level level, double secondsSince1970,
                                 const std::string& category) {
  record(
      fmt::format("breadcrumb {} {} {:.3f} {}", levelName(level), redact(category), secondsSince1970, redact(message)));
}

void SentryClient::setUserId(const std::string& userId) { record("user " + redact(userId)); }

void SentryClient::testError() { record("event error Test error"); }

std::string SentryClient::testPanic() {
  record("event panic Test panic");
  return "Test panic";
}

void SentryClient::testCrash() {
  record("event crash Test crash");
  std::fputs("tolvane_host: test crash requested\n", stderr);
  std::fflush(stderr);
  std::abort();
}

}  // namespace tolvane_host
