#pragma once

#include <boost/describe.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "AppKit/NSMenu.hpp"
#include "AppKit/NSResponder.hpp"
#include "Foundation/Geometry.hpp"
#include "TolvaneDesktopApp/Records/IPCClientMetadata+SharingServiceSharedData.hpp"
#include "TolvaneIPC/IPCComponent.hpp"
#include "TolvaneKit/Coding/Codable.hpp"
#include "TolvaneKit/Concurrency/Task.hpp"

// The pages' native context menus ("contextMenu.open"): a page sends its
// menu as a tree of entries, the application pops it up where the pointer
// is and answers with the entry chosen.
namespace tolvane {

// One entry of a page's context menu. `type` is "separator", "role",
// "services", "share", "checkbox" or anything else for a plain entry;
// `actionId` is required for every type and comes back when the entry is
// chosen. A wrong JSON type anywhere fails the whole tree; null is absent.
struct ContextMenuItemInput {
  std::string type;
  std::int64_t actionId = 0;
  std::optional<std::string> label;
  // A system symbol's name.
  std::optional<std::string> icon;
  std::optional<bool> enabled;
  std::optional<bool> visible;
  std::optional<bool> checked;
  std::optional<std::vector<ContextMenuItemInput>> submenu;
  std::optional<std::string> role;
  std::optional<SharingServiceSharedData> data;
  bool operator==(const ContextMenuItemInput&) const = default;
};
// The tree's nesting is the shared JSON decoder's to bound (256 levels).
ContextMenuItemInput decode(Decoder& decoder, Tag<ContextMenuItemInput>);

// Builds one request's menu and is the target of its plain and checkbox
// entries: choosing one stores its tag. Made fresh for each request. Main
// actor only.
class MenuBuilder final : public AppKit::NSActionTarget, public std::enable_shared_from_this<MenuBuilder> {
 public:
  // The selector of the plain and checkbox entries.
  static constexpr std::string_view kMenuItemClicked = "menuItemClicked:";

  // Made shared: the entries hold it weakly as their target.
  static std::shared_ptr<MenuBuilder> make();

  // The `actionId` of the entry chosen; none until one is.
  std::optional<std::int64_t> selectedActionId() const { return selectedActionId_; }

  // A menu of the visible entries, in order, without automatic enabling.
  std::shared_ptr<AppKit::NSMenu> makeMenu(const std::vector<ContextMenuItemInput>& items);
  // One menu item for an entry (its `visible` is the caller's).
  std::shared_ptr<AppKit::NSMenuItem> makeItem(const ContextMenuItemInput& item);
  // A standard edit command sent to the first responder (no target); an
  // unknown role is an entry titled with it that does nothing.
  static std::shared_ptr<AppKit::NSMenuItem> makeRoleItem(const std::string& role,
                                                          const std::optional<std::string>& label, bool enabled);
  // The system's share entry for the items of `data`, whose submenu lists
  // the sharing services that take them.
  static std::shared_ptr<AppKit::NSMenuItem> makeShareItem(const std::optional<std::string>& label,
                                                           const SharingServiceSharedData& data, bool enabled);
  // Stores the sender's tag as the chosen `actionId`.
  void menuItemClicked(const std::shared_ptr<AppKit::NSMenuItem>& sender);

 private:
  MenuBuilder() = default;
  std::optional<std::int64_t> selectedActionId_;
};

// "contextMenu.open": pops the page's menu up and answers with the chosen
// plain or checkbox entry's `actionId` (absent when the menu was dismissed
// or a role, share or services entry was chosen). Only a page with an open
// window may ask; the request stays open while the menu shows.
struct ContextMenuOpenHandler {
  struct Input {
    std::vector<ContextMenuItemInput> items;
    // Screen position: x from the left, y downwards from the top edge of
    // the highest screen.
    std::optional<double> x;
    std::optional<double> y;
  };
  struct Output {
    std::optional<std::int64_t> actionId;
    bool operator==(const Output&) const = default;
  };
  static constexpr std::string_view method = "contextMenu.open";
  static Async<Output> handle(Input input, IPCComponent source);

  // Where the menu's top-left corner goes, in screen coordinates: the
  // pointer, unless the page gave both numbers and the pointer is at (0, 0)
  // on a screen or on no screen at all; 4 points to the right. Main actor.
  static Foundation::CGPoint menuLocation(std::optional<double> x, std::optional<double> y);
};

BOOST_DESCRIBE_STRUCT(ContextMenuOpenHandler::Input, (), (items, x, y))
BOOST_DESCRIBE_STRUCT(ContextMenuOpenHandler::Output, (), (actionId))

}  // namespace tolvane
