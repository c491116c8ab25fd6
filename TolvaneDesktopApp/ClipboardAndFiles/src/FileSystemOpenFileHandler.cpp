#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "AppKit/NSWorkspace.hpp"
#include "FileSystemPaths.hpp"
#include "Foundation/FileManager.hpp"
#include "TolvaneDesktopApp/ClipboardAndFiles/ClipboardAndFiles+Services.hpp"
#include "TolvaneDesktopApp/ClipboardAndFiles/FileSystemOpeningHandlers.hpp"
#include "TolvaneDesktopApp/Records/Log+App.hpp"
#include "TolvaneFoundation/FileManager+Firmlink.hpp"
#include "TolvaneKit/Build/BuildURLScheme.hpp"
#include "TolvaneLog/Logger.hpp"
#include "TolvaneMacOSUtils/String+Tilde.hpp"
#include "TolvaneMacOSUtils/Workspace/NSWorkspace+Applications.hpp"

namespace tolvane::ClipboardAndFiles {

namespace {

// Launch Services' "application not found".
constexpr std::int64_t kApplicationNotFound = -10814;

bool openFileItemExists(const std::string& path) {
  std::error_code error;
  return path.starts_with('/') && std::filesystem::exists(path, error);
}

// The application `app` names, when it names an existing application; a
// look-up that fails counts as none.
std::optional<Foundation::URL> openFileApplication(const std::optional<FileSystemOpenFileHandler::AppId>& app) {
  if (!app || app->tolvaneAppId.empty() || !openFileItemExists(app->tolvaneAppId)) return std::nullopt;
  auto url = Foundation::URL::fileURL(app->tolvaneAppId, true);
  try {
    if (Foundation::FileManager::isApplication(url)) return url;
  } catch (const Foundation::Error&) {
  }
  return std::nullopt;
}

bool isApplicationNotFound(const Foundation::AnyError& error) {
  auto info = error->nsError().userInfo();
  auto found = info.find(Foundation::NSUnderlyingErrorKey);
  if (found == info.end() || found->second.error() == nullptr || !*found->second.error()) return false;
  return (*found->second.error())->nsError().code() == kApplicationNotFound;
}

}  // namespace

Async<void> FileSystemOpenFileHandler::handle(Input input, IPCComponent /*source*/) {
  auto expanded = expandingTilde(input.path);
  std::optional<Foundation::URL> target;
  if (openFileItemExists(expanded)) {
    target = fileURLOfPath(expanded);
  } else {
    target = Foundation::URL::fromString(expanded);
    if (!target) throw InvalidInputError(input.path);
  }
  auto configuration = NSWorkspace::defaultOpenConfiguration();
  // Our own deep links are handled without bringing anything to the front.
  if (target->scheme() == BuildURLScheme::tolvane().rawValue()) configuration.activates = false;

  std::function<void(AppKit::NSWorkspaceOpenURLCompletion)> start;
  if (auto application = openFileApplication(input.app)) {
    auto opener = services().openURLsWithApplication;
    start = [opener, url = *target, application = *application,
             configuration](AppKit::NSWorkspaceOpenURLCompletion completion) {
      opener({url}, application, configuration, std::move(completion));
    };
  } else {
    // Only the default road resolves firmlinks.
    start = [url = FileManager::resolvingFirmlink(*target),
             configuration](AppKit::NSWorkspaceOpenURLCompletion completion) {
      AppKit::NSWorkspace::shared().open(url, configuration, std::move(completion));
    };
  }
  auto error = co_await waitForOpen(std::move(start));
  if (!error) co_return;
  if (isApplicationNotFound(error)) {
    Log::logger::warning(Log::Domains::App{}, "File couldn't be opened", error, false);
    co_return;
  }
  error->raise();
}

}  // namespace tolvane::ClipboardAndFiles
