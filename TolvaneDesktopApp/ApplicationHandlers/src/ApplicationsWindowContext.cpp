#include <string>
#include <string_view>
#include <utility>

#include "TolvaneDesktopApp/ApplicationHandlers/ApplicationSource.hpp"
#include "TolvaneDesktopApp/ApplicationHandlers/ApplicationsGetFrontmost.hpp"
#include "TolvaneDesktopApp/ApplicationHandlers/FrontmostServices.hpp"
#include "TolvaneKit/Concurrency/MainActor+Task.hpp"
#include "TolvaneKit/Concurrency/MainActor.hpp"
#include "TolvaneMacOSUtils/Accessibility/AXUIElement+Error.hpp"
#include "TolvaneMacOSUtils/Accessibility/AXUIElement+Names.hpp"
#include "TolvaneMacOSUtils/Accessibility/AXUIElement+Operations.hpp"
#include "TolvaneMacOSUtils/Accessibility/AXUIElement.hpp"
#include "TolvaneMacOSUtils/Workspace/NSWorkspace+WebBrowser.hpp"

namespace tolvane::ApplicationHandlers {

namespace {

using WindowContext = ApplicationsGetFrontmostWindowContextHandler::WindowContext;
using LookupCase = WindowContextLookupError::Case;

constexpr std::string_view kWindowContextFinder = "com.apple.finder";

// The last component of a text taken as a file path: trailing "/" dropped,
// then what follows the last "/" ("/" stays "/").
std::string windowContextLastPathComponent(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  if (path == "/") return std::string(path);
  auto slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// The focused window's document and its title, through accessibility with
// the element's default messaging timeout. Main actor.
WindowContext windowContextOfDocument(const AppKit::NSRunningApplication& application) {
  using Attr = AXUIElement::Attribute<>;
  if (!AXUIElement::isProcessTrusted()) throw WindowContextLookupError(LookupCase::accessibilityPermissionMissing);
  auto window = AXUIElement::application(application).attribute(Attr::focusedWindow());
  if (!window) throw WindowContextLookupError(LookupCase::noFocusedDocumentURL);
  auto document = window->attribute(Attr::documentURL());
  if (!document || document->empty()) throw WindowContextLookupError(LookupCase::noFocusedDocumentURL);
  std::optional<std::string> title;
  try {
    title = window->attribute(Attr::title());
  } catch (const AXUIElement::Error&) {
    // An unreadable title is no title: the document's name stands in.
  }
  if (!title || title->empty()) title = windowContextLastPathComponent(*document);
  return WindowContext{*document, *title};
}

}  // namespace

std::string WindowContextLookupError::debugDescription() const {
  switch (value_) {
    case LookupCase::noContextFound:
      return "noContextFound";
    case LookupCase::noFrontmostApplication:
      return "noFrontmostApplication";
    case LookupCase::accessibilityPermissionMissing:
      return "accessibilityPermissionMissing";
    case LookupCase::noFocusedDocumentURL:
      return "noFocusedDocumentURL";
  }
  return "noContextFound";
}

WindowContextSources ApplicationsGetFrontmostWindowContextHandler::sources(const Input& input) {
  auto sources = WindowContextSources::finder() | WindowContextSources::webBrowsers();
  if (input.includeDocumentApps.value_or(false)) sources = sources | WindowContextSources::documentApps();
  return sources;
}

Async<WindowContext> ApplicationsGetFrontmostWindowContextHandler::windowContext(bool skipKeyWindow,
                                                                                 WindowContextSources sources) {
  MainActor::preconditionIsolated();
  auto entity =
      skipKeyWindow ? previousFrontmostEntityExcludingOwnWindows() : previousFrontmostEntityExcludingMainWindow();
  if (!entity) throw WindowContextLookupError(LookupCase::noFrontmostApplication);
  auto application = entity->app;
  auto services = frontmostServices();
  const auto identifier = application.bundleIdentifier.value_or("");
  if (application.bundleIdentifier && identifier == kWindowContextFinder &&
      sources.contains(WindowContextSources::finder())) {
    // A failing script is the look-up's end: no other source is asked.
    auto asking = services.frontmostFinderPath();
    auto path = co_await std::move(asking);
    auto title = windowContextLastPathComponent(path) + " Folder";
    co_return WindowContext{std::move(path), std::move(title)};
  }
  auto browser = application.bundleIdentifier ? NSWorkspace::WebBrowser::fromRawValue(identifier) : std::nullopt;
  if (browser && sources.contains(WindowContextSources::webBrowsers())) {
    auto askingPath = services.activeTabPath(*browser);
    auto path = co_await std::move(askingPath);
    if (path.empty()) throw WindowContextLookupError(LookupCase::noFocusedDocumentURL);
    auto askingTitle = services.activeTabTitle(*browser);
    auto title = co_await std::move(askingTitle);
    co_return WindowContext{std::move(path), std::move(title)};
  }
  if (!sources.contains(WindowContextSources::documentApps())) {
    throw WindowContextLookupError(LookupCase::noContextFound);
  }
  co_return windowContextOfDocument(application);
}

Async<ApplicationsGetFrontmostWindowContextHandler::Output> ApplicationsGetFrontmostWindowContextHandler::handle(
    Input input, IPCComponent source) {
  // The launcher page hides only the launcher window; any other sender,
  // the backend included, hides our key window too.
  const bool skipKeyWindow = prefersPreviousFrontmostApp(source);
  const auto consulted = sources(input);
  auto task = MainActor::startTask(
      [skipKeyWindow, consulted]() -> Async<WindowContext> { return windowContext(skipKeyWindow, consulted); });
  Output output;
  try {
    output.context = co_await task.value();
  } catch (...) {
    // Every way the look-up ends without a context is the empty reply.
    output.context.reset();
  }
  co_return output;
}

}  // namespace tolvane::ApplicationHandlers
