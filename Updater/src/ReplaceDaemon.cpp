#include "Updater/ReplaceDaemon.hpp"

#include <filesystem>
#include <optional>

#include "Foundation/Error.hpp"
#include "TolvaneMacOSUtils/XPC/XPCSession+Messages.hpp"
#include "TolvaneMacOSUtilsUpdater/NSFileManager+Bundle.hpp"

namespace tolvane::Updater {

namespace {

// A path from outside in canonical form (links and ".." resolved), or
// nothing for one that is no absolute path or holds a NUL.
std::optional<std::filesystem::path> canonical(const std::string& text) {
  if (text.empty() || text.front() != '/' || text.find('\0') != std::string::npos) return std::nullopt;
  std::error_code error;
  auto path = std::filesystem::weakly_canonical(text, error);
  if (error) return std::nullopt;
  auto result = path.lexically_normal();
  if (!result.has_filename()) result = result.parent_path();
  return result;
}

bool isInside(const std::filesystem::path& path, const std::filesystem::path& folder) {
  auto relative = path.lexically_relative(folder);
  return !relative.empty() && *relative.begin() != ".." && *relative.begin() != ".";
}

}  // namespace

Announcement::Replace ReplaceDaemon::handle(const std::string& payload) const {
  Request::Replace request;
  try {
    request = XPC::messageDecoder().decode<Request::Replace>(payload);
  } catch (const Foundation::Error&) {
    return Announcement::Replace(ReplaceStep::failed("The request is not a replacement."));
  }
  auto install = canonical(configuration_.installLocation);
  auto agentFolder = canonical(configuration_.agentFolder);
  auto target = request.targetURL.isFileURL() ? canonical(request.targetURL.path()) : std::nullopt;
  auto source = request.sourceURL.isFileURL() ? canonical(request.sourceURL.path()) : std::nullopt;
  if (!install || !agentFolder)
    return Announcement::Replace(ReplaceStep::failed("The daemon has no install location."));
  if (!target || *target != *install) {
    return Announcement::Replace(ReplaceStep::failed("The target is not the installed application."));
  }
  if (!source || !isInside(*source, *agentFolder)) {
    return Announcement::Replace(ReplaceStep::failed("The source is not a staged update of the agent."));
  }
  std::optional<std::filesystem::path> cleanup;
  if (request.cleanupURL) {
    cleanup = request.cleanupURL->isFileURL() ? canonical(request.cleanupURL->path()) : std::nullopt;
    if (!cleanup || cleanup->parent_path() != install->parent_path() || *cleanup == *install) {
      return Announcement::Replace(ReplaceStep::failed("The clean-up bundle is not beside the installed application."));
    }
  }
  try {
    NSFileManager::replaceBundle(Foundation::URL::fileURL(source->string(), true),
                                 Foundation::URL::fileURL(target->string(), true));
  } catch (const Foundation::Error& error) {
    return Announcement::Replace(ReplaceStep::failed(error.localizedDescription()));
  }
  if (cleanup) {
    // Not following links: a link there goes, never what it names.
    std::error_code error;
    std::filesystem::remove_all(*cleanup, error);
    if (error)
      return Announcement::Replace(ReplaceStep::failed("The old bundle could not be removed: " + error.message()));
  }
  return Announcement::Replace(ReplaceStep::Kind::finished);
}

}  // namespace tolvane::Updater
