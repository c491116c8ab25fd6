#pragma once

#include <optional>
#include <string>

#include "TolvaneKit/Coding/Codable.hpp"

namespace tolvane {

// The records of the menu bar extra controller's requests to the backend.
// The inputs are encoded only, the output decoded only. `itemId` is the
// identifier of the menu bar extra (the id its controller was made with).

// "menuBar.menuWillOpen": an extra's menu is about to open.
struct MenuBarMenuWillOpenRequestInput {
  std::string itemId;
  bool operator==(const MenuBarMenuWillOpenRequestInput&) const = default;
};
BOOST_DESCRIBE_STRUCT(MenuBarMenuWillOpenRequestInput, (), (itemId))

// "menuBar.menuDidClose": an extra's menu has closed.
struct MenuBarMenuDidCloseRequestInput {
  std::string itemId;
  bool operator==(const MenuBarMenuDidCloseRequestInput&) const = default;
};
BOOST_DESCRIBE_STRUCT(MenuBarMenuDidCloseRequestInput, (), (itemId))

// "menuBar.itemRemoved": an extra's status item went away without its
// controller hiding it.
struct MenuBarItemRemovedRequestInput {
  std::string itemId;
  bool operator==(const MenuBarItemRemovedRequestInput&) const = default;
};
BOOST_DESCRIBE_STRUCT(MenuBarItemRemovedRequestInput, (), (itemId))

// "menuBar.showExceptionInMainWindow": the user clicked the error entry of
// an extra that shows an error.
struct MenuBarShowExceptionInMainWindowRequestInput {
  std::string itemId;
  bool operator==(const MenuBarShowExceptionInMainWindowRequestInput&) const = default;
};
BOOST_DESCRIBE_STRUCT(MenuBarShowExceptionInMainWindowRequestInput, (), (itemId))

// "menuBar.actionCallback": a click on an item of an extra's menu, or on the
// extra's status item (its primary action's callback).
struct MenuBarActionCallbackRequestInput {
  std::string itemId;
  std::string callbackId;
  // "right" for the right button or a click with Control held, else "left".
  std::string clickType;
  bool operator==(const MenuBarActionCallbackRequestInput&) const = default;
};
BOOST_DESCRIBE_STRUCT(MenuBarActionCallbackRequestInput, (), (itemId, callbackId, clickType))

// The backend's reply to an action callback.
struct MenuBarActionCallbackRequestOutput {
  std::optional<std::string> data;
  bool operator==(const MenuBarActionCallbackRequestOutput&) const = default;
};
BOOST_DESCRIBE_STRUCT(MenuBarActionCallbackRequestOutput, (), (data))

}  // namespace tolvane
