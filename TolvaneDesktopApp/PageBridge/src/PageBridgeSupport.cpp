/*
 * Collects what a page has to know before its own scripts run and turns it into an ordered list of
 * engine scripts injected at document start. One pass reads process, system, defaults and
 * developer flags into a values record; the web view's controller and the optional caches callback
 * then add the parts that belong to one view. The load-tracing script passes through the list as
 * text that holds its place and is swapped for the controller's own script object at the end. The
 * same support object also builds a page's request handler from the dependencies it was created
 * with.
 */
#include "TolvaneDesktopApp/PageBridge/PageBridgeSupport.hpp"

#include <sys/utsname.h>

#include <cstdlib>
#include <utility>

#include "AppKit/NSAppearance.hpp"
#include "Foundation/Bundle.hpp"
#include "Foundation/Locale.hpp"
#include "Foundation/NSUserDefaults.hpp"
#include "Foundation/SystemFacts.hpp"
#include "TolvaneDesktopApp/BackendHost/DeveloperFeatureFlags.hpp"
#include "TolvaneDesktopApp/BackendHost/EmulatedOS.hpp"
#include "TolvaneDesktopApp/BackendHost/OperatingSystem.hpp"
#include "TolvaneDesktopApp/WebViewHost/WebViewController.hpp"
#include "TolvaneFoundation/Locale+Identifiers.hpp"
#include "TolvaneKit/Build/BuildFlavor.hpp"
#include "TolvaneKit/Build/ReverseDNS.hpp"
#include "TolvaneKit/Build/Version.hpp"
#include "TolvaneMacOSUI/NSAppearance+IsDark.hpp"
#include "WebKit/WKUserScript.hpp"
#include "WebKit/WebContentBackend.hpp"

namespace tolvane {

namespace {

// A default's text: a string as stored, a URL as its absolute text.
std::optional<std::string> defaultText(Foundation::NSUserDefaults& defaults, std::string_view key) {
  // A missing key and a value of another type, such as a number, both end as none, so callers
  // treat them alike.
  auto object = defaults.objectForKey(key);
  if (!object) return std::nullopt;
  if (const auto* text = object->get<std::string>()) return *text;
  if (const auto* url = object->get<Foundation::URL>()) return url->absoluteString();
  return std::nullopt;
}

// The kernel's release stands in for the system's build.
std::optional<std::string> kernelRelease() {
  struct utsname name {};
  // On failure the build is left out, and the zeroed struct is not read as if it were a release.
  if (uname(&name) != 0) return std::nullopt;
  return std::string(name.release);
}

}  // namespace

// The result is a snapshot: a later change of the defaults, the appearance or the accent color
// does not reach a record already made. The cached JSON texts, the notes boot data, the inspection
// setting and the tracing script are not filled in here; userScripts adds them.
PageGlobalsValues currentPageGlobalsValues(FrontendIdentifier page, PageSignatureSecret secret) {
  PageGlobalsValues values(std::move(secret));
  values.webViewId = page;
  values.homeDirectory = Foundation::homeDirectoryForCurrentUser();
  values.sentrySettings = Log::sentryLogs();
  values.version = Version::current().description();
  values.commitHash = gitCommitHash().value_or("");
  if (const auto& bundle = Foundation::Bundle::main()) values.bundleIdentifier = bundle->bundleIdentifier();
  values.osName = operatingSystemName();
  values.osVersion = operatingSystemVersionString();
  values.systemLocale = bcp47IdentifierForRuntime(Foundation::Locale::current());
  const auto& emulated = EmulatedOS::current();
  // True just for an emulated Windows whose version is exactly 10; without emulation it is false.
  values.isWindows10 = emulated && emulated->kind == EmulatedOS::Kind::windows && emulated->version == 10;
  values.darkAppearance = MacOSUI::NSAppearance::isDark(*AppKit::NSAppearance::applicationEffectiveAppearance());
  values.accentColor = accentColorText();
  // An unset variable leaves the field unset, while one set to empty text is kept. The difference
  // matters later, because a development build asks only whether the variable is present.
  if (const char* uiTesting = std::getenv("TOLVANE_ENABLE_UI_TESTING")) values.uiTestingVariable = uiTesting;
  const auto flavor = currentBuildFlavor();
  // With a flavor that is neither of the two, both flags are false: a stored API environment still
  // counts, but UI testing then needs the variable to be "1".
  values.developmentBuild = flavor == BuildFlavor::development;
  values.productionBuild = flavor == BuildFlavor::production;
  auto defaults = Foundation::NSUserDefaults::standard(ReverseDNS::current().rawValue());
  values.apiEnvironment = defaultText(*defaults, "tolvane_apiEnvironment");
  values.customBackendURL = defaultText(*defaults, "tolvane_apiCustomBackendURL");
  values.customFrontendURL = defaultText(*defaults, "tolvane_apiCustomFrontendURL");
  values.customDictationURL = defaultText(*defaults, "tolvane_apiCustomDictationURL");
  const auto& flags = DeveloperFeatureFlags::shared();
  values.rootSearchPerformanceTracing = flags.enableRootSearchPerformanceTracing;
  values.enablePerformanceLogs = flags.enablePerformanceLogs;
  values.enablePerformanceMetrics = flags.enablePerformanceMetrics;
  values.webKitVersion = WebKit::engineVersion().value_or("unknown");
  values.realOSVersion = realOperatingSystemVersionString();
  values.osBuild = kernelRelease();
  return values;
}

// Keeps the order of the incoming list, because a later script may assign into an object that an
// earlier one creates.
std::vector<std::shared_ptr<WebKit::WKUserScript>> engineUserScripts(
    const std::vector<PageUserScript>& scripts, const std::shared_ptr<WebKit::WKUserScript>& loadTracing) {
  std::vector<std::shared_ptr<WebKit::WKUserScript>> result;
  result.reserve(scripts.size());
  for (const auto& script : scripts) {
    // The marked entry takes the controller's existing object instead of a second one built from
    // the same text. Without that object it is built like the others.
    if (script.loadTracing && loadTracing) {
      result.push_back(loadTracing);
      continue;
    }
    result.push_back(std::make_shared<WebKit::WKUserScript>(
        script.source, WebKit::WKUserScriptInjectionTime::atDocumentStart, script.mainFrameOnly));
  }
  return result;
}

PageBridgeSupport::PageBridgeSupport(Dependencies dependencies) : dependencies_(std::move(dependencies)) {}

std::vector<std::shared_ptr<WebKit::WKUserScript>> PageBridgeSupport::userScripts(const WebViewController& controller) {
  auto values = currentPageGlobalsValues(controller.webViewId(), PageSignatureSecret(dependencies_.signatureSecret));
  values.notesBootJSON = controller.notesBootJSON();
  values.allowInspectingWebViews = controller.allowInspectingWebViews();
  const auto& loadTracing = controller.sentryLoadTracingScript();
  // Handing over the text makes pageGlobalScripts reserve the script's place, which it does only
  // when Sentry settings exist. Without settings the tracing script is not injected.
  if (loadTracing) values.sentryLoadTracingScript = loadTracing->source();
  // Without a callback the three JSON texts stay unset and their globals are not defined on the
  // page.
  if (dependencies_.caches) {
    auto caches = dependencies_.caches();
    values.activeThemesJSON = std::move(caches.activeThemesJSON);
    values.generalSettingsJSON = std::move(caches.generalSettingsJSON);
    values.authUserJSON = std::move(caches.authUserJSON);
  }
  return engineUserScripts(pageGlobalScripts(values), loadTracing);
}

std::shared_ptr<WebKit::WKUserScript> PageBridgeSupport::makeSentryLoadScript(
    const std::optional<Trace::DistributedMetadata>& metadata) {
  auto source = tolvane::makeSentryLoadScript(metadata);
  // No trace gives a null pointer, not an empty script, so callers must test the result.
  if (!source) return nullptr;
  return std::make_shared<WebKit::WKUserScript>(std::move(*source), WebKit::WKUserScriptInjectionTime::atDocumentStart,
                                                false);
}

// The qualified name reaches the free function; unqualified, it would find this member again and
// recurse without end.
std::optional<std::string> PageBridgeSupport::accentColorText() { return tolvane::accentColorText(); }

std::shared_ptr<WebKit::WKScriptMessageHandlerWithReply> PageBridgeSupport::makeRequestHandler(
    FrontendIdentifier page) {
  // The page origin keeps the configuration's default, so requests count only from file pages. A
  // null clock or handler table may pass through here, as the handler's constructor replaces both.
  WebViewRequestHandler::Configuration configuration;
  configuration.webViewId = page;
  configuration.requestHandlers = dependencies_.requestHandlers;
  configuration.context = dependencies_.context;
  configuration.performanceMetrics = dependencies_.performanceMetrics;
  configuration.clock = dependencies_.clock;
  return WebViewRequestHandler::make(std::move(configuration));
}

}  // namespace tolvane
