#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "TolvaneIPC/FrontendIdentifier.hpp"
#include "TolvaneLog/SentrySettings.hpp"
#include "TolvaneLog/Trace.hpp"

namespace AppKit {
class NSColor;
}
namespace WebKit {
class WKUserContentController;
}

namespace tolvane {

// One script that a page's web view runs at document start of each load,
// in the page content world, before the page's own scripts.
struct PageUserScript {
  std::string source;
  // Only the main frame runs it.
  bool mainFrameOnly = false;
  // The window's one-shot load-tracing script, which the controller removes
  // again after the first load.
  bool loadTracing = false;
  bool operator==(const PageUserScript&) const = default;
};

// The signature secret that pages and the backend share: a build setting.
// It has no stream or format operator, so it cannot reach a log by
// accident; only the page-globals script reads its text.
class PageSignatureSecret {
 public:
  explicit PageSignatureSecret(std::string value) : value_(std::move(value)) {}
  const std::string& reveal() const { return value_; }

 private:
  std::string value_;
};

// Everything the page-global scripts are made of, read once when a web
// view's configuration is built (`currentPageGlobalsValues` gathers them
// from the system). A plain value.
struct PageGlobalsValues {
  explicit PageGlobalsValues(PageSignatureSecret secret) : signatureSecret(std::move(secret)) {}

  FrontendIdentifier webViewId = FrontendIdentifier::main;
  // The home folder as a file-system path.
  std::string homeDirectory;
  // The crash-report settings; none skips the crash-reporter scripts.
  std::optional<Log::SentrySettings> sentrySettings;
  // The window's load-tracing script (`makeSentryLoadScript`).
  std::optional<std::string> sentryLoadTracingScript;
  std::string version;
  std::string commitHash;
  std::optional<std::string> bundleIdentifier;
  PageSignatureSecret signatureSecret;
  std::string osName;
  std::string osVersion;
  std::string systemLocale;
  bool isWindows10 = false;
  bool darkAppearance = false;
  // The window controller's caches and the notes window's boot data: JSON
  // text from the shared encoder, inserted unchanged.
  std::optional<std::string> activeThemesJSON;
  std::optional<std::string> generalSettingsJSON;
  std::optional<std::string> authUserJSON;
  std::optional<std::string> notesBootJSON;
  // `accentColorText`: none when the user picked no accent colour.
  std::optional<std::string> accentColor;
  bool allowInspectingWebViews = false;
  // "TOLVANE_ENABLE_UI_TESTING" as set in the environment, none when unset.
  std::optional<std::string> uiTestingVariable;
  bool developmentBuild = false;
  bool productionBuild = false;
  // The user defaults of the API configuration.
  std::optional<std::string> apiEnvironment;
  std::optional<std::string> customBackendURL;
  std::optional<std::string> customFrontendURL;
  std::optional<std::string> customDictationURL;
  // Launch-time developer flags.
  bool rootSearchPerformanceTracing = false;
  bool enablePerformanceLogs = false;
  bool enablePerformanceMetrics = false;
  // Values of the crash-reporter script.
  std::string webKitVersion = "unknown";
  std::string realOSVersion;
  std::optional<std::string> osBuild;
  std::string redactionLabelsJSON = "{}";
};

// The text between single quotes of a script string: backslash, quote,
// carriage return, line feed, U+2028 and U+2029 escaped, so that any value
// stays one string and never becomes code.
std::string singleQuotedScriptText(std::string_view value);

// Returns the page-global scripts of `values` in their fixed order, each
// skipped when its condition fails.
std::vector<PageUserScript> pageGlobalScripts(const PageGlobalsValues& values);

// Adds the page-global scripts of `values` to `controller` in their order,
// at document start in the page content world. Cannot fail.
void installPageGlobals(WebKit::WKUserContentController& controller, const PageGlobalsValues& values);

// The load-tracing script of a window's trace (`makeSentryLoadScript`);
// none without a trace.
std::optional<std::string> makeSentryLoadScript(const std::optional<Trace::DistributedMetadata>& trace);

// Script 15: logs "Injecting initial appearance" at info with "appearance",
// then returns "window.initialAppearance = 'dark'" or "… 'light'".
std::string initialAppearanceScript(bool dark);

// The colour's "#rrggbb" text in sRGB; none when it does not convert or a
// component lies outside 0…1.
std::optional<std::string> hexColorText(const AppKit::NSColor& color);

// The accent colour text: the control accent colour's hex text when the
// user picked an accent colour ("AppleAccentColor" is set), else none.
std::optional<std::string> accentColorText();

}  // namespace tolvane
