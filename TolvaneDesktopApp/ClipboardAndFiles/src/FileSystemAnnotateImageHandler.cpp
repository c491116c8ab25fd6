/*
 * Opens an image file in Preview and then tries to turn on the markup toolbar through the
 * accessibility tree. The handler finds Preview and awaits the ordinary open-file handler first,
 * so an error from either step reaches the caller. After a fixed pause it presses the menu item on
 * the main actor; a Foundation::Error from that last step is logged and dropped, leaving the file
 * open without the toolbar.
 */
#include "TolvaneDesktopApp/ClipboardAndFiles/FileSystemAnnotateImageHandler.hpp"

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "AppKit/NSWorkspace.hpp"
#include "Foundation/Error.hpp"
#include "TolvaneDesktopApp/ClipboardAndFiles/ClipboardAndFiles+Services.hpp"
#include "TolvaneDesktopApp/ClipboardAndFiles/FileSystemOpeningHandlers.hpp"
#include "TolvaneDesktopApp/Records/Log+App.hpp"
#include "TolvaneKit/Concurrency/MainActor+Task.hpp"
#include "TolvaneLog/CommonError.hpp"
#include "TolvaneLog/Logger.hpp"
#include "TolvaneMacOSUtils/Accessibility/AXUIElement+Names.hpp"
#include "TolvaneMacOSUtils/Accessibility/AXUIElement+Operations.hpp"

namespace tolvane::ClipboardAndFiles {

namespace {

constexpr std::string_view kPreviewBundleIdentifier = "com.apple.Preview";
// The menu is looked up once, with no retry, so a menu that is not readable after this wait means
// no toolbar.
constexpr auto kMarkupToolbarDelay = std::chrono::milliseconds(500);

using Attr = AXUIElement::Attribute<void>;

// A read that fails, for whatever reason, counts as absent.
template <class T>
std::optional<T> readOrNothing(const AXUIElement& element, const AXUIElement::Attribute<T>& attribute) {
  try {
    return element.attribute(attribute);
  } catch (const Foundation::Error&) {
    return std::nullopt;
  }
}

std::vector<AXUIElement> childrenOf(const std::optional<AXUIElement>& element) {
  // An absent parent gives an empty list, so a lookup chain can run on and fail once at its end.
  if (!element) return {};
  return readOrNothing(*element, Attr::childElements()).value_or(std::vector<AXUIElement>{});
}

std::optional<AXUIElement> childTitled(const std::vector<AXUIElement>& children, std::string_view title) {
  for (const auto& child : children) {
    // The match is exact, and a child whose title cannot be read compares unequal and is passed
    // over.
    if (readOrNothing(child, Attr::title()) == title) return child;
  }
  return std::nullopt;
}

}  // namespace

void FileSystemAnnotateImageHandler::openPreviewMarkupToolbar() {
  MainActor::preconditionIsolated();
  auto running = AppKit::NSWorkspace::shared().runningApplicationsWithBundleIdentifier(kPreviewBundleIdentifier);
  if (running.empty()) throw CommonError(Log::Domains::App{}, "Preview app is not running");
  auto application = AXUIElement::application(running.front().processIdentifier);
  auto menuBar = readOrNothing(application, Attr::menuBar());
  auto view = childTitled(childrenOf(menuBar), "View");
  std::optional<AXUIElement> item;
  if (view) {
    // The items are not direct children of the menu bar entry: its first child is the menu, which
    // holds them.
    auto menus = childrenOf(view);
    if (!menus.empty()) item = childTitled(childrenOf(menus.front()), "Show Markup Toolbar");
  }
  if (!item) throw CommonError(Log::Domains::App{}, "Preview markup toolbar menu item not found");
  item->action(AXUIElement::Action::press());
}

Async<void> FileSystemAnnotateImageHandler::handle(Input input, IPCComponent source) {
  auto preview = AppKit::NSWorkspace::shared().urlForApplication(kPreviewBundleIdentifier);
  if (!preview) throw CommonError(Log::Domains::App{}, "Could not find Preview app");
  FileSystemOpenFileHandler::Input opening{std::move(input.path), FileSystemOpenFileHandler::AppId{preview->path()}};
  auto open = FileSystemOpenFileHandler::handle(std::move(opening), source);
  co_await std::move(open);
  auto clock = services().clock;
  co_await clock->sleep(kMarkupToolbarDelay);
  // The press runs as a main actor task because openPreviewMarkupToolbar requires that isolation.
  auto pressing = MainActor::startTask([]() -> Async<void> {
    openPreviewMarkupToolbar();
    co_return;
  });
  try {
    co_await pressing.value();
  } catch (const Foundation::Error&) {
    Log::logger::error(Log::Domains::App{}, "Failed to open Preview markup toolbar", Foundation::currentError());
  }
}

}  // namespace tolvane::ClipboardAndFiles
