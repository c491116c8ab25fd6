/*
 * Builds a web view's user agent and the display name of its content process. The bundle name App
 * with the settings page gives "App Settings"; a single shared process, or a page without a title
 * such as hud, gives just "App".
 */
#include "TolvaneDesktopApp/WebViewHost/WebViewConfiguration+Texts.hpp"

#include "TolvaneDesktopApp/WebViewHost/FrontendIdentifier+Page.hpp"

namespace tolvane {

std::string webViewUserAgent(const Version& version, std::string_view operatingSystemVersion) {
  return "Tolvane/" + version.description() + " (macOS-arm64 " + std::string(operatingSystemVersion) + ")";
}

std::string webContentProcessDisplayName(std::string_view bundleName, bool useSingleWebProcess,
                                         FrontendIdentifier page) {
  std::string name(bundleName);
  if (useSingleWebProcess) return name;
  if (auto pageTitle = title(page)) name += " " + std::string(*pageTitle);
  return name;
}

}  // namespace tolvane
