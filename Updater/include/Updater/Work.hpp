#pragma once

#include <sys/types.h>

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "Foundation/Error.hpp"
#include "Foundation/URL.hpp"
#include "TolvaneKit/Concurrency/Task.hpp"
#include "TolvaneLog/MetadataSerializable.hpp"
#include "TolvaneMacOSUtils/Workspace/NSRunningApplication+TerminationObserver.hpp"
#include "TolvaneMacOSUtilsUpdater/Updater+Messages.hpp"
#include "Updater/Environment.hpp"
#include "Updater/HDIUtil.hpp"
#include "XPC/XPCListener.hpp"

namespace tolvane::Updater {

class Service;

// A leftover process: its id and its executable's path as reported.
struct LeftoverProcess {
  pid_t processIdentifier = 0;
  std::string path;
  bool operator==(const LeftoverProcess&) const = default;
};

// The agent's one job, the handler of its client's session: the first
// restart or update request becomes a procedure, whose steps the job keeps
// and sends; every end of the job ends the process (status 0). Main actor:
// every field is read and written there; the procedures run on the shared
// pool and come back for each step and for the end.
class Work final : public ::XPC::XPCPeerHandler, public std::enable_shared_from_this<Work> {
 public:
  // What the job does, with its current step.
  struct Unspecified {
    bool operator==(const Unspecified&) const = default;
  };
  using Kind = std::variant<RestartStep, UpdateStep, Unspecified>;
  // "Restart", "Update" or "Unspecified": the case only, never the step.
  static std::string kindText(const Kind& kind);

  Work(std::shared_ptr<Service> service, std::shared_ptr<AgentSession> session);
  ~Work() override;
  Work(const Work&) = delete;
  Work& operator=(const Work&) = delete;

  // Peer handler: a message (never answered) and the session's end.
  void handleIncomingRequest(const ::XPC::XPCReceivedMessage& message) override;
  void handleCancellation(const ::XPC::XPCRichError& error) override;

  // Ends the job as successful or failed; both end the process.
  void finalize(const std::string& success);
  void finalize(const std::optional<std::string>& failure, const Foundation::Error& error);

  const Kind& kind() const { return kind_; }
  void setKind(Kind kind) { kind_ = std::move(kind); }
  const std::shared_ptr<AgentSession>& session() const { return session_; }
  // The service's reconnection during an update: the old session is
  // released, not cancelled.
  void replaceSession(std::shared_ptr<AgentSession> session) { session_ = std::move(session); }
  const std::optional<Task<void>>& operation() const { return operation_; }
  // Clears the operation and returns it (for the service's tear-down).
  std::optional<Task<void>> takeOperation();
  const Environment& environment() const;

  // --- Restart (Work+Restart) ---

  // The restart procedure; throws the error that stopped it.
  Async<void> performRestart(Foundation::URL bundleURL, std::optional<Foundation::URL> backendDirectory);
  // The opened bundle's identifier; throws when the URL names no
  // application bundle with one.
  static std::string verifyBundle(const Foundation::URL& bundleURL);
  // Stores the step and sends it when a session is set. Main actor.
  void announceRestartStep(const RestartStep& step);
  // Waits for the observed instances, ends them, then sweeps.
  Async<void> shutdownApp(const NSRunningApplication::TerminationObserver& observer,
                          std::vector<Foundation::URL> directories, std::vector<Foundation::URL> additionalDirectories);
  Async<void> shutdownObservedApp(const NSRunningApplication::TerminationObserver& observer);
  // Registers the bundle and opens it, three attempts at most.
  Async<void> launchApp(Foundation::URL bundleURL, bool silent);

  // --- Update (Work+Update) ---

  // The update procedure; throws the error that stopped it.
  Async<void> performUpdate(Foundation::URL bundle, Foundation::URL dmg, Foundation::URL target, bool silent,
                            std::optional<Foundation::URL> backendDirectory);

  // --- Update installation (Work+Update) ---

  // Stores the step and sends it when a session is set. Main actor.
  void announceUpdateStep(const UpdateStep& step);
  // Installed bundles that an update replaces by one of the image's name.
  static const std::set<std::string>& editionBundleNames();
  // Where the staged bundle goes, and whether that is a new name beside
  // `target`.
  static std::pair<Foundation::URL, bool> installDestination(const Foundation::URL& target,
                                                             const Foundation::URL& staged);
  // Whether "<archive>.sig" is an Ed25519 signature of the archive's bytes
  // by the publisher's key.
  bool verifySignature(const std::string& archivePath) const;

  // --- Update verification and staging steps (Work+Update) ---

  // A new folder named by an upper-case UUID in the temporary folder.
  Foundation::URL makeTemporaryFolder() const;
  void verifyArchive(const Foundation::URL& url, const std::string& path) const;
  // The installed bundle's identifier.
  std::string verifyHost(const Foundation::URL& bundleURL) const;
  Async<void> unmountDMGIfNecessary(Foundation::URL url, std::string path);
  // The copy of `url` in a new temporary folder.
  Foundation::URL makeBackup(const Foundation::URL& url) const;
  // The new mount point the image is attached at.
  Async<Foundation::URL> mountArchive(Foundation::URL url);
  // The application at the image's top level.
  Foundation::URL verifyMountedDisk(const Foundation::URL& mountPoint) const;

  // --- Disk image tool (Work+DiskImage) ---

  // The attached images, in the tool's order ("info -plist").
  Async<std::vector<HDIUtil::Image>> mountedDisks();
  // Attaches the image at `dmg` with its file system at `mountPoint`.
  Async<void> mountArchive(Foundation::URL dmg, Foundation::URL mountPoint);
  Async<void> unmountDisk(HDIUtil::Target target);

  // --- Bundle replacement (Work+Replace) ---

  static constexpr const char* kDaemonService = "com.tolvane-m.macos.updater.daemon";
  // Puts `source` in the place of `target`, re-staged beside the target
  // when the two lie on different volumes.
  void replace(const Foundation::URL& source, const Foundation::URL& target) const;
  // Hands the replacement to the privileged daemon and waits for its answer.
  void replaceViaDaemon(const Foundation::URL& source, const Foundation::URL& target,
                        const std::optional<Foundation::URL>& cleanup) const;
  // Whether the error, or one below it at any depth, is the POSIX EXDEV.
  static bool isCrossVolumeError(const Foundation::Error& error);

  // --- Leftover process sweep (Work+ProcessSweep) ---

  Async<void> terminateLeftoverProcesses(std::vector<Foundation::URL> directories);
  // The user's processes (not this one, not the spared ones) whose
  // executable's path starts with one of the prefixes.
  std::vector<LeftoverProcess> processes(const std::set<std::string>& prefixes) const;
  Async<std::vector<LeftoverProcess>> waitForLeftoverProcesses(std::set<std::string> prefixes, Duration timeout);
  // A directory URL's path with one trailing "/".
  static std::string directoryPrefix(const Foundation::URL& directory);
  // "<pid>: <path>" joined by ", ".
  static std::string leftoverProcessesDescription(const std::vector<LeftoverProcess>& processes);

 private:
  void processMessage(const ::XPC::XPCReceivedMessage& message);
  void processCancellation();
  void startRestart(Request::Restart request);
  void startUpdate(Request::Update request);
  // Runs the disk image tool; a failed run throws `failureReason` with the
  // termination and the redacted output attached.
  Async<std::string> runDiskImageTool(std::vector<std::string> arguments, const char* failureReason);
  // Hops to the main actor to announce; checks the calling task first.
  Async<void> announceRestartStepOnMainActor(RestartStep step);
  Async<void> announceUpdateStepOnMainActor(UpdateStep step);

  std::shared_ptr<Service> service_;
  Kind kind_ = Unspecified{};
  std::shared_ptr<AgentSession> session_;
  std::optional<Task<void>> operation_;
};

}  // namespace tolvane::Updater

template <>
struct tolvane::Log::MetadataSerialization<tolvane::Updater::Work::Kind> {
  static CoreFoundation::PropertyList serialize(const tolvane::Updater::Work::Kind& kind, bool /*redact*/) {
    return CoreFoundation::PropertyList(tolvane::Updater::Work::kindText(kind));
  }
};
