#include "TolvaneDesktopApp/BackendHost/NodeBackend+Runtime.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <random>
#include <system_error>
#include <vector>

#include "Foundation/FatalError.hpp"
#include "Foundation/POSIXError.hpp"
#include "Foundation/URL.hpp"
#include "PrivateFolder.hpp"
#include "TolvaneDesktopApp/Records/Log+App.hpp"
#include "TolvaneLog/CrashReporter.hpp"
#include "TolvaneLog/Logger.hpp"
#include "TolvaneMacOSUtils/FileSystem/FileSystem+RemoveTree.hpp"
#include "TolvaneMacOSUtils/Process/Process.hpp"

namespace tolvane {

namespace {

constexpr std::string_view kTarGzExtension = ".tar.gz";
constexpr const char* kMissingTarball = "Node tarball not found in bundle";
constexpr std::string_view kRuntimeFolder = "runtime";
// Written into a runtime folder once everything is extracted: without it the
// folder is an installation cut short.
constexpr const char* kRuntimeCompleteMarker = ".tolvane-runtime-complete";
// Extractions in progress, in "<data>/node".
constexpr std::string_view kTemporaryRuntimePrefix = ".runtime-";

// The names in a folder, sorted; empty when it cannot be read.
std::vector<std::string> entryNames(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  std::error_code error;
  for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    names.push_back(it->path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

std::filesystem::path NodeBackendLocations::nodeRuntimeDirectory() const {
  return applicationDataDirectory / "node" / kRuntimeFolder;
}

std::filesystem::path NodeBackendLocations::pidFileURL() const {
  return applicationDataDirectory / "node" / "backend.pid";
}

std::filesystem::path NodeBackendLocations::backendScriptURL() const {
  return resourceBundle / "backend" / "index.mjs";
}

std::filesystem::path NodeBackendLocations::nodeExecutableURL(const std::filesystem::path& archive) const {
  std::string name = archive.filename().string();
  name.resize(name.size() >= kTarGzExtension.size() ? name.size() - kTarGzExtension.size() : 0);
  return nodeRuntimeDirectory() / name / "bin" / "node";
}

std::optional<std::filesystem::path> NodeBackendLocations::findNodeTarball() const {
  const auto folder = resourceBundle / "node";
  const auto suffix = nodeTarballSuffix();
  for (const auto& name : entryNames(folder)) {
    if (name.size() >= suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
      return folder / name;
    }
  }
  return std::nullopt;
}

std::map<std::string, std::vector<std::string>> NodeBackendLocations::resourceBundleFiles() const {
  std::error_code error;
  if (!std::filesystem::is_directory(resourceBundle, error)) return {{"bundle", {"No resource URL"}}};
  return {{"resourceRoot", entryNames(resourceBundle)}, {"node", entryNames(resourceBundle / "node")}};
}

std::string nodeTarballSuffix(std::string_view machine) {
  std::string architecture(machine);
  if (machine == "x86_64" || machine == "amd64") architecture = "x64";
  if (machine == "aarch64" || machine == "arm64") architecture = "arm64";
  return "-linux-" + architecture + std::string(kTarGzExtension);
}

std::string nodeTarballSuffix() {
  struct utsname facts {};
  if (::uname(&facts) != 0) return nodeTarballSuffix("x86_64");
  return nodeTarballSuffix(static_cast<const char*>(facts.machine));
}

void reportMissingNodeTarball(const NodeBackendLocations& locations) {
  Log::logger::error(Log::Domains::App{}, kMissingTarball, nullptr, true, [&](Log::MessageEvent& event) {
    event.metadata().set("Resource bundle files", Log::MetadataValue(locations.resourceBundleFiles()));
  });
}

std::filesystem::path nodeTarballBundleUrl(const NodeBackendLocations& locations) {
  if (auto archive = locations.findNodeTarball()) return *archive;
  reportMissingNodeTarball(locations);
  if (auto reporter = Log::crashReporter()) reporter->flush(3);
  Foundation::fatalError(kMissingTarball);
}

namespace {

// A runtime that is there and whole: its marker, written last before the
// runtime folder was renamed into place, and the executable. Every folder on
// the way is opened without following a link.
bool isInstalled(const NodeBackendLocations& locations, const std::filesystem::path& executable) {
  auto data = openFolderNoFollow(AT_FDCWD, locations.applicationDataDirectory.string());
  if (!data) return false;
  auto node = openFolderNoFollow(data.get(), "node");
  if (!node) return false;
  auto runtime = openFolderNoFollow(node.get(), std::string(kRuntimeFolder));
  if (!runtime) return false;
  struct stat facts {};
  if (::fstatat(runtime.get(), kRuntimeCompleteMarker, &facts, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(facts.st_mode)) {
    return false;
  }
  auto inside = executable.lexically_relative(locations.nodeRuntimeDirectory());
  return !inside.empty() && ::fstatat(runtime.get(), inside.c_str(), &facts, 0) == 0;
}

// Makes a new private folder with a fresh name starting with
// `kTemporaryRuntimePrefix` in `node`; returns its name.
std::string makeTemporaryRuntimeFolder(int node) {
  std::random_device source;
  for (;;) {
    char name[64];
    std::snprintf(name, sizeof name, "%.*s%08x%08x", static_cast<int>(kTemporaryRuntimePrefix.size()),
                  kTemporaryRuntimePrefix.data(), source(), source());
    if (::mkdirat(node, name, 0700) == 0) return name;
    if (errno != EEXIST) Foundation::throwPOSIXError(errno);
  }
}

// Removes what cut-short installations left in `node`: their temporary
// folders.
void removeTemporaryRuntimeFolders(int node) {
  // A description of its own, so that reading it moves no shared offset.
  int listing = ::openat(node, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listing < 0) return;
  DIR* directory = ::fdopendir(listing);
  if (directory == nullptr) {
    ::close(listing);
    return;
  }
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(directory)) {
    std::string_view name = entry->d_name;
    if (name.starts_with(kTemporaryRuntimePrefix)) names.emplace_back(name);
  }
  ::closedir(directory);
  for (const auto& name : names) FileSystem::removeTreeAt(node, name);
}

}  // namespace

Async<void> installNode(NodeBackendLocations locations) {
  const auto archive = nodeTarballBundleUrl(locations);
  const auto executable = locations.nodeExecutableURL(archive);
  if (isInstalled(locations, executable)) {
    Log::logger::info(Log::Domains::App{}, Log::message("Node.js binary already exists at ", executable.string(),
                                                        ". Skipping installation."));
    co_return;
  }
  // Folders above the data folder are the user's and stay as they are.
  std::filesystem::create_directories(locations.applicationDataDirectory.parent_path());
  // Each folder is checked (a real private folder, no link) before anything
  // below it is touched; everything below is reached through it.
  const auto data = openPrivateFolder(AT_FDCWD, locations.applicationDataDirectory.string());
  const auto node = openPrivateFolder(data.get(), "node");
  removeTemporaryRuntimeFolders(node.get());
  // An earlier runtime (another archive's version, or one cut short) goes
  // first; a failure here shows when the new one is renamed into place.
  FileSystem::removeTreeAt(node.get(), std::string(kRuntimeFolder));

  // The archive is extracted beside the runtime folder and renamed into
  // place once whole, its marker written last: a runtime folder is complete
  // or absent, and a killed extraction leaves only a temporary folder.
  const auto temporary = makeTemporaryRuntimeFolder(node.get());
  // Named locals: g++ 12 mishandles temporaries in an awaited call.
  auto archiveURL = Foundation::URL::fileURL(archive.string());
  auto destination =
      Foundation::URL::fileURL((locations.nodeRuntimeDirectory().parent_path() / temporary).string(), true);
  try {
    co_await NSTask::untar(std::move(archiveURL), std::move(destination));
    auto folder = openFolderNoFollow(node.get(), temporary);
    if (!folder) Foundation::throwPOSIXError(errno);
    int marker =
        ::openat(folder.get(), kRuntimeCompleteMarker, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (marker < 0) Foundation::throwPOSIXError(errno);
    ::close(marker);
    if (::renameat(node.get(), temporary.c_str(), node.get(), std::string(kRuntimeFolder).c_str()) != 0) {
      Foundation::throwPOSIXError(errno);
    }
  } catch (...) {
    FileSystem::removeTreeAt(node.get(), temporary);
    throw;
  }
}

}  // namespace tolvane
