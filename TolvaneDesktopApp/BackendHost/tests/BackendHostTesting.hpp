// Fixtures the backend host's tests share: recorded log entries, runtime
// archives and resource bundles in a private temporary folder.
#pragma once

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Foundation/URL.hpp"
#include "TolvaneDesktopApp/BackendHost/NodeBackend+Runtime.hpp"
#include "TolvaneDesktopApp/BackendHost/NormalTermination.hpp"
#include "TolvaneKitTesting/Blocking.hpp"
#include "TolvaneKitTesting/TemporaryFolder.hpp"
#include "TolvaneLog/Buffer.hpp"
#include "TolvaneLogTesting/RecordingSystemLog.hpp"
#include "TolvaneMacOSUtils/Process/Process.hpp"

namespace tolvane::testing {

// The log in a known state for one test, its records kept in the ring.
class RecordedLog {
 public:
  RecordedLog() { Log::setBufferLogs(Log::BufferSettings{1000}); }

  // The entries of one domain and level, in order.
  std::vector<Log::Entry> entries(std::string_view domain, Log::Level level) const {
    std::vector<Log::Entry> found;
    for (auto& entry : Log::gatherBufferedLogs()) {
      if (entry.domain->id() == domain && entry.level == level) found.push_back(std::move(entry));
    }
    return found;
  }
  // The first line of each entry's message ("[domain] text"), all domains.
  std::vector<std::string> lines() const {
    std::vector<std::string> found;
    for (const auto& entry : Log::gatherBufferedLogs())
      found.push_back(entry.message.substr(0, entry.message.find('\n')));
    return found;
  }

  LoggingScope& scope() { return scope_; }

 private:
  LoggingScope scope_;
};

// A resource bundle in a temporary folder, with archives made on request.
class BundleFixture {
 public:
  BundleFixture() { std::filesystem::create_directories(bundle() / "node"); }

  std::filesystem::path bundle() const { return folder_ / "macos-app_TolvaneDesktopApp.bundle"; }
  std::filesystem::path dataDirectory() const { return folder_ / "data"; }
  NodeBackendLocations locations() const { return NodeBackendLocations{dataDirectory(), bundle()}; }

  // Packs "node-<version><suffix>" into the bundle: one folder named like
  // the archive, holding "bin/node" (a script that runs the system's node)
  // and "VERSION" with the version.
  std::filesystem::path addArchive(const std::string& version, const std::string& suffix = nodeTarballSuffix()) const {
    std::string name = "node-" + version + suffix;
    std::string folder = name.substr(0, name.size() - std::string(".tar.gz").size());
    auto stage = folder_ / ("stage-" + version);
    std::filesystem::create_directories(stage / folder / "bin");
    std::ofstream(stage / folder / "bin" / "node") << "#!/bin/sh\nexec \"" TOLVANE_NODE_EXECUTABLE "\" \"$@\"\n";
    std::filesystem::permissions(stage / folder / "bin" / "node", std::filesystem::perms::owner_all);
    std::ofstream(stage / folder / "VERSION") << version;
    auto archive = bundle() / "node" / name;
    std::vector<std::string> arguments{"-czf", archive.string(), "-C", stage.string(), folder};
    runBlocking(
        [arguments]() -> Async<void> { co_await NSTask::run(Foundation::URL::fileURL("/usr/bin/tar"), arguments); });
    return archive;
  }

  const TemporaryFolder& folder() const { return folder_; }

 private:
  TemporaryFolder folder_{"backend-host"};
};

// A termination that only counts its requests.
class RecordingTermination final : public NormalTermination {
 public:
  void terminate() override { requests_.fetch_add(1); }
  bool hasTerminationStarted() const override { return requests_.load() > 0; }
  int requests() const { return requests_.load(); }

 private:
  std::atomic<int> requests_{0};
};

}  // namespace tolvane::testing
