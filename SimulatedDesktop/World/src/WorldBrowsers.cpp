/*
 * Simulates browsers, one per process, each with tabs and optionally an address bar in the
 * accessibility tree. It also answers the AppleScript sources that read or replace the active
 * tab's URL. Pressing the go button and running a replacing script both end in load, which changes
 * the tab, writes the journal and refreshes the address bar.
 */
#include "SimulatedDesktop/WorldBrowsers.hpp"

#include <utility>

#include "Foundation/NSAppleEventDescriptor.hpp"
#include "SimulatedDesktop/World.hpp"
#include "SimulatedDesktop/WorldAccessibility.hpp"
#include "SimulatedDesktop/WorldJournal.hpp"
#include "SimulatedDesktop/WorldScriptHost.hpp"
#include "WorldAccess.hpp"

namespace SimulatedDesktop {

namespace {

// Scripts are recognised by these phrases alone; the source is not parsed as AppleScript.
constexpr std::string_view kReadMarker = "set currentURL to URL of ";
constexpr std::string_view kReplaceMarker = "set URL of ";
constexpr std::string_view kReplaceTo = " to \"";

// The string literal that starts after its opening quote at `at`, as
// AppleScript reads it (a backslash escapes the next character).
std::optional<std::string> literalAt(std::string_view source, std::size_t at) {
  std::string text;
  for (std::size_t i = at; i < source.size(); ++i) {
    char c = source[i];
    if (c == '"') return text;
    // The source a\"b" gives a"b: the escaped quote is kept as text and the next one ends the
    // literal.
    if (c == '\\' && i + 1 < source.size()) {
      text.push_back(source[++i]);
      continue;
    }
    text.push_back(c);
  }
  // The closing quote never came, so the part read so far is dropped.
  return std::nullopt;
}

}  // namespace

WorldBrowsers& World::browsers() {
  checkOnQueue();
  if (!browsers_) browsers_ = std::make_unique<WorldBrowsers>(*this);
  return *browsers_;
}

WorldBrowsers::WorldBrowsers(World& world) : world_(world) {}

WorldBrowsers::Browser* WorldBrowsers::browser(pid_t pid) {
  auto found = browsers_.find(pid);
  return found == browsers_.end() ? nullptr : &found->second;
}

// Falls back to the first tab when none is marked, so only a browser without tabs has no active
// index. If several are marked, the first one wins.
std::optional<std::size_t> WorldBrowsers::activeIndex(const Browser& browser) const {
  if (browser.tabs.empty()) return std::nullopt;
  for (std::size_t index = 0; index < browser.tabs.size(); ++index) {
    if (browser.tabs[index].active) return index;
  }
  return 0;
}

void WorldBrowsers::setTabs(pid_t pid, std::vector<BrowserTab> tabs) {
  World::Access(world_).checkOnQueue();
  // Creates the browser if the pid is new. setAddressBar does the same, while the other methods
  // treat an unknown pid as no browser.
  auto& entry = browsers_[pid];
  entry.tabs = std::move(tabs);
  // Exactly one tab is active.
  auto active = activeIndex(entry);
  // Flags of false, true, true become false, true, false.
  for (std::size_t index = 0; index < entry.tabs.size(); ++index) entry.tabs[index].active = active == index;
  showActiveTab(pid, entry);
}

std::vector<BrowserTab> WorldBrowsers::tabs(pid_t pid) const {
  World::Access(world_).checkOnQueue();
  auto found = browsers_.find(pid);
  return found == browsers_.end() ? std::vector<BrowserTab>{} : found->second.tabs;
}

std::optional<std::string> WorldBrowsers::activeTabURL(pid_t pid) const {
  World::Access(world_).checkOnQueue();
  auto found = browsers_.find(pid);
  if (found == browsers_.end()) return std::nullopt;
  auto active = activeIndex(found->second);
  if (!active) return std::nullopt;
  return found->second.tabs[*active].url;
}

bool WorldBrowsers::load(pid_t pid, const std::string& url) {
  World::Access(world_).checkOnQueue();
  auto* entry = browser(pid);
  if (!entry) return false;
  auto active = activeIndex(*entry);
  if (!active) return false;
  entry->tabs[*active].url = url;
  // The journal gets the tab's index and the URL's length, not the URL itself.
  World::Access(world_).record(pid, journal::kBrowserTabLoaded,
                               {{"tab", std::to_string(*active)}, {"length", std::to_string(url.size())}});
  showActiveTab(pid, *entry);
  return true;
}

void WorldBrowsers::showActiveTab(pid_t pid, const Browser& entry) {
  if (!entry.addressBar) return;
  auto active = activeIndex(entry);
  std::optional<CoreFoundation::PropertyList> value;
  // Without tabs the field is given no value at all, rather than empty text.
  if (active) value = CoreFoundation::PropertyList(entry.tabs[*active].url);
  world_.accessibility().setAttribute(entry.addressBar->field, ax::kValue, value);
  (void)pid;
}

// Links a browser to elements of the accessibility tree. Without a go button the field only
// mirrors the active tab.
void WorldBrowsers::setAddressBar(pid_t pid, BrowserAddressBar bar) {
  World::Access(world_).checkOnQueue();
  auto& entry = browsers_[pid];
  entry.addressBar = bar;
  if (bar.goButton) {
    // The hook lives in the world's own tree, so the world outlives it.
    world_.accessibility().setHook(
        *bar.goButton,
        [&world = world_, pid, field = bar.field](
            const ElementCall& call) -> std::optional<ApplicationServices::AXAnswer<CoreFoundation::PropertyList>> {
          // Only a press is handled here; other calls on the button get no answer from this hook.
          if (call.call != "performAction" || call.name != ax::kPress) return std::nullopt;
          // Read at the time of the press, so the URL loaded is whatever the field holds by then.
          auto value = world.accessibility().copyAttributeValue(field, ax::kValue);
          const auto* text = value.value ? value.value->get<std::string>() : nullptr;
          if (text) world.browsers().load(pid, *text);
          // The press reports success even if the field held no text or there was no tab to load.
          return ApplicationServices::AXAnswer<CoreFoundation::PropertyList>{ApplicationServices::kAXErrorSuccess, {}};
        });
  }
  showActiveTab(pid, entry);
}

std::optional<ScriptAnswer> WorldBrowsers::answerScript(pid_t pid, std::string_view source) {
  World::Access(world_).checkOnQueue();
  auto* entry = browser(pid);
  if (!entry) return std::nullopt;
  // Tested first, so a source holding both phrases is answered as a read. A browser without tabs
  // gives an empty string, not an error.
  if (source.find(kReadMarker) != std::string_view::npos) {
    auto url = activeTabURL(pid).value_or("");
    return ScriptAnswer::result(Foundation::NSAppleEventDescriptor::descriptorWithString(url));
  }
  auto set = source.find(kReplaceMarker);
  if (set == std::string_view::npos) return std::nullopt;
  auto to = source.find(kReplaceTo, set);
  if (to == std::string_view::npos) return std::nullopt;
  // The search phrase ends with the opening quote, so this position is the literal's first
  // character.
  auto url = literalAt(source, to + kReplaceTo.size());
  if (!url) return std::nullopt;
  // The browser is known to exist here, so load can fail only because it has no tabs.
  if (!load(pid, *url)) return ScriptAnswer::error(-1728, "Can’t get the active tab.");
  return ScriptAnswer::result(Foundation::NSAppleEventDescriptor::nullDescriptor());
}

}  // namespace SimulatedDesktop
