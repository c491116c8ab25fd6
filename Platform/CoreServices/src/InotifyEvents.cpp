// The platform's event streams on inotify. Each stream owns one inotify
// instance and one reader thread (the platform's event thread), which reads
// the kernel's events, turns them into the platform's flags, coalesces them
// for the latency and queues each delivery on the stream's dispatch queue.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include "CoreServices/FSEvents.hpp"
#include "Foundation/NoDestructor.hpp"

namespace CoreServices {

namespace {

// Folders deeper than this below a watched path are never watched: the walk
// over outside folders is bounded.
constexpr int kMaximumDepth = 256;

constexpr std::uint32_t kWatchMask =
    IN_CREATE | IN_DELETE | IN_MODIFY | IN_ATTRIB | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF;

// The watch of a folder where a root that is gone waits: the next folder of
// the root's path appearing, and the folder itself going. Added to any
// watch the folder has already.
constexpr std::uint32_t kWaitMask =
    IN_CREATE | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_DONT_FOLLOW | IN_MASK_ADD;

// Event ids grow across every stream of the process, as the platform's do.
std::atomic<FSEventStreamEventId> nextEventId{1};

using Clock = std::chrono::steady_clock;

class InotifyEventStream final : public FSEventStream {
 public:
  InotifyEventStream(FSEventStreamCallback callback, std::vector<std::string> paths, double latency,
                     FSEventStreamCreateFlags flags, std::optional<std::uint8_t> maxDepth,
                     std::function<void()> beforeRead)
      : core_(std::make_shared<Core>()) {
    core_->callback = std::move(callback);
    core_->beforeRead = std::move(beforeRead);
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
      auto walk = core_->watchTree(core_->roots[index], 0, index, nullptr);
      // A root that does not exist (yet) waits for its folder, as one that
      // went away does.
      if (!walk.watched && (walk.error == ENOENT || walk.error == ENOTDIR)) {
        core_->arm(index);
        continue;
      }
      if (walk.error != 0) return fail(walk.error);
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

  // Where a root that is gone waits to come back: the watch of the deepest
  // folder of its path that exists.
  struct Wait {
    int descriptor;
    std::string folder;
  };

  // What walking a folder gave: whether the folder itself is watched, and
  // the first error number met at it or below it (0 when none).
  struct Walk {
    bool watched = false;
    int error = 0;
  };

  // What the reader thread works on; shared so that the thread never
  // outlives it.
  struct Core {
    FSEventStreamCallback callback;
    std::function<void()> beforeRead;
    std::vector<std::string> roots;
    Clock::duration latency{};
    FSEventStreamCreateFlags flags = 0;
    int depthLimit = kMaximumDepth;
    std::optional<Dispatch::DispatchQueue> queue;
    int inotify = -1;
    int stopSignal = -1;
    std::map<int, Watch> watches;
    // By root index.
    std::map<std::size_t, Wait> waits;
    // While the roots are walked again: the watches the walk met.
    std::set<int>* walked = nullptr;
    std::vector<FSEventStreamEvent> pending;
    std::set<std::string> pendingFolders;
    Clock::time_point lastDelivery{};

    void close() {
      if (inotify >= 0) (void)::close(std::exchange(inotify, -1));
      if (stopSignal >= 0) (void)::close(std::exchange(stopSignal, -1));
      watches.clear();
      waits.clear();
    }

    FSEventStreamEvent event(std::string path, FSEventStreamEventFlags eventFlags) const {
      FSEventStreamEvent made;
      if (flags & kFSEventStreamCreateFlagUseExtendedData) {
        made.path = CoreFoundation::PropertyList(
            CoreFoundation::PropertyList::Dictionary{{"path", CoreFoundation::PropertyList(std::move(path))}});
      } else {
        made.path = CoreFoundation::PropertyList(std::move(path));
      }
      made.flags = eventFlags;
      return made;
    }

    // Ids are given at delivery, in order.
    void add(std::string path, FSEventStreamEventFlags eventFlags) {
      pending.push_back(event(std::move(path), eventFlags));
    }

    bool fileEvents() const { return (flags & kFSEventStreamCreateFlagFileEvents) != 0; }

    static std::string childPath(const std::string& folder, std::string_view name) {
      return folder == "/" ? "/" + std::string(name) : folder + "/" + std::string(name);
    }

    static bool isWithin(const std::string& path, const std::string& folder) {
      return path == folder || (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
                                (folder == "/" || path[folder.size()] == '/'));
    }

    // Watches `path` and the folders below it down to the depth limit,
    // without following links below it. With `found`, the items met in the
    // walk are reported as created (they appeared before their folder was
    // watched). A folder that cannot be watched does not stop the walk.
    Walk watchTree(const std::string& path, int level, std::size_t root, bool* found) {
      std::uint32_t mask = kWatchMask | (level > 0 ? IN_DONT_FOLLOW : 0U);
      int descriptor = ::inotify_add_watch(inotify, path.c_str(), mask);
      if (descriptor < 0) return Walk{false, errno};
      auto [entry, inserted] = watches.try_emplace(descriptor, Watch{path, level, root});
      // A folder that is a root itself stays that root's: its going away
      // must be said for that root.
      if (!inserted && (entry->second.level > 0 || level == 0)) entry->second = Watch{path, level, root};
      if (walked) walked->insert(descriptor);
      Walk walk{true, 0};
      if (level + 1 > depthLimit) return walk;
      int folder = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (level > 0 ? O_NOFOLLOW : 0));
      if (folder < 0) return walk;
      DIR* directory = ::fdopendir(folder);
      if (!directory) {
        (void)::close(folder);
        return walk;
      }
      while (dirent* item = ::readdir(directory)) {
        std::string_view name = item->d_name;
        if (name == "." || name == "..") continue;
        std::string child = childPath(path, name);
        struct stat info {};
        if (::fstatat(::dirfd(directory), item->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (found) {
          *found = true;
          add(child, kFSEventStreamEventFlagItemCreated | typeFlag(info.st_mode));
        }
        if (S_ISDIR(info.st_mode) && level + 1 < depthLimit) {
          auto below = watchTree(child, level + 1, root, found);
          if (walk.error == 0) walk.error = below.error;
        }
      }
      ::closedir(directory);
      return walk;
    }

    static FSEventStreamEventFlags typeFlag(mode_t mode) {
      if (S_ISDIR(mode)) return kFSEventStreamEventFlagItemIsDir;
      if (S_ISLNK(mode)) return kFSEventStreamEventFlagItemIsSymlink;
      return kFSEventStreamEventFlagItemIsFile;
    }

    bool isWaitedOn(int descriptor) const {
      return std::any_of(waits.begin(), waits.end(),
                         [descriptor](const auto& wait) { return wait.second.descriptor == descriptor; });
    }

    // Ends a watch, unless a root that is gone waits on it.
    void endWatch(int descriptor) {
      if (!isWaitedOn(descriptor)) (void)::inotify_rm_watch(inotify, descriptor);
    }

    // Stops watching `path` and the folders below it (they moved away or
    // went). Returns the roots whose own folders were among them.
    std::vector<std::size_t> unwatchTree(const std::string& path) {
      std::vector<std::size_t> lost;
      for (auto it = watches.begin(); it != watches.end();) {
        if (isWithin(it->second.path, path)) {
          if (it->second.level == 0) lost.push_back(it->second.root);
          int descriptor = it->first;
          it = watches.erase(it);
          endWatch(descriptor);
        } else {
          ++it;
        }
      }
      return lost;
    }

    // The root's folder went away (deleted, moved, unmounted, or a folder
    // above it did): its watches end, it is reported, and it waits to come
    // back, with any root below it.
    void rootGone(std::size_t root) {
      auto lost = unwatchTree(roots[root]);
      if (std::find(lost.begin(), lost.end(), root) == lost.end()) lost.insert(lost.begin(), root);
      rootsGone(lost);
    }

    void rootsGone(const std::vector<std::size_t>& lost) {
      for (auto root : lost) {
        add(roots[root], kFSEventStreamEventFlagRootChanged);
        arm(root);
      }
    }

    // The deepest folder of `path` that exists as a folder (links are not
    // followed): `path` itself when it exists.
    static std::string deepestFolder(const std::string& path) {
      std::string folder = "/";
      std::size_t start = 1;
      while (start < path.size()) {
        auto end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        std::string candidate = path.substr(0, end);
        struct stat info {};
        if (::lstat(candidate.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) break;
        folder = std::move(candidate);
        start = end + 1;
      }
      return folder;
    }

    // The name that follows `folder` in `path` (`folder` is above `path`).
    static std::string nextName(const std::string& path, const std::string& folder) {
      std::size_t start = folder == "/" ? 1 : folder.size() + 1;
      auto end = path.find('/', start);
      return path.substr(start, end == std::string::npos ? std::string::npos : end - start);
    }

    void release(std::size_t root) {
      auto found = waits.find(root);
      if (found == waits.end()) return;
      int descriptor = found->second.descriptor;
      waits.erase(found);
      if (!watches.contains(descriptor)) endWatch(descriptor);
    }

    // Watches a root that was gone once its folder is back, reporting it as
    // changed and what it holds as created; until then the root waits on
    // the deepest folder of its path that exists for the next one to
    // appear. Each round follows a change made meanwhile; after 256 the
    // loss is said instead.
    void arm(std::size_t root) {
      const std::string& path = roots[root];
      for (int round = 0; round < kMaximumDepth; ++round) {
        release(root);
        auto folder = deepestFolder(path);
        if (folder == path) {
          std::size_t mark = pending.size();
          bool foundItems = false;
          auto walk = watchTree(path, 0, root, fileEvents() ? &foundItems : nullptr);
          if (!walk.watched) {
            if (walk.error == ENOENT || walk.error == ENOTDIR) continue;  // gone again
            break;
          }
          pending.insert(pending.begin() + static_cast<std::ptrdiff_t>(mark),
                         event(path, kFSEventStreamEventFlagRootChanged));
          if (walk.error != 0) dropped(kFSEventStreamEventFlagUserDropped, root);
          return;
        }
        int descriptor = ::inotify_add_watch(inotify, folder.c_str(), kWaitMask);
        if (descriptor < 0) {
          if (errno == ENOENT || errno == ENOTDIR) continue;  // gone meanwhile
          break;
        }
        waits[root] = Wait{descriptor, folder};
        // It may have appeared before the wait began.
        struct stat info {};
        if (::lstat(childPath(folder, nextName(path, folder)).c_str(), &info) != 0) return;
      }
      // The path keeps changing, or a folder on it cannot be watched: the
      // root's events are lost, and that is said.
      dropped(kFSEventStreamEventFlagUserDropped, root);
    }

    // An event on a folder where roots wait: the next folder of a root's
    // path appeared, or the folder itself went away.
    void wake(const inotify_event& raw) {
      bool folderGone = (raw.mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED | IN_UNMOUNT)) != 0;
      bool named = raw.len > 0 && raw.name[0] != '\0';
      bool appeared = named && (raw.mask & (IN_CREATE | IN_MOVED_TO)) && (raw.mask & IN_ISDIR);
      if (!folderGone && !appeared) return;
      std::vector<std::size_t> ready;
      for (const auto& [root, wait] : waits) {
        if (wait.descriptor != raw.wd) continue;
        if (folderGone || nextName(roots[root], wait.folder) == raw.name) ready.push_back(root);
      }
      for (auto root : ready) arm(root);
    }

    // Every root must be scanned again: events were lost.
    void dropped(FSEventStreamEventFlags why, std::optional<std::size_t> onlyRoot = std::nullopt) {
      for (std::size_t index = 0; index < roots.size(); ++index) {
        if (onlyRoot && *onlyRoot != index) continue;
        add(roots[index], kFSEventStreamEventFlagMustScanSubDirs | why);
      }
    }

    // After events were lost: every root is walked again, so that folders
    // made meanwhile are watched and moved ones are watched where they are
    // now; watches the walk no longer meets end, and roots that went or
    // came back are treated as such.
    void rewatch() {
      std::set<int> seen;
      walked = &seen;
      std::vector<std::size_t> unwatched;
      std::vector<std::size_t> failing;
      for (std::size_t index = 0; index < roots.size(); ++index) {
        if (waits.contains(index)) {
          arm(index);
          continue;
        }
        auto walk = watchTree(roots[index], 0, index, nullptr);
        if (!walk.watched) {
          unwatched.push_back(index);
        } else if (walk.error != 0) {
          failing.push_back(index);
        }
      }
      walked = nullptr;
      std::vector<std::size_t> lost;
      for (auto it = watches.begin(); it != watches.end();) {
        if (seen.contains(it->first)) {
          ++it;
          continue;
        }
        if (it->second.level == 0) lost.push_back(it->second.root);
        int descriptor = it->first;
        it = watches.erase(it);
        endWatch(descriptor);
      }
      for (auto root : unwatched) {
        if (std::find(lost.begin(), lost.end(), root) == lost.end()) lost.push_back(root);
      }
      rootsGone(lost);
      for (auto root : failing) dropped(kFSEventStreamEventFlagUserDropped, root);
    }

    void translate(const inotify_event& raw) {
      if (raw.mask & IN_Q_OVERFLOW) {
        dropped(kFSEventStreamEventFlagKernelDropped);
        rewatch();
        return;
      }
      if (!waits.empty()) wake(raw);
      auto found = watches.find(raw.wd);
      if (found == watches.end()) return;
      Watch watch = found->second;
      if (raw.mask & IN_IGNORED) {
        watches.erase(found);
        // A root's watch that the kernel removed without its folder being
        // deleted or moved (an unmount): the root is gone all the same.
        if (watch.level == 0) rootGone(watch.root);
        return;
      }
      if (raw.mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT)) {
        // A folder below a root is reported by its parent; a root has no
        // watched parent and says so itself.
        if (watch.level == 0) rootGone(watch.root);
        return;
      }
      bool named = raw.len > 0 && raw.name[0] != '\0';
      std::string path = watch.path;
      if (named) path = childPath(watch.path, raw.name);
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
      if (fileEvents()) {
        add(path, eventFlags);
      } else {
        // Folder-level events: the folder that holds the change, once per
        // delivery.
        std::string folder = named ? watch.path : path;
        if (pendingFolders.insert(folder).second) add(folder, kFSEventStreamEventFlagNone);
      }
      if (named && (raw.mask & IN_ISDIR)) {
        if (raw.mask & IN_MOVED_FROM) rootsGone(unwatchTree(path));
        if ((raw.mask & (IN_CREATE | IN_MOVED_TO)) && watch.level + 1 < depthLimit) {
          bool foundItems = false;
          auto walk = watchTree(path, watch.level + 1, watch.root, fileEvents() ? &foundItems : nullptr);
          if (walk.error != 0) dropped(kFSEventStreamEventFlagUserDropped, watch.root);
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
      for (auto& delivered : events) delivered.id = nextEventId.fetch_add(1);
      pendingFolders.clear();
      if (!queue) return;
      queue->async([callback = callback, events = std::move(events)] { callback(events); });
    }

    void run() {
      // What the start found (a root that appeared while it was armed).
      deliver();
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
          if (beforeRead) beforeRead();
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
  explicit InotifyEvents(std::function<void()> beforeRead = {}) : beforeRead_(std::move(beforeRead)) {}

  std::shared_ptr<FSEventStream> create(FSEventStreamCallback callback, std::vector<std::string> paths,
                                        FSEventStreamEventId, double latency, FSEventStreamCreateFlags flags,
                                        std::optional<std::uint8_t> maxDepth) override {
    // Only changes from now on: inotify keeps no history.
    return std::make_shared<InotifyEventStream>(std::move(callback), std::move(paths), latency, flags, maxDepth,
                                                beforeRead_);
  }

 private:
  std::function<void()> beforeRead_;
};

}  // namespace

std::shared_ptr<FSEvents> FSEvents::system() {
  // Never destroyed: watchers on pool threads may still make streams at exit.
  static Foundation::NoDestructor<std::shared_ptr<FSEvents>> events(std::make_shared<InotifyEvents>());
  return *events;
}

std::shared_ptr<FSEvents> FSEvents::inotify(std::function<void()> beforeRead) {
  return std::make_shared<InotifyEvents>(std::move(beforeRead));
}

}  // namespace CoreServices
