#include "TolvaneMacOSUtils/Workspace/NSWorkspace+WebBrowser.hpp"

#include <array>
#include <vector>

#include "AppKit/NSWorkspace.hpp"
#include "Foundation/FatalError.hpp"
#include "Foundation/NoDestructor.hpp"
#include "TolvaneFoundation/String+Helpers.hpp"
#include "TolvaneMacOSUtils/AppleScript/AppleScript+Runner.hpp"
#include "TolvaneMacOSUtils/AppleScript/AppleScript+StringLiteral.hpp"

namespace tolvane::NSWorkspace {

namespace {

// The AppleScript object that holds the page in front.
enum class Family : std::uint8_t { activeTab, focusedTab, frontDocument, none };

struct Row {
  std::string_view name;
  std::string_view bundleIdentifier;
  WebBrowser::Engine engine;
  Family family;
};

constexpr std::array<Row, 39> kBrowsers{{
    {"arc", "company.thebrowser.Browser", WebBrowser::Engine::chromium, Family::activeTab},
    {"atlas", "com.openai.atlas", WebBrowser::Engine::chromium, Family::activeTab},
    {"dia", "company.thebrowser.dia", WebBrowser::Engine::chromium, Family::focusedTab},
    {"chromium", "org.chromium.Chromium", WebBrowser::Engine::chromium, Family::activeTab},
    {"chrome", "com.google.Chrome", WebBrowser::Engine::chromium, Family::activeTab},
    {"chromeBeta", "com.google.Chrome.beta", WebBrowser::Engine::chromium, Family::activeTab},
    {"chromeCanary", "com.google.Chrome.canary", WebBrowser::Engine::chromium, Family::activeTab},
    {"chromeDev", "com.google.Chrome.dev", WebBrowser::Engine::chromium, Family::activeTab},
    {"comet", "ai.perplexity.comet", WebBrowser::Engine::chromium, Family::activeTab},
    {"brave", "com.brave.Browser", WebBrowser::Engine::chromium, Family::activeTab},
    {"braveBeta", "com.brave.Browser.beta", WebBrowser::Engine::chromium, Family::activeTab},
    {"braveDev", "com.brave.Browser.dev", WebBrowser::Engine::chromium, Family::activeTab},
    {"braveNightly", "com.brave.Browser.nightly", WebBrowser::Engine::chromium, Family::activeTab},
    {"braveOrigin", "com.brave.Browser.origin", WebBrowser::Engine::chromium, Family::activeTab},
    {"braveOriginBeta", "com.brave.Browser.origin.beta", WebBrowser::Engine::chromium, Family::activeTab},
    {"braveOriginNightly", "com.brave.Browser.origin.nightly", WebBrowser::Engine::chromium, Family::activeTab},
    {"yandex", "ru.yandex.desktop.yandex-browser", WebBrowser::Engine::chromium, Family::activeTab},
    {"edge", "com.microsoft.edgemac", WebBrowser::Engine::chromium, Family::activeTab},
    {"edgeDev", "com.microsoft.edgemac.Dev", WebBrowser::Engine::chromium, Family::activeTab},
    {"edgeBeta", "com.microsoft.edgemac.Beta", WebBrowser::Engine::chromium, Family::activeTab},
    {"ecosia", "org.ecosia.browser", WebBrowser::Engine::chromium, Family::activeTab},
    {"helium", "net.imput.helium", WebBrowser::Engine::chromium, Family::activeTab},
    {"islandEnterprise", "com.island.browser", WebBrowser::Engine::chromium, Family::activeTab},
    {"opera", "com.operasoftware.Opera", WebBrowser::Engine::chromium, Family::activeTab},
    {"operaNightly", "com.operasoftware.OperaNightly", WebBrowser::Engine::chromium, Family::activeTab},
    {"operaDeveloper", "com.operasoftware.OperaDeveloper", WebBrowser::Engine::chromium, Family::activeTab},
    {"operaAir", "com.operasoftware.OperaAir", WebBrowser::Engine::chromium, Family::activeTab},
    {"sleipnir", "jp.co.fenrir.sleipnir", WebBrowser::Engine::chromium, Family::activeTab},
    {"coccoc", "com.coccoc.Coccoc", WebBrowser::Engine::chromium, Family::activeTab},
    {"vivaldi", "com.vivaldi.Vivaldi", WebBrowser::Engine::chromium, Family::activeTab},
    {"safari", "com.apple.Safari", WebBrowser::Engine::webkit, Family::frontDocument},
    {"safariTechnologyPreview", "com.apple.SafariTechnologyPreview", WebBrowser::Engine::webkit, Family::frontDocument},
    {"surf", "ea.browser.deta.surf", WebBrowser::Engine::chromium, Family::activeTab},
    {"orion", "com.kagi.kagimacOS", WebBrowser::Engine::webkit, Family::frontDocument},
    {"floorp", "org.mozilla.floorp", WebBrowser::Engine::firefox, Family::none},
    {"firefox", "org.mozilla.firefox", WebBrowser::Engine::firefox, Family::none},
    {"firefoxDev", "org.mozilla.firefoxdeveloperedition", WebBrowser::Engine::firefox, Family::none},
    {"firefoxNightly", "org.mozilla.nightly", WebBrowser::Engine::firefox, Family::none},
    {"zen", "app.zen-browser.zen", WebBrowser::Engine::firefox, Family::none},
}};

const Row& row(const WebBrowser& browser) {
  if (browser.index() >= kBrowsers.size()) Foundation::fatalError("Not a web browser of the table");
  return kBrowsers[browser.index()];
}

}  // namespace

std::span<const WebBrowser> WebBrowser::allCases() {
  static const Foundation::NoDestructor<std::vector<WebBrowser>> cases([] {
    std::vector<WebBrowser> all;
    for (std::size_t index = 0; index < kBrowsers.size(); ++index) all.emplace_back(index);
    return all;
  }());
  return *cases;
}

std::optional<WebBrowser> WebBrowser::fromRawValue(std::string_view bundleIdentifier) {
  for (std::size_t index = 0; index < kBrowsers.size(); ++index) {
    if (kBrowsers[index].bundleIdentifier == bundleIdentifier) return WebBrowser(index);
  }
  return std::nullopt;
}

std::string_view WebBrowser::name() const { return row(*this).name; }
std::string_view WebBrowser::rawValue() const { return row(*this).bundleIdentifier; }
WebBrowser::Engine WebBrowser::engine() const { return row(*this).engine; }

std::optional<std::string> WebBrowser::appleScriptName() const {
  for (const auto& application : AppKit::NSWorkspace::shared().runningApplications()) {
    if (application.bundleIdentifier != rawValue()) continue;
    if (!application.bundleURL) return std::nullopt;
    auto file = application.bundleURL->lastPathComponent();
    auto dot = file.rfind('.');
    if (dot != std::string::npos && dot > 0) file.resize(dot);
    return file;
  }
  return std::nullopt;
}

std::optional<std::string_view> WebBrowser::appleScriptActiveTabDocument() const {
  switch (row(*this).family) {
    case Family::activeTab:
      return "active tab of front window";
    case Family::focusedTab:
      return "first tab of front window whose isFocused is true";
    case Family::frontDocument:
      return "front document";
    case Family::none:
      return std::nullopt;
  }
  return std::nullopt;
}

std::optional<std::string_view> WebBrowser::appleScriptActiveTabTitle() const {
  switch (row(*this).family) {
    case Family::activeTab:
      return "title of the active tab of the front window";
    case Family::focusedTab:
      return "title of the first tab of front window whose isFocused is true";
    case Family::frontDocument:
      return "name of the front document";
    case Family::none:
      return std::nullopt;
  }
  return std::nullopt;
}

std::optional<std::string> WebBrowser::activeTabPathAppleScript() const {
  auto document = appleScriptActiveTabDocument();
  if (!document) return std::nullopt;
  auto name = appleScriptName();
  if (!name) return std::nullopt;
  return "tell application " + AppleScript::stringLiteral(*name) + " to return URL of the " + std::string(*document);
}

std::optional<std::string> WebBrowser::activeTabTitleAppleScript() const {
  auto title = appleScriptActiveTabTitle();
  if (!title) return std::nullopt;
  auto name = appleScriptName();
  if (!name) return std::nullopt;
  return "tell application " + AppleScript::stringLiteral(*name) + " to return the " + std::string(*title);
}

Async<std::string> frontmostWebBrowserActiveTabPath(WebBrowser browser) {
  auto script = browser.activeTabPathAppleScript();
  if (!script) throw UnsupportedBrowserError();
  auto output = co_await AppleScript::runAsSubprocess(std::move(*script));
  co_return std::string(trimmingWhitespacesAndNewlines(output));
}

Async<std::string> frontmostWebBrowserActiveTabTitle(WebBrowser browser) {
  auto script = browser.activeTabTitleAppleScript();
  if (!script) throw UnsupportedBrowserError();
  auto output = co_await AppleScript::runAsSubprocess(std::move(*script));
  co_return std::string(trimmingWhitespacesAndNewlines(output));
}

}  // namespace tolvane::NSWorkspace
