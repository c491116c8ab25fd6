#include "TolvaneDesktopApp/ApplicationHandlers/ApplicationsGetAllForPathHandler.hpp"

#include <filesystem>
#include <system_error>
#include <utility>

#include "AppKit/NSWorkspace.hpp"
#include "CoreServices/LaunchServices.hpp"
#include "Foundation/Bundle.hpp"
#include "TolvaneFoundation/Bundle+Info.hpp"
#include "TolvaneMacOSUtils/String+Tilde.hpp"
#include "TolvaneMacOSUtils/Workspace/NSWorkspace+Applications.hpp"

namespace tolvane::ApplicationHandlers {

namespace {

// Any secure web page: a documentation domain that names no real site.
constexpr std::string_view kApplicationTargetRemotePlaceholder = "https://example.com/";

}  // namespace

std::optional<Foundation::URL> applicationTarget(std::string_view text, bool needsScheme) {
  if (text == kRemoteURLMarker) return Foundation::URL::fromString(kApplicationTargetRemotePlaceholder);
  auto expanded = expandingTilde(text);
  std::error_code error;
  if (!expanded.empty() && std::filesystem::exists(expanded, error)) {
    auto absolute = std::filesystem::absolute(expanded, error);
    if (!error) return Foundation::URL::fileURL(absolute.string(), expanded.ends_with('/'));
  }
  auto url = Foundation::URL::fromString(text);
  if (!url || (needsScheme && url->scheme().empty())) return std::nullopt;
  return url;
}

std::vector<ApplicationsGetAllForPathHandler::App> ApplicationsGetAllForPathHandler::applications(
    std::string_view path) {
  std::vector<App> apps;
  auto target = applicationTarget(path, true);
  if (!target) return apps;
  const auto& workspace = AppKit::NSWorkspace::shared();
  if (NSWorkspace::applications(workspace, *target, CoreServices::kLSRolesAll).applications.empty()) return apps;
  // Asked again: the list the records come from is the answer of now.
  for (const auto& url : NSWorkspace::applications(workspace, *target, CoreServices::kLSRolesAll).applications) {
    if (auto bundle = Foundation::Bundle::at(url.path())) apps.push_back(app(*bundle));
  }
  return apps;
}

ApplicationsGetAllForPathHandler::App ApplicationsGetAllForPathHandler::app(const Foundation::Bundle& bundle) {
  return app(bundle, Foundation::preferredDisplayName(bundle));
}

ApplicationsGetAllForPathHandler::App ApplicationsGetAllForPathHandler::app(const Foundation::Bundle& bundle,
                                                                            std::string localizedName) {
  App record;
  record.tolvaneAppId = Foundation::sanitizedPath(bundle);
  record.path = record.tolvaneAppId;
  record.name = Foundation::canonicalName(bundle);
  record.localizedName = std::move(localizedName);
  record.bundleId = bundle.bundleIdentifier();
  return record;
}

Async<ApplicationsGetAllForPathHandler::Output> ApplicationsGetAllForPathHandler::handle(Input input,
                                                                                         IPCComponent /*source*/) {
  co_return Output{applications(input.path)};
}

}  // namespace tolvane::ApplicationHandlers
