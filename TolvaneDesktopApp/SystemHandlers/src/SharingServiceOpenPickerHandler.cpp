#include <string>
#include <utility>

#include "AppKit/NSWindow.hpp"
#include "TolvaneDesktopApp/AppWindowHandlers/AppWindowHandlers+Services.hpp"
#include "TolvaneDesktopApp/Records/Log+App.hpp"
#include "TolvaneDesktopApp/SystemHandlers/SharingServiceHandlers.hpp"
#include "TolvaneDesktopApp/Windows/FrontendIdentifier+Window.hpp"
#include "TolvaneIPC/RequestHandlerErrorReason.hpp"
#include "TolvaneKit/Concurrency/MainActor+Task.hpp"
#include "TolvaneLog/CommonError.hpp"
#include "TolvaneMacOSUtils/Wrappers/SharingServicePicker.hpp"

namespace tolvane::SystemHandlers {

Async<void> SharingServiceOpenPickerHandler::handle(Input input, IPCComponent source) {
  auto showing = MainActor::startTask([input = std::move(input), source]() -> Async<void> {
    auto page = source.frontendIdentifier();
    if (!page)
      throw RequestHandlerError(RequestHandlerErrorReason::requestSourceExpectedToBeWebview(source.rawValue()));
    auto refuse = [page] {
      throw RequestHandlerError(RequestHandlerErrorReason::failedToAccessWindow(std::string(rawValue(*page))));
    };
    auto registry = AppWindowHandlers::services().pageWindows;
    if (!registry) refuse();
    auto window = frontend_identifier::window(*page, *registry)->window();
    if (!window) refuse();
    auto view = window->contentView();
    if (!view) {
      throw CommonError(Log::Domains::App{}, "The window doesn't have a view to attach the Share popover to");
    }
    auto items = input.data.sharingItems();
    if (items.empty()) throwNoValidSharingItems();
    auto picker = SharingService::shared()->picker(std::move(items));
    // The rectangle is the page's, in the content view's coordinates.
    Foundation::CGRect rect{{input.referenceX, input.referenceY}, {input.referenceWidth, input.referenceHeight}};
    picker->showRelativeToRect(rect, *view, AppKit::NSRectEdge::minX);
    co_return;
  });
  co_await showing.value();
}

}  // namespace tolvane::SystemHandlers
