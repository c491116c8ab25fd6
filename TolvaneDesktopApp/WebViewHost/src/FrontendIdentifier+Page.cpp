/*
 * Maps each page identifier to its HTML file name and its title, and resolves the file name to a
 * file URL inside the resource bundle. A page without a file or a title gives nullopt, while the
 * URL functions treat a missing name or file as a fatal error.
 */
#include "TolvaneDesktopApp/WebViewHost/FrontendIdentifier+Page.hpp"

#include <string>
#include <system_error>

#include "Foundation/FatalError.hpp"
#include "TolvaneDesktopApp/WebViewHost/WebViewHostServices.hpp"

namespace tolvane {

// The switch has no default, so a compiler with switch warnings on can point out an enumerator
// that was added but not handled; the return after it covers values outside the enumeration.
std::optional<std::string_view> pageFileName(FrontendIdentifier identifier) {
  switch (identifier) {
    case FrontendIdentifier::main:
      return "main-window";
    case FrontendIdentifier::ai:
      return "ai-chat-window";
    case FrontendIdentifier::settings:
      return "settings-window";
    case FrontendIdentifier::themeStudio:
      return "theme-studio-window";
    case FrontendIdentifier::playground:
      return "playground-window";
    case FrontendIdentifier::welcome:
      return "welcome-window";
    case FrontendIdentifier::notes:
      return "notes-window";
    case FrontendIdentifier::feedback:
      return "feedback-window";
    case FrontendIdentifier::hud:
    case FrontendIdentifier::quickLook:
      return std::nullopt;
  }
  return std::nullopt;
}

// playground has a page file but no title, so a missing title does not mean a missing page.
std::optional<std::string_view> title(FrontendIdentifier identifier) {
  switch (identifier) {
    case FrontendIdentifier::main:
      return "Main";
    case FrontendIdentifier::ai:
      return "AI Chat";
    case FrontendIdentifier::settings:
      return "Settings";
    case FrontendIdentifier::themeStudio:
      return "Theme Studio";
    case FrontendIdentifier::welcome:
      return "Welcome";
    case FrontendIdentifier::notes:
      return "Notes";
    case FrontendIdentifier::feedback:
      return "Send Feedback";
    case FrontendIdentifier::playground:
    case FrontendIdentifier::hud:
    case FrontendIdentifier::quickLook:
      return std::nullopt;
  }
  return std::nullopt;
}

// With the bundle /R, settings resolves to /R/frontend/settings-window.html. hud and quickLook
// have no page and end in the fatal error, so a caller that may hold them asks pageFileName first.
Foundation::URL productionURL(FrontendIdentifier identifier, const std::filesystem::path& resourceBundle) {
  auto name = pageFileName(identifier);
  if (!name) Foundation::fatalError("No prod URL for " + std::string(rawValue(identifier)));
  auto file = resourceBundle / "frontend" / (std::string(*name) + ".html");
  std::error_code error;
  // The overload with an error_code returns false for a failed lookup instead of throwing, so a
  // path that cannot be examined ends in the same fatal error as an absent file.
  if (!std::filesystem::is_regular_file(file, error)) {
    Foundation::fatalError("The resource bundle holds no page " + std::string(*name) + ".html");
  }
  return Foundation::URL::fileURL(file.string());
}

Foundation::URL productionURL(FrontendIdentifier identifier) {
  return productionURL(identifier, WebViewHostServices::current()->resourceBundle);
}

}  // namespace tolvane
