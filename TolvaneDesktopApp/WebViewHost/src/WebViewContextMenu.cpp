/*
 * Adapts a web view's context menu before it opens: entries are removed by identifier, and an
 * inspectable view gets an extra item whose action WebView itself handles.
 */
#include "TolvaneDesktopApp/WebViewHost/WebViewContextMenu.hpp"

#include <string>
#include <vector>

#include "Dispatch/MainThreadPrecondition.hpp"
#include "TolvaneDesktopApp/WebViewHost/WebView.hpp"
#include "TolvaneKit/Concurrency/MainActor.hpp"
#include "TolvaneMacOSUI/NSImage+Helpers.hpp"

namespace tolvane {

void customizeContextMenu(AppKit::NSMenu& menu, const std::shared_ptr<WebView>& webView) {
  Dispatch::preconditionMainThread("The context menu");
  std::vector<std::string_view> removed{kCopyLinkWithHighlightMenuItem};
  if (!webView->isInspectable()) {
    removed.push_back(kInspectElementMenuItem);
    removed.push_back(kReloadMenuItem);
  }
  for (auto identifier : removed) {
    // Items without an identifier are passed over; only the first match goes.
    for (const auto& item : menu.items()) {
      if (item->identifier() && *item->identifier() == identifier) {
        // This copy of the pointer keeps the item alive during the removal, since the loop
        // variable refers to an element of the list. The break then ends the walk over a list that
        // has changed.
        auto found = item;
        menu.removeItem(found);
        break;
      }
    }
  }
  if (!webView->isInspectable()) return;
  // The action name must equal the one the WebView constructor registers, or the item finds no
  // handler.
  auto item = std::make_shared<AppKit::NSMenuItem>("Open ZUKT", std::string("openZUKT"), "");
  item->setTarget(webView);
  item->setImage(MacOSUI::symbolImage("hammer"));
  menu.addItem(item);
}

}  // namespace tolvane
