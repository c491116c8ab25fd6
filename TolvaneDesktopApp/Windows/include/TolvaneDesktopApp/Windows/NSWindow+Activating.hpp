#pragma once

#include <memory>
#include <vector>

#include "AppKit/NSResponder.hpp"
#include "Foundation/URLQueryItem.hpp"
#include "TolvaneKit/Concurrency/Cancellable.hpp"

namespace tolvane::NSWindow {

// A page window that can be made active: it shows itself once its page is
// ready and, while it does not float, holds an activation token (the
// application keeps its Dock icon). The window controller releases the
// token when the window closes. Adopted next to `AppKit::NSWindow`. Main
// actor only.
class Activating {
 public:
  Activating() = default;
  Activating(const Activating&) = delete;
  Activating& operator=(const Activating&) = delete;
  virtual ~Activating() = default;

  // The activation token held, none while the window floats or has none.
  virtual const std::shared_ptr<CancellableReference>& activationToken() const = 0;
  virtual void setActivationToken(std::shared_ptr<CancellableReference> token) = 0;
  // Brings the window to the front (floating or not) once its page is ready;
  // returns at once.
  virtual void makeActive(const AppKit::NSActionSender& sender, bool isFloating,
                          std::vector<Foundation::URLQueryItem> queryItems) = 0;
  // Drops the token, which releases it.
  void releaseActivationToken() { setActivationToken(nullptr); }
};

}  // namespace tolvane::NSWindow
