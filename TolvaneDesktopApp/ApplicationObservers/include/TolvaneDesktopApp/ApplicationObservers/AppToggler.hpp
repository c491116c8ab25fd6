#pragma once

#include <optional>
#include <string>

#include "Foundation/Error.hpp"
#include "Foundation/URL.hpp"
#include "TolvaneDesktopApp/Records/AppToggler+Behavior.hpp"
#include "TolvaneKit/Concurrency/Task.hpp"

// Shows or hides another application in one step, as its hotkey and the
// applications open request ask: hidden when it has the focus with a
// window that is not minimised, else brought forward or opened.
namespace tolvane::AppToggler {

// Nothing exists at the application's URL. No text of its own: the reply
// carries the platform's general description of the error.
class ApplicationNotFoundError final : public Foundation::ErrorBase<ApplicationNotFoundError> {
 public:
  std::string typeName() const override { return "TolvaneDesktopApp.AppToggler.ApplicationNotFoundError"; }
  std::string debugDescription() const override { return "ApplicationNotFoundError()"; }
  bool operator==(const ApplicationNotFoundError&) const { return true; }
};

// The toggler. Main actor: every member is called there. One shared
// instance (`shared()`), never destroyed.
class Toggler {
 public:
  Toggler() = default;
  Toggler(const Toggler&) = delete;
  Toggler& operator=(const Toggler&) = delete;

  Behavior behavior() const;
  // Logs "Updating app toggler behavior" (debug, "Value") on a change only.
  void setBehavior(Behavior behavior);

  // Toggles the application at `url` with `behavior`, or the stored one:
  // false when it was hidden, true when it was brought forward or an open
  // was started (a main-actor task, not awaited, with the default open
  // configuration; its outcome is dropped). Throws
  // `ApplicationNotFoundError` when nothing exists at `url` (links
  // followed); the rest works on the URL with its links resolved.
  Async<bool> toggle(Foundation::URL url, std::optional<Behavior> behavior = std::nullopt);

 private:
  Behavior behavior_ = Behavior::toggleVisibility;
};

// The shared toggler, made on first use.
Toggler& shared();

}  // namespace tolvane::AppToggler
