/*
 * Watches folders through an FSEvents stream and hands batches of changes to any number of
 * subscribers. The factory resolves the folders, sets up the watcher completely and then starts
 * the stream, whose deliveries arrive on the watcher's queue. There the raw events are filtered by
 * depth and turned into batches, which go out at once or are gathered until the folders have been
 * quiet long enough. The subscribers and the pending batch are shared between threads and guarded
 * by one mutex. Subscriptions keep the watcher alive, while the stream's callback and the debounce
 * job refer to it weakly.
 */
#include "TolvaneMacOSUtils/FileSystem/FileSystem+Watcher.hpp"

#include <sys/stat.h>

#include <chrono>
#include <unordered_set>
#include <utility>

#include "Foundation/FatalError.hpp"
#include "Foundation/POSIXError.hpp"
#include "QualityOfService.hpp"
#include "TolvaneFoundation/FileManager+Firmlink.hpp"
#include "TolvaneKit/Text/String.hpp"
#include "TolvaneLog/Log.hpp"
#include "TolvaneLog/Logger.hpp"
#include "TolvaneMacOSUtils/Log+DesktopUtils.hpp"

namespace tolvane::FileSystem {

namespace {

std::string trimmed(std::string_view path) { return std::string(trimmingTrailingSlash(path)); }

// Empty pieces are dropped: "/Users//a/" gives "Users" and "a", and "/" gives no components, which
// makes it a prefix of any path.
std::vector<std::string> componentsOf(const std::string& path) {
  std::vector<std::string> components;
  std::size_t start = 0;
  while (start <= path.size()) {
    auto end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    if (end > start) components.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return components;
}

// Follows links, so a link whose target is gone counts as missing.
bool exists(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

Foundation::URL fileURL(const std::string& path) {
  return Foundation::URL::fileURL(path, !path.empty() && path.back() == '/');
}

}  // namespace

// Leaves the watcher without targets or stream; make fills these in.
Watcher::Watcher(Flags behavior, std::optional<std::uint8_t> depth, std::shared_ptr<const Clock> clock,
                 Dispatch::DispatchQueue queue)
    : behavior_(behavior), depth_(depth), clock_(std::move(clock)), queue_(std::move(queue)) {}

std::optional<std::string> Watcher::Error::errorDescription() const {
  switch (value) {
    case Case::inexistentURLs:
      return "None of the folders to watch exists";
    case Case::unableToCreateEventStream:
      return "The file system event stream could not be created";
    case Case::unableToStartEventStream:
      return "The file system event stream could not be started";
  }
  return std::nullopt;
}

std::shared_ptr<Watcher> Watcher::make(const std::vector<Foundation::URL>& urls, Flags behavior,
                                       std::optional<std::uint8_t> depth, Interval interval,
                                       std::optional<TaskPriority> priority, Environment environment,
                                       MissingRoots missingRoots) {
  std::vector<Target> targets;
  std::unordered_set<std::string> seenURLs;
  // Two sets are needed: the first drops repeated URLs before any path is resolved, the second
  // drops different URLs that lead to the same folder.
  std::unordered_set<std::string> seenPaths;
  for (const auto& url : urls) {
    if (!seenURLs.insert(url.absoluteString()).second) continue;
    auto path = url.path();
    if (path.empty()) continue;
    auto resolved = FileManager::resolvingFirmlink(FileManager::resolvingSymlinks(path));
    // An awaited root is watched for by its path as far as it resolves now.
    if (!exists(resolved) && missingRoots == MissingRoots::skipped) continue;
    auto targetPath = trimmed(resolved);
    if (!seenPaths.insert(targetPath).second) continue;
    targets.push_back(Target{url, targetPath, componentsOf(targetPath)});
  }
  if (targets.empty()) throw Error(Error::Case::inexistentURLs);

  // The given priority wins, then that of the calling task, then medium.
  auto qos = qualityOfServiceClass(priority.value_or(CurrentTask::priority().value_or(TaskPriority::medium)));
  Dispatch::DispatchQueue queue(Log::currentBundleIdentifier() + ".filewatcher", dispatchQoS(qos));
  auto clock = environment.clock ? environment.clock : continuousClock();
  std::shared_ptr<Watcher> watcher(new Watcher(behavior, depth, std::move(clock), queue));
  watcher->targets_ = std::move(targets);

  // The platform's flags have 32 bits; the cast below would silently cut off anything beyond them.
  Foundation::precondition(behavior.rawValue >= 0 && behavior.rawValue <= 0xFFFFFFFFLL,
                           "Watcher flags out of the platform's range");
  auto flags = static_cast<CoreServices::FSEventStreamCreateFlags>(behavior.rawValue) |
               CoreServices::kFSEventStreamCreateFlagUseCFTypes;
  // Without `deferred`, the NoDefer flag has the first event after a quiet time delivered at once,
  // and the latency applies to those that follow. A throttle of 0 seconds ends up as Immediate.
  if (const auto* throttle = std::get_if<Throttle>(&interval); throttle && throttle->seconds > 0) {
    watcher->latency_ = throttle->seconds;
    if (!throttle->deferred) flags |= CoreServices::kFSEventStreamCreateFlagNoDefer;
    watcher->interval_ = *throttle;
  } else if (const auto* debounce = std::get_if<Debounce>(&interval); debounce && debounce->seconds > 0.1) {
    // The waiting time is split: a third is the stream's own latency, and onEvents waits the other
    // two thirds. For 3 seconds that is 1 and 2. A debounce of 0.1 seconds or less is treated as
    // Immediate.
    watcher->latency_ = debounce->seconds / 3;
    watcher->interval_ = *debounce;
  } else {
    watcher->latency_ = 0;
    watcher->interval_ = Immediate{};
  }

  std::vector<std::string> paths;
  for (const auto& target : watcher->targets_) paths.push_back(target.path);
  auto events = environment.events ? environment.events : CoreServices::FSEvents::system();
  // The watcher owns the stream, so a strong reference in the callback would form a cycle and the
  // destructor would never run.
  std::weak_ptr<Watcher> weak = watcher;
  auto stream = events->create(
      [weak](const std::vector<CoreServices::FSEventStreamEvent>& delivered) {
        // A delivery queued before teardown finds no watcher: nothing to do.
        if (auto self = weak.lock()) self->onEvents(delivered);
      },
      std::move(paths), CoreServices::kFSEventStreamEventIdSinceNow, watcher->latency_, flags, depth);
  if (!stream) throw Error(Error::Case::unableToCreateEventStream);
  // The queue must be set before the start. The targets and the interval are in place by now too,
  // as onEvents reads them without a lock.
  stream->setDispatchQueue(queue);
  if (!stream->start()) {
    if (int error = stream->lastError(); error != 0) {
      // A full watch table (ENOSPC) must not pass unseen.
      Log::logger::error(Log::Domains::DesktopUtils{}, "Unable to watch the file system",
                         std::make_shared<Foundation::NSError>(Foundation::posixError(error)));
    }
    // The stream already has its queue, so it has to be invalidated before it is released.
    stream->invalidate();
    throw Error(Error::Case::unableToStartEventStream);
  }
  // Stored after a successful start, so the destructor stops only a stream that runs.
  watcher->stream_ = std::move(stream);
  return watcher;
}

Watcher::~Watcher() {
  if (stream_) {
    stream_->stop();
    stream_->invalidate();
    stream_.reset();
  }
  std::lock_guard lock(mutex_);
  if (debouncer_) debouncer_->job.cancel();
  debouncer_.reset();
}

// Gives the URLs as the caller passed them, not the resolved paths. A URL that was skipped or led
// to a folder already listed is absent.
std::set<Foundation::URL> Watcher::urls() const {
  std::set<Foundation::URL> result;
  for (const auto& target : targets_) {
    if (target.url) result.insert(*target.url);
  }
  return result;
}

AsyncStream<Watcher::Batch> Watcher::makeAsyncIterator() {
  auto [stream, continuation] = AsyncStream<Batch>::makeStream();
  std::int64_t key = 0;
  {
    std::lock_guard lock(mutex_);
    // Keys are not reused, so the end of one subscription cannot remove another.
    key = ++counter_;
    continuations_.emplace(key, continuation);
  }
  // Holds the watcher: an open subscription keeps it alive.
  continuation.setOnTermination([self = shared_from_this(), key](AsyncStreamTermination) {
    std::lock_guard lock(self->mutex_);
    self->continuations_.erase(key);
    // When the last subscriber leaves, events still waiting for the quiet time are discarded; a
    // later subscriber does not receive them.
    if (self->continuations_.empty() && self->debouncer_) {
      self->debouncer_->job.cancel();
      self->debouncer_.reset();
    }
  });
  return stream;
}

// Must be called only when depth_ is set. The depth counts components below a target: with target
// "/a/b" and depth 1, "/a/b/c" passes and "/a/b/c/d" does not.
bool Watcher::passesDepth(const std::string& reportedPath) const {
  auto probePath = trimmed(FileManager::resolvingFirmlink(reportedPath));
  auto probe = componentsOf(probePath);
  for (const auto& target : targets_) {
    if (target.path == probePath) return true;
  }
  for (const auto& target : targets_) {
    auto m = target.components.size();
    auto n = probe.size();
    // The lower bound also keeps std::equal from reading past the end of the shorter probe.
    // Comparing components instead of text keeps "/a/bc" from counting as inside "/a/b".
    if (n < m || n > m + *depth_) continue;
    if (std::equal(target.components.begin(), target.components.end(), probe.begin())) return true;
  }
  return false;
}

// Returns nothing for an event that lies too deep. The depth is tested on the reported path,
// before links in it are resolved.
std::optional<Watcher::Event> Watcher::makeEvent(const CoreServices::FSEventStreamEvent& raw) const {
  const std::string* path = raw.path.get<std::string>();
  // The path comes either as a plain string or inside a dictionary under "path"; with neither, the
  // program ends.
  if (!path) {
    if (const auto* dictionary = raw.path.get<CoreFoundation::PropertyList::Dictionary>()) {
      if (auto found = dictionary->find("path"); found != dictionary->end()) path = found->second.get<std::string>();
    }
  }
  if (!path) Foundation::fatalError("Unable to retrieve low-level FS Event stream path");
  auto reported = trimmed(*path);
  if (depth_ && !passesDepth(reported)) return std::nullopt;
  // Nothing on Linux is an alias file: the working path is the reported one.
  auto resolved = trimmed(FileManager::resolvingSymlinks(reported));
  Event event;
  event.id = raw.id;
  event.flags = raw.flags;
  // Set only when resolving links changed the path.
  if (resolved != reported) event.originalPath = reported;
  event.url = fileURL(trimmed(FileManager::resolvingFirmlink(resolved)));
  return event;
}

void Watcher::onEvents(const std::vector<CoreServices::FSEventStreamEvent>& events) {
  if (events.empty()) return;
  // Taken before the paths are resolved, so that time spent on the file system does not lengthen
  // the wait.
  auto noted = clock_->now();
  Batch batch;
  for (const auto& raw : events) {
    if (auto event = makeEvent(raw)) batch.push_back(std::move(*event));
  }
  if (batch.empty()) return;
  if (const auto* debounce = std::get_if<Debounce>(&interval_)) {
    // The stream's latency has used up the first third. With 3 seconds, the job is due 2 seconds
    // after this delivery.
    auto deadline = noted + std::chrono::duration_cast<Duration>(
                                std::chrono::duration<double>((debounce->seconds + debounce->seconds) / 3));
    std::lock_guard lock(mutex_);
    Batch pending;
    // A new batch takes over the waiting events and starts the wait again: deliveries at 0 and 1.5
    // seconds with a debounce of 3 lead to one batch at 3.5.
    if (debouncer_) {
      debouncer_->job.cancel();
      pending = std::move(debouncer_->events);
    }
    pending.insert(pending.end(), batch.begin(), batch.end());
    std::weak_ptr<Watcher> weak = weak_from_this();
    auto clock = clock_;
    // Refers to the watcher without owning it; teardown cancels it first.
    auto job = startTask(
        [weak, clock, deadline]() -> Async<void> {
          try {
            co_await clock->sleep(deadline);
          } catch (const Foundation::CancellationError&) {
            co_return;
          }
          // Cancellation may arrive after the sleep has ended; without this test an outdated job
          // could deliver the events of its successor early.
          if (CurrentTask::isCancelled()) co_return;
          if (auto self = weak.lock()) self->deliverDebounced();
        },
        TaskOptions{std::nullopt, std::nullopt, queue_.executor()});
    debouncer_.emplace(Debouncer{std::move(job), std::move(pending)});
    return;
  }
  yieldToAll(batch);
}

void Watcher::deliverDebounced() {
  std::optional<Debouncer> taken;
  std::vector<AsyncStream<Batch>::Continuation> continuations;
  {
    std::lock_guard lock(mutex_);
    // Runs on the queue, as every event delivery does: a newer batch cannot
    // replace the pending one meanwhile.
    taken = std::exchange(debouncer_, std::nullopt);
    // Copied so that the yields happen without the lock, as the termination handler set in
    // makeAsyncIterator takes the same mutex.
    for (const auto& [key, continuation] : continuations_) continuations.push_back(continuation);
  }
  if (!taken || continuations.empty() || taken->events.empty()) return;
  for (const auto& continuation : continuations) continuation.yield(taken->events);
}

// Passes a batch on without delay; used when the interval is not a debounce.
void Watcher::yieldToAll(const Batch& batch) {
  std::vector<AsyncStream<Batch>::Continuation> continuations;
  {
    std::lock_guard lock(mutex_);
    for (const auto& [key, continuation] : continuations_) continuations.push_back(continuation);
  }
  for (const auto& continuation : continuations) continuation.yield(batch);
}

std::shared_ptr<Watcher> events(const std::vector<Foundation::URL>& urls, Watcher::Flags behavior,
                                std::optional<std::uint8_t> depth, Watcher::Interval interval,
                                std::optional<TaskPriority> priority) {
  return Watcher::make(urls, behavior, depth, std::move(interval), priority);
}

}  // namespace tolvane::FileSystem
