// The disk image tool: the attached images, attaching an image at a mount
// point and detaching a device or mount point, each one run of the tool.
#include <utility>

#include "TolvaneLog/Attachment.hpp"
#include "TolvaneLog/CommonError.hpp"
#include "TolvaneLog/SensitiveDataRedactor.hpp"
#include "TolvaneMacOSUtils/Process/Process.hpp"
#include "Updater/Log+Updater.hpp"
#include "Updater/Work.hpp"

namespace tolvane::Updater {

using Domain = Log::Domains::Updater;

namespace {

// The listing read at most: a larger one is refused, not parsed.
constexpr std::size_t kMaximumListingSize = std::size_t{16} * 1024 * 1024;

// The redacted output as an attachment; none for empty output or one the
// attachment refuses.
void attach(Attachments& attachments, const char* name, const std::string& output) {
  if (output.empty()) return;
  try {
    attachments.push_back(Log::Attachment::text(name, SensitiveDataRedactor::redactShared(output)));
  } catch (const Foundation::Error&) {
    // Left out; the error is thrown all the same.
  }
}

}  // namespace

Async<std::string> Work::runDiskImageTool(std::vector<std::string> arguments, const char* failureReason) {
  auto executable = environment().diskImageTool();
  std::optional<NSTask::Outcome> outcome;
  try {
    auto running = NSTask::run(executable, std::move(arguments));
    outcome = co_await std::move(running);
  } catch (const NSTask::Error& error) {
    auto termination = error.termination();
    if (!termination) throw;
    Attachments attachments;
    NSTask::Outcome written(error.stdout(), error.stderr());
    attach(attachments, "stdout", written.stdout());
    attach(attachments, "stderr", written.stderr());
    throw CommonError(
        Domain{}, failureReason, ErrorSubmission::never,
        Log::Message("Termination status: " + terminationStatusText(termination->first, termination->second)),
        std::nullopt, nullptr, std::move(attachments));
  }
  co_return outcome->stdout();
}

Async<std::vector<HDIUtil::Image>> Work::mountedDisks() {
  auto running = runDiskImageTool({"info", "-plist"}, "Unable to retrieve mounted disks");
  auto output = co_await std::move(running);
  if (output.empty()) co_return std::vector<HDIUtil::Image>{};
  if (output.size() > kMaximumListingSize) {
    throw CommonError(Domain{}, "Unable to parse mounted disks output", ErrorSubmission::never,
                      Log::Message("The output is over 16 MiB"));
  }
  auto listing = HDIUtil::decode(Foundation::Data::fromString(output));
  if (!listing.images) throw CommonError(Domain{}, "Unable to parse mounted disks output", ErrorSubmission::never);
  co_return std::move(*listing.images);
}

Async<void> Work::mountArchive(Foundation::URL dmg, Foundation::URL mountPoint) {
  auto running =
      runDiskImageTool({"attach", dmg.path(), "-nobrowse", "-mountpoint", mountPoint.path(), "-noverify", "-quiet"},
                       "Unable to mount DMG");
  co_await std::move(running);
}

Async<void> Work::unmountDisk(HDIUtil::Target target) {
  auto running = runDiskImageTool({"detach", target.description(), "-force", "-quiet"}, "Unable to unmount target");
  co_await std::move(running);
}

}  // namespace tolvane::Updater
