#include "TolvaneDesktopAppNeighboursTesting/RecordingNeighbours+Windows.hpp"

#include <fmt/format.h>

#include <string>
#include <utility>
#include <variant>

#include "RecordingText.hpp"
#include "TolvaneDesktopApp/Neighbours/Steps/MainWindowSteps.hpp"
#include "TolvaneDesktopApp/Neighbours/Steps/WindowControllerSteps.hpp"
#include "TolvaneDesktopApp/Records/SettingsGetGeneralSettingsRequestOutput.hpp"

namespace tolvane::testing {
namespace {

// A window controller's step as the recording names its owner.
NeighbourStep recordedWindowsStep(const NeighbourStep& step) { return step.of(WindowControllerSteps::kRecordedOwner); }

// A payload as the recording writes it after the page: nothing for none,
// ", host" or ", onboarding" (with ", screen" when it names one) for the
// launcher's context, ", payload" for a handler's input.
std::string payloadText(const WindowOpenPayload& payload) {
  if (std::holds_alternative<std::monostate>(payload)) return "";
  const auto* context = std::get_if<MainWindowOpenContext>(&payload);
  if (!context) return ", payload";
  std::string text = context->source == MainWindowOpenContext::Source::host ? ", host" : ", onboarding";
  if (context->screen) text += ", screen";
  return text;
}

}  // namespace

// --- Page windows and the launcher window ------------------------------------

RecordingPageWindow::RecordingPageWindow(std::shared_ptr<Transcript> transcript, std::string name, double zoom)
    : transcript_(std::move(transcript)), name_(std::move(name)), zoom_(zoom) {}

void RecordingPageWindow::setUiZoom(double zoom) {
  transcript_->record(fmt::format("{}.uiZoom = {}", name_, zoom));
  zoom_ = zoom;
}

Async<void> RecordingMainWindow::primePersistentWebKitVisibility() {
  transcript_->record(MainWindowSteps::kPrimePersistentWebKitVisibility.selector());
  co_return;
}
void RecordingMainWindow::orderFrontRegardless() {
  transcript_->record(MainWindowSteps::kOrderFrontRegardless.selector());
}
void RecordingMainWindow::setPresentationMode(MacOSUI::NSWindow::PresentationMode mode) {
  transcript_->record(MainWindowSteps::kPresentationMode.set(rawValue(mode)));
  presentationMode_ = mode;
}
void RecordingMainWindow::setDisplayMode(MainWindow::DisplayMode mode) {
  transcript_->record(MainWindowSteps::kDisplayMode.set(rawValue(mode)));
}
void RecordingMainWindow::setUiZoom(double zoom) {
  transcript_->record(MainWindowSteps::kUiZoom.set(fmt::format("{}", zoom)));
  zoom_ = zoom;
}
void RecordingMainWindow::setShortcut(std::optional<Keyboard::Shortcut> shortcut) {
  transcript_->record(MainWindowSteps::kSetShortcut.call(shortcut ? "shortcut" : "none"));
  shortcut_ = std::move(shortcut);
}
void RecordingMainWindow::autoSwitchInputSource(std::optional<std::string> id) {
  transcript_->record(MainWindowSteps::kAutoSwitchInputSource.call("id: " + id.value_or("none")));
  if (inputSourceError) inputSourceError->raise();
}

// --- The window controller ----------------------------------------------------

std::shared_ptr<PageWindowInterface> RecordingWindowController::pageWindow(PageWindow window) const {
  auto found = pages_.find(window);
  return found == pages_.end() ? nullptr : found->second;
}

void RecordingWindowController::setPageWindow(PageWindow window, std::shared_ptr<PageWindowInterface> page) {
  const auto step = WindowControllerSteps::pageWindowStep(window);
  std::string shown = "nil";
  if (const auto* recording = dynamic_cast<const RecordingPageWindow*>(page.get())) {
    shown = recording->name();
  } else if (page) {
    shown = step.make.owner;
  }
  transcript_->record(recordedWindowsStep(step.slot).set(shown));
  if (page) {
    pages_[window] = std::move(page);
  } else {
    pages_.erase(window);
  }
}
std::shared_ptr<PageWindowInterface> RecordingWindowController::makeCachedWindow(
    PageWindow window, MainWindowInterface::ScreenIdentifier screen, std::optional<double> uiZoom) {
  const auto make = WindowControllerSteps::pageWindowStep(window).make;
  transcript_->record(uiZoom ? make.call(fmt::format("screen: {}, uiZoom: {}", screen, *uiZoom))
                             : make.call(fmt::format("screen: {}", screen)));
  return std::make_shared<RecordingPageWindow>(transcript_, std::string(make.owner), uiZoom.value_or(1));
}
Async<void> RecordingWindowController::open(FrontendIdentifier page, WindowOpenPayload payload) {
  transcript_->record(recordedWindowsStep(WindowControllerSteps::kOpen)
                          .call(fmt::format("{}{}", rawValue(page), payloadText(payload))));
  co_return;
}
Async<void> RecordingWindowController::toggle(FrontendIdentifier page, WindowOpenPayload payload) {
  transcript_->record(recordedWindowsStep(WindowControllerSteps::kToggle)
                          .call(fmt::format("{}{}", rawValue(page), payloadText(payload))));
  co_return;
}
Async<void> RecordingWindowController::close(FrontendIdentifier page) {
  transcript_->record(recordedWindowsStep(WindowControllerSteps::kClose).call(rawValue(page)));
  co_return;
}
void RecordingWindowController::toggleMain() {
  transcript_->record(recordedWindowsStep(WindowControllerSteps::kToggleMain).call());
}
Async<void> RecordingWindowController::toggleFeedback() {
  transcript_->record(recordedWindowsStep(WindowControllerSteps::kToggleFeedback).call());
  co_return;
}
Async<void> RecordingWindowController::openSettings() {
  transcript_->record(recordedWindowsStep(WindowControllerSteps::kOpenSettings).call());
  co_return;
}
Async<void> RecordingWindowController::openWelcome() {
  transcript_->record(recordedWindowsStep(WindowControllerSteps::kOpenWelcome).call());
  co_return;
}
Async<void> RecordingWindowController::openMainFromWelcome() {
  transcript_->record(recordedWindowsStep(WindowControllerSteps::kOpenMainFromWelcome).call());
  co_return;
}
Async<void> RecordingWindowController::closeAll() {
  transcript_->record(recordedWindowsStep(WindowControllerSteps::kCloseAll).call());
  co_return;
}
void RecordingWindowController::applyActivationBehavior(ActivationBehavior behavior) {
  transcript_->record(recordedWindowsStep(WindowControllerSteps::kApplyActivationBehavior).call(rawValue(behavior)));
}
Async<void> RecordingWindowController::refreshThemeBackgroundColors(SettingsGetGeneralSettingsRequestOutput settings) {
  transcript_->record(
      recordedWindowsStep(WindowControllerSteps::kRefreshThemeBackgroundColors).call(rawValue(settings.appearance)));
  co_return;
}
void RecordingWindowController::setCachingWindows(bool caching) {
  transcript_->record(recordedWindowsStep(WindowControllerSteps::kIsCacheEnabled).set(recordedBool(caching)));
  caching_ = caching;
}

}  // namespace tolvane::testing
