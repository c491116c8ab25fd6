#pragma once

#include <boost/describe.hpp>

#include <optional>
#include <string>
#include <string_view>

#include "TolvaneDesktopApp/MenuBarExtras/MenuBarStatusItem.hpp"
#include "TolvaneIPC/IPCComponent.hpp"
#include "TolvaneKit/Concurrency/Task.hpp"

// The backend's four requests on the menu bar extras of extensions. Each
// reaches the application's one `MenuBarExtraService`
// (`MenuBarExtras::menuBarExtraServices().menuBarExtraService`) and awaits one of its
// operations; none replies with data.
namespace tolvane {

// "menuBar.updateItem": the item's whole tree; `supportsPrimaryAction`
// absent is false.
struct MenuBarUpdateItemHandler {
  struct Input {
    std::string itemId;
    bool isLoading = false;
    std::optional<bool> supportsPrimaryAction;
    MenuBarStatusItem statusItem;
  };
  static constexpr std::string_view method = "menuBar.updateItem";
  using Output = void;
  static Async<void> handle(Input input, IPCComponent source);
};

// "menuBar.hideItem": hides a registered item; an unknown id is no error.
struct MenuBarHideItemHandler {
  struct Input {
    std::string itemId;
  };
  static constexpr std::string_view method = "menuBar.hideItem";
  using Output = void;
  static Async<void> handle(Input input, IPCComponent source);
};

// "menuBar.showError": the item in its error state (created when needed).
struct MenuBarShowErrorHandler {
  struct Input {
    std::string itemId;
    std::string itemName;
    std::string errorMessage;
  };
  static constexpr std::string_view method = "menuBar.showError";
  using Output = void;
  static Async<void> handle(Input input, IPCComponent source);
};

// "menuBar.removeItem": unregisters the item and takes it out of the bar.
struct MenuBarRemoveItemHandler {
  struct Input {
    std::string itemId;
  };
  static constexpr std::string_view method = "menuBar.removeItem";
  using Output = void;
  static Async<void> handle(Input input, IPCComponent source);
};

BOOST_DESCRIBE_STRUCT(MenuBarUpdateItemHandler::Input, (), (itemId, isLoading, supportsPrimaryAction, statusItem))
BOOST_DESCRIBE_STRUCT(MenuBarHideItemHandler::Input, (), (itemId))
BOOST_DESCRIBE_STRUCT(MenuBarShowErrorHandler::Input, (), (itemId, itemName, errorMessage))
BOOST_DESCRIBE_STRUCT(MenuBarRemoveItemHandler::Input, (), (itemId))

}  // namespace tolvane
