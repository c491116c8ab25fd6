/*
 * Surrounds a test with replaceable process-wide state: the fixture's constructor installs a log
 * buffer, a window server connection, user defaults and the services, and its destructor takes
 * them out again. Because that state is global, two such fixtures must not be alive at once. What
 * the controllers send lands in lists the test reads, and work they queue on the main loop runs
 * when the test polls it, through settle(), click(), choose() or driveUntilDone().
 */
#pragma once

// The menu bar extras' controllers over the recording window server: the
// standard defaults of a test suite, the five backend requests and the
// main page's renderer recorded, the renderer scripted.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "AppKit/NSApplication.hpp"
#include "AppKit/NSStatusItem.hpp"
#include "AppKitTesting/RecordingWindowServerConnection.hpp"
#include "Foundation/Data.hpp"
#include "Foundation/NSUserDefaults.hpp"
#include "ImageIOTesting/TestImages.hpp"
#include "TolvaneDesktopApp/MenuBarExtras/MenuBarExtraController.hpp"
#include "TolvaneDesktopApp/MenuBarExtras/MenuBarExtraServices.hpp"
#include "TolvaneIPC/JSON.hpp"
#include "TolvaneKitTesting/Blocking.hpp"
#include "TolvaneKitTesting/DrivenMainLoop.hpp"
#include "TolvaneKitTesting/ScopedEnvironment.hpp"
#include "TolvaneKitTesting/TemporaryFolder.hpp"
#include "TolvaneLog/Buffer.hpp"
#include "TolvaneLogTesting/RecordingSystemLog.hpp"

namespace tolvane::testing {

// A PNG picture of `side` × `side` pixels as a data URL.
inline std::string pngDataURL(std::size_t side = 32) {
  // Encodes a real picture, so code that decodes the URL gets valid PNG data of a known size.
  auto bytes = ImageIO::testing::encodePNG(ImageIO::testing::GreyPicture(side, side));
  return "data:image/png;base64," + Foundation::Data(std::move(bytes)).base64EncodedString();
}

class MenuBarExtraFixture : public ::testing::Test {
 protected:
  MenuBarExtraFixture() {
    // logLines() and logged() read this buffer, so it is set up before anything a test wants to
    // find can be logged.
    Log::setBufferLogs(Log::BufferSettings{1000});
    AppKit::NSApplication::install(connection_);
    defaults_ = Foundation::NSUserDefaults::suite("com.example.menubarextras", "standard");
    AppKit::NSStatusBar::system().setUserDefaults(defaults_);
    // The cache is shared by the whole process; a picture left by an earlier test would otherwise
    // hide a render request that this test expects.
    MenuBarExtraImageCache::shared().removeAllObjectsForTesting();
    MenuBarExtras::MenuBarExtraServices services;
    // The closures hold the list itself and not the fixture, so a request that arrives late still
    // writes to a living object.
    auto sent = sent_;
    // The requests append one line each to the same list, in the order they ran: opening the menu
    // of "w" gives "menuWillOpen w".
    services.menuWillOpen = [sent](MenuBarMenuWillOpenRequestInput input) -> Async<void> {
      sent->push_back("menuWillOpen " + input.itemId);
      co_return;
    };
    services.menuDidClose = [sent](MenuBarMenuDidCloseRequestInput input) -> Async<void> {
      sent->push_back("menuDidClose " + input.itemId);
      co_return;
    };
    services.itemRemoved = [sent](MenuBarItemRemovedRequestInput input) -> Async<void> {
      sent->push_back("itemRemoved " + input.itemId);
      co_return;
    };
    services.actionCallback = [sent](MenuBarActionCallbackRequestInput input) -> Async<void> {
      // Four words, for example "actionCallback w refresh left" for the item "w" and the callback
      // "refresh".
      sent->push_back("actionCallback " + input.itemId + " " + input.callbackId + " " + input.clickType);
      co_return;
    };
    services.showExceptionInMainWindow = [sent](MenuBarShowExceptionInMainWindowRequestInput input) -> Async<void> {
      sent->push_back("showExceptionInMainWindow " + input.itemId);
      co_return;
    };
    services.openMainWindow = [sent]() -> Async<void> {
      sent->push_back("openMainWindow");
      co_return;
    };
    services.closeMainWindowUnlessKept = [sent] { sent->push_back("closeMainWindow"); };
    auto renders = renders_;
    auto renderer = renderer_;
    services.renderImage = [renders, renderer](RenderImageRequestInput input) -> Async<RenderImageRequestOutput> {
      // The input is recorded before the answer is chosen, so a request counts even if the
      // scripted renderer throws. The function is looked up on each call, which lets a test set or
      // change it after construction; while it is empty, the default picture is returned.
      renders->push_back(input);
      if (!*renderer) co_return RenderImageRequestOutput{pngDataURL(), std::nullopt};
      co_return (*renderer)(input);
    };
    services.userDefaults = defaults_;
    MenuBarExtras::setMenuBarExtraServices(std::move(services));
  }
  ~MenuBarExtraFixture() override {
    // Runs leftover tasks while the services, the defaults and the window server are still in
    // place. Members of derived fixtures are already destroyed at this point, so work queued by
    // their destruction is run too.
    loop_.poll();
    MenuBarExtras::setMenuBarExtraServices({});
    MenuBarExtraImageCache::shared().removeAllObjectsForTesting();
    AppKit::NSStatusBar::system().setUserDefaults(nullptr);
    // The application lives on after the test, so it gets a null connection in place of the
    // recording one.
    AppKit::NSApplication::install(std::make_shared<AppKit::NullWindowServerConnection>());
    Log::setBufferLogs(std::nullopt);
  }

  static std::shared_ptr<AppKit::NSApplication> application() { return AppKit::NSApplication::shared(); }

  static std::shared_ptr<const MenuBarStatusItem> tree(const std::string& json) {
    return std::make_shared<const MenuBarStatusItem>(JSON::decoder().decode<MenuBarStatusItem>(json));
  }

  // Runs the main loop's ready work (the controllers' tasks).
  void settle() { loop_.poll(); }

  // Clicks the item as the window server does (button 0 left, 1 right).
  void click(const MenuBarExtraController& controller, std::int64_t button = 0, std::uint64_t modifiers = 0) {
    // The controller must have a status item, since its identifier addresses the click. The tasks
    // started by the click have had their turn on the loop when this returns.
    application()->handle(AppKit::StatusItemClicked{controller.statusItem()->identifier(), button, modifiers});
    settle();
  }

  // Chooses the entry of the item's open menu at `index`.
  void choose(const MenuBarExtraController& controller, std::size_t index) {
    // The action runs while the menu is still open, and the close follows; settling afterwards
    // lets the requests of both be recorded.
    controller.menu()->performActionForItem(index);
    controller.menu()->close();
    settle();
  }

  std::vector<std::string> titles(const AppKit::NSMenu& menu) const {
    std::vector<std::string> found;
    // Separators are listed as "---" so that they keep their place in the order. Submenus appear
    // by title alone, without their entries.
    for (const auto& item : menu.items()) found.push_back(item->isSeparatorItem() ? "---" : item->title());
    return found;
  }

  // The log's records so far ("[domain] text" with a "\n\tkey: value"
  // line per metadata entry).
  static std::vector<std::string> logLines() {
    std::vector<std::string> lines;
    for (const auto& entry : Log::gatherBufferedLogs()) lines.push_back(entry.message);
    return lines;
  }
  static bool logged(std::string_view text) {
    for (const auto& line : logLines()) {
      // Matches any part of a record, its domain and metadata lines included, so a short text can
      // match more than was meant.
      if (line.find(text) != std::string::npos) return true;
    }
    return false;
  }

  DrivenMainLoop loop_;
  TemporaryFolder folder_;
  // Reads folder_, so it must stay declared after it: members are built in declaration order and
  // destroyed in reverse.
  ScopedEnvironment config_{"XDG_CONFIG_HOME", folder_.path().c_str()};
  LoggingScope logging_;
  std::shared_ptr<AppKit::testing::RecordingWindowServerConnection> connection_ =
      std::make_shared<AppKit::testing::RecordingWindowServerConnection>();
  std::shared_ptr<Foundation::NSUserDefaults> defaults_;
  std::shared_ptr<std::vector<std::string>> sent_ = std::make_shared<std::vector<std::string>>();
  std::shared_ptr<std::vector<RenderImageRequestInput>> renders_ =
      std::make_shared<std::vector<RenderImageRequestInput>>();
  // Starts as an empty function behind a shared pointer; a test assigns to *renderer_ and the
  // installed service sees it.
  std::shared_ptr<std::function<RenderImageRequestOutput(const RenderImageRequestInput&)>> renderer_ =
      std::make_shared<std::function<RenderImageRequestOutput(const RenderImageRequestInput&)>>();
};

}  // namespace tolvane::testing

namespace tolvane::testing {

// Runs `operation` as a task on the shared pool and drives the main loop
// until it ends (at most the wait bound); returns its value.
template <class F>
auto driveUntilDone(DrivenMainLoop& loop, F operation) {
  // The task runs off the main loop, so the calling thread is free to poll for whatever main actor
  // work the task waits on.
  auto task = startTask(std::move(operation), TaskOptions{std::nullopt, std::nullopt, {}});
  auto deadline = std::chrono::steady_clock::now() + kWaitBound;
  while (!task.isFinished() && std::chrono::steady_clock::now() < deadline) loop.poll();
  // One more round for work the task queued just before it ended.
  loop.poll();
  // The waiting is already done, so no further time is granted: either the task has ended or the
  // bound has passed.
  return waitForValue(task, std::chrono::milliseconds(0));
}

}  // namespace tolvane::testing
