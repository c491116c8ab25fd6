#pragma once

#include <memory>
#include <string_view>

#include "AppKit/NSMenu.hpp"

namespace tolvane {

class WebView;

// The engine's menu item identifiers the customisation removes.
inline constexpr std::string_view kCopyLinkWithHighlightMenuItem = "WKMenuItemIdentifierCopyLinkWithHighlight";
inline constexpr std::string_view kInspectElementMenuItem = "WKMenuItemIdentifierInspectElement";
inline constexpr std::string_view kReloadMenuItem = "WKMenuItemIdentifierReload";

// Adjusts a page's context menu in place before it opens: removes the
// first "copy link with highlight" item and, unless the web view is
// inspectable, the first inspect-element and reload items; an inspectable
// web view's menu ends with "Open ZUKT" (the hammer symbol), whose action
// `openZUKT` targets the web view. Main actor only.
void customizeContextMenu(AppKit::NSMenu& menu, const std::shared_ptr<WebView>& webView);

}  // namespace tolvane
