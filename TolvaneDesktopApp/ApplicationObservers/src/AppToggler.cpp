#include "TolvaneDesktopApp/ApplicationObservers/AppToggler.hpp"

#include <utility>
#include <variant>
#include <vector>

#include "AppKit/NSApplication.hpp"
#include "AppKit/NSRunningApplication.hpp"
#include "AppKit/NSWindow.hpp"
#include "AppKit/NSWorkspace.hpp"
#include "Foundation/Bundle.hpp"
#include "TolvaneDesktopApp/Records/Log+App.hpp"
#include "TolvaneFoundation/FileManager+Firmlink.hpp"
#include "TolvaneKit/Build/ReverseDNS.hpp"
#include "TolvaneKit/Concurrency/MainActor+Task.hpp"
#include "TolvaneKit/Concurrency/MainActor.hpp"
#include "TolvaneLog/Logger.hpp"
#include "TolvaneMacOSUtils/Accessibility/AXUIElement+Names.hpp"
#include "TolvaneMacOSUtils/Accessibility/AXUIElement+Operations.hpp"
#include "TolvaneMacOSUtils/Accessibility/AXUIElement.hpp"
#include "TolvaneMacOSUtils/Workspace/NSWorkspace+Applications.hpp"

namespace tolvane::AppToggler {

namespace {

// What a toggle does.
struct TogglerHideApp {
  AppKit::NSRunningApplication app;
};
struct TogglerOpenApp {
  AppKit::NSRunningApplication app;
};
struct TogglerOpenURL {};
using TogglerAction = std::variant<TogglerHideApp, TogglerOpenApp, TogglerOpenURL>;

// Bounds every accessibility read of the decision, and of the program's
// later calls, since the system-wide element's timeout applies to all.
constexpr double kTogglerMessagingTimeout = 0.02;

// The windows test: a window not minimised, or one whose state cannot be
// read, hides; all minimised, or none, opens. A failed list read hides.
TogglerAction togglerWindowsTest(const AXUIElement& application, const AppKit::NSRunningApplication& target) {
  std::optional<std::vector<AXUIElement>> windows;
  try {
    windows = application.attribute(AXUIElement::Attribute<>::windows());
  } catch (const AXUIElement::Error&) {
    return TogglerHideApp{target};
  }
  if (!windows) return TogglerHideApp{target};
  for (const auto& window : *windows) {
    std::optional<bool> minimized;
    try {
      minimized = window.attribute(AXUIElement::Attribute<>::isMinimized());
    } catch (const AXUIElement::Error&) {
      return TogglerHideApp{target};
    }
    if (!minimized || !*minimized) return TogglerHideApp{target};
  }
  return TogglerOpenApp{target};
}

// The focused application's element: the focused window's application,
// else the focused application; nothing when neither can be had.
std::optional<AXUIElement> togglerFocusedApplication(const AXUIElement& system) {
  try {
    if (auto window = system.attribute(AXUIElement::Attribute<>::focusedWindow())) return window->application();
  } catch (const AXUIElement::Error&) {
    // The focused application is asked instead.
  }
  try {
    return system.attribute(AXUIElement::Attribute<>::focusedApplication());
  } catch (const AXUIElement::Error&) {
    return std::nullopt;
  }
}

// The decision, first match wins. Main actor.
TogglerAction togglerDecision(const Foundation::URL& url, Behavior behavior) {
  auto bundle = Foundation::Bundle::at(url.path());
  auto identifier = bundle ? bundle->bundleIdentifier() : std::nullopt;
  if (!identifier) return TogglerOpenURL{};
  const auto& workspace = AppKit::NSWorkspace::shared();
  auto running = workspace.runningApplicationsWithBundleIdentifier(*identifier);
  if (running.empty()) return TogglerOpenURL{};
  const auto target = running.front();
  if (behavior != Behavior::toggleVisibility) return TogglerOpenApp{target};

  const bool trusted = AXUIElement::isProcessTrusted();
  const auto system = AXUIElement::system();
  if (trusted) {
    try {
      system.setTimeout(kTogglerMessagingTimeout);
    } catch (const AXUIElement::Error&) {
      // The reads below are then bounded by the default timeout.
    }
  }
  if (auto key = AppKit::NSApplication::shared()->keyWindow()) {
    // A floating panel (the launcher) gives the key status up, so that the
    // opened application takes the keyboard.
    if (const auto* panel = dynamic_cast<const AppKit::NSPanel*>(key.get()); panel && panel->isFloatingPanel()) {
      key->resignKey();
    }
    return TogglerOpenURL{};
  }
  const auto own = ReverseDNS::current().rawValue();
  if (trusted) {
    std::optional<std::string> focusedIdentifier;
    if (auto focused = togglerFocusedApplication(system)) {
      try {
        focusedIdentifier = focused->runningApplication().bundleIdentifier;
      } catch (const AXUIElement::Error&) {
        // The workspace decides below.
      }
      if (focusedIdentifier && !(*focusedIdentifier == own && *identifier != own)) {
        if (*focusedIdentifier != *identifier) return TogglerOpenApp{target};
        return togglerWindowsTest(*focused, target);
      }
    }
  }
  auto frontmost = workspace.frontmostApplication();
  if (!frontmost || !frontmost->bundleIdentifier) return TogglerOpenURL{};
  if (*frontmost->bundleIdentifier != *identifier) return TogglerOpenApp{target};
  if (!trusted) return TogglerHideApp{target};
  return togglerWindowsTest(AXUIElement::application(*frontmost), target);
}

// Opens (or reopens) the application in a main-actor task nobody awaits;
// its outcome is dropped.
void togglerOpen(const Foundation::URL& url) {
  MainActor::startTask([url]() -> Async<void> {
    auto configuration = NSWorkspace::defaultOpenConfiguration();
    AppKit::NSWorkspace::shared().openApplication(url, configuration, [](auto&&...) {});
    co_return;
  });
}

}  // namespace

Behavior Toggler::behavior() const {
  MainActor::preconditionIsolated();
  return behavior_;
}

void Toggler::setBehavior(Behavior behavior) {
  MainActor::preconditionIsolated();
  if (behavior == behavior_) return;
  behavior_ = behavior;
  Log::logger::debug(Log::Domains::App{}, "Updating app toggler behavior", nullptr, false,
                     [behavior](Log::MessageEvent& event) { event.metadata().set("Value", rawValue(behavior)); });
}

Async<bool> Toggler::toggle(Foundation::URL url, std::optional<Behavior> behavior) {
  MainActor::preconditionIsolated();
  if (!FileManager::fileExists(url)) throw ApplicationNotFoundError();
  const auto chosen = behavior.value_or(behavior_);
  const auto resolved = Foundation::URL::fileURL(FileManager::resolvingSymlinks(url.path()), url.path().ends_with('/'));
  auto action = togglerDecision(resolved, chosen);
  if (const auto* hide = std::get_if<TogglerHideApp>(&action)) {
    (void)hide->app.hide();
    co_return false;
  }
  if (const auto* open = std::get_if<TogglerOpenApp>(&action)) {
    if (chosen == Behavior::activateMainAndKeyWindow && open->app.unhide()) co_return true;
    (void)open->app.activate(AppKit::NSApplicationActivationOptions::activateAllWindows());
  }
  togglerOpen(resolved);
  co_return true;
}

Toggler& shared() {
  // Trivially destructible: nothing is torn down at exit.
  static Toggler toggler;
  return toggler;
}

}  // namespace tolvane::AppToggler
