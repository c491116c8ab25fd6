// The update installation and its step operations: checks of the image and
// the installed bundle, the stale attachment, the backup, the attachment at
// a private mount point and the application inside it, the identity and
// signature checks, the destination, the shutdown, the replacement and the
// relaunch, each step announced first.
#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>

#include <chrono>
#include <filesystem>
#include <utility>

#include "Foundation/Bundle.hpp"
#include "Foundation/UUID.hpp"
#include "TolvaneFoundation/URL+ExtendedAttributes.hpp"
#include "TolvaneKit/Concurrency/MainActor+Task.hpp"
#include "TolvaneKit/Concurrency/TaskTimeout.hpp"
#include "TolvaneLog/CommonError.hpp"
#include "TolvaneLog/Logger.hpp"
#include "TolvaneMacOSUtils/URL+Tolvane.hpp"
#include "TolvaneMacOSUtils/Workspace/NSWorkspace+Applications.hpp"
#include "TolvaneMacOSUtils/XPC/XPCSession+Messages.hpp"
#include "TolvaneMacOSUtilsUpdater/NSFileManager+Bundle.hpp"
#include "UniformTypeIdentifiers/UTType.hpp"
#include "Updater/ContentType.hpp"
#include "Updater/Log+Updater.hpp"
#include "Updater/Work.hpp"

namespace tolvane::Updater {

using Domain = Log::Domains::Updater;

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// Replaces an installed application with the one inside a disk image, then opens it. The installed
// bundle is backed up, the image is attached at a private folder and its app is copied to a
// staging folder, from which the installation is made. The identity and signature checks come
// before the shutdown, so a refusal there leaves the installed bundle in place. performUpdate
// drives the other methods in a fixed order and records in local variables what has been made so
// far, which its clean-up reads after a failure. Steps are announced on the main actor, where a
// cancelled operation stops the sequence.
constexpr const char* kGUIDPartitionScheme = "GUID_partition_scheme";

// Serves checks that fail on their own finding, so there is no underlying error to pass along.
[[noreturn]] void raiseStepError(Log::Message reason, std::optional<Log::Message> help = std::nullopt,
                                 Log::SourceCodeLocation location = Log::SourceCodeLocation::current()) {
  throw CommonError(Domain{}, std::move(reason), ErrorSubmission::never, std::move(help), std::nullopt, nullptr, {},
                    Foundation::Date::now(), location);
}

// A missing type and an identifier the system doesn't know both give false, so an unreadable type
// counts as not conforming.
bool conformsTo(const std::optional<UniformTypeIdentifiers::UTType>& type, const char* identifier) {
  auto wanted = UniformTypeIdentifiers::UTType::withIdentifier(identifier);
  return type && wanted && type->conforms(*wanted);
}

// The error_code overload reports a failure instead of throwing, so a clean-up can neither hide an
// error already on its way nor fail a finished update.
void removeIgnoringFailure(const Foundation::URL& url) {
  std::error_code ignored;
  std::filesystem::remove_all(url.path(), ignored);
}

}  // namespace

// A fresh UUID as the name gives the backup, the mount point and the staged copy a folder each.
// Missing parents are created too, and a failure to create them throws. Removing the folder is
// left to the caller.
Foundation::URL Work::makeTemporaryFolder() const {
  auto base = environment().temporaryDirectory ? std::filesystem::path(*environment().temporaryDirectory)
                                               : NSWorkspace::userTemporaryDirectory();
  auto folder = base / Foundation::UUID().uuidString();
  std::filesystem::create_directories(folder);
  return Foundation::URL::fileURL(folder.string(), true);
}

void Work::verifyArchive(const Foundation::URL& url, const std::string& path) const {
  Log::logger::info(Domain{}, "Verifying archive (DMG)…", nullptr, false,
                    [&](Log::MessageEvent& event) { event.metadata().set("Archive", url); });
  // Takes up a file system failure in exists, which then counts as a missing archive instead of
  // throwing. An embedded NUL is refused because c_str() would end the path there and name a
  // different file.
  std::error_code error;
  // A relative path would name something in the agent's own folder.
  if (path.empty() || path.front() != '/' || path.find('\0') != std::string::npos ||
      !std::filesystem::exists(path, error)) {
    raiseStepError("DMG archive doesn't exist on the given path.");
  }
  // Tested apart from existence, so that a permission problem gets a message of its own.
  if (::access(path.c_str(), R_OK) != 0) {
    raiseStepError("XPC service doesn't have permission to read the DMG archive file.");
  }
  auto type = contentType(url);
  if (!type) raiseStepError("DMG content type couldn't be retrieved.");
  if (!conformsTo(type, "public.disk-image")) raiseStepError("Provided archive file was not a DMG.");
  // Comes last, so the attribute is removed only from a readable file whose type is a disk image.
  removeQuarantine(url);
}

// Returns the installed bundle's identifier, which performUpdate later compares with that of the
// app in the image. It runs before the backup and the mounting, so an app that can't be replaced
// where it lies ends the update early.
std::string Work::verifyHost(const Foundation::URL& bundleURL) const {
  Log::logger::info(Domain{}, "Verifying currently running bundle…", nullptr, false,
                    [&](Log::MessageEvent& event) { event.metadata().set("Bundle", bundleURL); });
  auto help = Log::Message("Bundle URL: " + bundleLocation(bundleURL));
  auto type = contentType(bundleURL);
  auto readOnly = URL::isOnReadOnlyVolume(bundleURL);
  if (!conformsTo(type, "com.apple.application")) raiseStepError("Bundle doesn't represent an application.", help);
  auto bundle = Foundation::Bundle::at(bundleURL.path());
  if (!bundle) raiseStepError("App Bundle URL is invalid.", help);
  // The value has three outcomes: none means the volume's state couldn't be read, true means it
  // can't be written, and only false goes on.
  if (!readOnly) raiseStepError("Volume's isReadOnly resource value couldn't be retrieved.", help);
  if (*readOnly) raiseStepError("App hosting volume is read-only.", help);
  // macOS can run a quarantined app from a randomized read-only path. Replacing the bundle there
  // would not change the one the user installed.
  if (URL::isAppTranslocated(bundleURL)) raiseStepError("App is running translocated.", help);
  auto identifier = bundle->bundleIdentifier();
  if (!identifier) raiseStepError("Couldn't retrieve bundle identifier.", help);
  return *identifier;
}

// Detaches the image whose file has this path and returns quietly when none is attached.
// performUpdate calls it for an attachment left from before, after the app has been copied out and
// during the clean-up of a failure. Listing may take 5 seconds and detaching 20; beyond that the
// wait is given up with an error.
Async<void> Work::unmountDMGIfNecessary(Foundation::URL url, std::string path) {
  Log::logger::info(Domain{}, "Unmounting archive (DMG) if necessary…", nullptr, false,
                    [&](Log::MessageEvent& event) { event.metadata().set("Archive", url); });
  auto self = shared_from_this();
  // A separate clock, when set, times the disk image operations; otherwise the general one does.
  auto clock = environment().toolClock ? environment().toolClock : environment().clock;
  auto listing =
      withTaskTimeout(seconds(5), Duration(milliseconds(250)), clock, [self]() -> Async<std::vector<HDIUtil::Image>> {
        auto disks = self->mountedDisks();
        co_return co_await std::move(disks);
      });
  auto images = co_await std::move(listing);
  const HDIUtil::Image* attached = nullptr;
  for (const auto& image : images) {
    if (image.path && *image.path == path) {
      attached = &image;
      break;
    }
  }
  if (attached == nullptr) {
    Log::logger::info(Domain{}, "Archive is already unmounted");
    co_return;
  }
  std::optional<std::string> device;
  if (attached->entities) {
    for (const auto& entity : *attached->entities) {
      // Looks for the whole disk, not for a volume on it. Given /dev/disk4 with the GUID scheme as
      // its hint and a mounted /dev/disk4s1, the first is taken; a mounted partition with another
      // hint is passed over. The first match in list order wins, and an entity without an entry
      // can't be used.
      if (entity.entry && (entity.hint == kGUIDPartitionScheme || !entity.mountPoint)) {
        device = entity.entry;
        break;
      }
    }
  }
  if (!device) {
    // Nothing names the whole disk: the archive's own path is no mount
    // point, so nothing is detached.
    Log::logger::warning(Domain{}, "Failed to unmount the disk image", nullptr, false,
                         [&](Log::MessageEvent& event) { event.metadata().set("Disk", url); });
    co_return;
  }
  auto target = HDIUtil::Target::disk(*device);
  auto detaching = withTaskTimeout(seconds(20), Duration(milliseconds(500)), clock, [self, target]() -> Async<void> {
    auto detach = self->unmountDisk(target);
    co_await std::move(detach);
  });
  co_await std::move(detaching);
}

// Copies the installed bundle, under its own file name, into a new temporary folder and returns
// the URL of the copy. The installed bundle itself is only read.
Foundation::URL Work::makeBackup(const Foundation::URL& url) const {
  Log::logger::info(Domain{}, "Creating currently running bundle backup…", nullptr, false,
                    [&](Log::MessageEvent& event) { event.metadata().set("Bundle", url); });
  auto folder = makeTemporaryFolder();
  // Trailing slashes are dropped because filename() of "/Applications/A.app/" is empty, which
  // would make the temporary folder itself the destination of the copy.
  auto bundle = url.path();
  while (bundle.size() > 1 && bundle.back() == '/') bundle.pop_back();
  auto backup = Foundation::URL::fileURL(
      (std::filesystem::path(folder.path()) / std::filesystem::path(bundle).filename()).string(), true);
  try {
    // A copy, links kept as links (the source stays).
    NSFileManager::replaceBundle(url, backup);
  } catch (const Foundation::Error&) {
    // A partial copy is deleted before the error goes on. If the deletion fails as well, its POSIX
    // error is thrown in place of the copy's.
    std::error_code removal;
    std::filesystem::remove_all(backup.path(), removal);
    if (removal) Foundation::NSError("NSPOSIXErrorDomain", removal.value()).raise();
    throw;
  }
  return backup;
}

// Puts a 10 second limit and the clean-up of the folder around the two-argument mountArchive,
// which does the attaching. The returned folder is the mount point, and the caller removes it.
Async<Foundation::URL> Work::mountArchive(Foundation::URL url) {
  Log::logger::info(Domain{}, "Mounting archive (DMG)…", nullptr, false,
                    [&](Log::MessageEvent& event) { event.metadata().set("Archive", url); });
  auto mountPoint = makeTemporaryFolder();
  auto self = shared_from_this();
  Foundation::AnyError failure;
  try {
    auto clock = environment().toolClock ? environment().toolClock : environment().clock;
    auto attaching =
        withTaskTimeout(seconds(10), Duration(milliseconds(500)), clock, [self, url, mountPoint]() -> Async<void> {
          auto attach = self->mountArchive(url, mountPoint);
          co_await std::move(attach);
        });
    co_await std::move(attaching);
  } catch (...) {
    failure = Foundation::currentError();
  }
  // On failure the caller never receives the folder, so it has to be deleted here. The stored
  // error is then raised as it was.
  if (failure) {
    removeIgnoringFailure(mountPoint);
    failure->raise();
  }
  co_return mountPoint;
}

// Finds the app to install among the top-level items of the mounted image; subfolders are not
// searched. The first item with the application type decides: if it doesn't open as a bundle, an
// error is raised and the next item is not tried. The order is that of the directory iterator,
// which is unspecified.
Foundation::URL Work::verifyMountedDisk(const Foundation::URL& mountPoint) const {
  Log::logger::info(Domain{}, "Verifying mounted archive (DMG)…", nullptr, false,
                    [&](Log::MessageEvent& event) { event.metadata().set("Disk", mountPoint); });
  std::vector<std::filesystem::path> items;
  for (const auto& entry : std::filesystem::directory_iterator(mountPoint.path())) items.push_back(entry.path());
  for (const auto& item : items) {
    // symlink_status describes a link itself, so a link to a folder gives a URL that is not marked
    // as a directory.
    auto url =
        Foundation::URL::fileURL(item.string(), std::filesystem::is_directory(std::filesystem::symlink_status(item)));
    if (!conformsTo(contentType(url), "com.apple.application")) continue;
    if (!Foundation::Bundle::at(item.string()))
      raiseStepError("New app Bundle couldn't be instantiated.", Log::Message(""));
    return url;
  }
  raiseStepError("Invalid DMG archive", Log::Message("No app bundle was found inside"));
}

namespace {

// The archive read at most for its signature check.
constexpr std::int64_t kMaximumArchiveSize = std::int64_t{4} * 1024 * 1024 * 1024;
// The length of a raw Ed25519 signature in bytes; a signature written out as hex would be twice as
// long and is refused.
constexpr std::size_t kSignatureSize = 64;

// A file from outside, whole: read without blocking, only a regular file,
// up to `limit` bytes; nothing otherwise.
std::optional<std::vector<unsigned char>> readRegularFile(const std::string& path, std::int64_t limit) {
  // Without O_NONBLOCK, opening a named pipe that has no writer would hang here.
  int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (descriptor < 0) return std::nullopt;
  struct stat status {};
  std::optional<std::vector<unsigned char>> bytes;
  // Kind and size are asked of the open descriptor, so they describe the file that is read even if
  // the path comes to name another one. A file of exactly `limit` bytes still passes.
  if (::fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode) && status.st_size <= limit) {
    bytes.emplace();
    bytes->resize(static_cast<std::size_t>(status.st_size));
    std::size_t filled = 0;
    // read may return fewer bytes than asked for, so the loop goes on until the buffer is full.
    // End of file or an error ends it early, and a partly filled buffer is then dropped, so a file
    // that shrinks meanwhile gives nothing.
    while (filled < bytes->size()) {
      auto count = ::read(descriptor, bytes->data() + filled, bytes->size() - filled);
      if (count <= 0) break;
      filled += static_cast<std::size_t>(count);
    }
    if (filled != bytes->size()) bytes.reset();
  }
  ::close(descriptor);
  return bytes;
}

// Turns two digits at a time into one byte, so "0aff" gives 10 and 255. An odd length or a
// character that is no hex digit gives nothing, never a partial result.
std::optional<std::vector<unsigned char>> fromHex(const std::string& text) {
  if (text.size() % 2 != 0) return std::nullopt;
  std::vector<unsigned char> bytes;
  for (std::size_t index = 0; index < text.size(); index += 2) {
    unsigned value = 0;
    auto [last, error] = std::from_chars(text.data() + index, text.data() + index + 2, value, 16);
    // from_chars stops without an error at the first character it can't use, so the end position
    // is checked too; "0x" would otherwise pass as 0.
    if (error != std::errc() || last != text.data() + index + 2) return std::nullopt;
    bytes.push_back(static_cast<unsigned char>(value));
  }
  return bytes;
}

// Removes the quarantine attribute of the bundle and of everything in it,
// not following links; failures are ignored.
void removeQuarantineDeep(const Foundation::URL& bundle) {
  try {
    removeQuarantine(bundle);
  } catch (const Foundation::Error&) {
    // Ignored: the walk goes on.
  }
  std::error_code error;
  // This iterator doesn't enter linked folders by default. With the error_code form, a failure to
  // open or advance ends the walk instead of throwing.
  std::filesystem::recursive_directory_iterator walk(bundle.path(), error);
  for (; !error && walk != std::filesystem::recursive_directory_iterator(); walk.increment(error)) {
    // Direct children have depth 0. From depth 256 on, an entry is neither changed nor entered,
    // which bounds the walk.
    if (walk.depth() >= 256) {
      walk.disable_recursion_pending();
      continue;
    }
    if (walk->is_symlink()) continue;
    try {
      removeQuarantine(Foundation::URL::fileURL(walk->path().string()));
    } catch (const Foundation::Error&) {
      // Ignored: the walk goes on.
    }
  }
}

std::string lastComponent(const Foundation::URL& url) {
  auto path = url.path();
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return std::filesystem::path(path).filename().string();
}

// Gives a sibling: "/Applications/A.app" with the name "B.app" becomes "/Applications/B.app". With
// a trailing slash left on, parent_path() would return the bundle itself and the result would lie
// inside it.
Foundation::URL besides(const Foundation::URL& url, const std::string& name) {
  auto path = url.path();
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return Foundation::URL::fileURL((std::filesystem::path(path).parent_path() / name).string(), true);
}

// Whether a bundle is whole enough to run: its Info.plist reads.
bool isWholeBundle(const Foundation::URL& url) { return Foundation::Bundle::at(url.path()).has_value(); }

}  // namespace

// The set is allocated once and not freed, so it stays usable while other statics are destroyed at
// exit.
const std::set<std::string>& Work::editionBundleNames() {
  static const auto* names = new std::set<std::string>{"Tolvane Beta", "Tolvane M Internal"};
  return *names;
}

// Keeps the installed location unless the installed app has one of the edition names.
// "/Applications/Tolvane Beta.app" with a staged "Tolvane.app" gives "/Applications/Tolvane.app"
// and true, which tells the caller that the old bundle lies elsewhere. With a staged "Tolvane
// Beta.app", or an installed name outside the set, the target itself comes back with false.
std::pair<Foundation::URL, bool> Work::installDestination(const Foundation::URL& target,
                                                          const Foundation::URL& staged) {
  auto installedFile = lastComponent(target);
  // The edition names carry no extension, so the stem is looked up in the set, while the
  // comparison with the staged app uses full file names.
  auto installedName = std::filesystem::path(installedFile).stem().string();
  auto newName = lastComponent(staged);
  if (editionBundleNames().contains(installedName) && newName != installedFile) {
    return {besides(target, newName), true};
  }
  return {target, false};
}

// Checks the signature file beside the archive, named like it plus ".sig", over all bytes of the
// archive. Anything missing, unreadable or of the wrong size gives false, so the caller has one
// refusal to handle. The archive is held in memory whole, because OpenSSL verifies Ed25519 in a
// single call and not in pieces. A key set in the environment takes the place of the built-in one.
bool Work::verifySignature(const std::string& archivePath) const {
  std::string keyText =
      environment().publisherKey ? *environment().publisherKey : std::string(TOLVANE_UPDATE_PUBLIC_KEY);
  auto key = fromHex(keyText);
  // A raw Ed25519 public key has 32 bytes, so the text must be 64 hex digits.
  if (!key || key->size() != 32) return false;
  auto signature = readRegularFile(archivePath + ".sig", 4096);
  if (!signature || signature->size() != kSignatureSize) return false;
  auto archive = readRegularFile(archivePath, kMaximumArchiveSize);
  if (!archive) return false;
  EVP_PKEY* publicKey = EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key->data(), key->size());
  if (publicKey == nullptr) return false;
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  // The digest argument has to be null for Ed25519, which does its own hashing. Only a result of
  // exactly 1 counts as success, because OpenSSL can also return a negative value for an error,
  // which would read as true.
  bool verified =
      context != nullptr && EVP_DigestVerifyInit(context, nullptr, nullptr, nullptr, publicKey) == 1 &&
      EVP_DigestVerify(context, signature->data(), signature->size(), archive->data(), archive->size()) == 1;
  // Freeing a null context is allowed, so a failed creation needs no branch of its own.
  EVP_MD_CTX_free(context);
  EVP_PKEY_free(publicKey);
  return verified;
}

// Follows the same rules as announceRestartStep: main actor only, a cancelled operation throws
// before anything changes, and the step is stored before it is sent.
void Work::announceUpdateStep(const UpdateStep& step) {
  MainActor::preconditionIsolated();
  if (operation_ && operation_->isCancelled()) throw Foundation::CancellationError();
  kind_ = step;
  if (session_) session_->send(XPC::messageEncoder().encode(Announcement::Update(step)));
}

// The step is passed by value and captured by value, so the main-actor task does not depend on the
// caller's copy.
Async<void> Work::announceUpdateStepOnMainActor(UpdateStep step) {
  CurrentTask::checkCancellation();
  auto self = shared_from_this();
  auto announcing = MainActor::startTask([self, step]() -> Async<void> {
    self->announceUpdateStep(step);
    co_return;
  });
  co_await announcing.value();
}

// Expects kickstart as the current step and refuses to start otherwise. `bundle` is the app to
// shut down and `target` the one to replace, and the two may differ. Since announcing throws once
// the work is cancelled, each announcement is also a point where the update can stop.
Async<void> Work::performUpdate(Foundation::URL bundle, Foundation::URL dmg, Foundation::URL target, bool silent,
                                std::optional<Foundation::URL> backendDirectory) {
  using Step = UpdateStep::Kind;
  Log::logger::info(Domain{}, "Start update process", nullptr, false, [&](Log::MessageEvent& event) {
    event.metadata().set("Bundle to shutdown", bundle);
    event.metadata().set("Archive to install", dmg);
    event.metadata().set("Bundle to launch", target);
    if (backendDirectory) event.metadata().set("Backend directory", *backendDirectory);
    event.metadata().set("Silent update", silent);
    event.metadata().set("Is writable (Bundle)", ::access(bundle.path().c_str(), W_OK) == 0);
    event.metadata().set("Is deletable (Bundle)", NSFileManager::isBundleReplaceable(bundle));
  });
  const auto archivePath = dmg.path();
  auto self = shared_from_this();
  // The step is read on the main actor because announceUpdateStep writes it there. The check
  // stands before the try, as nothing has been made yet that would need cleaning up.
  auto checking = MainActor::startTask([self]() -> Async<bool> {
    const auto* step = std::get_if<UpdateStep>(&self->kind());
    co_return step != nullptr && step->kind() == Step::kickstart;
  });
  if (!co_await checking.value()) throw CommonError(Domain{}, "Invalid update step", ErrorSubmission::never);

  // What has been made so far, for the clean-up of a failure.
  std::optional<Foundation::URL> backup;
  std::optional<Foundation::URL> mountPoint;
  std::optional<Foundation::URL> staging;
  // Set only once mountArchive has returned, because a failed mount removes its own folder.
  bool attached = false;
  // True only while the installed bundle may be half replaced. A failure outside that window, such
  // as one in the launch, does not bring the backup back.
  bool replacing = false;
  Foundation::AnyError failure;
  try {
    auto announce = [this](Step step) { return announceUpdateStepOnMainActor(step); };
    {
      auto a = announce(Step::verifyingArchive);
      co_await std::move(a);
    }
    verifyArchive(dmg, archivePath);
    {
      auto a = announce(Step::verifyingHostApplication);
      co_await std::move(a);
    }
    auto hostIdentifier = verifyHost(target);
    {
      auto a = announce(Step::verifyingLoadedDiskImages);
      co_await std::move(a);
    }
    {
      auto detaching = unmountDMGIfNecessary(dmg, archivePath);
      co_await std::move(detaching);
    }
    {
      auto a = announce(Step::backingUpBundle);
      co_await std::move(a);
    }
    backup = makeBackup(target);
    {
      auto a = announce(Step::mountingDiskImage);
      co_await std::move(a);
    }
    {
      auto mounting = mountArchive(dmg);
      mountPoint = co_await std::move(mounting);
    }
    attached = true;
    {
      auto a = announce(Step::verifyingDiskImage);
      co_await std::move(a);
    }
    auto newBundle = verifyMountedDisk(*mountPoint);
    auto opened = Foundation::Bundle::at(newBundle.path());
    auto newIdentifier = opened ? opened->bundleIdentifier() : std::nullopt;
    if (!newIdentifier) {
      throw CommonError(Domain{}, "Couldn't retrieve the bundle identifier of the app inside the DMG.",
                        ErrorSubmission::never);
    }
    {
      auto a = announce(Step::copyingDiskImageContent);
      co_await std::move(a);
    }
    auto stagingFolder = makeTemporaryFolder();
    staging = stagingFolder;
    auto staged = Foundation::URL::fileURL(
        (std::filesystem::path(stagingFolder.path()) / lastComponent(newBundle)).string(), true);
    // The app is copied out of the image so that the image can be detached before anything is
    // installed.
    NSFileManager::replaceBundle(newBundle, staged);
    {
      auto a = announce(Step::unmountingDiskImage);
      co_await std::move(a);
    }
    // The app is already staged, so a failed detach is only logged and the update goes on. A
    // cancellation is passed on, since it is meant to end the update.
    Foundation::AnyError detachFailure;
    try {
      auto detaching = unmountDMGIfNecessary(dmg, archivePath);
      co_await std::move(detaching);
    } catch (const Foundation::CancellationError&) {
      throw;
    } catch (...) {
      detachFailure = Foundation::currentError();
    }
    if (detachFailure) {
      Log::logger::warning(Domain{}, "Failed to unmount the disk image", detachFailure, false,
                           [&](Log::MessageEvent& event) { event.metadata().set("Disk", *mountPoint); });
    }
    {
      auto a = announce(Step::removingQuarantine);
      co_await std::move(a);
    }
    // Only the installed application, signed by its publisher, goes on.
    if (*newIdentifier != hostIdentifier) {
      throw CommonError(Domain{}, "The app inside the DMG is not the installed app.", ErrorSubmission::never);
    }
    if (!verifySignature(archivePath)) {
      throw CommonError(Domain{}, "The update's signature could not be verified.", ErrorSubmission::never);
    }
    // Reached only when the identifier and the signature have both passed. The staged copy is
    // cleared before it is installed, so the attribute doesn't travel with it.
    removeQuarantineDeep(staged);
    auto destination = installDestination(target, staged);
    const auto installURL = destination.first;
    const bool newName = destination.second;
    // Settled before the shutdown; it chooses below between replacing the bundle directly and
    // going through replaceViaDaemon.
    bool replaceable = NSFileManager::isBundleReplaceable(installURL);
    Log::logger::info(Domain{}, "Computed install destination", nullptr, false, [&](Log::MessageEvent& event) {
      event.metadata().set("Install URL", installURL);
      event.metadata().set("Is bundle replaceable", replaceable);
    });
    auto observer = NSRunningApplication::terminationObserver(std::vector<std::string>{hostIdentifier, *newIdentifier},
                                                              environment().resolvedWorkspace());
    Log::logger::info(Domain{}, "Collected bundle identifiers to shut down", nullptr, false,
                      [&](Log::MessageEvent& event) {
                        event.metadata().set("Host bundle ID", hostIdentifier);
                        event.metadata().set("DMG bundle ID", *newIdentifier);
                      });
    // The locations of running instances are collected now, because the observer no longer lists
    // them once they have ended. Paths can repeat: installURL equals target whenever the name is
    // kept.
    std::vector<Foundation::URL> directories{bundle, target, installURL};
    for (const auto& application : observer->runningApplications()) {
      if (application.bundleURL) directories.push_back(*application.bundleURL);
    }
    std::vector<Foundation::URL> additional;
    if (backendDirectory) additional.push_back(*backendDirectory);
    {
      auto a = announce(Step::shuttingDownApp);
      co_await std::move(a);
    }
    {
      auto shutdown = shutdownApp(*observer, std::move(directories), std::move(additional));
      co_await std::move(shutdown);
    }
    {
      auto a = announce(Step::replacingApplicationBundle);
      co_await std::move(a);
    }
    replacing = true;
    if (replaceable) {
      replace(staged, installURL);
      // Under a new name the old bundle would stay beside the new one, so it is removed, but only
      // after the replacement has succeeded. A failure to remove it doesn't fail the update.
      if (newName) {
        std::error_code ignored;
        std::filesystem::remove_all(target.path(), ignored);
      }
    } else {
      // The old location is passed along only when the name changed. Otherwise it is the install
      // location itself, which now holds the new app.
      replaceViaDaemon(staged, installURL, newName ? std::optional<Foundation::URL>(target) : std::nullopt);
    }
    replacing = false;
    {
      auto a = announce(Step::restartingApplication);
      co_await std::move(a);
    }
    {
      auto launch = launchApp(installURL, silent);
      co_await std::move(launch);
    }
    {
      auto a = announce(Step::finishedSuccessfully);
      co_await std::move(a);
    }
    // On success the backup is given up only here, after the new app has been opened.
    removeIgnoringFailure(stagingFolder);
    removeIgnoringFailure(*mountPoint);
    removeIgnoringFailure(*backup);
    co_return;
  } catch (...) {
    // C++ allows no co_await inside a handler, so the error is stored and the clean-up, which
    // awaits the detach, runs after it.
    failure = Foundation::currentError();
  }
  // The clean-up of the point reached; the error is thrown unchanged.
  if (replacing && backup && !isWholeBundle(target)) {
    // The replacement left the installed bundle missing or broken: the
    // backup goes back before anything is removed.
    std::error_code ignored;
    std::filesystem::remove_all(target.path(), ignored);
    std::filesystem::rename(backup->path(), target.path(), ignored);
  }
  if (staging) removeIgnoringFailure(*staging);
  if (attached) {
    // A failure to detach is logged and not thrown, so the error that ended the update is the one
    // that reaches the caller.
    Foundation::AnyError detachFailure;
    try {
      auto detaching = unmountDMGIfNecessary(dmg, archivePath);
      co_await std::move(detaching);
    } catch (...) {
      detachFailure = Foundation::currentError();
    }
    if (detachFailure) {
      Log::logger::warning(Domain{}, "Failed to unmount the disk image", detachFailure, false,
                           [&](Log::MessageEvent& event) { event.metadata().set("Disk", *mountPoint); });
    }
    removeIgnoringFailure(*mountPoint);
  }
  if (backup) removeIgnoringFailure(*backup);
  failure->raise();
}

}  // namespace tolvane::Updater
