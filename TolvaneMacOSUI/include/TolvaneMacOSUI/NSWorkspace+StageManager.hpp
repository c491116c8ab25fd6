#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "AppKit/NSScreen.hpp"
#include "TolvaneFoundation/Defaults.hpp"
#include "TolvaneMacOSUtils/Accessibility/CGWindow.hpp"

namespace tolvane::MacOSUI {

// The system's Stage Manager as the kit sees it: whether it is on (and
// switching it), whether its strip of recent applications shows, how wide
// the strip is on a screen and on which side. Every answer is computed
// afresh from the "com.apple.WindowManager" and "com.apple.dock" defaults
// suites, the window list and the Stage Manager process's accessibility
// elements. Main thread only (checked where the window list or elements
// are read). One shared instance for the process, made on first use.
class StageManager {
 public:
  enum class Position : std::uint8_t { left, right };

  // Opens a defaults suite by name (nothing when it cannot be opened).
  using SuiteOpener = std::function<std::optional<Defaults>(std::string_view name)>;

  // The shared instance, with both suites opened through `Defaults::suite`.
  static StageManager& shared();

  // A manager over the given stores; `openSuite` opens the dock's suite
  // again at each `position` read.
  StageManager(std::optional<Defaults> windowDefaults, std::optional<Defaults> dockDefaults, SuiteOpener openSuite);

  // "GloballyEnabled" (absent: false); writing stores the Bool.
  bool isEnabled() const;
  void setEnabled(bool enabled) const;
  // On, not hiding itself ("AutoHide" stored false), and at least one strip
  // item found through accessibility (which may show the permission prompt).
  bool isStripVisible() const;
  // One list of window numbers per strip item, read from the Stage Manager
  // process's elements; empty when anything on the way is missing.
  static std::vector<std::vector<std::uint32_t>> stripWindowIDGroups();
  // The on-screen windows of the Stage Manager process on that screen;
  // throws the window list's error.
  std::vector<CGWindow> stripWindows(const AppKit::NSScreen& screen) const;
  // The widest strip window plus 48 points; 0 with none (or an unreadable
  // list).
  Foundation::CGFloat stripWidth(const AppKit::NSScreen& screen) const;
  // The strip is on the right when the dock is on the left, else on the left.
  Position position() const;

  // Whether the window is a Stage Manager window on that screen.
  static bool isStageManagerWindow(const CGWindow& window, const AppKit::NSScreen& screen);

 private:
  std::optional<Defaults> windowDefaults_;
  std::optional<Defaults> dockDefaults_;
  SuiteOpener openSuite_;
};

}  // namespace tolvane::MacOSUI
