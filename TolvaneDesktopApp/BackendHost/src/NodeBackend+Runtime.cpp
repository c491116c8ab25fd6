#include "TolvaneDesktopApp/BackendHost/NodeBackend+Runtime.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <vector>

#include "Foundation/FatalError.hpp"
#include "Foundation/POSIXError.hpp"
#include "Foundation/URL.hpp"
#include "PrivateFolder.hpp"
#include "TolvaneDesktopApp/Records/Log+App.hpp"
#include "TolvaneLog/CrashReporter.hpp"
#include "TolvaneLog/Logger.hpp"
#include "TolvaneMacOSUtils/Process/Process.hpp"

namespace tolvane {

namespace {

constexpr std::string_view kTarGzExtension = ".tar.gz";
constexpr const char* kMissingTarball = "Node tarball not found in bundle";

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
  return applicationDataDirectory / "node" / "runtime";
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

Async<void> installNode(NodeBackendLocations locations) {
  const auto archive = nodeTarballBundleUrl(locations);
  const auto executable = locations.nodeExecutableURL(archive);
  std::error_code error;
  if (std::filesystem::exists(executable, error)) {
    Log::logger::info(Log::Domains::App{}, Log::message("Node.js binary already exists at ", executable.string(),
                                                        ". Skipping installation."));
    co_return;
  }
  const auto runtime = locations.nodeRuntimeDirectory();
  // An earlier runtime (another archive's version) goes first; a failure
  // here shows again when the folder is made.
  std::filesystem::remove_all(runtime, error);
  // Folders above the data folder are the user's and stay as they are.
  std::filesystem::create_directories(locations.applicationDataDirectory.parent_path());
  makePrivateFolder(locations.applicationDataDirectory);
  makePrivateFolder(runtime.parent_path());
  makePrivateFolder(runtime);
  co_await NSTask::untar(Foundation::URL::fileURL(archive.string()), Foundation::URL::fileURL(runtime.string(), true));
}

}  // namespace tolvane
