#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "TolvaneIPC/IPCComponent.hpp"
#include "TolvaneKit/Coding/Codable.hpp"
#include "TolvaneKit/Concurrency/Task.hpp"
#include "TolvaneMacOSUtils/Wrappers/QuickLook.hpp"

// The Quick Look previews of a page's items: both handlers answer at once
// and leave the panel's work to a main-actor task of their own, whose
// errors nobody hears (the request has succeeded already).
namespace tolvane::SystemHandlers {

// One item a page previews: a file path ("~" the home folder) or a URL
// text, its title and the rectangle it zooms from, in the page's web view.
// The rectangle an item zooms from, in points, in the page's web view.
struct QuickLookItemReferenceRect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
};
BOOST_DESCRIBE_STRUCT(QuickLookItemReferenceRect, (), (x, y, width, height))

struct QuickLookItemInput {
  using ReferenceRect = QuickLookItemReferenceRect;
  std::string path;
  std::optional<std::string> title;
  std::optional<ReferenceRect> referenceRect;
};
BOOST_DESCRIBE_STRUCT(QuickLookItemInput, (), (path, title, referenceRect))

// The panel's item of a page's item (main actor): an existing file's URL,
// else the text as a URL (the platform's file-not-found error when it is
// none); the rectangle converted from the key window's web view to the
// screen when the key window hosts a page, else as it came.
QuickLook::Item quickLookItem(const QuickLookItemInput& input);

// "system.toggleQuickLookPreview": closes a showing panel, else shows the
// items.
struct SystemToggleQuickLookPreviewHandler {
  struct Input {
    std::vector<QuickLookItemInput> items;
  };
  static constexpr std::string_view method = "system.toggleQuickLookPreview";
  using Output = void;
  static Async<void> handle(Input input, IPCComponent source);
};
BOOST_DESCRIBE_STRUCT(SystemToggleQuickLookPreviewHandler::Input, (), (items))

// "system.showQuickLookPreviewIfNeeded": replaces the items of a showing
// panel; nothing when it is not showing.
struct SystemShowQuickLookPreviewIfNeededHandler {
  struct Input {
    std::vector<QuickLookItemInput> items;
  };
  static constexpr std::string_view method = "system.showQuickLookPreviewIfNeeded";
  using Output = void;
  static Async<void> handle(Input input, IPCComponent source);
};
BOOST_DESCRIBE_STRUCT(SystemShowQuickLookPreviewIfNeededHandler::Input, (), (items))

}  // namespace tolvane::SystemHandlers
