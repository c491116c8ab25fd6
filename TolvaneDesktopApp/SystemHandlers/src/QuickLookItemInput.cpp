#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include "AppKit/NSApplication.hpp"
#include "AppKit/NSWindow.hpp"
#include "Foundation/Error.hpp"
#include "TolvaneDesktopApp/SystemHandlers/SystemQuickLookHandlers.hpp"
#include "TolvaneDesktopApp/WebViewHost/NSWindow+WebHost.hpp"
#include "TolvaneDesktopApp/WebViewHost/WebView.hpp"
#include "TolvaneMacOSUtils/String+Tilde.hpp"

namespace tolvane::SystemHandlers {

namespace {

// The platform's file-not-found error (Cocoa's code 4), empty user info.
class QuickLookFileNotFoundError final : public Foundation::ErrorBase<QuickLookFileNotFoundError> {
 public:
  std::string typeName() const override { return "NSCocoaErrorDomain"; }
  std::int64_t errorCode() const override { return 4; }
  std::string debugDescription() const override { return "CocoaError(fileNoSuchFile)"; }
};

// A rectangle of the key window's page in screen coordinates; as it came
// when the key window hosts no page.
Foundation::CGRect screenRect(const Foundation::CGRect& rect) {
  auto window = AppKit::NSApplication::shared()->keyWindow();
  auto* host = dynamic_cast<NSWindow::WebHost*>(window.get());
  if (!host) return rect;
  auto webView = host->webView();
  if (!webView) return rect;
  auto inWindow = webView->convertRectToView(rect, nullptr);
  const auto frame = window->frame();
  inWindow.origin.x += frame.origin.x;
  inWindow.origin.y += frame.origin.y;
  return inWindow;
}

}  // namespace

QuickLook::Item quickLookItem(const QuickLookItemInput& input) {
  auto path = input.path;
  expandTilde(path);
  std::error_code error;
  std::optional<Foundation::URL> url;
  if (path.find('\0') == std::string::npos && !path.empty() && std::filesystem::exists(path, error)) {
    url = Foundation::URL::fileURL(path, path.ends_with('/'));
  } else {
    url = Foundation::URL::fromString(path);
  }
  if (!url) throw QuickLookFileNotFoundError();
  QuickLook::Item item{*url, input.title, std::nullopt};
  if (input.referenceRect) {
    const auto& given = *input.referenceRect;
    item.referenceRect = screenRect({{given.x, given.y}, {given.width, given.height}});
  }
  return item;
}

}  // namespace tolvane::SystemHandlers
