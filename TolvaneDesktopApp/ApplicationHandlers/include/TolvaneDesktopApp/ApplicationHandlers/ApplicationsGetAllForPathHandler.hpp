#pragma once

#include <boost/describe.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Foundation/Bundle.hpp"
#include "Foundation/URL.hpp"
#include "TolvaneIPC/IPCComponent.hpp"
#include "TolvaneIPC/RequestHandlerRegistry.hpp"
#include "TolvaneKit/Concurrency/Task.hpp"

// Which applications open an item: a file or folder, a URL with a scheme,
// or any web page (the backend's marker).
namespace tolvane::ApplicationHandlers {

// The backend's text for "any web address" in place of a path.
inline constexpr std::string_view kRemoteURLMarker = "__tolvane_remote_url__";

// The item a request's path text names: for the marker a fixed "https"
// address on a documentation domain (only its scheme matters); else the
// file URL of the text with a leading "~" expanded, when something exists
// there (a relative path counts from the working folder); else the text as
// received read as a URL, nothing when it is none, and with `needsScheme`
// nothing for a URL without a scheme.
std::optional<Foundation::URL> applicationTarget(std::string_view text, bool needsScheme);

// "applications.getAllForPath": the applications Launch Services lists for
// the item in every role (for a folder also the plain-text editors and
// Terminal), each whose bundle opens; an item without a target, or without
// applications, gives an empty list. Runs on the request's executor.
struct ApplicationsGetAllForPathHandler {
  struct Input {
    std::string path;
  };
  struct App {
    std::string tolvaneAppId;
    std::string name;
    std::string path;
    std::optional<std::string> localizedName;
    std::optional<std::string> bundleId;
    bool operator==(const App&) const = default;
  };
  struct Output {
    std::vector<App> value;
    bool operator==(const Output&) const = default;
  };

  static constexpr std::string_view method = "applications.getAllForPath";
  static Async<Output> handle(Input input, IPCComponent source);

  // The list, synchronously; never fails.
  static std::vector<App> applications(std::string_view path);
  // The record of a bundle: its plain path (twice), its folder's name, the
  // name to show and its identifier.
  static App app(const Foundation::Bundle& bundle);
  // The same record with the name to show already made.
  static App app(const Foundation::Bundle& bundle, std::string localizedName);
};

BOOST_DESCRIBE_STRUCT(ApplicationsGetAllForPathHandler::Input, (), (path))
BOOST_DESCRIBE_STRUCT(ApplicationsGetAllForPathHandler::App, (), (tolvaneAppId, name, path, localizedName, bundleId))
BOOST_DESCRIBE_STRUCT(ApplicationsGetAllForPathHandler::Output, (), (value))

}  // namespace tolvane::ApplicationHandlers
