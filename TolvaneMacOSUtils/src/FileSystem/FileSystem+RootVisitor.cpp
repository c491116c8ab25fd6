/*
 * Finds applications, app extensions and preference panes below a set of root folders and streams
 * them to a consumer as they are found. An iterator cleans up its scopes and starts one background
 * task, which works in waves: the scopes of a wave are walked concurrently, and the link targets
 * and nested application folders they turn up form the next wave. Paths visited in earlier waves
 * are excluded from later ones, so links that lead in a circle come to an end. The visits of a run
 * share one visitor, whose locked set of reported paths keeps an element from being yielded twice.
 */
#include "TolvaneMacOSUtils/FileSystem/FileSystem+RootVisitor.hpp"

#include <dirent.h>
#include <sys/stat.h>

#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>
#include <mutex>
#include <unordered_set>
#include <utility>

#include "Foundation/Error.hpp"
#include "Foundation/NoDestructor.hpp"
#include "TolvaneFoundation/FileManager+Firmlink.hpp"
#include "TolvaneFoundation/Log+Foundation.hpp"
#include "TolvaneFoundation/URL+ExtendedAttributes.hpp"
#include "TolvaneKit/Concurrency/ThrowingTaskGroup.hpp"
#include "TolvaneKit/Text/String.hpp"
#include "TolvaneLog/CommonError.hpp"
#include "TolvaneLog/Logger.hpp"
#include "TolvaneMacOSUtils/Log+DesktopUtils.hpp"
#include "TolvaneMacOSUtils/String+Tilde.hpp"

namespace tolvane::FileSystem {

namespace {

// The walk never goes deeper than this many levels below a root, whatever
// the scope asks: the folders are outside data.
constexpr int kRootVisitMaximumDepth = 256;

// Folder extensions that make a folder a package: its contents are never
// enumerated.
// Never destroyed: walks on pool threads may still read it during exit.
const std::set<std::string, std::less<>>& rootVisitorPackageExtensions() {
  static const Foundation::NoDestructor<std::set<std::string, std::less<>>> extensions(
      std::set<std::string, std::less<>>{"app", "appex", "prefPane", "bundle", "framework", "plugin", "xpc"});
  return *extensions;
}

// Looks at the last path component alone: "/a/Tool.app" gives "app", while "/a.app/tool" and
// "/a/.app" give an empty string.
std::string extensionOf(std::string_view path) {
  auto slash = path.rfind('/');
  auto name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return "";
  return std::string(name.substr(dot + 1));
}

// The comparison is exact, so "Tool.App" has no kind.
std::optional<RootEntry> kindOf(std::string_view path) { return fromRawValue(Tag<RootEntry>{}, extensionOf(path)); }

// Follows links: a link to a folder counts as a folder, and a path that cannot be read does not.
bool isDirectory(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

void warn(Log::Message message, const std::string& path, Foundation::AnyError underlying = nullptr) {
  Log::logger::warning(Log::Domains::Foundation{}, std::move(message), std::move(underlying), false,
                       [&path](Log::MessageEvent& event) { event.metadata().set("URL", path); });
}

// Adds `scope` to `scopes`; one with an equal URL takes the larger depth and
// both kinds instead.
void merge(std::vector<RootScope>& scopes, const RootScope& scope) {
  // A match keeps its own filter; the filter of the added scope is not taken over.
  auto found = std::find(scopes.begin(), scopes.end(), scope);
  if (found == scopes.end()) {
    scopes.push_back(scope);
    return;
  }
  found->maxDepth = std::max(found->maxDepth, scope.maxDepth);
  found->entries.insert(scope.entries.begin(), scope.entries.end());
}

// A pre-order walk of a folder as the platform's directory enumerator makes
// it: hidden items and package contents skipped, links never entered,
// `skipDescendants` for the folder just returned. Items of one folder come
// in name order.
class Enumerator {
 public:
  // The level counts from 1 for the items directly in the root.
  struct Item {
    std::string path;
    int level;
    bool isSymbolicLink;
  };

  // Throws when the root cannot be read.
  explicit Enumerator(std::string root) {
    if (!push(root, 1)) throw std::runtime_error("unreadable root");
  }

  // A folder is returned before its contents. It waits in descend_ and is opened by the following
  // call, which gives the caller the time between two calls to drop it with skipDescendants.
  std::optional<Item> next() {
    if (descend_) {
      auto item = std::move(*descend_);
      descend_.reset();
      // A folder below the root that cannot be opened costs a warning, and the walk goes on with
      // its siblings; an unreadable root throws in the constructor instead.
      if (!push(item.path, item.level + 1)) warn("Unable to enumerate URL", item.path);
    }
    while (!frames_.empty()) {
      // This reference holds because nothing is pushed inside the loop: push may move the frames,
      // and it runs before the loop starts.
      auto& frame = frames_.back();
      if (frame.next == frame.names.size()) {
        frames_.pop_back();
        continue;
      }
      std::string path = frame.folder + "/" + frame.names[frame.next++];
      struct stat info {};
      // An entry removed since its folder was listed is passed over. lstat describes a link
      // itself, so a link to a folder fails the S_ISDIR test below and is not entered.
      if (::lstat(path.c_str(), &info) != 0) continue;
      Item item{path, frame.level, S_ISLNK(info.st_mode)};
      bool package = rootVisitorPackageExtensions().contains(extensionOf(path));
      // A package is still returned, just not entered. Folders at level 255 are entered, those at
      // level 256 are returned without their contents.
      if (S_ISDIR(info.st_mode) && !package && frame.level < kRootVisitMaximumDepth) descend_ = item;
      return item;
    }
    return std::nullopt;
  }

  void skipDescendants() { descend_.reset(); }

 private:
  // One open level of the walk; `next` is the index of the name to return next, and a frame whose
  // names are used up is popped.
  struct Frame {
    std::string folder;
    int level;
    std::vector<std::string> names;
    std::size_t next = 0;
  };

  // Reads the names in one go and closes the directory, so a deep walk holds no descriptor per
  // level. On failure it returns false and leaves the frames as they were.
  bool push(const std::string& folder, int level) {
    DIR* directory = ::opendir(folder.c_str());
    if (!directory) return false;
    // The root folder "/" is kept as an empty string, so that joining gives "/Users" and not
    // "//Users".
    Frame frame{folder == "/" ? "" : folder, level, {}};
    while (dirent* entry = ::readdir(directory)) {
      std::string name = entry->d_name;
      if (name.empty() || name[0] == '.') continue;  // hidden, "." and ".."
      frame.names.push_back(std::move(name));
    }
    ::closedir(directory);
    // readdir promises no order; sorting makes the walk repeatable.
    std::sort(frame.names.begin(), frame.names.end());
    frames_.push_back(std::move(frame));
    return true;
  }

  std::vector<Frame> frames_;
  std::optional<Item> descend_;
};

// What one walk hands back to inspect: the paths later waves must leave out, and the scopes to
// walk in the next wave.
struct VisitResult {
  std::unordered_set<std::string> visited;
  std::vector<RootScope> further;
};

// One run's shared part: the stream's sink and the paths reported so far.
class RootVisitor {
 public:
  RootVisitor(AsyncStream<RootElement>::Continuation continuation, std::shared_ptr<const RootItemFacts> facts)
      : continuation_(std::move(continuation)), facts_(std::move(facts)) {}

  // Walks one scope. The walk hands the pool back after each element it
  // reports and every 20 items: a task's wake-ups from a pool thread queue
  // behind the stretch that runs there, so a consumer resumed by an element
  // would otherwise wait for the whole walk, and stop it only at its end.
  Async<VisitResult> visit(const RootScope& scope, const std::unordered_set<std::string>& excluded) {
    auto rootPath = scope.url.path();
    // Optional so that it can be built inside the try block and used after it.
    std::optional<Enumerator> enumerator;
    try {
      enumerator.emplace(std::string(trimmingSlash(rootPath)));
    } catch (const std::runtime_error&) {
      throw CommonError<Log::Domains::Foundation>(Log::Domains::Foundation{}, "Unable to create File System enumerator",
                                                  std::nullopt, Log::Message("URL: " + rootPath));
    }
    VisitResult result;
    // The root is marked as well, so that a link leading back to it yields a scope that inspect
    // drops in the next wave.
    result.visited.insert(std::string(trimmingSlash(rootPath)));
    std::int64_t counted = 0;
    while (auto item = enumerator->next()) {
      if (++counted % 20 == 0) {
        // Cancellation leaves the walk by an exception, which inspect catches when it collects the
        // results.
        CurrentTask::checkCancellation();
        co_await boost::asio::post(boost::asio::use_awaitable);
      }
      if (visitItem(scope, *item, excluded, *enumerator, result)) {
        co_await boost::asio::post(boost::asio::use_awaitable);
      }
    }
    co_return result;
  }

  // Looks at one item of the walk; returns whether it reported an element.
  bool visitItem(const RootScope& scope, const Enumerator::Item& item, const std::unordered_set<std::string>& excluded,
                 Enumerator& enumerator, VisitResult& result) {
    // Keys have the form FileManager::firmlink gives, as do the scope paths made by normalised and
    // linkedFolder; without that, the same folder reached by two routes would not compare equal.
    auto key = FileManager::firmlink(item.path);
    if (excluded.contains(key) || result.visited.contains(key)) {
      enumerator.skipDescendants();
      return false;
    }
    result.visited.insert(key);

    // An empty answer means the facts could not be read, which is different from a readable "not
    // ubiquitous". The item is then left out together with its contents.
    auto ubiquity = facts_->ubiquity(item.path);
    if (!ubiquity) {
      warn("Unable to read URL's ubiquitous information", item.path);
      enumerator.skipDescendants();
      return false;
    }
    // Both conditions are needed: a ubiquitous item that is present on disk is examined like any
    // other.
    if (ubiquity->isUbiquitous && ubiquity->isNotDownloaded) {
      enumerator.skipDescendants();
      return false;
    }

    auto isAlias = facts_->isAliasFile(item.path);
    if (!isAlias) {
      warn("Unable to read URL's alias and/or symbolic link information", item.path);
      enumerator.skipDescendants();
      return false;
    }
    std::optional<std::string> target;
    if (*isAlias) {
      target = facts_->resolveAlias(item.path);
      if (!target) {
        warn("Unable to read URL's alias and/or symbolic link information", item.path);
        enumerator.skipDescendants();
        return false;
      }
    } else if (item.isSymbolicLink) {
      target = FileManager::resolvingSymlinks(item.path);
    }

    // A link or alias to a folder is handled by its target. One that leads to a file or to nothing
    // goes on to examine under its own path.
    if (target && isDirectory(*target)) return linkedFolder(scope, item, *target, result);
    return examine(scope, item, enumerator, result);
  }

 private:
  static std::string_view trimmingSlash(std::string_view path) {
    if (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    return path;
  }

  // Handles a link in two ways: it may be reported itself as a bundle, and its target becomes a
  // scope for the next wave whether or not it was reported.
  bool linkedFolder(const RootScope& scope, const Enumerator::Item& item, const std::string& target,
                    VisitResult& result) {
    auto targetKind = kindOf(target);
    auto itemKind = kindOf(item.path);
    bool reported = false;
    // Link and target must have the same kind: "Tool.app" pointing to "/opt/Tool.app" is reported,
    // "Tool" pointing there is not. The bundle is read from the target, but the element carries
    // the path of the link.
    if (targetKind && itemKind && *targetKind == *itemKind && scope.entries.contains(*targetKind)) {
      if (auto bundle = Foundation::Bundle::at(target); bundle && (!scope.filter || scope.filter(*bundle))) {
        reported = report(*bundle, Foundation::URL::fileURL(item.path), *itemKind);
      }
    }
    // The target gets the depth that is left: with maxDepth 5, a link at level 2 passes on 3.
    // Merging lets several links to one folder share a scope with the largest depth among them.
    merge(result.further, RootScope(Foundation::URL::fileURL(FileManager::firmlink(target), true),
                                    scope.maxDepth - item.level, scope.entries, scope.filter));
    return reported;
  }

  bool examine(const RootScope& scope, const Enumerator::Item& item, Enumerator& enumerator, VisitResult& result) {
    auto url = Foundation::URL::fileURL(item.path);
    bool placeholder = false;
    try {
      placeholder = hasExtendedAttributes(
          url, {URLExtendedAttribute::dropboxPlaceholder(), URLExtendedAttribute::oneDrivePlaceholder()});
    } catch (const Foundation::Error&) {
      // Unreadable attributes count as absent.
    }
    if (placeholder) {
      enumerator.skipDescendants();
      return false;
    }
    auto kind = kindOf(item.path);
    if (!kind) {
      // The depth limits descent, not looking: with maxDepth 2, a folder at level 2 is examined
      // here but its contents are not listed.
      if (item.level >= scope.maxDepth) enumerator.skipDescendants();
      return false;
    }
    // No skip is needed from here on: the extensions of the three kinds are also package
    // extensions, so the enumerator does not enter such folders anyway.
    if (!scope.entries.contains(*kind)) return false;
    auto bundle = Foundation::Bundle::at(item.path);
    if (!bundle || (scope.filter && !scope.filter(*bundle))) return false;
    bool reported = report(*bundle, Foundation::URL::fileURL(item.path, true), *kind);
    if (*kind != RootEntry::application) return reported;
    // The walk does not enter a package, so applications nested in these two folders are reached
    // through scopes of their own. An application without a readable bundle, or refused by the
    // filter, has returned above and adds none.
    for (const char* nested : {"Contents/Applications", "Contents/Developer/Applications"}) {
      auto folder = Foundation::URL::fileURL(item.path + "/" + nested, true);
      if (!FileManager::fileExists(folder)) continue;
      // Depth 2 covers the folder's own items and those one folder further down, such as
      // "Contents/Applications/Extras/Tool.app".
      RootScope scope(folder, 2, {RootEntry::application});
      if (std::find(result.further.begin(), result.further.end(), scope) == result.further.end()) {
        result.further.push_back(std::move(scope));
      }
    }
    return reported;
  }

  // Yields the element unless this run reported its path already; returns
  // whether it did.
  bool report(const Foundation::Bundle& bundle, const Foundation::URL& url, RootEntry kind) {
    // Without the trailing slash, a folder URL and a plain URL of the same path count as one.
    auto path = std::string(trimmingSlash(url.path()));
    {
      // Visits of one wave run concurrently and do not see each other's visited paths, so
      // overlapping scopes can reach the same item; this set is what stops the second report. The
      // lock is released before the yield.
      std::lock_guard lock(mutex_);
      if (!discovered_.insert(path).second) return false;
    }
    continuation_.yield(RootElement{bundle, url, path, kind});
    return true;
  }

  AsyncStream<RootElement>::Continuation continuation_;
  std::shared_ptr<const RootItemFacts> facts_;
  std::mutex mutex_;
  std::unordered_set<std::string> discovered_;
};

// Prepares the caller's scopes for the walk. Those that are no file URL, ask for no kinds or name
// no existing folder are dropped without an error.
std::vector<RootScope> normalised(const std::vector<RootScope>& scopes) {
  std::vector<RootScope> result;
  for (const auto& scope : scopes) {
    if (!scope.url.isFileURL() || scope.entries.empty()) continue;
    // Links are resolved before the comparison, so two spellings of one folder become one scope.
    auto path = FileManager::firmlink(FileManager::resolvingSymlinks(scope.url.path()));
    RootScope copy = scope;
    copy.url = Foundation::URL::fileURL(path, true);
    if (!FileManager::directoryExists(copy.url)) continue;
    // The first of two equal scopes stays as it is, where merge would widen it.
    if (std::find(result.begin(), result.end(), copy) == result.end()) result.push_back(std::move(copy));
  }
  return result;
}

// Runs wave after wave until no scope is left or the task is cancelled. State in this frame is
// changed by the group's body alone; the child tasks work on copies and return their findings.
Async<void> inspect(std::vector<RootScope> scopes, AsyncStream<RootElement>::Continuation continuation,
                    std::shared_ptr<const RootItemFacts> facts) {
  auto visitor = std::make_shared<RootVisitor>(continuation, std::move(facts));
  std::vector<RootScope> pending = std::move(scopes);
  std::unordered_set<std::string> excluded;
  for (;;) {
    if (pending.empty() || CurrentTask::isCancelled()) break;
    // Emptying pending here lets the body fill it with the next wave while it still iterates over
    // this one.
    auto wave = std::exchange(pending, {});
    auto body = [&wave, &excluded, &pending, &visitor](ThrowingTaskGroup<VisitResult>& group) -> Async<void> {
      for (const auto& scope : wave) {
        if (excluded.contains(std::string(trimmingTrailingSlash(scope.url.path())))) continue;
        // The child gets its own copy of the excluded paths, because the collecting loop below
        // adds to the original while other visits are still running.
        group.addTask([visitor, scope, excludedNow = excluded]() -> Async<VisitResult> {
          co_return co_await visitor->visit(scope, excludedNow);
        });
      }
      // The try block sits inside the loop so that one failed visit, such as an unreadable root,
      // does not keep the results of the others from being collected.
      for (;;) {
        try {
          auto result = co_await group.next();
          if (!result) break;
          excluded.insert(result->visited.begin(), result->visited.end());
          for (const auto& scope : result->further) merge(pending, scope);
        } catch (const Foundation::CancellationError&) {
          // A cancelled visit: the run is ending.
        } catch (...) {
          Log::logger::warning(Log::Domains::DesktopUtils{}, "Unsupported child error", Foundation::currentError());
        }
      }
    };
    co_await withThrowingTaskGroup<VisitResult>(std::move(body));
  }
  // Reached both when the scopes run out and when cancellation broke the loop, so the consumer's
  // iteration ends either way.
  continuation.finish();
}

}  // namespace

// These strings serve as the folder extensions that kindOf looks up.
std::string_view rawValue(RootEntry entry) {
  switch (entry) {
    case RootEntry::application:
      return "app";
    case RootEntry::applicationExtension:
      return "appex";
    case RootEntry::preferencePane:
      return "prefPane";
  }
  return "";
}

// The empty text matches no entry, so items without an extension have no kind.
std::optional<RootEntry> fromRawValue(Tag<RootEntry>, std::string_view text) {
  for (auto entry : allRootEntries()) {
    if (rawValue(entry) == text) return entry;
  }
  return std::nullopt;
}

// Lookup goes through this list, so a new kind must be added here as well as in rawValue. Its
// extension also belongs in rootVisitorPackageExtensions if its contents are not to be walked.
const std::vector<RootEntry>& allRootEntries() {
  // Never destroyed: walks on pool threads may still read it during exit.
  static const Foundation::NoDestructor<std::vector<RootEntry>> all(
      {RootEntry::application, RootEntry::applicationExtension, RootEntry::preferencePane});
  return *all;
}

RootScope::RootScope(Foundation::URL url, std::int64_t depth, std::set<RootEntry> entries,
                     std::function<bool(const Foundation::Bundle&)> filter)
    : url(std::move(url)), maxDepth(depth), entries(std::move(entries)), filter(std::move(filter)) {}

RootScope RootScope::fromPath(std::string_view path, Foundation::URL::DirectoryHint hint, std::int64_t depth,
                              std::set<RootEntry> entries, std::function<bool(const Foundation::Bundle&)> filter) {
  // The tilde is expanded first, since link resolution would take "~" for an ordinary name.
  auto resolved = FileManager::resolvingSymlinks(expandingTilde(path));
  bool directory = false;
  switch (hint) {
    case Foundation::URL::DirectoryHint::isDirectory:
      directory = true;
      break;
    case Foundation::URL::DirectoryHint::notDirectory:
      break;
    case Foundation::URL::DirectoryHint::checkFileSystem:
      directory = isDirectory(resolved);
      break;
    case Foundation::URL::DirectoryHint::inferFromPath:
      directory = !resolved.empty() && resolved.back() == '/';
      break;
  }
  return RootScope(Foundation::URL::fileURL(resolved, directory), depth, std::move(entries), std::move(filter));
}

// The defaults describe a plain disk without cloud items or aliases. An empty optional here would
// make the visitor skip each item with a warning.
std::optional<RootItemFacts::Ubiquity> RootItemFacts::ubiquity(const std::string&) const { return Ubiquity{}; }
std::optional<bool> RootItemFacts::isAliasFile(const std::string&) const { return false; }
std::optional<std::string> RootItemFacts::resolveAlias(const std::string&) const { return std::nullopt; }

// Each call starts a separate run with its own record of reported paths. The scopes are checked
// against the disk on the calling thread, before the task starts.
AsyncStream<RootElement> RootEntries::makeAsyncIterator() const {
  auto [stream, continuation] = AsyncStream<RootElement>::makeStream();
  // A cancelled caller gets a finished stream, and no walk is started.
  if (CurrentTask::isCancelled()) {
    continuation.finish();
    return stream;
  }
  auto scopesNow = normalised(scopes);
  auto factsNow = facts ? facts : std::make_shared<const RootItemFacts>();
  auto task = startTask([scopesNow, continuation = continuation,
                         factsNow]() -> Async<void> { co_await inspect(scopesNow, continuation, factsNow); },
                        TaskOptions{"root visitor", priority, {}});
  // The consumer's leaving stops the run.
  continuation.setOnTermination([task](AsyncStreamTermination) { task.cancel(); });
  return stream;
}

// Drops repeated scopes and keeps the order of the rest. The disk is not touched here; links are
// resolved when iteration begins.
RootEntries rootEntries(const std::vector<RootScope>& scopes, std::optional<TaskPriority> priority) {
  RootEntries entries;
  for (const auto& scope : scopes) {
    if (std::find(entries.scopes.begin(), entries.scopes.end(), scope) == entries.scopes.end()) {
      entries.scopes.push_back(scope);
    }
  }
  entries.priority = priority;
  return entries;
}

}  // namespace tolvane::FileSystem
