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
class OpenPanelPresenter;

// The answers of a file panel's session.
inline constexpr NSModalResponse NSModalResponseOK = 1;
inline constexpr NSModalResponse NSModalResponseCancel = 0;

// A panel that asks the user for files or folders: what it lets the user
// choose (files, folders, several, hidden files, new folders, the content
// types it is restricted to: uniform type identifiers, none for no
// restriction) and, after an OK answer, the chosen URLs. Shown modally
// (`runModal`) or as a sheet on a window (`beginSheetModalForWindow`),
// through the installed `OpenPanelPresenter`. Main thread only.
class NSOpenPanel {
 public:
  static std::shared_ptr<NSOpenPanel> openPanel() { return std::make_shared<NSOpenPanel>(); }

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

  // Installs the presenter; a later call replaces it (null removes it).
  static void installPresenter(std::shared_ptr<OpenPanelPresenter> presenter);

 private:
  std::vector<Foundation::URL> urls_;
};

// Answers file panels: the chosen URLs, or nothing for a cancelled panel.
// `sheetWindow` is the window a sheet is shown on (null when modal).
class OpenPanelPresenter {
 public:
  virtual ~OpenPanelPresenter() = default;
  virtual std::optional<std::vector<Foundation::URL>> present(const NSOpenPanel& panel,
                                                              const std::shared_ptr<NSWindow>& sheetWindow) = 0;
};

}  // namespace AppKit
