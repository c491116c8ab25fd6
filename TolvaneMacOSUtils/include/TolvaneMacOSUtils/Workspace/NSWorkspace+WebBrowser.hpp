#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "Foundation/Error.hpp"
#include "TolvaneKit/Concurrency/Task.hpp"

namespace tolvane::NSWorkspace {

// The web browsers the program knows, by bundle identifier: their rendering
// engine and the AppleScript object that holds the page in front. A plain
// value naming one row of the table; equality and hash are those of the
// bundle identifier.
class WebBrowser {
 public:
  enum class Engine : std::uint8_t { chromium, webkit, firefox };

  static const WebBrowser arc;
  static const WebBrowser atlas;
  static const WebBrowser dia;
  static const WebBrowser chromium;
  static const WebBrowser chrome;
  static const WebBrowser chromeBeta;
  static const WebBrowser chromeCanary;
  static const WebBrowser chromeDev;
  static const WebBrowser comet;
  static const WebBrowser brave;
  static const WebBrowser braveBeta;
  static const WebBrowser braveDev;
  static const WebBrowser braveNightly;
  static const WebBrowser braveOrigin;
  static const WebBrowser braveOriginBeta;
  static const WebBrowser braveOriginNightly;
  static const WebBrowser yandex;
  static const WebBrowser edge;
  static const WebBrowser edgeDev;
  static const WebBrowser edgeBeta;
  static const WebBrowser ecosia;
  static const WebBrowser helium;
  static const WebBrowser islandEnterprise;
  static const WebBrowser opera;
  static const WebBrowser operaNightly;
  static const WebBrowser operaDeveloper;
  static const WebBrowser operaAir;
  static const WebBrowser sleipnir;
  static const WebBrowser coccoc;
  static const WebBrowser vivaldi;
  static const WebBrowser safari;
  static const WebBrowser safariTechnologyPreview;
  static const WebBrowser surf;
  static const WebBrowser orion;
  static const WebBrowser floorp;
  static const WebBrowser firefox;
  static const WebBrowser firefoxDev;
  static const WebBrowser firefoxNightly;
  static const WebBrowser zen;

  // Every browser in the table's order (39).
  static std::span<const WebBrowser> allCases();
  // The browser with exactly this bundle identifier (case counts), or
  // nothing.
  static std::optional<WebBrowser> fromRawValue(std::string_view bundleIdentifier);
  static std::optional<WebBrowser> fromBundleId(std::string_view bundleIdentifier) {
    return fromRawValue(bundleIdentifier);
  }

  // The case's name in the table ("chrome").
  std::string_view name() const;
  std::string_view rawValue() const;
  std::string_view bundleIdentifier() const { return rawValue(); }
  Engine engine() const;

  // The name AppleScript addresses the browser by: the file name, without
  // its extension, of the bundle of the first running application with the
  // bundle identifier (shared workspace); nothing when none runs (or it has
  // no bundle).
  std::optional<std::string> appleScriptName() const;
  // The object of the front page and the expression of its title; nothing
  // for the Firefox-engine browsers.
  std::optional<std::string_view> appleScriptActiveTabDocument() const;
  std::optional<std::string_view> appleScriptActiveTabTitle() const;
  // `tell application "<name>" to return URL of the <document>` and
  // `tell application "<name>" to return the <title>`, the name written as
  // a string literal; nothing without a name or a document. A name that
  // cannot be one literal throws `AppleScript::Error` (`invalidText`).
  std::optional<std::string> activeTabPathAppleScript() const;
  std::optional<std::string> activeTabTitleAppleScript() const;

  bool operator==(const WebBrowser&) const = default;

  constexpr explicit WebBrowser(std::size_t index) : index_(index) {}
  std::size_t index() const { return index_; }

 private:
  std::size_t index_;
};

inline const WebBrowser WebBrowser::arc{0};
inline const WebBrowser WebBrowser::atlas{1};
inline const WebBrowser WebBrowser::dia{2};
inline const WebBrowser WebBrowser::chromium{3};
inline const WebBrowser WebBrowser::chrome{4};
inline const WebBrowser WebBrowser::chromeBeta{5};
inline const WebBrowser WebBrowser::chromeCanary{6};
inline const WebBrowser WebBrowser::chromeDev{7};
inline const WebBrowser WebBrowser::comet{8};
inline const WebBrowser WebBrowser::brave{9};
inline const WebBrowser WebBrowser::braveBeta{10};
inline const WebBrowser WebBrowser::braveDev{11};
inline const WebBrowser WebBrowser::braveNightly{12};
inline const WebBrowser WebBrowser::braveOrigin{13};
inline const WebBrowser WebBrowser::braveOriginBeta{14};
inline const WebBrowser WebBrowser::braveOriginNightly{15};
inline const WebBrowser WebBrowser::yandex{16};
inline const WebBrowser WebBrowser::edge{17};
inline const WebBrowser WebBrowser::edgeDev{18};
inline const WebBrowser WebBrowser::edgeBeta{19};
inline const WebBrowser WebBrowser::ecosia{20};
inline const WebBrowser WebBrowser::helium{21};
inline const WebBrowser WebBrowser::islandEnterprise{22};
inline const WebBrowser WebBrowser::opera{23};
inline const WebBrowser WebBrowser::operaNightly{24};
inline const WebBrowser WebBrowser::operaDeveloper{25};
inline const WebBrowser WebBrowser::operaAir{26};
inline const WebBrowser WebBrowser::sleipnir{27};
inline const WebBrowser WebBrowser::coccoc{28};
inline const WebBrowser WebBrowser::vivaldi{29};
inline const WebBrowser WebBrowser::safari{30};
inline const WebBrowser WebBrowser::safariTechnologyPreview{31};
inline const WebBrowser WebBrowser::surf{32};
inline const WebBrowser WebBrowser::orion{33};
inline const WebBrowser WebBrowser::floorp{34};
inline const WebBrowser WebBrowser::firefox{35};
inline const WebBrowser WebBrowser::firefoxDev{36};
inline const WebBrowser WebBrowser::firefoxNightly{37};
inline const WebBrowser WebBrowser::zen{38};

// The browser has no script for its front page (a Firefox-engine browser,
// or one that is not running). No fields.
class UnsupportedBrowserError final : public Foundation::ErrorBase<UnsupportedBrowserError> {
 public:
  std::string typeName() const override { return "TolvaneMacOSUtils.NSWorkspace.UnsupportedBrowserError"; }
  std::string debugDescription() const override { return "UnsupportedBrowserError()"; }
  bool operator==(const UnsupportedBrowserError&) const { return true; }
};

// The address and the title of the browser's front page: its script run by
// `osascript` (errors of the run pass on unchanged), the output trimmed of
// white space and line breaks at both ends as Unicode counts them
// (`trimmingWhitespacesAndNewlines`). `UnsupportedBrowserError`
// before anything runs when there is no script, `AppleScript::Error`
// (`invalidText`) when the browser's name cannot be one literal.
Async<std::string> frontmostWebBrowserActiveTabPath(WebBrowser browser);
Async<std::string> frontmostWebBrowserActiveTabTitle(WebBrowser browser);

}  // namespace tolvane::NSWorkspace

template <>
struct std::hash<tolvane::NSWorkspace::WebBrowser> {
  std::size_t operator()(const tolvane::NSWorkspace::WebBrowser& browser) const noexcept {
    return std::hash<std::string_view>{}(browser.rawValue());
  }
};
