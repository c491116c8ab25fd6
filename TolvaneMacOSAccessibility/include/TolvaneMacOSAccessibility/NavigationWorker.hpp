#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "Foundation/Error.hpp"
#include "Foundation/Geometry.hpp"
#include "TolvaneMacOSAccessibility/Worker.hpp"
#include "TolvaneMacOSUtils/Accessibility/AXUIElement.hpp"
#include "TolvaneMacOSUtils/XPC/XPC+Accessibility+Navigation.hpp"

namespace tolvane::MacOSAccessibility {

// The windows a user can switch to, matched from the system window list
// with the applications' accessibility windows, and the four window actions.
// Main actor; owned by the session's router. Its only state is the window
// cache, replaced by every window list.
class NavigationWorker final : public Worker {
 public:
  // Why an operation failed; `windowId()` is the window id text of the two
  // window cases.
  class Error : public Foundation::ErrorBase<Error> {
   public:
    enum class Kind { accessibilityPermissionMissing, windowNotFound, closeButtonNotFound };
    static Error accessibilityPermissionMissing() { return Error(Kind::accessibilityPermissionMissing, {}); }
    static Error windowNotFound(std::string windowId) { return Error(Kind::windowNotFound, std::move(windowId)); }
    static Error closeButtonNotFound(std::string windowId) {
      return Error(Kind::closeButtonNotFound, std::move(windowId));
    }
    Kind kind() const { return kind_; }
    const std::string& windowId() const { return windowId_; }
    bool operator==(const Error& other) const { return kind_ == other.kind_ && windowId_ == other.windowId_; }

    std::string typeName() const override { return "TolvaneMacOSAccessibility.NavigationWorker.Error"; }
    std::int64_t errorCode() const override { return static_cast<std::int64_t>(kind_); }
    std::string debugDescription() const override;

   private:
    Error(Kind kind, std::string windowId) : kind_(kind), windowId_(std::move(windowId)) {}
    Kind kind_;
    std::string windowId_;
  };

  using SystemWindow = XPC::Accessibility::Request::GetAllWindows::Window;
  using Window = XPC::Accessibility::Response::Navigation::Window;
  using Failure = XPC::Accessibility::Response::Navigation::ActionResult::Failure;

  NavigationWorker();
  ~NavigationWorker() override;

  std::vector<Window> getAllWindows(const std::vector<SystemWindow>& windows);
  void switchToWindow(const std::string& windowId, std::optional<Foundation::CGRect> bounds);
  void closeWindow(const std::string& windowId, std::optional<Foundation::CGRect> bounds);
  void minimizeWindow(const std::string& windowId, std::optional<Foundation::CGRect> bounds);
  void toggleFullscreen(const std::string& windowId, std::optional<Foundation::CGRect> bounds);
  std::optional<AXUIElement> findWindow(const std::string& windowId, std::optional<Foundation::CGRect> bounds) const;

  // The navigation error mapping: the failure a reply carries for `error`.
  static Failure failure(const Foundation::Error& error);

 private:
  AXUIElement requireWindow(const std::string& windowId, std::optional<Foundation::CGRect> bounds) const;

  std::unordered_map<std::string, AXUIElement> windowCache_;
};

}  // namespace tolvane::MacOSAccessibility
