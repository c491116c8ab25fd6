#include <unistd.h>

#include <filesystem>
#include <memory>
#include <utility>

#include "SimulatedDesktop/Install.hpp"
#include "SimulatedDesktop/ProgramDesktop.hpp"
#include "SimulatedDesktop/World.hpp"
#include "SimulatedDesktop/WorldLink.hpp"
#include "TolvaneKit/Concurrency/Clock.hpp"
#include "Updater/Service.hpp"

// The updater agent on the simulated desktop. When whoever started it named
// a shared desktop (`TOLVANE_SIMULATED_DESKTOP`) the agent works on that
// world; otherwise on a world of its own.
int main() {
  SimulatedDesktop::Clocks clocks{tolvane::continuousClock(), tolvane::suspendingClock()};
  auto desktop = SimulatedDesktop::joinOrMakeDesktop("Updater: ", [&clocks] {
    return std::make_shared<SimulatedDesktop::LocalWorldLink>(SimulatedDesktop::World::make(clocks));
  });
  // A launch agent acts for itself, not for the application.
  SimulatedDesktop::install(desktop.link, clocks, ::getpid(), ::getpid());
  tolvane::Updater::Environment environment;
  // The desktop's daemon lies in the same folder of the bundle: the sweep
  // of the bundle must not end the desktop the application runs on.
  std::error_code error;
  auto self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (!error) environment.sparedExecutables.insert((self.parent_path() / "tolvane-desktop").string());
  // On the shared desktop the disk image tool is its stand-in beside the
  // agent, which records its images in that world.
  if (!error && desktop.joined) environment.diskImageToolPath = (self.parent_path() / "hdiutil").string();
  return tolvane::Updater::Service::main(std::move(environment));
}
