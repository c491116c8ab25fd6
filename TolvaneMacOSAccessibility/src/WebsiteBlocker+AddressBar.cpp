// Reading and replacing the active tab's address: the browser's
// AppleScript in a child process, or its address bar through
// accessibility.
#include <chrono>
#include <optional>
#include <string>
#include <utility>

#include "AppKit/NSWorkspace.hpp"
#include "TolvaneFoundation/String+Helpers.hpp"
#include "TolvaneKit/Concurrency/MainActor+Task.hpp"
#include "TolvaneKit/Concurrency/MainActor.hpp"
#include "TolvaneKit/Text/String.hpp"
#include "TolvaneMacOSAccessibility/WebsiteBlocker.hpp"
#include "TolvaneMacOSUtils/Accessibility/AXUIElement+Names.hpp"
#include "TolvaneMacOSUtils/Accessibility/AXUIElement+Operations.hpp"
#include "TolvaneMacOSUtils/AppleScript/AppleScript+Error.hpp"
#include "TolvaneMacOSUtils/AppleScript/AppleScript+StringLiteral.hpp"

namespace tolvane::MacOSAccessibility {

namespace {

using AX = AXUIElement::Attribute<>;
using Engine = NSWorkspace::WebBrowser::Engine;

// These identifiers are compared for exact equality, so a control that the browser names
// differently is simply not found.
constexpr std::string_view kFirefoxField = "urlbar-input";
constexpr std::string_view kFirefoxGoButton = "urlbar-go-button";
constexpr std::string_view kFirefoxFirstResult = "urlbarView-row-1141-inner";
constexpr std::string_view kDiaField = "navigationBarAssistantBarTextField";
constexpr std::string_view kDiaButton = "commandBarToolbarButton";
constexpr auto kReturnDelay = std::chrono::milliseconds(100);

// A web address from a browser's text: parsed, "https://" in front when it
// has no scheme, and only for the two web schemes.
std::optional<Foundation::URL> webAddress(const std::string& text) {
  auto url = Foundation::URL::fromString(text);
  if (!url) return std::nullopt;
  // The default scheme is added before the scheme is checked, so a bare host name passes while
  // text with another scheme, such as file, is refused.
  auto withScheme = WebsiteBlocker::withDefaultScheme(*url);
  if (!withScheme) return std::nullopt;
  auto scheme = withScheme->scheme();
  if (scheme != "http" && scheme != "https") return std::nullopt;
  return withScheme;
}

// Runs `body` on the main actor and returns its result there, back on the
// caller's executor.
template <class F>
Async<std::invoke_result_t<F&>> onMainActor(F body) {
  using Result = std::invoke_result_t<F&>;
  // The body moves into the task's own closure, so it does not depend on this frame. Callers
  // capture values such as the process id and the URL, not references to their locals.
  auto work = [body = std::move(body)]() mutable -> Async<Result> { co_return body(); };
  auto task = MainActor::startChildTask(std::move(work));
  co_return co_await task.value();
}

// Switches the browser's enhanced interface on for one read or write and
// puts back what it was, when that could be read.
class EnhancedInterfaceScope {
 public:
  // Has to be created before the element search, which then runs with the enhanced interface on.
  // The destructor restores the setting on every way out, exceptions included.
  explicit EnhancedInterfaceScope(AXUIElement application) : application_(application) {
    try {
      // An attribute without a value counts as off and is switched off again at the end. A read
      // that fails leaves saved_ empty, and then the destructor changes nothing.
      saved_ = application_.attribute(AX::isEnhancedUI()).value_or(false);
    } catch (const AXUIElement::Error&) {
      saved_.reset();
    }
    application_.set(AX::isEnhancedUI(), true);
  }
  ~EnhancedInterfaceScope() {
    if (saved_) application_.set(AX::isEnhancedUI(), *saved_);
  }
  // A copy would restore the setting a second time, and possibly too early, while the first scope
  // still needs it.
  EnhancedInterfaceScope(const EnhancedInterfaceScope&) = delete;
  EnhancedInterfaceScope& operator=(const EnhancedInterfaceScope&) = delete;

 private:
  AXUIElement application_;
  std::optional<bool> saved_;
};

// An element without a DOM identifier never matches. The result is empty when no descendant
// carries the identifier.
std::optional<AXUIElement> findByDOMIdentifier(const AXUIElement& root, std::string_view identifier) {
  return root.firstDescendent([identifier](const AXUIElement& element) { return element[AX::domID()] == identifier; });
}

std::optional<AXUIElement> findByIdentifier(const AXUIElement& root, std::string_view identifier) {
  return root.firstDescendent(
      [identifier](const AXUIElement& element) { return element[AX::identifier()] == identifier; });
}

std::optional<std::string> readFirefoxAddressBar(pid_t pid) {
  auto front = AppKit::NSWorkspace::shared().frontmostApplication();
  // A browser that is not in front is left alone: the check comes before the enhanced interface is
  // touched.
  if (!front || front->processIdentifier != pid) return std::nullopt;
  auto application = AXUIElement::application(pid);
  EnhancedInterfaceScope enhanced(application);
  auto field = findByDOMIdentifier(application, kFirefoxField);
  if (!field) return std::nullopt;
  // A focused field is being edited: its text is not the page's address.
  auto focused = (*field)[AX::isFocused()];
  // An unknown focus state is treated as focused, so text is returned only when the field is known
  // not to be in use.
  if (!focused || *focused) return std::nullopt;
  auto value = (*field)[AX::value<std::string>()];
  if (!value || value->empty()) return std::nullopt;
  return value;
}

// Types Return into the frontmost application after `delay`, from a task
// of its own that nobody waits for or stops: it ends with its script.
void pressReturnLater(const WebsiteBlocker::ScriptRunner& runScript, std::shared_ptr<const Clock> clock,
                      Duration delay) {
  // The closure holds its own copies of the runner and the clock, because the detached task can
  // outlive the function that started it.
  auto press = [runScript, clock = std::move(clock), delay]() -> Async<void> {
    // A zero delay skips the sleep altogether, which replaceDiaAddressBar uses once its button has
    // failed.
    if (delay > Duration{0}) {
      try {
        auto sleeping = clock->sleep(delay);
        co_await std::move(sleeping);
      } catch (const Foundation::CancellationError&) {
        // Typed at once, then.
      }
    }
    try {
      auto script = WebsiteBlocker::pressReturnScript();
      auto running = runScript(std::move(script));
      co_await std::move(running);
    } catch (...) {
      // Nobody reads its outcome.
    }
  };
  MainActor::startDetachedTask(std::move(press));
}

// Throws `AXUIElement::Error` from the writes and presses.
bool replaceFirefoxAddressBar(const Foundation::URL& url, pid_t pid, const WebsiteBlocker::ScriptRunner& runScript,
                              const std::shared_ptr<const Clock>& clock) {
  // Writes the address into the field, then confirms it by the first means that works: the go
  // button, the first result row, or a Return key typed a little later.
  auto application = AXUIElement::application(pid);
  EnhancedInterfaceScope enhanced(application);
  auto field = findByDOMIdentifier(application, kFirefoxField);
  if (!field) return false;
  // The address bar is left alone while the user edits it.
  auto focused = (*field)[AX::isFocused()];
  if (!focused || *focused) return false;
  // An error here leaves the function through the scope, which restores the interface setting, and
  // replace turns it into false.
  field->setAttribute(AX::value<std::string>(), url.absoluteString());
  // Searched for after the write, so the search sees the controls as they are with the new address
  // in the field.
  auto go = findByDOMIdentifier(application, kFirefoxGoButton);
  if (!go) go = findByDOMIdentifier(application, kFirefoxFirstResult);
  bool pressed = false;
  if (go) {
    try {
      go->action(AXUIElement::Action::press());
      pressed = true;
    } catch (const AXUIElement::Error&) {
      // A refused press is not a failure of the replacement; it only leads to the Return key
      // below.
      pressed = false;
    }
  }
  // The script runs on its own after 100 ms, so the true returned below means that the address was
  // written, not that the page has loaded.
  if (!pressed) pressReturnLater(runScript, clock, kReturnDelay);
  return true;
}

bool replaceDiaAddressBar(const Foundation::URL& url, pid_t pid, const WebsiteBlocker::ScriptRunner& runScript,
                          const std::shared_ptr<const Clock>& clock) {
  auto application = AXUIElement::application(pid);
  if (auto field = findByIdentifier(application, kDiaField)) {
    field->setAttribute(AX::value<std::string>(), url.absoluteString());
  }
  if (auto button = findByIdentifier(application, kDiaButton)) {
    // A press that throws is replaced by a Return typed without delay. An error from writing the
    // field is not caught here but in replace.
    try {
      button->action(AXUIElement::Action::press());
    } catch (const AXUIElement::Error&) {
      pressReturnLater(runScript, clock, Duration{0});
    }
  }
  return true;
}

// When several instances share the bundle identifier, the first in the list is used; with none
// running the result is empty.
std::optional<AppKit::NSRunningApplication> firstRunning(const NSWorkspace::WebBrowser& browser) {
  auto running = AppKit::NSWorkspace::shared().runningApplicationsWithBundleIdentifier(browser.bundleIdentifier());
  if (running.empty()) return std::nullopt;
  return running.front();
}

}  // namespace

// The test for a running application matters because a tell block would otherwise launch it. When
// it is not running the script returns an empty string, which readActiveTab takes as no address.
// The document is inserted unquoted, since it is an AppleScript expression and not text, so it
// must be valid syntax as it stands.
std::string WebsiteBlocker::activeTabURLScript(std::string_view application, std::string_view document) {
  auto name = AppleScript::stringLiteral(application);
  return "if application " + name + " is running then\n" + "  tell application " + name + "\n" +
         " set currentURL to URL of " + std::string(document) + "\n" + " return currentURL\n" + "end tell\n" +
         "else\n" + "  return \"\"\n" + "end if";
}

// The name and the address are both turned into string literals, so quotes in them cannot end the
// string early. Making a literal can throw AppleScript::Error, which replace catches.
std::string WebsiteBlocker::setActiveTabURLScript(const Foundation::URL& url, std::string_view application,
                                                  std::string_view document) {
  return "tell application " + AppleScript::stringLiteral(application) + "\n" + "  set URL of " +
         std::string(document) + " to " + AppleScript::stringLiteral(url.absoluteString()) + "\n" + "end tell";
}

// A key code sent through System Events goes to whichever application is in front when the script
// runs, so no target is named.
std::string WebsiteBlocker::pressReturnScript() {
  return "tell application " + AppleScript::stringLiteral("System Events") + "\n  key code 36\nend tell";
}

// Reduces a script to whether it ran: its output is dropped, and any exception, cancellation
// included, becomes false.
Async<bool> WebsiteBlocker::runScript(std::string script) {
  try {
    auto running = environment_.runScript(std::move(script));
    co_await std::move(running);
    co_return true;
  } catch (...) {
    co_return false;
  }
}

// An empty result covers every reason for having no address, from a failed read to a scheme that
// is not a web scheme, so callers cannot tell them apart.
Async<std::optional<Foundation::URL>> WebsiteBlocker::readActiveTab(AppKit::NSRunningApplication app,
                                                                    WebBrowser browser) {
  if (browser.engine() == Engine::firefox) {
    // Only the process id is handed to the main actor, where the accessibility read takes place.
    pid_t pid = app.processIdentifier;
    auto reading = onMainActor([pid] { return readFirefoxAddressBar(pid); });
    auto text = co_await std::move(reading);
    if (!text) co_return std::nullopt;
    co_return webAddress(*text);
  }
  auto name = browser.appleScriptName();
  auto document = browser.appleScriptActiveTabDocument();
  // A browser without a script name or a tab expression cannot be asked through AppleScript and
  // has no other way of being read here.
  if (!name || !document) co_return std::nullopt;
  std::string output;
  try {
    auto running = environment_.runScript(activeTabURLScript(*name, *document));
    output = co_await std::move(running);
  } catch (...) {
    co_return std::nullopt;
  }
  // White space and line breaks as Unicode counts them: a browser may end
  // its answer with any of them.
  auto text = std::string(trimmingWhitespacesAndNewlines(output));
  // Also the case of a browser that is not running, for which the script returns an empty string.
  if (text.empty()) co_return std::nullopt;
  co_return webAddress(text);
}

Async<bool> WebsiteBlocker::replace(Foundation::URL url, WebBrowser browser) {
  // Copied out of the environment so that the closures below, and a Return key typed later, hold
  // their own and do not reach back into this object.
  auto runner = environment_.runScript;
  auto clock = environment_.clock;
  if (browser.engine() == Engine::firefox) {
    auto running = firstRunning(browser);
    if (!running) co_return false;
    pid_t pid = running->processIdentifier;
    auto replacing = onMainActor([url, pid, runner, clock] {
      // Accessibility errors are caught inside the closure, so the task yields false for a failed
      // write and the exception does not have to cross back from the main actor.
      try {
        return replaceFirefoxAddressBar(url, pid, runner, clock);
      } catch (const AXUIElement::Error&) {
        return false;
      }
    });
    co_return co_await std::move(replacing);
  }
  auto name = browser.appleScriptName();
  auto document = browser.appleScriptActiveTabDocument();
  if (!name || !document) co_return false;
  std::string script;
  try {
    script = setActiveTabURLScript(url, *name, *document);
  } catch (const AppleScript::Error&) {
    // A name that cannot be one literal: as a script that failed.
    co_return false;
  }
  auto scripted = runScript(std::move(script));
  bool succeeded = co_await std::move(scripted);
  // Only Dia has a second way. For every other browser the script's result is final, and for Dia
  // the address bar is tried only after the script has failed.
  if (succeeded || browser != WebBrowser::dia) co_return succeeded;
  auto running = firstRunning(browser);
  if (!running) co_return false;
  pid_t pid = running->processIdentifier;
  auto replacing = onMainActor([url, pid, runner, clock] {
    try {
      return replaceDiaAddressBar(url, pid, runner, clock);
    } catch (const AXUIElement::Error&) {
      return false;
    }
  });
  co_return co_await std::move(replacing);
}

}  // namespace tolvane::MacOSAccessibility
