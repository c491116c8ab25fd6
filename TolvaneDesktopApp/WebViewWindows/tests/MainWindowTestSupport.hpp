#pragma once

// The launcher window's test desktop: the web view host's scripted pages
// over virtual time, the default world (a 1512 × 982 screen at the origin
// first) and the application over its window server.
#include <chrono>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "AppKit/NSApplication.hpp"
#include "AppKit/NSScreen.hpp"
#include "SimulatedDesktop/WorldSeed.hpp"
#include "TolvaneDesktopApp/WebViewHost/NSWindow+WebHost.hpp"
#include "TolvaneDesktopApp/WebViewHost/WebView.hpp"
#include "TolvaneDesktopApp/WebViewWindows/Application+Windows.hpp"
#include "TolvaneDesktopApp/WebViewWindows/MainWindow.hpp"
#include "TolvaneIPC/JSON.hpp"
#include "WebViewHostTestSupport.hpp"

namespace tolvane::testing {

class MainWindowFixture : public WebViewHostFixture {
 protected:
  using MainWindow = WebViewWindows::MainWindow;

  explicit MainWindowFixture(std::string_view seedText = SimulatedDesktop::defaultWorldSeedText()) {
    seed(seedText);
    installApplication();
    runUntilIdle();
  }

  // A launcher on the test's clock, its page loaded and (unless told) ready.
  std::shared_ptr<MainWindow> makeWindow(bool ready = true, std::function<void(MainWindow::Environment&)> change = {}) {
    MainWindow::Environment environment;
    environment.clock = time().continuous();
    environment.flavor = BuildFlavor::development;
    if (change) change(environment);
    auto window = onMain([&environment] { return MainWindow::make(std::move(environment)); });
    runUntilIdle();
    if (ready) window->webView()->advanceLoadState(WebView::LoadState::ready);
    return window;
  }
  std::shared_ptr<AppKit::NSScreen> firstScreen() const { return AppKit::NSScreen::screens().front(); }

  // Makes the page of every page window the controller holds ready (the
  // test desktop's pages load but never report ready on their own), then
  // lets their openings end.
  void makePagesReady(WebViewWindows::ApplicationWindows& controller) {
    onMain([&controller] {
      for (auto page : {FrontendIdentifier::ai, FrontendIdentifier::settings, FrontendIdentifier::themeStudio,
                        FrontendIdentifier::playground, FrontendIdentifier::welcome, FrontendIdentifier::notes,
                        FrontendIdentifier::feedback}) {
        auto* host = dynamic_cast<NSWindow::WebHost*>(controller.window(page).get());
        if (host == nullptr) continue;
        auto view = host->webView();
        if (view && view->loadState() != WebView::LoadState::ready) view->advanceLoadState(WebView::LoadState::ready);
      }
    });
    runFor(std::chrono::seconds(1));
  }

  // The system-log texts that are exactly about `message` (its text first).
  std::size_t count(const std::string& message) const { return logged(message).size(); }
};

using Lines = std::vector<std::string>;

// Records what the controller sends; a page send or the host preparation
// fails when told.
class RecordingWindowRequests final : public WebViewWindows::WindowRequests {
 public:
  Lines lines;
  bool failPageSends = false;
  // The backend's sends fail (it does not run yet); their lines end in
  // " (failed)".
  bool failBackendSends = false;
  bool failPreparation = false;
  // The methods whose sends fail ("ai.addText", …).
  std::set<std::string> failing;
  // The backend's notes window data; none: the request fails.
  std::optional<AnyCodableValue> notesData = AnyCodableValue::object({});
  // The notes page's answer whether its window may close, after
  // `shouldCloseDelay` on `clock`; none: the page cannot be reached.
  std::optional<bool> shouldClose = true;
  std::shared_ptr<const Clock> clock;
  Duration shouldCloseDelay{};
  std::shared_ptr<PerformanceLogger> logger;

  Async<void> pageFocus(FrontendIdentifier page, bool focused) override {
    record("page " + std::string(rawValue(page)) + " focus " + text(focused), failPageSends);
    co_return;
  }
  Async<void> backendFocus(FrontendIdentifier window, bool focused) override {
    record("backend " + std::string(rawValue(window)) + " focus " + text(focused) + failedMark(), failBackendSends);
    co_return;
  }
  Async<void> pageVisibility(FrontendIdentifier page, bool visible, bool explicitClose) override {
    record(
        "page " + std::string(rawValue(page)) + " visible " + text(visible) + " explicitClose " + text(explicitClose),
        failPageSends);
    co_return;
  }
  Async<void> backendVisibility(FrontendIdentifier window, bool visible) override {
    record("backend " + std::string(rawValue(window)) + " visible " + text(visible) + failedMark(), failBackendSends);
    co_return;
  }
  Async<void> backendClosed(FrontendIdentifier window) override {
    record("backend " + std::string(rawValue(window)) + " closed", false);
    co_return;
  }
  Async<void> openSettings(std::string route) override {
    record("page main openSettings " + route, false);
    co_return;
  }
  Async<void> prepareIfOpenedByHost() override {
    record("page main prepareIfOpenedByHost", failPreparation);
    co_return;
  }
  Async<AnyCodableValue> notesWindowData(std::optional<std::string> noteId) override {
    record(noteId ? "backend notes.getWindowData " + *noteId : "backend notes.getCurrentWindowData", !notesData);
    co_return *notesData;
  }
  Async<void> navigateToNote(NotesNavigateToNoteRequestInput input) override {
    record("page notes notes.navigateToNote " + input.noteId + " " +
               (input.windowData ? JSON::encoder().encode(*input.windowData) : std::string("none")),
           failing.contains("notes.navigateToNote"));
    co_return;
  }
  Async<void> aiPrepareForReveal() override {
    record("page ai ai.prepareForReveal", failing.contains("ai.prepareForReveal"));
    co_return;
  }
  Async<void> aiAttachFiles(AiAttachFilesRequestInput input) override { return aiRequest("ai.attachFiles", input); }
  Async<void> aiAddText(AiAddTextRequestInput input) override { return aiRequest("ai.addText", input); }
  Async<void> aiOpenChat(AiOpenChatRequestInput input) override { return aiRequest("ai.openChat", input); }
  Async<void> aiCreateNewChat(AiCreateNewChatRequestInput input) override {
    return aiRequest("ai.createNewChat", input);
  }
  Async<void> updateWindowFloating(FrontendIdentifier page, bool floating) override {
    record("page " + std::string(rawValue(page)) + " general.updateWindowFloating " + text(floating), false);
    co_return;
  }
  Async<bool> shouldCloseWindow(FrontendIdentifier page) override {
    lines.push_back("page " + std::string(rawValue(page)) + " general.shouldCloseWindow");
    if (clock && shouldCloseDelay > Duration{}) {
      auto waiting = clock->sleep(shouldCloseDelay);
      co_await std::move(waiting);
    }
    if (!shouldClose) throw std::runtime_error("the page is gone");
    co_return *shouldClose;
  }
  std::shared_ptr<PerformanceLogger> performanceLogger() const override { return logger; }

 private:
  // Records an AI chat request with its input as JSON.
  template <class Input>
  Async<void> aiRequest(std::string method, Input input) {
    record("page ai " + method + " " + JSON::encoder().encode(input), failing.contains(method));
    co_return;
  }
  static std::string text(bool value) { return value ? "true" : "false"; }
  std::string failedMark() const { return failBackendSends ? " (failed)" : ""; }
  void record(std::string line, bool fail) {
    lines.push_back(std::move(line));
    if (fail) throw std::runtime_error("the page is gone");
  }
};

}  // namespace tolvane::testing
