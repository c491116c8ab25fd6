#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "AppKit/NSRunningApplication.hpp"
#include "TolvaneDesktopApp/Records/SnippetsRequests.hpp"
#include "TolvaneDesktopApp/Snippets/SnippetActor+Configuration.hpp"
#include "TolvaneDesktopApp/Snippets/SnippetActor+Injector+Content.hpp"
#include "TolvaneDesktopApp/Snippets/SnippetActor+Parser.hpp"
#include "TolvaneDesktopApp/Snippets/SystemSnippet.hpp"
#include "TolvaneKit/Concurrency/Clock.hpp"
#include "TolvaneKit/Concurrency/Task.hpp"
#include "TolvaneMacOSUtils/XPC/XPC+Accessibility+SnippetInjection.hpp"

namespace tolvane::SnippetActor {

// The snippet an expansion used: its backend identifier, if any, and the
// matched keyword.
struct SnippetInfo {
  std::optional<std::string> id;
  std::string keyword;
  bool operator==(const SnippetInfo&) const = default;
};

// What one expansion did: the snippet, the replaced text, the inserted text
// (the snippet's plain text followed by the kept delimiter) and whether the
// helper moved the cursor.
struct Outcome {
  SnippetInfo snippet;
  std::string replacing;
  std::string content;
  bool cursorDidMove = false;
  bool operator==(const Outcome&) const = default;
};

// What expansions take from the rest of the system, so that tests can
// stand in for it. `standard()` is the program's.
struct InjectionEnvironment {
  using Payload = XPC::Accessibility::Request::StartSnippetInjection::Payload;
  using Reply = XPC::Accessibility::Response::InjectSnippet;

  // Main actor: asks the main page to resolve a snippet.
  std::function<Async<SnippetExpandOutput>(SnippetExpandInput)> expandSnippet;
  // Main actor: hands one injection to the accessibility helper; cancelling
  // the caller tells the helper to cancel the same operation.
  std::function<Async<Reply>(std::string operationId, Payload payload)> inject;
  // Main actor: the application with the typing focus, if the window
  // server names one.
  std::function<std::optional<AppKit::NSRunningApplication>()> typingFocusApplication;
  // Plays a system sound by name (the beep for an unknown one).
  std::function<void(const std::string&)> playSound;
  // A new operation identifier (a random UUID's text).
  std::function<std::string()> operationId;
  // The pre-injection, argument and undo waits, and system uptime.
  std::shared_ptr<const Clock> continuous;

  static InjectionEnvironment standard();
};

// The expansion settings and the current injection request. Lives on the
// snippet actor; the director owns one, and "snippets.expand" makes its own
// for one request.
class Injector {
 public:
  class Request;
  using Callback = std::function<void(Outcome)>;

  explicit Injector(const Configuration& configuration,
                    InjectionEnvironment environment = InjectionEnvironment::standard());

  // Takes the mode, response time, excluded identifiers and sound.
  void apply(const Configuration& configuration);

  // On the snippet actor: types `text` (and `html`) into the application
  // with the typing focus now, with this injector's response time and
  // sound; no excluded applications, no undo window. Every failure,
  // cancellation included, is thrown.
  Async<void> expand(std::string text, std::optional<std::string> html);

  Configuration::Expansion mode;
  Configuration::ResponseTime responseTime = Configuration::ResponseTime::default_;
  std::set<std::string> excludedBundleIds;
  std::optional<std::string> sound;
  std::shared_ptr<Request> request;

  const InjectionEnvironment& environment() const { return environment_; }

 private:
  InjectionEnvironment environment_;
};

// One keyword match's injection: waits behind an earlier request, resolves
// the content, waits the pre-injection delay, hands the expansion to the
// helper and keeps a short undo window; every keystroke after the match
// continues, cancels or (while the content is resolved) is refused.
//
// Its work runs as one task on the main actor; the director calls `make`
// and `refresh` on the snippet actor. The state they share sits behind one
// mutex, held for single reads and writes only. Releasing the request
// cancels its task.
class Injector::Request {
 public:
  enum class Input { unregistered, continued, cancelled };
  enum class Injection { unstarted, awaitingContent, registered, injected };

  struct Shared;

  // The seconds an undo stays possible after the replacement.
  static constexpr double kPostInjectionDelay = 0.8;
  // The longest any one wait of the request lasts.
  static constexpr double kLongestWait = 1.5;

  static std::shared_ptr<Request> make(std::string keyword, KeywordSnippet snippet, Configuration::Expansion mode,
                                       Configuration::ResponseTime responseTime, std::string buffer,
                                       std::set<std::string> excluded, double timestamp,
                                       std::shared_ptr<Request> previous, std::optional<std::string> sound,
                                       Callback callback, InjectionEnvironment environment);
  ~Request();
  Request(const Request&) = delete;
  Request& operator=(const Request&) = delete;

  // Reports one keystroke after the match (`buffer` the typed buffer after
  // it). False only while the content is being resolved.
  bool refresh(std::string buffer, bool backspaced);

  Input input() const;
  Injection injection() const;
  // The request's task while it runs.
  std::optional<Task<Outcome>> task() const;

 private:
  explicit Request(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
  std::shared_ptr<Shared> shared_;
};

// The payload response time of a configured one.
XPC::Accessibility::Request::StartSnippetInjection::ResponseTime payloadResponseTime(
    Configuration::ResponseTime responseTime);

}  // namespace tolvane::SnippetActor
