#pragma once

#include <boost/describe.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "Foundation/Error.hpp"
#include "Foundation/URL.hpp"
#include "TolvaneIPC/IPCComponent.hpp"
#include "TolvaneIPC/RequestHandlerRegistry.hpp"
#include "TolvaneKit/Coding/Decoder.hpp"
#include "TolvaneKit/Concurrency/Clock.hpp"
#include "TolvaneKit/Concurrency/Task.hpp"
#include "TolvaneMacOSUtils/Workspace/NSWorkspace+Applications.hpp"

// Acting on one application the request names by its `tolvaneAppId` (the
// bundle's plain path), or on all running ones: open, hide, reveal, quit
// all, terminate, restart, uninstall.
namespace tolvane::ApplicationHandlers {

// The clocks the control handlers wait on: terminate's polling on the
// continuous one, restart's waits on the suspending one. A process-wide
// setting swapped whole and atomically, never destroyed; an empty field is
// the process's own clock. Tests put their virtual clocks here.
struct ControlServices {
  std::shared_ptr<const Clock> continuousClock;
  std::shared_ptr<const Clock> suspendingClock;
};
void setControlServices(ControlServices services);
// The installed services with the process's clocks in every empty field.
ControlServices controlServices();

// The file URL an application's identifier names: a file URL unchanged,
// any other URL (a bare path) the file URL of its plain path, a folder URL
// when the path ends with "/".
Foundation::URL applicationFileURL(const Foundation::URL& tolvaneAppId);

// "applications.open": toggles the application with the shared toggler,
// activating all its windows with `foregroundIfRunning`, else toggling its
// visibility; the toggler's error fails the request. Main actor.
struct ApplicationsOpenHandler {
  struct Input {
    Foundation::URL tolvaneAppId = Foundation::URL::fileURL("/");
    bool foregroundIfRunning = false;
  };
  static constexpr std::string_view method = "applications.open";
  using Output = void;
  static Async<void> handle(Input input, IPCComponent source);
};

// "applications.hide": hides the first running application with the
// bundle's identifier whose bundle path is `tolvaneAppId` exactly; nothing
// when there is none (another copy elsewhere is left alone). Never fails.
// Main actor.
struct ApplicationsHideHandler {
  struct Input {
    std::string tolvaneAppId;
  };
  static constexpr std::string_view method = "applications.hide";
  using Output = void;
  static Async<void> handle(Input input, IPCComponent source);
};

// No application at the path. No text of its own.
class ApplicationsRevealError final : public Foundation::ErrorBase<ApplicationsRevealError> {
 public:
  enum class Case : std::uint8_t { appNotFound };
  Case value() const { return Case::appNotFound; }
  std::string typeName() const override { return "TolvaneDesktopApp.ApplicationsRevealHandler.Error"; }
  std::int64_t errorCode() const override { return 0; }
  std::string debugDescription() const override { return "appNotFound"; }
  bool operator==(const ApplicationsRevealError&) const { return true; }
};

// "applications.reveal": throws `ApplicationsRevealError` when nothing
// exists at the path (checked off the main actor); else brings the program
// forward and selects the bundle in the file viewer (main actor).
struct ApplicationsRevealHandler {
  struct Input {
    Foundation::URL tolvaneAppId = Foundation::URL::fileURL("/");
  };
  using Error = ApplicationsRevealError;
  static constexpr std::string_view method = "applications.reveal";
  using Output = void;
  static Async<void> handle(Input input, IPCComponent source);
};

// "applications.quitAll": every regular application is asked to quit but
// those `excludedApps` names; Finder's windows and the program's are closed
// instead of quitting them. Returns before anything has quit. Main actor.
struct ApplicationsQuitAllHandler {
  // An application to spare: a bundle path, or the frontmost application
  // when the request runs. Coded as {"type": "tolvaneAppId", "value":
  // path} or {"type": "frontmost"}; another type fails decoding with
  // "Unknown type: " and the type.
  struct App {
    struct Frontmost {
      bool operator==(const Frontmost&) const = default;
    };
    std::variant<std::string, Frontmost> value;
    bool operator==(const App&) const = default;
  };
  struct Input {
    std::optional<std::vector<App>> excludedApps;
  };
  static constexpr std::string_view method = "applications.quitAll";
  using Output = void;
  static Async<void> handle(Input input, IPCComponent source);

  // The bundle identifiers spared: each bundle's (nothing for a bundle or
  // identifier missing), the frontmost application's or else the menu-bar
  // owner's. Main actor.
  static NSWorkspace::BundleIDs quitAllExceptions(const std::vector<App>& excludedApps);
};
ApplicationsQuitAllHandler::App decode(Decoder& decoder, Tag<ApplicationsQuitAllHandler::App>);
constexpr TypeNameDeclaration codingTypeName(Tag<ApplicationsQuitAllHandler::App>) {
  return {"TolvaneDesktopApp", "ApplicationsQuitAllHandler.App"};
}

// "applications.terminate": asks the first running instance of the
// application (by `bundleId`, else the bundle at `tolvaneAppId`) to
// terminate, or force-terminates it. Without `waitForTermination` the
// answer is whether it was asked (false without an identifier or an
// instance); with it, whether no instance is left within 5 s (polled every
// 0.1 s on the continuous clock; true at once when none ran). Never fails.
struct ApplicationsTerminateHandler {
  struct Input {
    std::optional<std::string> tolvaneAppId;
    std::optional<std::string> bundleId;
    std::optional<bool> force;
    std::optional<bool> waitForTermination;
  };
  static constexpr std::string_view method = "applications.terminate";
  using Output = bool;
  static Async<bool> handle(Input input, IPCComponent source);
  static Async<bool> terminateApplication(Input input);
};

// No running application for the bundle. No fields, no text of its own.
class ApplicationNotFoundError final : public Foundation::ErrorBase<ApplicationNotFoundError> {
 public:
  std::string typeName() const override {
    return "TolvaneDesktopApp.ApplicationsRestartHandler.ApplicationNotFoundError";
  }
  std::string debugDescription() const override { return "ApplicationNotFoundError()"; }
  bool operator==(const ApplicationNotFoundError&) const { return true; }
};

// "applications.restart": asks the first running instance to terminate,
// waits 1 s (tolerance 0.3 s, suspending clock) for every instance to end,
// force-terminates it and waits once more when they have not, then opens
// the bundle at `tolvaneAppId`. Throws `ApplicationNotFoundError` without a
// bundle, identifier or instance, and the second wait's `TimeoutError`,
// both launching nothing.
struct ApplicationsRestartHandler {
  struct Input {
    std::string tolvaneAppId;
  };
  using ApplicationNotFoundError = ApplicationHandlers::ApplicationNotFoundError;
  static constexpr std::string_view method = "applications.restart";
  using Output = void;
  static Async<void> handle(Input input, IPCComponent source);
  static Async<void> restartApplication(std::string tolvaneAppId);
};

// "applications.uninstall": moves the bundle and its related files (the
// related-files search) to the Trash in one Finder request, without asking
// and without quitting it. Throws `CommonError` "Invalid application path"
// without a bundle, and the search's or the Finder script's error.
struct ApplicationsUninstallHandler {
  struct Input {
    std::string tolvaneAppId;
  };
  static constexpr std::string_view method = "applications.uninstall";
  using Output = void;
  static Async<void> handle(Input input, IPCComponent source);
};

BOOST_DESCRIBE_STRUCT(ApplicationsOpenHandler::Input, (), (tolvaneAppId, foregroundIfRunning))
BOOST_DESCRIBE_STRUCT(ApplicationsHideHandler::Input, (), (tolvaneAppId))
BOOST_DESCRIBE_STRUCT(ApplicationsRevealHandler::Input, (), (tolvaneAppId))
BOOST_DESCRIBE_STRUCT(ApplicationsQuitAllHandler::Input, (), (excludedApps))
BOOST_DESCRIBE_STRUCT(ApplicationsTerminateHandler::Input, (), (tolvaneAppId, bundleId, force, waitForTermination))
BOOST_DESCRIBE_STRUCT(ApplicationsRestartHandler::Input, (), (tolvaneAppId))
BOOST_DESCRIBE_STRUCT(ApplicationsUninstallHandler::Input, (), (tolvaneAppId))

// Puts the seven handlers into their slots.
RequestHandlerSlots& replaceApplicationControlHandlers(RequestHandlerSlots& slots);

}  // namespace tolvane::ApplicationHandlers
