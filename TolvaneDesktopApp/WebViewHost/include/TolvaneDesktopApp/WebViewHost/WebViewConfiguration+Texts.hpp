#pragma once

#include <string>
#include <string_view>

#include "TolvaneIPC/FrontendIdentifier.hpp"
#include "TolvaneKit/Build/Version.hpp"

namespace tolvane {

// The user agent of every web view: "Tolvane/" + the version's text +
// " (macOS-arm64 " + the operating system's version text + ")". The
// architecture word is fixed text, whatever the machine.
std::string webViewUserAgent(const Version& version, std::string_view operatingSystemVersion);

// The name of a page's web content process: the bundle's name, and when
// every page does not share one process (`useSingleWebProcess` off) and the
// page has a window title, a space and that title ("Tolvane Main").
std::string webContentProcessDisplayName(std::string_view bundleName, bool useSingleWebProcess,
                                         FrontendIdentifier page);

}  // namespace tolvane
