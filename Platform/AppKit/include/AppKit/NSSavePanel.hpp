#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "AppKit/NSOpenPanel.hpp"
#include "Foundation/URL.hpp"

namespace AppKit {

class NSWindow;

// A panel that asks the user where to save: its title, confirm button,
// message, the name field's starting text and the folder it starts in
// (none: the platform's choice) and, after an OK answer, the chosen
// location (none when the answer carried none). Shown as a sheet on a
// window through the installed `OpenPanelPresenter` (`answerSave`), the
// seam it shares with `NSOpenPanel`. Main thread only.
class NSSavePanel {
 public:
  static std::shared_ptr<NSSavePanel> savePanel() { return std::make_shared<NSSavePanel>(); }

  std::optional<std::string> title;
  std::optional<std::string> prompt;
  std::optional<std::string> message;
  std::string nameFieldStringValue;
  std::optional<Foundation::URL> directoryURL;

  // The location chosen by the last OK answer.
  const std::optional<Foundation::URL>& url() const { return url_; }

  // Shows the panel as a sheet on `window`; `handler` gets the modal
  // response on a later turn of the main loop. Stops the process when no
  // presenter is installed.
  void beginSheetModalForWindow(const std::shared_ptr<NSWindow>& window, std::function<void(NSModalResponse)> handler);

 private:
  std::optional<Foundation::URL> url_;
};

}  // namespace AppKit
