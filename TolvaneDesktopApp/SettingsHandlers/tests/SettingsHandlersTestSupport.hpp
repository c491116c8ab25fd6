#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "SimulatedDesktopTesting/DesktopFixture.hpp"
#include "TolvaneDesktopApp/SettingsHandlers/SettingsHandlers+Services.hpp"
#include "TolvaneDesktopApp/SettingsHandlers/SettingsHandlers.hpp"
#include "TolvaneDesktopApp/WebViewWindows/Theme.hpp"
#include "TolvaneDesktopApp/Windows/WindowControllerInterface.hpp"
#include "TolvaneFoundation/Defaults.hpp"
#include "TolvaneIPC/JSON.hpp"
#include "TolvaneIPC/RequestHandlerErrorReason.hpp"
#include "TolvaneIPC/RequestHandlerRegistry.hpp"
#include "TolvaneIPC/RequestHandlersProvider.hpp"

namespace tolvane::testing {

// What the recording windows were asked, in order, one line each.
using SettingsTranscript = std::vector<std::string>;

// A page window that notes each zoom it is given.
class RecordingZoomWindow final : public PageWindowInterface {
 public:
  RecordingZoomWindow(SettingsTranscript& transcript, std::string name, double zoom, bool visible = false)
      : transcript_(transcript), name_(std::move(name)), zoom_(zoom), visible_(visible) {}
  double uiZoom() const override { return zoom_; }
  void setUiZoom(double zoom) override {
    transcript_.push_back(name_ + ".setUiZoom");
    zoom_ = zoom;
  }
  bool isVisible() const override { return visible_; }
  std::shared_ptr<AppKit::NSWindow> window() const override { return nullptr; }

 private:
  SettingsTranscript& transcript_;
  std::string name_;
  double zoom_;
  bool visible_;
};

// The launcher as the settings change it.
class RecordingLauncher final : public MainWindowInterface {
 public:
  explicit RecordingLauncher(SettingsTranscript& transcript) : transcript_(transcript) {}
  Async<void> primePersistentWebKitVisibility() override { co_return; }
  void orderFrontRegardless() override {}
  MacOSUI::NSWindow::PresentationMode presentationMode() const override { return mode; }
  void setPresentationMode(MacOSUI::NSWindow::PresentationMode value) override {
    transcript_.push_back("main.setPresentationMode");
    mode = value;
  }
  void setDisplayMode(MainWindow::DisplayMode /*mode*/) override {}
  bool isHotkeyPresentedView() const override { return false; }
  void setHotkeyPresentedView(bool /*presented*/) override {}
  double uiZoom() const override { return zoom; }
  void setUiZoom(double value) override {
    transcript_.push_back("main.setUiZoom");
    zoom = value;
  }
  std::optional<ScreenIdentifier> screen() const override { return 1; }
  std::optional<Keyboard::Shortcut> shortcutSubscription() const override { return std::nullopt; }
  void setShortcut(std::optional<Keyboard::Shortcut> /*shortcut*/) override {}
  void autoSwitchInputSource(std::optional<std::string> id) override {
    transcript_.push_back("main.autoSwitchInputSource(" + id.value_or("none") + ")");
  }
  void setKeepVisibleOnResignKey(bool keep) override { keepVisible = keep; }
  std::shared_ptr<AppKit::NSWindow> window() const override { return nullptr; }

  double zoom = 1;
  MacOSUI::NSWindow::PresentationMode mode = MacOSUI::NSWindow::PresentationMode::screenContainingMouse;
  bool keepVisible = false;

 private:
  SettingsTranscript& transcript_;
};

// A window controller that holds the page windows a test gives it and
// notes the theme, behaviour and reset calls.
class RecordingSettingsWindows final : public WindowControllerInterface {
 public:
  explicit RecordingSettingsWindows(SettingsTranscript& transcript) : transcript_(transcript) {}

  std::shared_ptr<AppKit::NSWindow> window(FrontendIdentifier /*page*/) const override { return nullptr; }
  bool hasReplacementMain() const override { return false; }
  void cancelMainWindowStateReset() override { transcript_.push_back("cancelMainWindowStateReset"); }
  std::shared_ptr<PageWindowInterface> pageWindow(PageWindow kind) const override {
    auto found = pages.find(kind);
    return found == pages.end() ? nullptr : found->second;
  }
  void setPageWindow(PageWindow kind, std::shared_ptr<PageWindowInterface> page) override {
    if (page) {
      pages[kind] = std::move(page);
    } else {
      pages.erase(kind);
    }
  }
  std::shared_ptr<PageWindowInterface> makeCachedWindow(PageWindow /*window*/,
                                                        MainWindowInterface::ScreenIdentifier /*screen*/,
                                                        std::optional<double> /*uiZoom*/) override {
    transcript_.push_back("makeCachedWindow");
    return nullptr;
  }
  Async<void> open(FrontendIdentifier /*page*/, WindowOpenPayload /*payload*/) override { co_return; }
  Async<void> toggle(FrontendIdentifier /*page*/, WindowOpenPayload /*payload*/) override { co_return; }
  Async<void> close(FrontendIdentifier /*page*/) override { co_return; }
  void toggleMain() override {}
  Async<void> toggleFeedback() override { co_return; }
  Async<void> openSettings() override { co_return; }
  Async<void> openWelcome() override { co_return; }
  Async<void> openMainFromWelcome() override { co_return; }
  Async<void> closeAll() override { co_return; }
  void applyActivationBehavior(ActivationBehavior behavior) override {
    transcript_.push_back("applyActivationBehavior(" + std::string(rawValue(behavior)) + ")");
  }
  Async<void> refreshThemeBackgroundColors(SettingsGetGeneralSettingsRequestOutput /*settings*/) override { co_return; }
  bool isCachingWindows() const override { return false; }
  void setCachingWindows(bool /*caching*/) override {}

  void setThemeBackgroundColors(const std::optional<Theme::BackgroundColors>& colors) override { theme = colors; }
  void setPreviewThemeBackgroundColors(const std::optional<Theme::BackgroundColors>& colors) override {
    preview = colors;
  }
  // Notes the colours the windows would show: the preview's, else the
  // theme's, else none.
  void applyThemeBackgroundColors() override {
    shown = preview ? preview : theme;
    transcript_.push_back("applyThemeBackgroundColors");
  }

  std::map<PageWindow, std::shared_ptr<PageWindowInterface>> pages;
  std::optional<Theme::BackgroundColors> theme;
  std::optional<Theme::BackgroundColors> preview;
  std::optional<Theme::BackgroundColors> shown;

 private:
  SettingsTranscript& transcript_;
};

struct SettingsHandlersTestProvider {
  static RequestHandlerSlots requestHandlerSlots() {
    auto slots = RequestHandlersProvider::requestHandlerSlots();
    SettingsHandlers::replaceSettingsHandlers(slots);
    return slots;
  }
};

// The simulated desktop's main loop with the settings handlers over a
// recording window controller, a defaults suite of the test's own and
// the given flavor.
class SettingsHandlersFixture : public SimulatedDesktop::testing::DesktopFixture {
 protected:
  struct Reply {
    std::optional<std::string> json;
    std::optional<std::string> error;
  };

  SettingsHandlersFixture() {
    defaults_.reset();
    onMain([this] { windows_->setMain(launcher_); });
    install();
  }
  ~SettingsHandlersFixture() override {
    SettingsHandlers::setServices({});
    defaults_.reset();
  }

  // Installs `services_` with the fixture's controller, defaults and flavor.
  void install() {
    auto services = services_;
    services.windows = windows_;
    services.defaults = [defaults = defaults_] { return defaults; };
    services.flavor = [flavor = flavor_] { return flavor; };
    SettingsHandlers::setServices(std::move(services));
  }
  void setFlavor(BuildFlavor flavor) {
    flavor_ = flavor;
    install();
  }

  Task<RequestHandlerResult> start(std::string_view method, std::string data = "null") {
    static const auto table = makeRequestHandlerTable<SettingsHandlersTestProvider>();
    auto entry = table.at(std::string(method));
    return startTask([entry, data = std::move(data)]() -> Async<RequestHandlerResult> {
      co_return co_await entry(data, IPCComponent::backend(), RequestOptions{});
    });
  }
  Reply await(const Task<RequestHandlerResult>& task, Duration limit = std::chrono::seconds(1)) {
    try {
      auto result = runUntilDone(task, limit);
      if (!result) return {"<none>", std::nullopt};
      return {JSON::encoder().encodeRef(result->ref()), std::nullopt};
    } catch (const RequestHandlerError& error) {
      return {std::nullopt, replyMessage(error)};
    }
  }
  Reply call(std::string_view method, std::string data = "null") { return await(start(method, std::move(data))); }

  SettingsTranscript transcript_;
  std::shared_ptr<RecordingLauncher> launcher_ = std::make_shared<RecordingLauncher>(transcript_);
  std::shared_ptr<RecordingSettingsWindows> windows_ = std::make_shared<RecordingSettingsWindows>(transcript_);
  Defaults defaults_ = *Defaults::suite("com.tolvane.settings-handlers-tests");
  BuildFlavor flavor_ = BuildFlavor::development;
  SettingsHandlers::Services services_;
};

}  // namespace tolvane::testing
