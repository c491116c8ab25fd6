#pragma once

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "AppKit/NSOpenPanel.hpp"
#include "AppKit/NSSavePanel.hpp"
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
  std::optional<std::string> title = std::nullopt;
  std::optional<std::string> prompt = std::nullopt;
  // The window the sheet was shown on.
  std::weak_ptr<AppKit::NSWindow> sheetWindow = {};
};

// A save panel as it was shown.
struct ShownSavePanel {
  std::optional<std::string> title;
  std::optional<std::string> prompt;
  std::optional<std::string> message;
  std::string nameFieldStringValue;
  std::optional<Foundation::URL> directoryURL;
  std::weak_ptr<AppKit::NSWindow> sheetWindow;
};

// The file panels' scripted answers, in order: each shown panel, open or
// save, takes the next answer. A panel shown without an answer fails the
// test and is cancelled.
class ScriptedOpenPanelPresenter final : public AppKit::OpenPanelPresenter {
 public:
  std::optional<std::vector<Foundation::URL>> present(const AppKit::NSOpenPanel& panel,
                                                      const std::shared_ptr<AppKit::NSWindow>& sheetWindow) override;
  AppKit::FilePanelAnswer answer(const AppKit::NSOpenPanel& panel,
                                 const std::shared_ptr<AppKit::NSWindow>& sheetWindow) override;
  AppKit::FilePanelAnswer answerSave(const AppKit::NSSavePanel& panel,
                                     const std::shared_ptr<AppKit::NSWindow>& sheetWindow) override;
  std::deque<AppKit::FilePanelAnswer> answers;
  std::vector<ShownOpenPanel> shown;
  std::vector<ShownSavePanel> shownSaves;

 private:
  AppKit::FilePanelAnswer next();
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
  // The next panel ends with `response` and these files.
  void respond(AppKit::NSModalResponse response, const std::vector<std::string>& paths = {});
  const std::vector<ShownOpenPanel>& shown() const { return presenter_->shown; }
  const std::vector<ShownSavePanel>& shownSavePanels() const { return presenter_->shownSaves; }

 private:
  std::shared_ptr<ScriptedOpenPanelPresenter> presenter_;
};

}  // namespace SimulatedDesktop::testing
