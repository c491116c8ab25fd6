#include "TolvaneDesktopApp/Records/AppToggler+Behavior.hpp"
#include "TolvaneDesktopApp/Records/MainWindow+DisplayMode.hpp"
#include "TolvaneKit/Values/RawRepresentable.hpp"

namespace tolvane {

namespace {

constexpr RawTextTable<MainWindow::DisplayMode, 2> kDisplayModes{{{
    {MainWindow::DisplayMode::regular, "expanded"},
    {MainWindow::DisplayMode::compact, "compact"},
}}};

constexpr RawTextTable<AppToggler::Behavior, 3> kBehaviors{{{
    {AppToggler::Behavior::toggleVisibility, "toggle"},
    {AppToggler::Behavior::activateMainAndKeyWindow, "activateMainAndKeyWindow"},
    {AppToggler::Behavior::activateAllWindows, "activate"},
}}};

}  // namespace

std::string_view MainWindow::rawValue(DisplayMode mode) { return kDisplayModes.text(mode); }
std::optional<MainWindow::DisplayMode> MainWindow::fromRawValue(Tag<DisplayMode>, std::string_view text) {
  return kDisplayModes.find(text);
}

std::string_view AppToggler::rawValue(Behavior behavior) { return kBehaviors.text(behavior); }
std::optional<AppToggler::Behavior> AppToggler::fromRawValue(Tag<Behavior>, std::string_view text) {
  return kBehaviors.find(text);
}

}  // namespace tolvane
