/*
 * Turns a values record into a list of small scripts, each defining one or more of the page's
 * globals, in a fixed order. Values that are text go in as escaped single-quoted literals, while
 * values that are already JSON or script expressions go in verbatim, so the choice of assigning
 * helper decides what is escaped. An absent optional value either drops its script or assigns
 * null, depending on the global. Further functions add the list to a content controller and
 * produce the accent color and load-trace texts that callers put into the record.
 */
#include "TolvaneDesktopApp/PageBridge/PageGlobals.hpp"

#include <cmath>
#include <utility>

#include <fmt/format.h>
#include <boost/json/serialize.hpp>

#include "AppKit/NSColor.hpp"
#include "Foundation/NSUserDefaults.hpp"
#include "TolvaneDesktopApp/Records/Log+App.hpp"
#include "TolvaneKit/Build/ReverseDNS.hpp"
#include "TolvaneKit/Text/String.hpp"
#include "TolvaneLog/Logger.hpp"
#include "TolvaneLog/MetadataSerializable.hpp"
#include "WebKit/WKScriptMessageHandler.hpp"
#include "WebKit/WKUserScript.hpp"

namespace tolvane {

namespace {

// The fixed installer of the initial-reveal focus function (main frame
// only): a sink element that takes the focus when the page has none.
constexpr std::string_view kInitialRevealFocusInstaller =
    "(() => {\n"
    "    if (window.__tolvaneInitialRevealFocusInstalled === true) {\n"
    "        return;\n"
    "    }\n"
    "    window.__tolvaneInitialRevealFocusInstalled = true;\n"
    "    const sinkId = \"__tolvane-initial-reveal-focus-sink\";\n"
    "    const hasMeaningfulFocus = () => {\n"
    "        const active = document.activeElement;\n"
    "        return !!active && active !== document.body && active !== document.documentElement &&\n"
    "            active !== document.getElementById(sinkId);\n"
    "    };\n"
    "    const ensureSink = () => {\n"
    "        const existing = document.getElementById(sinkId);\n"
    "        if (existing) {\n"
    "            return existing;\n"
    "        }\n"
    "        const parent = document.body || document.documentElement;\n"
    "        if (!parent) {\n"
    "            return null;\n"
    "        }\n"
    "        const sink = document.createElement(\"div\");\n"
    "        sink.id = sinkId;\n"
    "        sink.tabIndex = -1;\n"
    "        sink.setAttribute(\"aria-hidden\", \"true\");\n"
    "        sink.setAttribute(\"style\", \"position: fixed; left: 0; top: 0; width: 1px; height: 1px; opacity: 0; "
    "pointer-events: none; outline: none; border: 0; padding: 0; margin: 0; overflow: hidden; z-index: -1;\");\n"
    "        parent.insertBefore(sink, parent.firstChild);\n"
    "        return sink;\n"
    "    };\n"
    "    window.__tolvanePrepareInitialRevealFocus = () => {\n"
    "        if (hasMeaningfulFocus()) {\n"
    "            return \"existing-focus\";\n"
    "        }\n"
    "        const sink = ensureSink();\n"
    "        if (!sink) {\n"
    "            return \"missing-sink\";\n"
    "        }\n"
    "        try {\n"
    "            sink.focus({ preventScroll: true });\n"
    "        } catch (error) {\n"
    "            sink.focus();\n"
    "        }\n"
    "        return document.activeElement === sink ? \"sink-focused\" : \"focus-not-applied\";\n"
    "    };\n"
    "})();";

// These three stand in for addresses that are not stored, so the page finds text in each address
// field of its API object.
constexpr std::string_view kDefaultBackendURL = "http://localhost:5001";
constexpr std::string_view kDefaultFrontendURL = "http://localhost:3000";
constexpr std::string_view kDefaultDictationURL = "http://localhost:3001";

// Quoting and escaping are done together, so the input must be raw text: text escaped beforehand
// would get its backslashes doubled.
std::string singleQuotedLiteral(std::string_view value) { return "'" + singleQuotedScriptText(value) + "'"; }

// For values that are data: the global osName with the value a'b gives window.osName = 'a\'b'. The
// global's name is not escaped and must be a valid identifier.
std::string assignText(std::string_view global, std::string_view value) {
  return fmt::format("window.{} = {}", global, singleQuotedLiteral(value));
}

// The expression is inserted unchanged, so it must already be script, such as true or serialized
// JSON. Plain text belongs in assignText, because here it would be parsed as code.
std::string assignValue(std::string_view global, std::string_view expression) {
  return fmt::format("window.{} = {}", global, expression);
}

std::string flag(bool value) { return value ? "true" : "false"; }

// The JSON library escapes keys and values itself and puts them in double quotes, so the result
// must not go through the single-quote escaping as well. No tags gives an empty object.
std::string tagsJSON(const Log::SentrySettings::Tags& tags) {
  boost::json::object object;
  for (const auto& [key, value] : tags) object[key] = value;
  return boost::json::serialize(object);
}

// The object literal is joined from pieces, and several of them begin with the quote that closes
// the field before. Moving or removing one line therefore also breaks the quoting of its
// neighbour.
std::string sentryScript(const PageGlobalsValues& values, const Log::SentrySettings& settings) {
  std::string source = "window.sentry = {\n    dsn: '" + singleQuotedScriptText(settings.dsn());
  source += "',\n    enabled: true,\n    distribution: ";
  // An absent distribution becomes the bare word undefined, not a quoted text, so the page can
  // test for it. The OS build below follows the same rule.
  source += settings.dist() ? singleQuotedLiteral(*settings.dist()) : "undefined";
  source += ",\n    userId: '" + singleQuotedScriptText(settings.userId());
  source += "',\n    environment: '" + singleQuotedScriptText(settings.environment());
  source += "',\n    sampleRate: " + Log::shortestDescription(settings.samplingRate());
  source += ",\n    tracesSampleRate: " + Log::shortestDescription(settings.tracesSamplingRate());
  source += ",\n    release: '" + singleQuotedScriptText(settings.releaseName());
  source += "',\n    tags: " + tagsJSON(settings.tags());
  source +=
      ",\n    browser: {\n        name: 'WebKit',\n        version: '" + singleQuotedScriptText(values.webKitVersion);
  source += "',\n    },\n    os: {\n        name: 'macOS',\n        version: '" +
            singleQuotedScriptText(values.realOSVersion);
  source += "',\n        build: ";
  source += values.osBuild ? singleQuotedLiteral(*values.osBuild) : "undefined";
  source += "\n    },\n    spotlight: " + flag(settings.spotlightEnabled());
  // This is JSON text already and goes in as it stands. It must not be empty, or the whole object
  // literal fails to parse and window.sentry is never set.
  source += ",\n    redaction: " + values.redactionLabelsJSON;
  source += ",\n};";
  return source;
}

std::string apiScript(const PageGlobalsValues& values) {
  std::string environment = "production";
  // A production build reports "production" whatever is stored. Other builds use the stored
  // environment and fall back to the same word when there is none.
  if (!values.productionBuild && values.apiEnvironment) environment = *values.apiEnvironment;
  // Only an absent value gets the fallback; an empty stored text counts as a value and is passed
  // on.
  auto orDefault = [](const std::optional<std::string>& value, std::string_view fallback) {
    return value ? *value : std::string(fallback);
  };
  return "window.tolvaneApi = {\n  environment: '" + singleQuotedScriptText(environment) + "',\n  customBackendUrl: '" +
         singleQuotedScriptText(orDefault(values.customBackendURL, kDefaultBackendURL)) + "',\n  customFrontendUrl: '" +
         singleQuotedScriptText(orDefault(values.customFrontendURL, kDefaultFrontendURL)) +
         "',\n  customDictationUrl: '" +
         singleQuotedScriptText(orDefault(values.customDictationURL, kDefaultDictationURL)) + "',\n}";
}

}  // namespace

// Walks the bytes once and appends to a new string. The result is right only between single
// quotes, since double quotes and backticks stay as they are. The four bytes a, quote, newline, b
// become the six characters a\'\nb, in which the newline is now a backslash and the letter n.
std::string singleQuotedScriptText(std::string_view value) {
  std::string text;
  text.reserve(value.size());
  for (std::size_t index = 0; index < value.size(); ++index) {
    char c = value[index];
    switch (c) {
      // In these cases continue moves on to the next byte and skips the append after the switch; a
      // break would add the raw character behind its escaped form.
      case '\\':
        text += "\\\\";
        continue;
      case '\'':
        text += "\\'";
        continue;
      case '\n':
        text += "\\n";
        continue;
      case '\r':
        text += "\\r";
        continue;
      default:
        break;
    }
    // U+2028 and U+2029 (E2 80 A8 / E2 80 A9) end a line in older engines.
    if (static_cast<unsigned char>(c) == 0xE2 && index + 2 < value.size() &&
        static_cast<unsigned char>(value[index + 1]) == 0x80) {
      // The length test above keeps this read inside the text, so a value cut off after E2 80 is
      // copied as it is. Other characters that begin with the same two bytes, such as the dash E2
      // 80 94, fall through and are copied byte by byte.
      auto last = static_cast<unsigned char>(value[index + 2]);
      if (last == 0xA8 || last == 0xA9) {
        text += last == 0xA8 ? "\\u2028" : "\\u2029";
        // Skips the second and third byte; the loop's own increment steps past the first.
        index += 2;
        continue;
      }
    }
    text += c;
  }
  return text;
}

// The order of the entries is part of the result, since user scripts with the same injection time
// run in the order they are added. Keep a script that creates an object ahead of those that assign
// into it.
std::vector<PageUserScript> pageGlobalScripts(const PageGlobalsValues& values) {
  std::vector<PageUserScript> scripts;
  // Scripts go to all frames unless the caller says otherwise, which only the focus installer
  // does. The last field marks the load-tracing script and is false for everything added through
  // here.
  auto add = [&scripts](std::string source, bool mainFrameOnly = false) {
    scripts.push_back({std::move(source), mainFrameOnly, false});
  };
  add(assignText("identifier", rawValue(values.webViewId)));
  std::string home(trimmingTrailingSlash(values.homeDirectory));
  add(assignText("homedir", home));
  add(std::string(kInitialRevealFocusInstaller), true);
  if (values.sentrySettings) {
    add(sentryScript(values, *values.sentrySettings));
    // Nested in the settings check because this script assigns to window.sentry.load and would
    // throw where window.sentry does not exist. The final true marks the entry for
    // engineUserScripts.
    if (values.sentryLoadTracingScript) scripts.push_back({*values.sentryLoadTracingScript, false, true});
  }
  add(assignText("version", values.version));
  add(assignText("commitHash", values.commitHash));
  // Null is assigned when there is no identifier, so the global exists either way. By contrast
  // isWindows10, the initial JSON values and uiTestingEnabled stay undefined when they do not
  // apply.
  add(values.bundleIdentifier ? assignText("bundleId", *values.bundleIdentifier) : "window.bundleId = null");
  add(assignText("signatureSecret", values.signatureSecret.reveal()));
  add(assignText("osName", values.osName));
  add("window.osArch = 'arm64'");
  add(assignText("osVersion", values.osVersion));
  add(assignText("systemLocale", values.systemLocale));
  if (values.isWindows10) add("window.isWindows10 = true");
  add(initialAppearanceScript(values.darkAppearance));
  if (values.activeThemesJSON) add(assignValue("initialThemes", *values.activeThemesJSON));
  if (values.generalSettingsJSON) add(assignValue("initialGeneralSettings", *values.generalSettingsJSON));
  // The feedback page gets no user even when the record holds one.
  if (values.webViewId != FrontendIdentifier::feedback && values.authUserJSON) {
    add(assignValue("initialAuthUser", *values.authUserJSON));
  }
  if (values.notesBootJSON) add(assignValue("__NOTES_BOOT__", *values.notesBootJSON));
  add(values.accentColor ? assignText("systemAccentColor", *values.accentColor) : "window.systemAccentColor = null");
  add(assignValue("inspectable", flag(values.allowInspectingWebViews)));
  // In a development build the variable need only be present, so even 0 turns UI testing on; in
  // other builds it must be exactly 1.
  if (values.uiTestingVariable && (*values.uiTestingVariable == "1" || values.developmentBuild)) {
    add("window.uiTestingEnabled = true");
  }
  add("window.releaseApiToken = ''");
  add(apiScript(values));
  // Other pages find this global undefined, not false.
  if (values.webViewId == FrontendIdentifier::main) {
    add(assignValue("rootSearchPerformanceTracingEnabled", flag(values.rootSearchPerformanceTracing)));
  }
  add(assignValue("enablePerformanceLogs", flag(values.enablePerformanceLogs)));
  add(assignValue("enablePerformanceMetrics", flag(values.enablePerformanceMetrics)));
  return scripts;
}

// Builds a new script object for each entry, the tracing one included, whereas engineUserScripts
// reuses the controller's. Scripts are added to those the controller already has, so a second call
// injects each global twice.
void installPageGlobals(WebKit::WKUserContentController& controller, const PageGlobalsValues& values) {
  for (auto& script : pageGlobalScripts(values)) {
    controller.addUserScript(std::make_shared<WebKit::WKUserScript>(
        std::move(script.source), WebKit::WKUserScriptInjectionTime::atDocumentStart, script.mainFrameOnly));
  }
}

std::optional<std::string> makeSentryLoadScript(const std::optional<Trace::DistributedMetadata>& trace) {
  // No trace means no script at all, instead of one with empty fields.
  if (!trace) return std::nullopt;
  return "window.sentry.load = { baggage: '" + singleQuotedScriptText(trace->baggage) + "', traceId: '" +
         singleQuotedScriptText(trace->traceId) + "' };";
}

// Each call also writes one info record, so every build of a page's script list shows up in the
// log with the appearance it used.
std::string initialAppearanceScript(bool dark) {
  std::string appearance = dark ? "dark" : "light";
  Log::logger::info(Log::Domains::App{}, "Injecting initial appearance", nullptr, false, [&](Log::MessageEvent& event) {
    event.metadata().set("appearance", Log::MetadataValue(appearance));
  });
  return assignText("initialAppearance", appearance);
}

std::optional<std::string> hexColorText(const AppKit::NSColor& color) {
  // A catalog color has no red, green or blue of its own, and AppKit raises an exception when
  // asked for them, so the conversion must come first. A color without an sRGB form gives none.
  auto converted = color.colorUsingColorSpace(AppKit::NSColorSpace::sRGBColorSpace());
  if (!converted) return std::nullopt;
  int channels[3] = {0, 0, 0};
  const double components[3] = {converted->redComponent(), converted->greenComponent(), converted->blueComponent()};
  // One component out of range rejects the whole color; nothing is clamped, so 1.01 gives none and
  // not ff.
  for (int index = 0; index < 3; ++index) {
    // Checked before the conversion: a component outside 0…1 has no byte.
    if (!std::isfinite(components[index]) || components[index] < 0 || components[index] > 1) return std::nullopt;
    // Rounds to the nearest byte: 0.5 × 255 = 127.5 becomes 128, or 80 in hex, so the components
    // 0, 0.5 and 1 give #0080ff.
    channels[index] = static_cast<int>(std::lround(components[index] * 255));
  }
  return fmt::format("#{:02x}{:02x}{:02x}", channels[0], channels[1], channels[2]);
}

std::optional<std::string> accentColorText() {
  auto defaults = Foundation::NSUserDefaults::standard(ReverseDNS::current().rawValue());
  // The stored value is tested for presence alone; the color itself comes from AppKit. Without the
  // key the page's systemAccentColor becomes null.
  if (!defaults->objectForKey("AppleAccentColor")) return std::nullopt;
  return hexColorText(AppKit::NSColor::colorWithCatalogName("System", "controlAccentColor"));
}

}  // namespace tolvane
