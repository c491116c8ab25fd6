#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "AppKit/NSRunningApplication.hpp"
#include "Foundation/URL.hpp"
#include "TolvaneKit/Concurrency/Actor.hpp"
#include "TolvaneKit/Concurrency/Clock.hpp"
#include "TolvaneKit/Concurrency/Task.hpp"
#include "TolvaneMacOSUtils/Workspace/NSWorkspace+WebBrowser.hpp"
#include "TolvaneMacOSUtils/XPC/XPC+Accessibility+WebsiteBlocking.hpp"

namespace tolvane::MacOSAccessibility {

// The website blocker of a focus session: a polling loop over the
// frontmost browser's active tab that replaces a blocked page with the
// focus-session page (and counts it, announces it, logs it), and sends
// such pages back to their original address once their site is allowed
// again or the session is over. Reading and replacing a tab go through the
// browser's AppleScript (a child process), or its address bar through
// accessibility (Firefox-engine browsers, and dia when its script fails).
//
// An actor: the count and the loop live on its strand; the accessibility
// work hops to the main actor. Shared ownership (`make`); the worker owns
// it and the loop task holds it while it runs.
class WebsiteBlocker : public std::enable_shared_from_this<WebsiteBlocker> {
 public:
  using Configuration = XPC::WebsiteBlockingConfiguration;
  using Mode = Configuration::Mode;
  using WebBrowser = NSWorkspace::WebBrowser;
  // Runs an AppleScript text in a child process and returns its standard
  // output; throws when it cannot run or fails.
  using ScriptRunner = std::function<Async<std::string>(std::string script)>;

  struct Environment {
    // Times the polls, the restore expiry and the delayed Return; the
    // continuous clock when none is given.
    std::shared_ptr<const Clock> clock;
    // `AppleScript::runAsSubprocess` when none is given.
    ScriptRunner runScript;
  };

  static std::shared_ptr<WebsiteBlocker> make(Environment environment = {});

  // The polling loop: until the calling task is cancelled, the restore
  // expiry passes, or (restoring) no redirected tab is left. Never throws.
  Async<void> start(Configuration configuration);
  // Loads `url` into the browser's active tab; whether that worked.
  Async<bool> replaceActiveTab(Foundation::URL url, WebBrowser browser);
  // The web address (http or https) of the browser's active tab, or
  // nothing.
  Async<std::optional<Foundation::URL>> activeTabURL(AppKit::NSRunningApplication app, WebBrowser browser);
  // Tabs redirected and not yet sent back.
  Async<std::int64_t> blockedWebsiteCount();

  // --- The rules, as pure functions ---------------------------------------

  // The page's host, percent-decoded, lowercased, without one leading
  // "www."; nothing without a host.
  static std::optional<std::string> normalizedHost(const Foundation::URL& url);
  static bool isFocusSessionPage(const Foundation::URL& url);
  static bool isBlocked(const Foundation::URL& url, const Mode& mode);
  static bool matches(std::string_view host, std::string_view pattern);
  static std::string wildcardExpression(std::string_view pattern);
  // The page's address with the 23 characters of a query value escaped.
  static std::string encodedRedirectTarget(const Foundation::URL& url);
  static std::optional<Foundation::URL> redirectURL(std::string_view encodedURL, std::string_view sessionId,
                                                    std::optional<double> snoozeDuration);
  static std::optional<Foundation::URL> originalURL(const Foundation::URL& redirect);
  // A URL with a scheme unchanged, else "https://" in front; nothing when
  // that does not parse.
  static std::optional<Foundation::URL> withDefaultScheme(const Foundation::URL& url);

  // The scripts: read the active tab's address, replace it, type Return.
  // A name that cannot be one string literal throws `AppleScript::Error`
  // (`invalidText`).
  static std::string activeTabURLScript(std::string_view application, std::string_view document);
  static std::string setActiveTabURLScript(const Foundation::URL& url, std::string_view application,
                                           std::string_view document);
  static std::string pressReturnScript();

 private:
  explicit WebsiteBlocker(Environment environment);

  // On the actor.
  Async<void> run(Configuration configuration);
  Async<void> handleActiveEvent(Foundation::URL url, WebBrowser browser, Configuration configuration);
  Async<void> handleRestoreEvent(Foundation::URL url, WebBrowser browser);
  Async<std::optional<Foundation::URL>> readActiveTab(AppKit::NSRunningApplication app, WebBrowser browser);
  Async<bool> replace(Foundation::URL url, WebBrowser browser);
  Async<bool> runScript(std::string script);
  // Waits on the clock; a cancelled wait just ends.
  Async<void> pause(Duration duration);
  void adjustCount(std::int64_t change);

  const Environment environment_;
  Actor actor_{"WebsiteBlocker"};
  std::int64_t blockedWebsiteCount_ = 0;  // on actor_
};

}  // namespace tolvane::MacOSAccessibility
