#pragma once

#include <sys/stat.h>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "CoreFoundation/PropertyList.hpp"
#include "Foundation/NSObject.hpp"

namespace Foundation {

// The user defaults of one suite: property-list values under text keys,
// kept in "$XDG_CONFIG_HOME/<application identifier>/<suite>.plist" (an
// absolute XDG_CONFIG_HOME only, else "~/.config"), a binary property list
// written whole (a temporary file in the same folder, fsync, rename). The
// folder is made 0700 and opened without following a link; files are 0600.
//
// One object per suite per process: `suite` hands out the living object
// when there is one, so every holder sees the others' writes. Programs that
// share a suite see each other's writes at their next read or write: a write
// takes an exclusive `flock` on "<suite>.plist.lock", reads the file again
// when it changed since the last read, then writes; a read reads the file
// again when it changed.
//
// Key-value observation of a key tells its observers (synchronously, on the
// changing thread, outside every lock) only when the stored value really
// changes, also when the change comes from another program's file. The new
// value is an `std::any` holding a `CoreFoundation::PropertyList`, empty
// (the null marker) when the key was removed; with the old-value option the
// old value is the one the key held before the change (empty when it had
// none), so a removal tells new = empty, old = the previous value.
//
// The stand-in cannot log: a file that cannot be read as a dictionary (also
// anything but a regular file, and a file above 16 MiB) is renamed aside
// ("<suite>.plist.corrupt-<time>") and never overwritten unseen, and a write
// that fails leaves the old file whole and the values as they were; both are
// queued as `Report`s for the caller to collect with `takeReports`. Files are
// opened without blocking, so a FIFO in a file's place holds nothing up.
//
// Management forces values: a read-only managed layer whose values win over
// the suite's own and which the program cannot change. The standard
// defaults of the program take it from "/etc/<application identifier>/
// managed.plist" (read again at a read when the file changed), trusted only
// while that file and its folder belong to root and neither group nor others
// may write them, and the file is a regular one (no link) holding a
// dictionary; anything else forces nothing. The simulated desktop and tests
// supply the layer instead (`setManagedValues`). A change of a forced value
// is told to the key's observers as the suite's own changes are.
//
// Thread-safe: every operation takes the object's mutex, also across the
// file work, so that the values and the file change together. No lock shared
// between suites is held across file work.
class NSUserDefaults final : public NSObject {
 public:
  // A problem with the suite's file.
  struct Report {
    enum class Kind { setAside, writeFailed };
    Kind kind;
    // The set-aside file, or the suite's file.
    std::string path;
    // What the system said (errno's text), or what is wrong with a file set
    // aside when it is not its form ("not a regular file", "larger than
    // 16 MiB"); empty otherwise.
    std::string detail;
  };

  // Returns the suite's object, or nothing when the suite name or the
  // application identifier is not one safe path component (empty, ".",
  // "..", containing "/", "\" or NUL), the folder cannot be made or
  // opened, or the suite's lock file is not a regular file.
  static std::shared_ptr<NSUserDefaults> suite(std::string_view applicationIdentifier, std::string_view suiteName);
  // The application's own suite, named after its identifier. Never
  // nothing: when its folder cannot be used, an object that keeps no file
  // (every write fails and is reported). Its reads search the global domain
  // (`kGlobalDomain`) after its own values; writes stay in its own. The
  // same object is the suite of that name, which searches likewise once
  // `standard` has handed it out.
  static std::shared_ptr<NSUserDefaults> standard(std::string_view applicationIdentifier);

  // The system-wide defaults every program's standard defaults fall back
  // on: the suite of this name in the folder of this name.
  static constexpr std::string_view kGlobalDomain = ".GlobalPreferences";

  ~NSUserDefaults() override;

  std::string className() const override { return "NSUserDefaults"; }

  // The value under `key`, or nothing; for the standard defaults, the
  // global domain's value when the suite has none (a global file that is
  // missing or cannot be read holds nothing).
  std::optional<CoreFoundation::PropertyList> objectForKey(std::string_view key);
  // Stores `value` under `key`. A null object has no file form: nothing is
  // stored and a write failure is reported.
  void setObject(CoreFoundation::PropertyList value, std::string_view key);
  // Whether management forces the value of `key` (the managed layer holds
  // it); `objectForKey` then answers the forced value.
  bool objectIsForcedForKey(std::string_view key);
  // Replaces the managed layer with `values` and tells the observers of
  // every key whose forced value changed; from then on the layer comes only
  // from here, never from a file. The layer belongs to the suite's file for
  // the process's life: an object of the same suite made later has it too.
  // For the simulated desktop's management and tests: the program itself
  // never forces a value.
  void setManagedValues(CoreFoundation::PropertyList::Dictionary values);
  // The managed layer of the file `path`, or nothing when it is missing, not
  // a regular file, larger than 16 MiB, not a dictionary, or not trusted:
  // the file or its folder is not owned by `trustedOwner` (root for the
  // program; a test passes its own user) or group or others may write it.
  static std::optional<CoreFoundation::PropertyList::Dictionary> readManagedFile(const std::string& path,
                                                                                 uid_t trustedOwner);
  void removeObjectForKey(std::string_view key);
  // Adds `values` to the registration domain: the values read when neither
  // management, the suite nor (for the standard defaults) the global domain
  // holds the key. Never written to the file, never told to observers; a
  // later registration of a key replaces the earlier one, for the process's
  // life.
  void registerDefaults(const CoreFoundation::PropertyList::Dictionary& values);
  // Every entry of the suite's own (never the global domain's).
  CoreFoundation::PropertyList::Dictionary dictionaryRepresentation();
  // Reads the file again when it changed; false when a report is waiting.
  bool synchronize();

  // Hands out the reports queued since the last call.
  std::vector<Report> takeReports();

  // The suite's file.
  const std::string& path() const { return path_; }

  // Replaces the rename that puts a written file in place (arguments as
  // `renameat`; -1 with errno set is a failure), for tests that simulate a
  // crash before it. Nothing restores the real one.
  using RenameFunction = std::function<int(int, const char*, int, const char*)>;
  static void setRenameForTesting(RenameFunction rename);
  // Runs `hook(path)` after a suite's file has been read and before what was
  // read is taken in, for tests that replace the file at that moment. An
  // empty hook removes it.
  using ReadHook = std::function<void(const std::string&)>;
  static void setReadHookForTesting(ReadHook hook);

  NSUserDefaults(int folder, int lock, std::string fileName, std::string path);

 protected:
  std::any valueForUndefinedKey(std::string_view key) const override;

 private:
  struct Stamp {
    bool exists = false;
    unsigned long long device = 0;
    unsigned long long inode = 0;
    long long size = 0;
    long long seconds = 0;
    long long nanoseconds = 0;
    bool operator==(const Stamp&) const = default;
  };

  enum class Aside { moved, replaced, failed };

  static Stamp stampOf(const struct stat& info);
  // Reads the file again when it changed and tells the observers.
  void reload();
  // Each runs under `mutex_` and returns the keys whose values changed.
  std::vector<std::string> reloadIfChanged();
  // Nothing when the file was replaced before it could be set aside.
  std::optional<std::vector<std::string>> reloadOnce();
  std::vector<std::string> store(const std::string& key, std::optional<CoreFoundation::PropertyList> value);
  // The written file's stamp, or nothing (reported) when it failed.
  std::optional<Stamp> writeFile(const CoreFoundation::PropertyList::Dictionary& values);
  // Renames the file read (`read`, unusable for `problem`, empty for a
  // malformed one) aside, unless another has replaced it since.
  Aside setAside(const struct stat& read, const std::string& problem);
  // The path's stamp.
  Stamp currentStamp() const;
  void announce(const std::vector<std::string>& keys);
  // Under `mutex_`, before a change of `keys`: keeps their values now (the
  // managed layer's, else the suite's own) for the announcement.
  void rememberOldValues(const std::vector<std::string>& keys);
  // The change being announced on this thread: while its will-change runs,
  // the key reads as its old value.
  struct Announcing {
    const NSUserDefaults* defaults = nullptr;
    std::string key;
    std::optional<CoreFoundation::PropertyList> old;
    bool known = false;
  };
  static Announcing*& announcingNow();
  // Under `mutex_`: reads the managed file again when it changed and
  // returns the keys whose forced values changed.
  std::vector<std::string> reloadManagedIfChanged();

  int folder_;
  int lock_;
  std::string fileName_;
  std::string path_;
  mutable std::mutex mutex_;
  CoreFoundation::PropertyList::Dictionary values_;
  Stamp stamp_;
  // The file is there but could not be read or moved aside: no write until it can.
  bool unreadable_ = false;
  // `store` holds the writers' `flock`.
  bool lockHeld_ = false;
  std::vector<Report> reports_;
  // The global domain searched after the suite's own values (the standard
  // defaults only); guarded by `mutex_`, used outside it.
  std::shared_ptr<NSUserDefaults> global_;
  // The managed layer and, while it comes from a file (the standard
  // defaults until `setManagedValues`), that file and its last stamp (its
  // change time in place of the modification time, so that a change of
  // owner or mode is seen too); guarded by `mutex_`.
  CoreFoundation::PropertyList::Dictionary managed_;
  // The registration domain, read after every other; guarded by `mutex_`.
  CoreFoundation::PropertyList::Dictionary registered_;
  std::string managedPath_;
  Stamp managedStamp_;
  // The values of changed keys before their change, until it is announced;
  // guarded by `mutex_`.
  std::map<std::string, std::optional<CoreFoundation::PropertyList>> oldValues_;
};

}  // namespace Foundation
