// The platform's event streams on inotify. Each stream owns one inotify
// instance and one reader thread (the platform's event thread), which reads
// the kernel's events, turns them into the platform's flags, coalesces them
// for the latency and queues each delivery on the stream's dispatch queue.
#include <dirent.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <utility>

#include "CoreServices/FSEvents.hpp"

namespace CoreServices {

namespace {

// Folders deeper than this below a watched path are never watched: the walk
// over outside folders is bounded.
constexpr int kMaximumDepth = 256;

constexpr std::uint32_t kWatchMask =
    IN_CREATE | IN_DELETE | IN_MODIFY | IN_ATTRIB | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF;

// Event ids grow across every stream of the process, as the platform's do.
std::atomic<FSEventStreamEventId> nextEventId{1};

using Clock = std::chrono::steady_clock;

class InotifyEventStream final : public FSEventStream {
 public:
  InotifyEventStream(FSEventStreamCallback callback, std::vector<std::string> paths, double latency,
                     FSEventStreamCreateFlags flags, std::optional<std::uint8_t> maxDepth)
      : core_(std::make_shared<Core>()) {
    core_->callback = std::move(callback);
    core_->roots = std::move(paths);
    core_->latency = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(latency));
    core_->flags = flags;
    core_->depthLimit = maxDepth ? static_cast<int>(*maxDepth) : kMaximumDepth;
  }
  ~InotifyEventStream() override { invalidate(); }

  void setDispatchQueue(Dispatch::DispatchQueue queue) override { core_->queue = std::move(queue); }

  bool start() override {
    if (thread_.joinable()) return true;
    core_->inotify = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (core_->inotify < 0) return fail(errno);
    core_->stopSignal = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (core_->stopSignal < 0) return fail(errno);
    for (std::size_t index = 0; index < core_->roots.size(); ++index) {
      int error = core_->watchTree(core_->roots[index], 0, index, nullptr);
      if (error != 0) return fail(error);
    }
    thread_ = std::thread([core = core_] { core->run(); });
    return true;
  }

  void stop() override {
    if (!thread_.joinable()) return;
    std::uint64_t one = 1;
    (void)::write(core_->stopSignal, &one, sizeof one);
    thread_.join();
  }

  void invalidate() override {
    stop();
    core_->close();
  }

  int lastError() const override { return lastError_; }

 private:
  bool fail(int error) {
    lastError_ = error;
    core_->close();
    return false;
  }

  struct Watch {
    std::string path;
    int level;
    std::size_t root;
  };

  // What the reader thread works on; shared so that the thread never
  // outlives it.
  struct Core {
    FSEventStreamCallback callback;
    std::vector<std::string> roots;
    Clock::duration latency{};
    FSEventStreamCreateFlags flags = 0;
    int depthLimit = kMaximumDepth;
    std::optional<Dispatch::DispatchQueue> queue;
    int inotify = -1;
    int stopSignal = -1;
    std::map<int, Watch> watches;
    std::vector<FSEventStreamEvent> pending;
    std::set<std::string> pendingFolders;
    Clock::time_point lastDelivery{};

    void close() {
      if (inotify >= 0) (void)::close(std::exchange(inotify, -1));
      if (stopSignal >= 0) (void)::close(std::exchange(stopSignal, -1));
      watches.clear();
    }

    void add(std::string path, FSEventStreamEventFlags eventFlags) {
      FSEventStreamEvent event;
      if (flags & kFSEventStreamCreateFlagUseExtendedData) {
        event.path = CoreFoundation::PropertyList(
            CoreFoundation::PropertyList::Dictionary{{"path", CoreFoundation::PropertyList(std::move(path))}});
      } else {
        event.path = CoreFoundation::PropertyList(std::move(path));
      }
      event.flags = eventFlags;
      event.id = nextEventId.fetch_add(1);
      pending.push_back(std::move(event));
    }

    // Watches `path` and the folders below it down to the depth limit.
    // Returns 0 or the error number of the first watch that failed. With
    // `found`, the items met in the walk are reported as created (they
    // appeared before their folder was watched).
    int watchTree(const std::string& path, int level, std::size_t root, bool* found) {
      std::uint32_t mask = kWatchMask | (level > 0 ? IN_DONT_FOLLOW : 0U);
      int descriptor = ::inotify_add_watch(inotify, path.c_str(), mask);
      if (descriptor < 0) return errno;
      watches[descriptor] = Watch{path, level, root};
      if (level + 1 > depthLimit) return 0;
      DIR* directory = ::opendir(path.c_str());
      if (!directory) return 0;
      int error = 0;
      while (dirent* entry = ::readdir(directory)) {
        std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        std::string child = path == "/" ? "/" + name : path + "/" + name;
        struct stat info {};
        if (::lstat(child.c_str(), &info) != 0) continue;
        if (found) {
          *found = true;
          add(child, kFSEventStreamEventFlagItemCreated | typeFlag(info.st_mode));
        }
        if (S_ISDIR(info.st_mode) && level + 1 < depthLimit) {
          error = watchTree(child, level + 1, root, found);
          if (error != 0) break;
        }
      }
      ::closedir(directory);
      return error;
    }

    static FSEventStreamEventFlags typeFlag(mode_t mode) {
      if (S_ISDIR(mode)) return kFSEventStreamEventFlagItemIsDir;
      if (S_ISLNK(mode)) return kFSEventStreamEventFlagItemIsSymlink;
      return kFSEventStreamEventFlagItemIsFile;
    }

    void unwatchTree(const std::string& path) {
      for (auto it = watches.begin(); it != watches.end();) {
        const auto& watched = it->second.path;
        if (watched == path || (watched.size() > path.size() && watched.compare(0, path.size(), path) == 0 &&
                                watched[path.size()] == '/')) {
          (void)::inotify_rm_watch(inotify, it->first);
          it = watches.erase(it);
        } else {
          ++it;
        }
      }
    }

    // Every root must be scanned again: events were lost.
    void dropped(FSEventStreamEventFlags why, std::optional<std::size_t> onlyRoot = std::nullopt) {
      for (std::size_t index = 0; index < roots.size(); ++index) {
        if (onlyRoot && *onlyRoot != index) continue;
        add(roots[index], kFSEventStreamEventFlagMustScanSubDirs | why);
      }
    }

    void translate(const inotify_event& raw) {
      if (raw.mask & IN_Q_OVERFLOW) {
        dropped(kFSEventStreamEventFlagKernelDropped);
        return;
      }
      auto found = watches.find(raw.wd);
      if (found == watches.end()) return;
      Watch watch = found->second;
      if (raw.mask & IN_IGNORED) {
        watches.erase(found);
        return;
      }
      if (raw.mask & (IN_DELETE_SELF | IN_MOVE_SELF)) {
        // A folder below a root is reported by its parent; a root has no
        // watched parent and says so itself.
        if (watch.level == 0) add(watch.path, kFSEventStreamEventFlagRootChanged);
        return;
      }
      bool named = raw.len > 0 && raw.name[0] != '\0';
      std::string path = watch.path;
      if (named) path = watch.path == "/" ? "/" + std::string(raw.name) : watch.path + "/" + raw.name;
      FSEventStreamEventFlags eventFlags = 0;
      if (raw.mask & IN_CREATE) eventFlags |= kFSEventStreamEventFlagItemCreated;
      if (raw.mask & IN_DELETE) eventFlags |= kFSEventStreamEventFlagItemRemoved;
      if (raw.mask & IN_MODIFY) eventFlags |= kFSEventStreamEventFlagItemModified;
      if (raw.mask & IN_ATTRIB) eventFlags |= kFSEventStreamEventFlagItemInodeMetaMod;
      if (raw.mask & (IN_MOVED_FROM | IN_MOVED_TO)) eventFlags |= kFSEventStreamEventFlagItemRenamed;
      if (raw.mask & IN_ISDIR) {
        eventFlags |= kFSEventStreamEventFlagItemIsDir;
      } else {
        struct stat info {};
        eventFlags |= ::lstat(path.c_str(), &info) == 0 ? typeFlag(info.st_mode) : kFSEventStreamEventFlagItemIsFile;
      }
      if (flags & kFSEventStreamCreateFlagFileEvents) {
        add(path, eventFlags);
      } else {
        // Folder-level events: the folder that holds the change, once per
        // delivery.
        std::string folder = named ? watch.path : path;
        if (pendingFolders.insert(folder).second) add(folder, kFSEventStreamEventFlagNone);
      }
      if (named && (raw.mask & IN_ISDIR)) {
        if (raw.mask & IN_MOVED_FROM) unwatchTree(path);
        if ((raw.mask & (IN_CREATE | IN_MOVED_TO)) && watch.level + 1 < depthLimit) {
          bool foundItems = false;
          int error = watchTree(path, watch.level + 1, watch.root,
                                (flags & kFSEventStreamCreateFlagFileEvents) ? &foundItems : nullptr);
          if (error != 0) dropped(kFSEventStreamEventFlagUserDropped, watch.root);
        }
      }
    }

    void readAll() {
      alignas(inotify_event) std::array<char, std::size_t{64} * 1024> buffer{};
      for (;;) {
        ssize_t count = ::read(inotify, buffer.data(), buffer.size());
        if (count <= 0) return;  // EAGAIN: everything queued has been read
        for (ssize_t offset = 0; offset < count;) {
          const auto* raw = reinterpret_cast<const inotify_event*>(buffer.data() + offset);
          translate(*raw);
          offset += static_cast<ssize_t>(sizeof(inotify_event) + raw->len);
        }
      }
    }

    void deliver() {
      if (pending.empty()) return;
      lastDelivery = Clock::now();
      auto events = std::exchange(pending, {});
      pendingFolders.clear();
      if (!queue) return;
      queue->async([callback = callback, events = std::move(events)] { callback(events); });
    }

    void run() {
      std::optional<Clock::time_point> deadline;
      for (;;) {
        int timeout = -1;
        if (deadline) {
          auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now()).count();
          timeout = static_cast<int>(std::max<std::int64_t>(0, left));
        }
        std::array<pollfd, 2> descriptors{{{inotify, POLLIN, 0}, {stopSignal, POLLIN, 0}}};
        // Waits for file events or the stop signal, and no longer than the
        // latency while events wait to be delivered.
        int ready = ::poll(descriptors.data(), descriptors.size(), timeout);
        if (ready < 0 && errno != EINTR) return;
        if (descriptors[1].revents != 0) return;
        if (descriptors[0].revents != 0) {
          bool wasEmpty = pending.empty();
          readAll();
          if (wasEmpty && !pending.empty()) {
            auto now = Clock::now();
            bool noDefer = (flags & kFSEventStreamCreateFlagNoDefer) != 0;
            if (latency <= Clock::duration::zero() || (noDefer && now - lastDelivery >= latency)) {
              deliver();
            } else {
              deadline = (noDefer ? lastDelivery : now) + latency;
            }
          }
        }
        if (deadline && Clock::now() >= *deadline) {
          deadline.reset();
          deliver();
        }
      }
    }
  };

  std::shared_ptr<Core> core_;
  std::thread thread_;
  int lastError_ = 0;
};

class InotifyEvents final : public FSEvents {
 public:
  std::shared_ptr<FSEventStream> create(FSEventStreamCallback callback, std::vector<std::string> paths,
                                        FSEventStreamEventId, double latency, FSEventStreamCreateFlags flags,
                                        std::optional<std::uint8_t> maxDepth) override {
    // Only changes from now on: inotify keeps no history.
    return std::make_shared<InotifyEventStream>(std::move(callback), std::move(paths), latency, flags, maxDepth);
  }
};

}  // namespace

std::shared_ptr<FSEvents> FSEvents::system() {
  static auto events = std::make_shared<InotifyEvents>();
  return events;
}

}  // namespace CoreServices
