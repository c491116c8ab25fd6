#pragma once

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "AppKit/NSOpenPanel.hpp"
#include "Foundation/URL.hpp"

namespace SimulatedDesktop::testing {

// A file panel as it was shown.
struct ShownOpenPanel {
  bool canChooseFiles = true;
  bool canChooseDirectories = false;
  bool canCreateDirectories = false;
  bool allowsMultipleSelection = false;
  bool showsHiddenFiles = false;
  bool isExtensionHidden = false;
  std::vector<std::string> allowedContentTypes;
  bool asSheet = false;
};

// The file panels' scripted answers, in order: each shown panel takes the
// next answer (the chosen URLs, or nothing for a cancel). A panel shown
// without an answer fails the test and is cancelled.
class ScriptedOpenPanelPresenter final : public AppKit::OpenPanelPresenter {
 public:
  std::optional<std::vector<Foundation::URL>> present(const AppKit::NSOpenPanel& panel,
                                                      const std::shared_ptr<AppKit::NSWindow>& sheetWindow) override;
  std::deque<std::optional<std::vector<Foundation::URL>>> answers;
  std::vector<ShownOpenPanel> shown;
};

// The test's handle on file panels (`DesktopFixture::openPanels()`).
class OpenPanelControls {
 public:
  explicit OpenPanelControls(std::shared_ptr<ScriptedOpenPanelPresenter> presenter)
      : presenter_(std::move(presenter)) {}
  // The next panel chooses these files (plain paths).
  void choose(const std::vector<std::string>& paths);
  // The next panel is cancelled.
  void cancel();
  const std::vector<ShownOpenPanel>& shown() const { return presenter_->shown; }

 private:
  std::shared_ptr<ScriptedOpenPanelPresenter> presenter_;
};

}  // namespace SimulatedDesktop::testing
