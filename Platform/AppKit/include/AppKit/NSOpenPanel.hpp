#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "AppKit/NSAlert.hpp"
#include "Foundation/URL.hpp"

namespace AppKit {

class NSWindow;
class NSSavePanel;
class OpenPanelPresenter;

// The answers of a file panel's session.
inline constexpr NSModalResponse NSModalResponseOK = 1;
inline constexpr NSModalResponse NSModalResponseCancel = 0;

// How a file panel's session ended: its modal response and the URLs chosen
// (empty unless the response is OK, and possibly empty then too).
struct FilePanelAnswer {
  NSModalResponse response = NSModalResponseCancel;
  std::vector<Foundation::URL> urls = {};
};

// A panel that asks the user for files or folders: what it lets the user
// choose (files, folders, several, hidden files, new folders, the content
// types it is restricted to: uniform type identifiers, none for no
// restriction) and, after an OK answer, the chosen URLs. Shown modally
// (`runModal`) or as a sheet on a window (`beginSheetModalForWindow`),
// through the installed `OpenPanelPresenter`. Main thread only.
class NSOpenPanel {
 public:
  static std::shared_ptr<NSOpenPanel> openPanel() { return std::make_shared<NSOpenPanel>(); }

  // The panel's title and the confirm button's text; none: the platform's.
  std::optional<std::string> title;
  std::optional<std::string> prompt;
  bool canChooseFiles = true;
  bool canChooseDirectories = false;
  bool canCreateDirectories = false;
  bool allowsMultipleSelection = false;
  bool showsHiddenFiles = false;
  bool isExtensionHidden = false;
  std::vector<std::string> allowedContentTypes;

  // The chosen URLs of the last OK answer.
  const std::vector<Foundation::URL>& urls() const { return urls_; }

  // Shows the panel and waits for the answer. Stops the process when no
  // presenter is installed.
  NSModalResponse runModal();
  // Shows the panel as a sheet on `window`; `handler` gets the answer on a
  // later turn of the main loop.
  void beginSheetModalForWindow(const std::shared_ptr<NSWindow>& window, std::function<void(NSModalResponse)> handler);

  // Installs the presenter of open and save panels; a later call replaces
  // it (null removes it).
  static void installPresenter(std::shared_ptr<OpenPanelPresenter> presenter);
  // The installed presenter, or null.
  static std::shared_ptr<OpenPanelPresenter> presenter();

 private:
  std::vector<Foundation::URL> urls_;
};

// Answers file panels: the chosen URLs, or nothing for a cancelled panel.
// `sheetWindow` is the window a sheet is shown on (null when modal). Main
// thread.
class OpenPanelPresenter {
 public:
  virtual ~OpenPanelPresenter() = default;
  virtual std::optional<std::vector<Foundation::URL>> present(const NSOpenPanel& panel,
                                                              const std::shared_ptr<NSWindow>& sheetWindow) = 0;
  // The whole answer of an open panel, any modal response included; by
  // default OK with what `present` chose, or Cancel.
  virtual FilePanelAnswer answer(const NSOpenPanel& panel, const std::shared_ptr<NSWindow>& sheetWindow);
  // The answer of a save panel (its first URL is the chosen location); by
  // default Cancel.
  virtual FilePanelAnswer answerSave(const NSSavePanel& /*panel*/, const std::shared_ptr<NSWindow>& /*sheetWindow*/) {
    return {};
  }
};

}  // namespace AppKit
