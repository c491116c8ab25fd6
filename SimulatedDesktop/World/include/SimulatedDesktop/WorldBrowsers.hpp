#pragma once

#include <sys/types.h>

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ApplicationServices/AXUIElement.hpp"
#include "SimulatedDesktop/WorldScriptHost.hpp"

namespace SimulatedDesktop {

class World;

// One tab of a simulated browser.
struct BrowserTab {
  std::string url;
  std::string title;
  bool active = false;
  bool operator==(const BrowserTab&) const = default;
};

// The browser's address bar in its element tree: the field that shows the
// active tab's address and, when there is one, the button that loads what
// the field holds.
struct BrowserAddressBar {
  ApplicationServices::AXUIElementRef field;
  std::optional<ApplicationServices::AXUIElementRef> goButton;
  bool operator==(const BrowserAddressBar&) const = default;
};

// The world's web browsers: simulated applications with tabs, one of them
// active. They answer the two scripts that read and replace the active
// tab's address ("… set currentURL to URL of <tab> …" and "… set URL of
// <tab> to "<address>" …", when no test scripted an answer for the text),
// and their address bar is an element of their tree: its "AXValue" follows
// the active tab, and pressing its go button loads the field's value into
// the active tab. Each load is journaled ("browserTabLoaded" with "tab",
// the tab's position, and "length", the address's; never the address).
// Part of the `World`, on its queue (checked); reached through
// `World::browsers`.
class WorldBrowsers {
 public:
  explicit WorldBrowsers(World& world);
  WorldBrowsers(const WorldBrowsers&) = delete;
  WorldBrowsers& operator=(const WorldBrowsers&) = delete;

  // Makes `pid` a browser with `tabs` (the first active one is active; none
  // active: the first), replacing any it had.
  void setTabs(pid_t pid, std::vector<BrowserTab> tabs);
  // The browser's tabs; empty for an application that is no browser.
  std::vector<BrowserTab> tabs(pid_t pid) const;
  // The active tab's address; nothing for no browser or one without tabs.
  std::optional<std::string> activeTabURL(pid_t pid) const;
  // Loads `url` into the active tab; false for no browser or no tab.
  bool load(pid_t pid, const std::string& url);

  // Binds the browser's address bar: the field shows the active tab from
  // now on, and a press of the go button loads the field's value.
  void setAddressBar(pid_t pid, BrowserAddressBar bar);

  // The browser's answer to a script run addressed to it, or nothing when
  // it is no browser or the script is not one of the two.
  std::optional<ScriptAnswer> answerScript(pid_t pid, std::string_view source);

 private:
  struct Browser {
    std::vector<BrowserTab> tabs;
    std::optional<BrowserAddressBar> addressBar;
  };
  Browser* browser(pid_t pid);
  std::optional<std::size_t> activeIndex(const Browser& browser) const;
  void showActiveTab(pid_t pid, const Browser& browser);

  World& world_;
  std::map<pid_t, Browser> browsers_;  // on the world's queue
};

}  // namespace SimulatedDesktop
