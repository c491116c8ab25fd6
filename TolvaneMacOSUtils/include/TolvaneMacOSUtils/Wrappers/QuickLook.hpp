#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Foundation/Geometry.hpp"
#include "Foundation/NoDestructor.hpp"
#include "Foundation/URL.hpp"
#include "TolvaneKit/Concurrency/Clock.hpp"
#include "TolvaneKit/Concurrency/Task.hpp"

namespace tolvane {

// Files in the system's shared preview panel on behalf of the launcher:
// shows, toggles and closes it, is its data source and delegate, lets every
// window of the process control it (the window-side hooks, installed with
// the shared object), centres it on its parent window's screen and closes
// it as soon as the user moves to another window or application. Main
// actor only; the shared object lives for the process.
class QuickLook {
 public:
  // What a caller previews: the file, its title (else the file's name
  // without its extension) and the screen rectangle the preview zooms from
  // (else the zero rectangle).
  struct Item {
    Foundation::URL url;
    std::optional<std::string> title;
    std::optional<Foundation::CGRect> referenceRect;
  };
  // The panel's own item made from an `Item`.
  struct PreviewItem {
    std::optional<Foundation::URL> previewItemURL;
    std::optional<std::string> previewItemTitle;
    Foundation::CGRect referenceRect;
    bool operator==(const PreviewItem&) const = default;
  };

  static QuickLook& shared();
  QuickLook(const QuickLook&) = delete;
  QuickLook& operator=(const QuickLook&) = delete;

  // Whether the shared panel exists and is ordered in; never makes it.
  bool isActive() const;
  // Whether the shared panel exists and the window server shows it
  // (its occlusion state); never makes it.
  bool isVisible() const;

  // Activates the application (within 1 s, tolerance 0.1 s, on `clock`),
  // then queues the presentation of `items` on the main loop, starting
  // with the first. Throws the activation's error, and nothing is shown.
  Async<void> show(std::vector<Item> items, std::shared_ptr<const Clock> clock = continuousClock());
  // Closes the panel when it shows, without activating; else `show`.
  Async<void> toggle(std::vector<Item> items, std::shared_ptr<const Clock> clock = continuousClock());
  // Closes the shared panel if it exists.
  void close();

  // The panel item an `Item` becomes.
  static PreviewItem previewItem(const Item& item);
  // `showQuickLook:`: presents `items` in the shared panel (what `show`
  // queues).
  void showQuickLook(std::vector<PreviewItem> items);

 private:
  friend class Foundation::NoDestructor<QuickLook>;
  class Controller;
  class Dismissal;
  QuickLook();
  std::shared_ptr<Controller> controller_;
  // The newest presentation's dismissal.
  std::shared_ptr<Dismissal> dismissal_;
};

}  // namespace tolvane
