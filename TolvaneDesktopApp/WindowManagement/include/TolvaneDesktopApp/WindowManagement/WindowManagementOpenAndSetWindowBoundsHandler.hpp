#pragma once

#include <boost/describe/class.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "AppKit/NSRunningApplication.hpp"
#include "AppKit/NSScreen.hpp"
#include "AppKit/NSWindow.hpp"
#include "Foundation/Geometry.hpp"
#include "TolvaneDesktopApp/Records/WindowManagementRequests.hpp"
#include "TolvaneIPC/FrontendIdentifier.hpp"
#include "TolvaneIPC/IPCComponent.hpp"
#include "TolvaneIPC/RequestHandlerRegistry.hpp"
#include "TolvaneKit/Concurrency/Task.hpp"
#include "TolvaneMacOSUtils/Accessibility/AXUIElement.hpp"

// "windowManagement.openAndSetWindowBounds": each layout item opens an
// application (or one of our own two page windows), waits for a usable
// window, asks the launcher page for the bounds and places the window. An
// item that fails is counted, never reported.
namespace tolvane {

// What the layouts reach beyond AppKit, accessibility and the workspace.
// An empty field is the program's own: the launcher page through the
// outgoing requests, and no own page window (the web view windows install
// theirs). Swapped whole; any thread.
struct LayoutServices {
  std::function<Async<WindowManagementResolveLayoutBoundsRequestOutput>(
      WindowManagementResolveLayoutBoundsRequestInput input)>
      resolveLayoutBounds;
  // Opens one of our page windows ("ai" or "notes") through the window
  // controller; main actor.
  std::function<Async<void>(FrontendIdentifier page)> openPage;
};
void setLayoutServices(LayoutServices services);
LayoutServices layoutServices();

struct WindowManagementOpenAndSetWindowBoundsHandler {
  struct OpenArgument {
    // Accepted, not used.
    std::optional<std::string> quicklinkId;
    std::optional<std::string> url;
    std::optional<std::string> path;
  };
  struct LayoutSource {
    // "tolvane://ai-chat", "tolvane://notes", or an application's bundle path.
    std::string tolvaneAppId;
    std::optional<OpenArgument> openArgument;
  };
  struct LayoutItem {
    LayoutSource source;
    WindowManagementResolveLayoutBoundsRequestInput::LayoutFields layout;
    std::optional<std::string> desktopId;
    std::int64_t zPosition = 0;
  };
  struct Input {
    std::vector<LayoutItem> layouts;
  };
  struct Output {
    std::int64_t succeeded = 0;
    std::int64_t failed = 0;
    bool operator==(const Output&) const = default;
  };
  struct Target {
    Foundation::CGRect visibleFrame;
    Foundation::CGRect rect;
  };

  static constexpr std::string_view method = "windowManagement.openAndSetWindowBounds";
  static Async<Output> handle(Input input, IPCComponent source);

  // Main actor. Throws only "Accessibility permission is not granted".
  static Async<Output> applyLayouts(std::vector<LayoutItem> layouts);
  static Async<Target> resolveLayoutTarget(LayoutItem layout, std::shared_ptr<AppKit::NSScreen> fallbackScreen,
                                           Foundation::CGRect windowRect);
  static Async<std::shared_ptr<AppKit::NSWindow>> openOwnWindow(std::string appId);
  static Async<void> applyLayoutToOwnWindow(LayoutItem layout, std::shared_ptr<AppKit::NSWindow> window);
  static Async<AppKit::NSRunningApplication> openApplication(LayoutSource source);
  static Async<std::optional<AXUIElement>> waitForWindow(AppKit::NSRunningApplication application,
                                                         std::chrono::milliseconds timeout);
  static std::optional<AXUIElement> usableWindow(const AXUIElement& application);
  static bool isUsableWindow(const AXUIElement& window);
  static Async<void> applyLayoutToWindow(LayoutItem layout, AXUIElement window);
};

BOOST_DESCRIBE_STRUCT(WindowManagementOpenAndSetWindowBoundsHandler::OpenArgument, (), (quicklinkId, url, path))
BOOST_DESCRIBE_STRUCT(WindowManagementOpenAndSetWindowBoundsHandler::LayoutSource, (), (tolvaneAppId, openArgument))
BOOST_DESCRIBE_STRUCT(WindowManagementOpenAndSetWindowBoundsHandler::LayoutItem, (),
                      (source, layout, desktopId, zPosition))
BOOST_DESCRIBE_STRUCT(WindowManagementOpenAndSetWindowBoundsHandler::Input, (), (layouts))
BOOST_DESCRIBE_STRUCT(WindowManagementOpenAndSetWindowBoundsHandler::Output, (), (succeeded, failed))

// Puts the handler into its slot.
RequestHandlerSlots& replaceOpenAndSetWindowBoundsHandler(RequestHandlerSlots& slots);

}  // namespace tolvane
