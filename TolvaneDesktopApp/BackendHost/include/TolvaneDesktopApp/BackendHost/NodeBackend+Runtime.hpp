#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "TolvaneKit/Concurrency/Task.hpp"

namespace tolvane {

// Where the backend host finds its resources and keeps its files. Every
// path is the file-system path itself (no URL encoding).
struct NodeBackendLocations {
  // The application's data folder (made private by whoever owns it).
  std::filesystem::path applicationDataDirectory;
  // The application module's resource bundle,
  // "macos-app_TolvaneDesktopApp.bundle": its folder is its resource
  // folder, with the runtime archive in "node" and the backend in "backend".
  std::filesystem::path resourceBundle;

  // "<data>/node/runtime": where the runtime archive is extracted.
  std::filesystem::path nodeRuntimeDirectory() const;
  // "<data>/node/backend.pid": the backend's PID file, kept by the core
  // library.
  std::filesystem::path pidFileURL() const;
  // "<bundle>/backend/index.mjs": the backend script.
  std::filesystem::path backendScriptURL() const;
  // The runtime executable extracted from `archive`: the runtime folder, the
  // archive's name without ".tar.gz", "bin", "node".
  std::filesystem::path nodeExecutableURL(const std::filesystem::path& archive) const;
  // The first file (by name) in the bundle's "node" folder whose name ends
  // with `nodeTarballSuffix()`; nothing when there is none.
  std::optional<std::filesystem::path> findNodeTarball() const;
  // What the bundle holds, for the record of a missing archive:
  // "resourceRoot" (the names in the resource folder) and "node" (the names
  // in its "node" folder), or "bundle" = ["No resource URL"] when the bundle
  // has no resource folder.
  std::map<std::string, std::vector<std::string>> resourceBundleFiles() const;
};

// The ending of the runtime archive that suits this machine:
// "-linux-x64.tar.gz" or "-linux-arm64.tar.gz" (another machine's name in
// place of the last part on other processors).
std::string nodeTarballSuffix();
// The suffix for a machine name as `uname` gives it ("x86_64", "aarch64").
std::string nodeTarballSuffix(std::string_view machine);

// Logs "Node tarball not found in bundle" (error, application domain,
// submitted as an event) with the metadata "Resource bundle files".
void reportMissingNodeTarball(const NodeBackendLocations& locations);

// The runtime archive of the bundle. When there is none it reports it,
// waits up to 3 seconds for the crash reporter to send what it holds, and
// stops the program with "Node tarball not found in bundle".
std::filesystem::path nodeTarballBundleUrl(const NodeBackendLocations& locations);

// Installs the runtime: nothing to do when the runtime folder is complete
// (it holds its completion marker) and the executable of this bundle's
// archive exists in it (logged "Node.js binary already exists at …");
// otherwise removes the runtime folder with everything in it (and the
// temporary folders of installations cut short), extracts the archive into
// a new private temporary folder beside it, writes the marker there and
// renames it into place. The data folder and "node" are made private (0700,
// real folders, no link followed); nothing is removed through a link.
// Throws when a folder cannot be made, the extraction fails or the runtime
// cannot be renamed into place.
Async<void> installNode(NodeBackendLocations locations);

}  // namespace tolvane
