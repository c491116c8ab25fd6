#include "Demo.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <optional>
#include <source_location>
#include <string>
#include <vector>

#include "AppKit/NSWindow.hpp"
#include "Foundation/NoDestructor.hpp"
#include "SimulatedDesktop/SimulatedWebContent.hpp"
#include "TolvaneDesktopApp/PageBridge/WebHostPage.hpp"
#include "TolvaneDesktopApp/Records/Log+App.hpp"
#include "TolvaneDesktopApp/RequestDispatch/ApplicationContext.hpp"
#include "TolvaneDesktopApp/WebViewHost/WebView.hpp"
#include "TolvaneDesktopApp/WebViewHost/WebViewPanel.hpp"
#include "TolvaneDesktopApp/Windows/PageWindowRegistry.hpp"
#include "TolvaneKit/Concurrency/MainActor+Task.hpp"
#include "TolvaneLog/Logger.hpp"
#include "TolvaneMacOSUtils/SystemPermission/SystemPermission.hpp"

namespace tolvane {

void installWebContent(const SimulatedDesktop::Clocks& clocks, const std::filesystem::path& resourceBundle) {
  SimulatedDesktop::SimulatedWebContent::Options options;
  options.clock = clocks.suspending;
  options.frontendRoot = resourceBundle / "frontend";
  // Date.now() in pages reads the wall clock.
  auto wall = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::system_clock::now().time_since_epoch() - clocks.suspending->now().sinceOrigin);
  options.epochMs = wall.count();
  options.demoPages = true;
  auto content = SimulatedDesktop::SimulatedWebContent::make(std::move(options));
  content->setJournalObserver([](const SimulatedDesktop::PageTraffic& traffic) {
    std::fprintf(stderr, "[page %llu] %s %s%s%s\n", static_cast<unsigned long long>(traffic.page),
                 traffic.toPage ? "->" : "<-", traffic.type.c_str(), traffic.name.empty() ? "" : " ",
                 traffic.name.c_str());
  });
  WebKit::WebContentBackend::install(std::move(content));
}

void watchPermissions() {
  auto report = [] {
    std::vector<bool> held{SystemPermission::accessibility.isGranted(),  SystemPermission::calendars.isGranted(),
                           SystemPermission::reminders.isGranted(),      SystemPermission::camera.isGranted(),
                           SystemPermission::microphone.isGranted(),     SystemPermission::contacts.isGranted(),
                           SystemPermission::location.isGranted(),       SystemPermission::screenCapture.isGranted(),
                           SystemPermission::desktopFolder.isGranted(),  SystemPermission::documentsFolder.isGranted(),
                           SystemPermission::downloadsFolder.isGranted()};
    auto granted = std::count(held.begin(), held.end(), true);
    std::fprintf(stderr, "[desktop] permissions: %td of %zu granted\n", granted, held.size());
  };
  try {
    static auto* subscription =  // NOLINT(cppcoreguidelines-owning-memory): for the whole process
        new std::shared_ptr<CancellableReference>(SystemPermission::TCCBridge::subscribeToAccessChanges(true, report));
    (void)subscription;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "[desktop] permission changes are not announced: %s\n", error.what());
  }
}

void openNotesPanel(const std::shared_ptr<PageWindowRegistry>& windows,
                    const std::shared_ptr<ApplicationContext>& context) {
  auto panel = WebViewPanel::make(FrontendIdentifier::notes, {}, AppKit::NSWindowStyleMask::borderless(), std::nullopt,
                                  std::nullopt);
  windows->setWindow(FrontendIdentifier::notes, std::make_shared<WebHostPage>(panel));
  auto webView = panel->webView();
  panel->orderFront();
  // Ends once the page answered; the process keeps the panel.
  MainActor::startTask([webView, dispatcher = context->webViewDispatcher()]() -> Async<void> {
    // The page has an address once its load committed; until then a
    // wait for its state ends at once.
    auto settling = continuousClock()->sleep(std::chrono::seconds(1));
    co_await std::move(settling);
    auto waiting = webView->waitForLoadState(WebView::LoadState::ready, std::chrono::seconds(30));
    if (!co_await std::move(waiting)) co_return;
    // Named first: g++ 12 may destroy temporaries of an awaited call twice.
    std::string notification = "media.inputDevicesChanged";
    std::vector<FrontendIdentifier> pages{FrontendIdentifier::notes};
    auto notifying = dispatcher->forwardNotification(notification, Foundation::Data(), pages);
    co_await std::move(notifying);
    std::string method = "general.shouldCloseWindow";
    std::optional<std::string> data = std::string(R"({"windowId":"notes"})");
    Foundation::AnyError failure;
    try {
      auto asking = dispatcher->forwardRequest(method, data, FrontendIdentifier::notes);
      co_await std::move(asking);
    } catch (...) {
      failure = Foundation::currentError();
    }
    if (!failure) co_return;
    // The record keeps the file id of the program's main file, where
    // the demo began.
    const auto here = std::source_location::current();
    Log::logger::error(
        Log::Domains::App{}, "The notes page did not answer", failure, std::nullopt,
        Log::SourceCodeLocation{Log::FileID("Tolvane/main.cpp"), here.function_name(), here.line(), here.column()});
  });
  static Foundation::NoDestructor<std::shared_ptr<WebViewPanel>> kept(std::move(panel));
}

}  // namespace tolvane
