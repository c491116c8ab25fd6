#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Foundation/URL.hpp"
#include "TolvaneDesktopApp/FocusSessions/Focus.hpp"
#include "TolvaneKit/Concurrency/Task.hpp"
#include "TolvaneMacOSUtils/XPC/XPC+Accessibility+WebsiteBlocking.hpp"

namespace tolvane {

// Tells the accessibility helper which hosts a session blocks or allows,
// re-sends that whenever something changes, runs the hour of restoring
// after a session, and handles website snoozes. Main actor only.
class Focus::WebsiteBlocker : public std::enable_shared_from_this<Focus::WebsiteBlocker> {
 public:
  // How long the helper keeps putting blocked pages back after a session.
  static constexpr double kRestoreServiceExpiration = 3600;

  explicit WebsiteBlocker(std::weak_ptr<Focus> focus);
  ~WebsiteBlocker();

  void refreshWebsiteBlockingState();
  void cancelRestoreAndStop();
  void reset();
  void requestWebsiteRestoreAndStop();
  void snooze(const std::string& redirectURL, const std::string& sessionId, double duration);
  void restoreWebsiteInFrontmostBrowser(const Foundation::URL& url);

  // The host rule: lowercased; a pattern with "*" matches the whole host
  // as a wildcard (no "www." handling), any other compares equal after one
  // leading "www." is removed from each.
  static bool hostMatches(std::string_view pattern, std::string_view host);
  // The pattern as a regular expression: "^", ".*" for "*", the 13 special
  // characters escaped, "$". Kept for the helper's rule; matching itself is
  // `wildcardMatches`.
  static std::string wildcardRegexPattern(std::string_view pattern);
  // Whether `text` matches `pattern` whole, "*" standing for any run of
  // characters; linear in the lengths, without backtracking.
  static bool wildcardMatches(std::string_view pattern, std::string_view text);
  std::vector<std::string> blockingHosts(const SessionInput& session) const;
  bool shouldKeepBlocking(std::string_view pattern) const;
  // The URL and its host (lowercased, one "www." removed) from the raw
  // text, else from its percent-decoded form; only http and https.
  static std::optional<std::pair<Foundation::URL, std::string>> snoozeTarget(std::string_view redirect);
  // The configuration for the session in a state.
  XPC::WebsiteBlockingConfiguration configuration(const SessionInput& session,
                                                  XPC::WebsiteBlockingConfiguration::State state,
                                                  std::optional<double> restoreServiceExpiration) const;

  const std::set<std::string>& snoozedHosts() const { return snoozedHosts_; }
  bool hasPendingRestoreAndStop() const { return restoreAndStopTask_.has_value(); }
  std::optional<std::uint64_t> restoreAndStopGeneration() const { return restoreAndStopGeneration_; }

 private:
  std::weak_ptr<Focus> focus_;
  std::optional<Task<void>> restoreAndStopTask_;
  std::optional<std::uint64_t> restoreAndStopGeneration_;
  std::uint64_t nextRestoreAndStopGeneration_ = 0;
  std::map<std::string, Task<void>> snoozeTasks_;
  std::set<std::string> snoozedHosts_;
};

}  // namespace tolvane
