#include "SimulatedDesktop/ProgramDesktop.hpp"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "Dispatch/DispatchQueue.hpp"
#include "Foundation/Error.hpp"
#include "Foundation/NoDestructor.hpp"
#include "Foundation/RuntimeFolder.hpp"
#include "SimulatedDesktop/WorldBundleServices.hpp"
#include "SimulatedDesktop/WorldSeed.hpp"
#include "SimulatedDesktop/WorldServer.hpp"
#include "SimulatedDesktop/WorldStep.hpp"

namespace SimulatedDesktop {
namespace {

[[noreturn]] void programDesktopFail(std::string_view prefix, const std::string& message) {
  std::fprintf(stderr, "%s%s\n", std::string(prefix).c_str(), message.c_str());
  std::fflush(nullptr);
  std::_Exit(1);
}

// The standalone world's seed and where it comes from.
struct StandaloneSeed {
  WorldSeed seed;
  std::string source;
};

// The developer's world in the shared runtime folder, when there is one.
std::optional<std::filesystem::path> developerWorldFile() {
  std::filesystem::path runtime;
  try {
    runtime = Foundation::userRuntimeFolder();
  } catch (const Foundation::Error&) {
    return std::nullopt;
  }
  auto path = runtime / "tolvane" / "desktop" / "world.json";
  std::error_code error;
  if (!std::filesystem::exists(path, error)) return std::nullopt;
  return path;
}

StandaloneSeed standaloneSeed() {
  try {
    if (auto path = developerWorldFile()) return {loadWorldSeed(*path), path->string()};
    std::string source = "SimulatedDesktop/worlds/default.json";
    return {decodeWorldSeed(defaultWorldSeedText(), source), source};
  } catch (const WorldSeedError& error) {
    programDesktopFail("", error.message());
  }
}

}  // namespace

ProgramDesktop joinOrMakeDesktop(std::string_view failurePrefix,
                                 const std::function<std::shared_ptr<WorldLink>()>& makeOwn) {
  ProgramDesktop desktop;
  try {
    desktop.link = worldLinkFromEnvironment();
  } catch (const WorldLinkError& error) {
    programDesktopFail(failurePrefix, error.what());
  }
  desktop.joined = desktop.link != nullptr;
  if (!desktop.link && makeOwn) desktop.link = makeOwn();
  // Never released: the process ends without unwinding its objects.
  static Foundation::NoDestructor<std::vector<std::shared_ptr<WorldLink>>> kept;
  if (desktop.link) kept->push_back(desktop.link);
  return desktop;
}

std::shared_ptr<WorldLink> makeStandaloneDesktop(const Clocks& clocks, pid_t self,
                                                 const ApplicationDescription& itself) {
  auto loaded = standaloneSeed();
  // The private runtime folder stands for the disk's root: the world's
  // bundles are real folders below it, and the application's search scopes
  // look there (set before the world's threads start; a root the developer
  // chose is kept).
  std::optional<std::filesystem::path> root;
  try {
    std::error_code error;
    auto folder = std::filesystem::canonical(desktopRuntimeFolder(), error);
    if (!error) root = folder;
  } catch (const WorldLinkError&) {
    // No runtime folder: bundle paths stay as the seed gives them.
  }
  if (root) ::setenv("TOLVANE_SEARCH_ROOT", root->c_str(), 0);  // NOLINT(concurrency-mt-unsafe)
  auto link = std::make_shared<LocalWorldLink>(World::make(clocks, root));
  static Foundation::NoDestructor<Dispatch::DispatchQueue> journalQueue("com.tolvane.simulated-desktop.journal");
  static Foundation::NoDestructor<WorldSubscription> subscription(link->subscribe(
      journalQueue->executor(),
      [](const WorldEvent& event) { std::fprintf(stderr, "[desktop] %s\n", describe(event).c_str()); }));
  const SelfProcess selfProcess{self, itself.bundleIdentifier, itself.bundlePath};
  try {
    link->query("seed", [&loaded, &itself, &selfProcess](World& desktop) {
      applySeed(desktop, loaded.seed, selfProcess, loaded.source);
      // A seed without the application itself still knows this process.
      if (!desktop.application(selfProcess.pid)) desktop.registerProcess(selfProcess.pid, itself);
      // Its agents and daemons are found as in an installed bundle.
      if (itself.bundlePath) declareBundleServices(desktop, selfProcess.pid, *itself.bundlePath);
    });
  } catch (const WorldSeedError& error) {
    // Refused whole: the world is as it was, and the program ends with the
    // message, as for a seed that cannot be read.
    programDesktopFail("", error.message());
  }
  std::shared_ptr<WorldLink> shared = link;
  // Blocks its own thread on standard input, as a terminal's reader does,
  // until the process ends.
  std::thread([shared, selfProcess] {
    readWorldStepLines(STDIN_FILENO, *shared, selfProcess,
                       [](const std::string& line) { std::fprintf(stderr, "[desktop] %s\n", line.c_str()); });
  }).detach();
  return shared;
}

}  // namespace SimulatedDesktop
