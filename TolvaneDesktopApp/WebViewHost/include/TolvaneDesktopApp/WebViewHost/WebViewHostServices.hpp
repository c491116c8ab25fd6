#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "TolvaneDesktopApp/BackendHost/DeveloperFeatureFlags.hpp"
#include "TolvaneFoundation/Defaults.hpp"
#include "TolvaneIPC/FrontendIdentifier.hpp"
#include "TolvaneIPC/WebViewLogger.hpp"
#include "TolvaneKit/Build/BuildFlavor.hpp"
#include "TolvaneKit/Build/Version.hpp"
#include "TolvaneKit/Concurrency/Clock.hpp"

namespace WebKit {
class WKURLSchemeHandler;
}

namespace tolvane {

class PortalWindowController;
class SharedWebProcessPool;
class WebView;
class WebViewController;
class WebViewPageSupport;

// What the web view host takes from the rest of the application: the
// resource bundle, the page globals and the page request handler (made by
// the page bridge), the window controller's facts about a main-window
// reset, the termination state, the portal windows, the "ipc" scheme
// handler, the shared process pool, and the build's and the user's
// settings that configurations read. The composition root fills it once at
// launch (`setCurrent`); tests set their own. Main actor only: every member
// is read and every closure called there.
struct WebViewHostServices {
  // The application module's resource bundle
  // ("macos-app_TolvaneDesktopApp.bundle"), whose "frontend" folder holds
  // the pages.
  std::filesystem::path resourceBundle;
  // The page globals, the load-tracing script, the accent colour and the
  // page request handler; without one, pages get no globals and no
  // "ipcRequest" handler.
  std::shared_ptr<WebViewPageSupport> pageSupport;
  // The one pool every web view shares (made on first use when none is
  // given).
  std::shared_ptr<SharedWebProcessPool> processPool;

  BuildFlavor buildFlavor = BuildFlavor::production;
  Version version{0, 0, 0};
  DeveloperFeatureFlags developerFlags;
  // The main bundle's name, the first part of every content process's name.
  std::string bundleName = "Tolvane";
  // The operating system's version text (the emulated one when set).
  std::string operatingSystemVersion;
  // The application's user defaults ("tolvane_WebKitRenderUpdatesNear60Fps",
  // "tolvane_apiCustomFrontendURL"); none reads every key as unset.
  std::optional<Defaults> defaults;
  // The product's website host and short-link host, which the feedback page
  // may navigate to.
  std::vector<std::string> feedbackHosts;
  // The clock of the load-state waits' time-outs (the continuous clock).
  std::shared_ptr<const Clock> clock;

  // Whether the application's termination has started.
  std::function<bool()> isApplicationTerminating;
  // Whether a main-window reset is preparing a replacement main window.
  std::function<bool()> isReplacementMainWindowPending;
  // Whether `controller` is the content of the pending replacement main
  // window.
  std::function<bool(const WebViewController&)> isReplacementMainWebView;
  // Makes the portal window controller of a page's web view (none: the
  // page opens no portal windows).
  std::function<std::shared_ptr<PortalWindowController>(const std::shared_ptr<WebView>&)> makePortalWindowController;
  // Makes the handler of the "ipc" scheme for a page (none: a
  // `WebViewIPCSchemeHandler` per web view over the process's image sources
  // and the resource bundle's sprite).
  std::function<std::shared_ptr<WebKit::WKURLSchemeHandler>(FrontendIdentifier)> makeIPCSchemeHandler;
  // Where the pages' performance lines go, present only while the
  // application has a performance logger.
  std::optional<WebViewLogger::PerformanceLogger> performanceLogger;

  // The services of the process: those set last, else ones made on first
  // use from the build and the process (the build's flavor and version, the
  // developer flags, this system's version text, the application's
  // defaults, the continuous clock, no page support and no resource
  // bundle).
  static std::shared_ptr<const WebViewHostServices> current();
  static void setCurrent(std::shared_ptr<const WebViewHostServices> services);
  // Services made from the build and the process as `current` makes them.
  static WebViewHostServices fromProcess();
};

}  // namespace tolvane
