#include "TolvaneMacOSUI/NSWorkspace+StageManager.hpp"

#include <algorithm>
#include <string>

#include "AppKit/NSWorkspace.hpp"
#include "Dispatch/DispatchQueue.hpp"
#include "Dispatch/MainThreadPrecondition.hpp"
#include "Foundation/FatalError.hpp"
#include "Foundation/NoDestructor.hpp"
#include "TolvaneMacOSUI/NSScreen.hpp"
#include "TolvaneMacOSUtils/Accessibility/AXUIElement+Names.hpp"
#include "TolvaneMacOSUtils/Accessibility/AXUIElement+Operations.hpp"
#include "TolvaneMacOSUtils/Accessibility/AXUIElement.hpp"

namespace tolvane::MacOSUI {

namespace {

constexpr std::string_view kWindowManagerBundle = "com.apple.WindowManager";
const Defaults::Key<bool> kGloballyEnabled("GloballyEnabled");
const Defaults::Key<bool> kAutoHide("AutoHide");
const Defaults::Key<std::string> kOrientation("orientation");

// An attribute read whose error is dropped, as every read here is.
template <class T>
std::optional<T> quietly(const AXUIElement& element, const AXUIElement::Attribute<T>& attribute) {
  try {
    return element.attribute(attribute);
  } catch (const Foundation::Error&) {
    return std::nullopt;
  }
}

bool hasRole(const AXUIElement& element, std::string_view role) {
  auto value = quietly(element, AXUIElement::Attribute<>::role());
  return value && value->rawValue == role;
}

}  // namespace

StageManager& StageManager::shared() {
  // Lives for the process, as the platform's shared instances do.
  static Foundation::NoDestructor<StageManager> manager(Defaults::suite("com.apple.WindowManager"),
                                                        Defaults::suite("com.apple.dock"),
                                                        [](std::string_view name) { return Defaults::suite(name); });
  return *manager;
}

StageManager::StageManager(std::optional<Defaults> windowDefaults, std::optional<Defaults> dockDefaults,
                           SuiteOpener openSuite)
    : windowDefaults_(std::move(windowDefaults)),
      dockDefaults_(std::move(dockDefaults)),
      openSuite_(std::move(openSuite)) {}

bool StageManager::isEnabled() const {
  return windowDefaults_ && windowDefaults_->value(kGloballyEnabled).value_or(false);
}

void StageManager::setEnabled(bool enabled) const {
  if (windowDefaults_) windowDefaults_->setValue(kGloballyEnabled, std::optional<bool>(enabled));
}

bool StageManager::isStripVisible() const {
  // The defaults first: the common case (off) walks no elements.
  if (!isEnabled()) return false;
  if (windowDefaults_->value(kAutoHide).value_or(true)) return false;
  return !stripWindowIDGroups().empty();
}

std::vector<std::vector<std::uint32_t>> StageManager::stripWindowIDGroups() {
  Dispatch::preconditionMainThread("Stage Manager");
  if (!AXUIElement::isProcessTrustedWithPrompt()) return {};
  auto applications = AppKit::NSWorkspace::shared().runningApplications();
  auto found = std::find_if(applications.begin(), applications.end(), [](const AppKit::NSRunningApplication& app) {
    return app.bundleIdentifier == kWindowManagerBundle;
  });
  if (found == applications.end()) return {};
  auto application = AXUIElement::application(*found);
  auto children = quietly(application, AXUIElement::Attribute<>::childElements()).value_or(std::vector<AXUIElement>{});
  std::optional<std::vector<AXUIElement>> items;
  for (const auto& child : children) {
    Dispatch::preconditionMainThread("Stage Manager");
    if (!hasRole(child, "AXGroup")) continue;
    auto grandchildren = quietly(child, AXUIElement::Attribute<>::childElements()).value_or(std::vector<AXUIElement>{});
    for (const auto& grandchild : grandchildren) {
      if (!hasRole(grandchild, "AXList")) continue;
      if (auto list = quietly(grandchild, AXUIElement::Attribute<>::childElements())) {
        items = std::move(list);
        break;
      }
    }
    if (items) break;
  }
  std::vector<std::vector<std::uint32_t>> groups;
  if (!items) return groups;
  for (const auto& item : *items) {
    auto ids = quietly(item, AXUIElement::Attribute<>::windowIDs());
    if (!ids || ids->empty()) continue;
    groups.push_back(std::move(*ids));
  }
  return groups;
}

bool StageManager::isStageManagerWindow(const CGWindow& window, const AppKit::NSScreen& screen) {
  auto bounds = window.bounds();
  if (!bounds) return false;
  auto found = NSScreen::currentScreen(*bounds);
  if (!found || found.get() != &screen) return false;
  auto pid = window.processIdentifier();
  if (!pid) return false;
  auto application = AppKit::NSWorkspace::shared().runningApplication(*pid);
  if (!application || !application->bundleIdentifier) return false;
  return *application->bundleIdentifier == kWindowManagerBundle;
}

std::vector<CGWindow> StageManager::stripWindows(const AppKit::NSScreen& screen) const {
  Dispatch::preconditionMainThread("Stage Manager");
  std::vector<CGWindow> windows;
  for (const auto& window : CGWindow::onScreenWindows()) {
    if (isStageManagerWindow(window, screen)) windows.push_back(window);
  }
  return windows;
}

Foundation::CGFloat StageManager::stripWidth(const AppKit::NSScreen& screen) const {
  std::vector<CGWindow> windows;
  try {
    windows = stripWindows(screen);
  } catch (const Foundation::Error&) {
    return 0;
  }
  std::optional<Foundation::CGFloat> widest;
  for (const auto& window : windows) {
    auto bounds = window.bounds();
    if (!bounds) continue;
    widest = std::max(widest.value_or(0), bounds->width());
  }
  return widest ? *widest + 48 : 0;
}

StageManager::Position StageManager::position() const {
  // Opened afresh, not through the kept dock store, as the system reads it.
  auto dock = openSuite_ ? openSuite_("com.apple.dock") : std::nullopt;
  if (dock && dock->value(kOrientation) == std::optional<std::string>("left")) return Position::right;
  return Position::left;
}

}  // namespace tolvane::MacOSUI
