// Fixtures of the tests that discover and watch bundles: bundle folders in
// a temporary tree, a scripted file-system event source, and recording
// stand-ins for the backend handle and the pages.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "CoreFoundation/PropertyList.hpp"
#include "CoreFoundation/PropertyListSerialization.hpp"
#include "CoreServices/FSEvents.hpp"
#include "TolvaneDesktopApp/RequestDispatch/BackendHandle.hpp"
#include "TolvaneDesktopApp/RequestDispatch/BackendSend.hpp"
#include "TolvaneKitTesting/Blocking.hpp"

namespace tolvane::testing {

using Dictionary = CoreFoundation::PropertyList::Dictionary;

// Writes a property list as XML.
inline void writePropertyList(const std::filesystem::path& path, const Dictionary& dictionary) {
  std::filesystem::create_directories(path.parent_path());
  auto data = CoreFoundation::propertyListData(CoreFoundation::PropertyList(dictionary),
                                               CoreFoundation::PropertyListFormat::xml);
  std::ofstream stream(path, std::ios::binary);
  stream.write(reinterpret_cast<const char*>(data->data()), static_cast<std::streamsize>(data->size()));
}

inline void writeFile(const std::filesystem::path& path, const std::string& content) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

// Makes a bundle folder at `path` with `info` as its Info.plist and, when
// the Info.plist names one, its executable.
inline void makeBundle(const std::filesystem::path& path, Dictionary info) {
  writePropertyList(path / "Contents" / "Info.plist", info);
  if (auto executable = info.find("CFBundleExecutable"); executable != info.end()) {
    if (const auto* name = executable->second.get<std::string>()) writeFile(path / "Contents" / "MacOS" / *name, "#!");
  }
}

// A complete application bundle with an identifier (and an executable of
// the folder's name).
inline void makeApplication(const std::filesystem::path& path, const std::string& identifier,
                            std::optional<std::string> bundleName = std::nullopt) {
  Dictionary info{{"CFBundleIdentifier", identifier}, {"CFBundleExecutable", path.stem().string()}};
  if (bundleName) info.emplace("CFBundleName", *bundleName);
  makeBundle(path, info);
}

// Sets the item's modification time to `seconds` since 1970.
inline void setModificationTime(const std::filesystem::path& path, long seconds) {
  const timespec times[2] = {{seconds, 0}, {seconds, 0}};
  ::utimensat(AT_FDCWD, path.c_str(), times, 0);
}

// An event stream whose deliveries a test scripts.
class ScriptedStream final : public CoreServices::FSEventStream {
 public:
  explicit ScriptedStream(CoreServices::FSEventStreamCallback callback) : callback_(std::move(callback)) {}
  void setDispatchQueue(Dispatch::DispatchQueue queue) override {
    std::lock_guard lock(mutex_);
    queue_ = std::move(queue);
  }
  bool start() override { return true; }
  void stop() override {}
  void invalidate() override {}

  // Hands one delivery to the watcher on its queue and returns once it has
  // been handled there.
  void deliver(std::vector<CoreServices::FSEventStreamEvent> events) {
    std::optional<Dispatch::DispatchQueue> queue;
    {
      std::lock_guard lock(mutex_);
      queue = queue_;
    }
    queue->sync([&] { callback_(events); });
  }

 private:
  CoreServices::FSEventStreamCallback callback_;
  std::mutex mutex_;
  std::optional<Dispatch::DispatchQueue> queue_;
};

// The event source of the watchers in a test: it keeps every stream it made
// and the paths each one watches.
class ScriptedEvents final : public CoreServices::FSEvents {
 public:
  std::shared_ptr<CoreServices::FSEventStream> create(CoreServices::FSEventStreamCallback callback,
                                                      std::vector<std::string> paths,
                                                      CoreServices::FSEventStreamEventId, double latency,
                                                      CoreServices::FSEventStreamCreateFlags flags,
                                                      std::optional<std::uint8_t> maxDepth) override {
    std::lock_guard lock(mutex_);
    if (refuse_) return nullptr;
    auto stream = std::make_shared<ScriptedStream>(std::move(callback));
    streams_.push_back(Made{stream, std::move(paths), latency, flags, maxDepth});
    return stream;
  }

  struct Made {
    std::shared_ptr<ScriptedStream> stream;
    std::vector<std::string> paths;
    double latency;
    CoreServices::FSEventStreamCreateFlags flags;
    std::optional<std::uint8_t> maxDepth;
  };

  void refuseCreation() {
    std::lock_guard lock(mutex_);
    refuse_ = true;
  }
  std::vector<Made> made() const {
    std::lock_guard lock(mutex_);
    return streams_;
  }
  // Delivers one batch of created-item events on the latest stream.
  void deliver(const std::vector<std::string>& paths,
               CoreServices::FSEventStreamEventFlags flags = CoreServices::kFSEventStreamEventFlagItemCreated) {
    std::vector<CoreServices::FSEventStreamEvent> events;
    for (const auto& path : paths) events.push_back({CoreFoundation::PropertyList(path), flags, ++nextId_});
    made().back().stream->deliver(std::move(events));
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Made> streams_;
  bool refuse_ = false;
  std::uint64_t nextId_ = 0;
};

// A backend handle over a given coordinator.
class FixedBackend final : public BackendHandle {
 public:
  explicit FixedBackend(std::shared_ptr<CoordinatorInterface> coordinator) : coordinator_(std::move(coordinator)) {}
  Async<std::shared_ptr<CoordinatorInterface>> coordinator() override { co_return coordinator_; }

 private:
  std::shared_ptr<CoordinatorInterface> coordinator_;
};

}  // namespace tolvane::testing
