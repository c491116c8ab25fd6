// The leftover process sweep: the user's processes whose executables lie
// inside given folders get SIGTERM, then SIGKILL, each followed by a wait.
#include <chrono>
#include <csignal>
#include <string>
#include <utility>

#include "TolvaneLog/CommonError.hpp"
#include "TolvaneLog/Logger.hpp"
#include "Updater/Log+Updater.hpp"
#include "Updater/Work.hpp"

namespace tolvane::Updater {

using Domain = Log::Domains::Updater;

namespace {

constexpr std::chrono::seconds kSweepWait{5};
constexpr std::chrono::milliseconds kSweepPoll{200};
constexpr std::chrono::milliseconds kSweepPollTolerance{50};

}  // namespace

std::string Work::directoryPrefix(const Foundation::URL& directory) {
  auto path = directory.path();
  if (path.empty() || path.back() != '/') path += '/';
  return path;
}

std::string Work::leftoverProcessesDescription(const std::vector<LeftoverProcess>& processes) {
  std::string text;
  for (const auto& process : processes) {
    if (!text.empty()) text += ", ";
    text += std::to_string(process.processIdentifier) + ": " + process.path;
  }
  return text;
}

std::vector<LeftoverProcess> Work::processes(const std::set<std::string>& prefixes) const {
  const auto& table = environment().processTable();
  auto identifiers = table.processIdentifiers();
  if (!identifiers) throw CommonError(Domain{}, "Unable to list system processes");
  const pid_t self = table.currentProcess();
  const uid_t user = table.currentUser();
  const auto& spared = environment().sparedExecutables;
  std::vector<LeftoverProcess> found;
  if (prefixes.empty()) return found;
  for (pid_t pid : *identifiers) {
    if (pid < 1 || pid == self) continue;
    // The path first: the owner is read only for the few that match.
    auto path = table.executableOf(pid);
    if (!path || path->empty() || spared.contains(*path)) continue;
    bool inside = false;
    for (const auto& prefix : prefixes) inside = inside || path->starts_with(prefix);
    if (!inside) continue;
    auto owner = table.userOf(pid);
    if (!owner || *owner != user) continue;
    found.push_back(LeftoverProcess{pid, std::move(*path)});
  }
  return found;
}

Async<std::vector<LeftoverProcess>> Work::waitForLeftoverProcesses(std::set<std::string> prefixes, Duration timeout) {
  auto clock = environment().clock;
  auto deadline = clock->now() + timeout;
  while (true) {
    auto found = processes(prefixes);
    if (found.empty() || clock->now() >= deadline) co_return found;
    auto next = std::min(clock->now() + Duration(kSweepPoll), deadline);
    auto sleeping = clock->sleep(next, Duration(kSweepPollTolerance));
    co_await std::move(sleeping);
  }
}

Async<void> Work::terminateLeftoverProcesses(std::vector<Foundation::URL> directories) {
  std::set<std::string> prefixes;
  for (const auto& directory : directories) prefixes.insert(directoryPrefix(directory));
  auto found = processes(prefixes);
  if (found.empty()) {
    Log::logger::debug(Domain{}, "No leftover processes found");
    co_return;
  }
  const auto& table = environment().processTable();
  Log::logger::warning(
      Domain{}, "Found leftover processes, terminating…", nullptr, false,
      [&](Log::MessageEvent& event) { event.metadata().set("Processes", leftoverProcessesDescription(found)); });
  for (const auto& process : found) (void)table.kill(process.processIdentifier, SIGTERM);
  auto firstWait = waitForLeftoverProcesses(prefixes, kSweepWait);
  auto survivors = co_await std::move(firstWait);
  if (survivors.empty()) co_return;
  Log::logger::warning(
      Domain{}, "Leftover processes survived SIGTERM, force terminating…", nullptr, false,
      [&](Log::MessageEvent& event) { event.metadata().set("Processes", leftoverProcessesDescription(survivors)); });
  for (const auto& process : survivors) (void)table.kill(process.processIdentifier, SIGKILL);
  auto secondWait = waitForLeftoverProcesses(prefixes, kSweepWait);
  auto remaining = co_await std::move(secondWait);
  if (remaining.empty()) co_return;
  throw CommonError(Domain{}, "Unable to terminate leftover processes", std::nullopt,
                    Log::Message("Processes: " + leftoverProcessesDescription(remaining)));
}

}  // namespace tolvane::Updater
