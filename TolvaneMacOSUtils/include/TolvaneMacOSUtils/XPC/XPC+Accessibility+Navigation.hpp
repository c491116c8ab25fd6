#pragma once

// Window-navigation messages: listing the windows of the regular
// applications and switching to, closing, minimising or toggling the full
// screen of one of them.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Foundation/Geometry.hpp"
#include "TolvaneMacOSUtils/XPC/CGRect+XPC.hpp"
#include "TolvaneMacOSUtils/XPC/XPC+Accessibility.hpp"

namespace tolvane::XPC {

// Asks for the windows, built from the system window list's `windows` in
// their order (immediate reply `Navigation::WindowList`).
struct Accessibility::Request::GetAllWindows : IdentifiableMessage<GetAllWindows> {
  // One entry of the system window list.
  struct Window {
    std::uint32_t id = 0;  // the window's number
    std::optional<std::int32_t> processIdentifier;
    std::optional<std::int32_t> layer;
    std::optional<std::string> name;
    std::optional<Foundation::CGRect> bounds;
  };

  std::vector<Window> windows;

  GetAllWindows() = default;
  explicit GetAllWindows(std::vector<Window> windows) : windows(std::move(windows)) {}
};
BOOST_DESCRIBE_STRUCT(Accessibility::Request::GetAllWindows::Window, (), (id, processIdentifier, layer, name, bounds))
constexpr TypeNameDeclaration codingTypeName(Tag<Accessibility::Request::GetAllWindows::Window>) {
  return {"TolvaneMacOSUtils", "XPC.Accessibility.Request.GetAllWindows.Window"};
}
BOOST_DESCRIBE_STRUCT(Accessibility::Request::GetAllWindows, (), (windows))
constexpr TypeNameDeclaration codingTypeName(Tag<Accessibility::Request::GetAllWindows>) {
  return {"TolvaneMacOSUtils", "XPC.Accessibility.Request.GetAllWindows"};
}

// The four window actions share one layout: the window named as
// "<process identifier>_<window number>" and its bounds from the window list
// (immediate reply `Navigation::ActionResult`). The initialiser's `id` is
// the window's; the message's own id is its type name.
struct Accessibility::Request::SwitchToWindow : IdentifiableMessage<SwitchToWindow> {
  std::string windowId;
  std::optional<Foundation::CGRect> bounds;

  SwitchToWindow() = default;
  SwitchToWindow(std::string id, std::optional<Foundation::CGRect> bounds) : windowId(std::move(id)), bounds(bounds) {}
};
BOOST_DESCRIBE_STRUCT(Accessibility::Request::SwitchToWindow, (), (windowId, bounds))
constexpr TypeNameDeclaration codingTypeName(Tag<Accessibility::Request::SwitchToWindow>) {
  return {"TolvaneMacOSUtils", "XPC.Accessibility.Request.SwitchToWindow"};
}

struct Accessibility::Request::CloseWindow : IdentifiableMessage<CloseWindow> {
  std::string windowId;
  std::optional<Foundation::CGRect> bounds;

  CloseWindow() = default;
  CloseWindow(std::string id, std::optional<Foundation::CGRect> bounds) : windowId(std::move(id)), bounds(bounds) {}
};
BOOST_DESCRIBE_STRUCT(Accessibility::Request::CloseWindow, (), (windowId, bounds))
constexpr TypeNameDeclaration codingTypeName(Tag<Accessibility::Request::CloseWindow>) {
  return {"TolvaneMacOSUtils", "XPC.Accessibility.Request.CloseWindow"};
}

struct Accessibility::Request::MinimizeWindow : IdentifiableMessage<MinimizeWindow> {
  std::string windowId;
  std::optional<Foundation::CGRect> bounds;

  MinimizeWindow() = default;
  MinimizeWindow(std::string id, std::optional<Foundation::CGRect> bounds) : windowId(std::move(id)), bounds(bounds) {}
};
BOOST_DESCRIBE_STRUCT(Accessibility::Request::MinimizeWindow, (), (windowId, bounds))
constexpr TypeNameDeclaration codingTypeName(Tag<Accessibility::Request::MinimizeWindow>) {
  return {"TolvaneMacOSUtils", "XPC.Accessibility.Request.MinimizeWindow"};
}

struct Accessibility::Request::ToggleFullscreen : IdentifiableMessage<ToggleFullscreen> {
  std::string windowId;
  std::optional<Foundation::CGRect> bounds;

  ToggleFullscreen() = default;
  ToggleFullscreen(std::string id, std::optional<Foundation::CGRect> bounds)
      : windowId(std::move(id)), bounds(bounds) {}
};
BOOST_DESCRIBE_STRUCT(Accessibility::Request::ToggleFullscreen, (), (windowId, bounds))
constexpr TypeNameDeclaration codingTypeName(Tag<Accessibility::Request::ToggleFullscreen>) {
  return {"TolvaneMacOSUtils", "XPC.Accessibility.Request.ToggleFullscreen"};
}

// The replies of window navigation.
struct Accessibility::Response::Navigation {
  struct Application;
  struct Window;
  struct ActionResult;
  struct WindowList;
};

// The owner of a window.
struct Accessibility::Response::Navigation::Application {
  std::string tolvaneAppId;  // the bundle path
  std::string name;
  std::string path;
  std::optional<std::string> localizedName;
  std::optional<std::string> bundleId;
};
BOOST_DESCRIBE_STRUCT(Accessibility::Response::Navigation::Application, (),
                      (tolvaneAppId, name, path, localizedName, bundleId))
constexpr TypeNameDeclaration codingTypeName(Tag<Accessibility::Response::Navigation::Application>) {
  return {"TolvaneMacOSUtils", "XPC.Accessibility.Response.Navigation.Application"};
}

struct Accessibility::Response::Navigation::Window {
  std::string id;  // "<processId>_<windowId>"
  std::int64_t windowId = 0;
  std::int64_t processId = 0;
  std::string title;
  Application application;
  bool isMinimized = false;
  bool isFullscreen = false;
};
BOOST_DESCRIBE_STRUCT(Accessibility::Response::Navigation::Window, (),
                      (id, windowId, processId, title, application, isMinimized, isFullscreen))
constexpr TypeNameDeclaration codingTypeName(Tag<Accessibility::Response::Navigation::Window>) {
  return {"TolvaneMacOSUtils", "XPC.Accessibility.Response.Navigation.Window"};
}

// The reply to a window action: no failure means it was carried out.
struct Accessibility::Response::Navigation::ActionResult {
  // Why a window action or the listing failed, coded with one case key.
  class Failure : public Foundation::ErrorBase<Failure> {
   public:
    enum class Kind { accessibilityPermissionMissing, windowNotFound, closeButtonNotFound, actionFailed };

    Failure() = default;
    static Failure accessibilityPermissionMissing() { return Failure(Kind::accessibilityPermissionMissing, {}); }
    static Failure windowNotFound() { return Failure(Kind::windowNotFound, {}); }
    static Failure closeButtonNotFound() { return Failure(Kind::closeButtonNotFound, {}); }
    static Failure actionFailed(std::string description) { return Failure(Kind::actionFailed, std::move(description)); }

    Kind kind() const { return kind_; }
    // The payload of `actionFailed`; empty for the other cases.
    const std::string& description() const { return description_; }
    bool operator==(const Failure& other) const { return kind_ == other.kind_ && description_ == other.description_; }

    std::string typeName() const override {
      return "TolvaneMacOSUtils.XPC.Accessibility.Response.Navigation.ActionResult.Failure";
    }
    std::int64_t errorCode() const override { return static_cast<std::int64_t>(kind_); }
    std::optional<std::string> errorDescription() const override;
    std::string debugDescription() const override;

   private:
    Failure(Kind kind, std::string description) : kind_(kind), description_(std::move(description)) {}
    Kind kind_ = Kind::accessibilityPermissionMissing;
    std::string description_;
  };

  std::optional<Failure> failure;

  ActionResult() = default;
  explicit ActionResult(std::optional<Failure> failure) : failure(std::move(failure)) {}
};
constexpr TypeNameDeclaration codingTypeName(Tag<Accessibility::Response::Navigation::ActionResult::Failure>) {
  return {"TolvaneMacOSUtils", "XPC.Accessibility.Response.Navigation.ActionResult.Failure"};
}
void encode(Encoder& encoder, const Accessibility::Response::Navigation::ActionResult::Failure& failure);
Accessibility::Response::Navigation::ActionResult::Failure decode(
    Decoder& decoder, Tag<Accessibility::Response::Navigation::ActionResult::Failure>);

BOOST_DESCRIBE_STRUCT(Accessibility::Response::Navigation::ActionResult, (), (failure))
constexpr TypeNameDeclaration codingTypeName(Tag<Accessibility::Response::Navigation::ActionResult>) {
  return {"TolvaneMacOSUtils", "XPC.Accessibility.Response.Navigation.ActionResult"};
}

// The reply to `GetAllWindows`: the windows, or the failure instead.
struct Accessibility::Response::Navigation::WindowList {
  std::vector<Window> windows;
  std::optional<ActionResult::Failure> failure;
};
BOOST_DESCRIBE_STRUCT(Accessibility::Response::Navigation::WindowList, (), (windows, failure))
constexpr TypeNameDeclaration codingTypeName(Tag<Accessibility::Response::Navigation::WindowList>) {
  return {"TolvaneMacOSUtils", "XPC.Accessibility.Response.Navigation.WindowList"};
}

}  // namespace tolvane::XPC
