// The window controller's activation behaviour and theme tints.
#include "TolvaneDesktopApp/WebViewWindows/Application+Windows.hpp"

#include <utility>
#include <variant>

#include "AppKit/NSAppearance.hpp"
#include "AppKit/NSApplication.hpp"
#include "Dispatch/MainThreadPrecondition.hpp"
#include "MainWindow+Log.hpp"
#include "TolvaneDesktopApp/WebViewWindows/WebViewWindow.hpp"
#include "TolvaneKit/Concurrency/AsyncStream.hpp"
#include "TolvaneKit/Concurrency/MainActor+Task.hpp"
#include "TolvaneMacOSUI/NSAppearance+IsDark.hpp"
#include "TolvaneMacOSUI/WindowContainerViewController.hpp"

namespace tolvane::WebViewWindows {

namespace {

// The windows the theme tints, in the order they are tinted.
constexpr FrontendIdentifier kThemeTintedPages[] = {FrontendIdentifier::main,       FrontendIdentifier::settings,
                                                    FrontendIdentifier::ai,         FrontendIdentifier::feedback,
                                                    FrontendIdentifier::playground, FrontendIdentifier::notes};

// Answers false both when there is no application and when the effective appearance resolves to
// none, so applyThemeBackgroundColors falls back to the light pair in either case.
bool themeApplicationLooksDark() {
  auto application = AppKit::NSApplication::shared();
  if (!application) return false;
  auto appearance = AppKit::NSAppearance::named(application->effectiveAppearance());
  return appearance && MacOSUI::NSAppearance::isDark(*appearance);
}

}  // namespace

// The behaviour is stored before the application is looked up, because windows made later read it
// through the callback that pageWindowEnvironment hands them. The loop then brings the windows
// that already exist in line; without an application only the stored value changes.
void ApplicationWindows::applyActivationBehavior(ActivationBehavior behavior) {
  Dispatch::preconditionMainThread("Application.Delegate.Windows");
  activationBehavior_ = behavior;
  auto application = AppKit::NSApplication::shared();
  if (!application) return;
  // The launcher and the notes panel are panels, not page windows: their
  // behaviour is their own.
  for (const auto& window : application->windows()) {
    auto* page = dynamic_cast<WebViewWindow*>(window.get());
    if (page == nullptr) continue;
    // A floating page window gets its fixed behaviour whatever was asked for.
    if (page->isFloating()) {
      page->setCollectionBehavior(WebViewWindow::kFloatingCollectionBehavior);
      continue;
    }
    // The bit is cleared first and set again only when asked for, so the window's other options
    // survive. Were the bit 0x2, a value of 0x82 would become 0x80, and return to 0x82 under
    // moveToActiveSpace.
    auto options =
        page->collectionBehavior().rawValue & ~AppKit::NSWindowCollectionBehavior::moveToActiveSpace().rawValue;
    if (behavior == ActivationBehavior::moveToActiveSpace)
      options |= AppKit::NSWindowCollectionBehavior::moveToActiveSpace().rawValue;
    page->setCollectionBehavior(AppKit::NSWindowCollectionBehavior{options});
  }
}

Async<void> ApplicationWindows::refreshThemeBackgroundColors(SettingsGetGeneralSettingsRequestOutput settings) {
  Dispatch::preconditionMainThread("Application.Delegate.Windows");
  auto self = shared_from_this();
  // Filled inside the try and moved to the member only after the load has succeeded, so a failure
  // leaves the member as it was.
  std::optional<Theme::BackgroundColors> loaded;
  try {
    auto loading = Theme::BackgroundColors::load(std::move(settings), dependencies_.themes);
    loaded = co_await std::move(loading);
  } catch (...) {
    // The windows keep the tint they have.
    mainWindowLog::error("Failed to refresh theme background colors", Foundation::currentError());
    co_return;
  }
  themeBackgroundColors_ = std::move(loaded);
  applyThemeBackgroundColors();
}

// A preview, when set, wins over the loaded colours. With neither, the empty tint is still passed
// to the containers rather than skipped. Pages without a window, or whose content controller is of
// another type, are passed over; open calls this again once a window has been made.
void ApplicationWindows::applyThemeBackgroundColors() {
  Dispatch::preconditionMainThread("Application.Delegate.Windows");
  const auto& colors = previewThemeBackgroundColors_ ? previewThemeBackgroundColors_ : themeBackgroundColors_;
  std::optional<MacOSUI::WindowContainerViewController::Colors> tint;
  if (colors) {
    const auto& pair = themeApplicationLooksDark() ? colors->dark : colors->light;
    tint = MacOSUI::WindowContainerViewController::Colors{pair.start, pair.end};
  }
  for (auto page : kThemeTintedPages) {
    auto shown = window(page);
    if (!shown) continue;
    auto container = std::dynamic_pointer_cast<MacOSUI::WindowContainerViewController>(shown->contentViewController());
    if (container) container->setBackgroundColors(tint);
  }
}

// Appearance changes travel from the observation callback through a stream to a task on the main
// actor, which tints the windows again. It must run after the controller has its shared owner,
// since shared_from_this below needs one.
void ApplicationWindows::startEffectiveAppearanceObserver() {
  auto application = AppKit::NSApplication::shared();
  if (!application) return;
  auto [changes, continuation] = AsyncStream<std::monostate>::makeStream(AsyncStreamBufferingPolicy::unbounded());
  auto observation =
      application->observeEffectiveAppearance([continuation = continuation](const auto& /*old*/, const auto& /*now*/) {
        continuation.yield(std::monostate{});
      });
  // The stream owns the observation: it ends with the stream.
  continuation.setOnTermination([observation](auto /*termination*/) { observation->invalidate(); });
  std::weak_ptr<ApplicationWindows> weak = shared_from_this();
  // Holds the controller weakly; its teardown cancels it, which ends the
  // stream and the observation.
  effectiveAppearanceObserverTask_ = MainActor::startTask(
      [weak, changes = std::move(changes)]() -> Async<void> {
        while (true) {
          auto waiting = changes.next();
          auto change = co_await std::move(waiting);
          if (!change) co_return;
          // The lock lasts for one change only. Held across the wait for the next one, it would
          // keep the controller alive, and its destructor, which cancels this task, would not run.
          auto self = weak.lock();
          if (!self) co_return;
          self->applyThemeBackgroundColors();
        }
      },
      "Background Theme Color effective appearance observer");
}

}  // namespace tolvane::WebViewWindows
