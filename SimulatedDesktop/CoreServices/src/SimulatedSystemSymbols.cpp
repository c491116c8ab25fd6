#include "SimulatedDesktop/SimulatedSystemSymbols.hpp"

#include <dlfcn.h>

#include <atomic>
#include <mutex>
#include <set>
#include <string>
#include <utility>

#include "Foundation/FatalError.hpp"
#include "Foundation/NoDestructor.hpp"
#include "SimulatedDesktop/WorldServiceRequests.hpp"

namespace SimulatedDesktop {

namespace {

struct DockTarget {
  std::shared_ptr<WorldLink> link;
  pid_t self = 0;
};

// The world the handed-out Dock function sends to. Never destroyed: the
// function may be called while the process exits.
std::atomic<std::shared_ptr<const DockTarget>>& dockTarget() {
  static Foundation::NoDestructor<std::atomic<std::shared_ptr<const DockTarget>>> target;
  return *target;
}

void simulatedCoreDockSendNotification(const char* name, int /*unused*/) {
  auto target = dockTarget().load();
  if (!target || !name) return;
  target->link->post(SendDockNotification{target->self, std::string(name)});
}

// The stand-in framework images whose classes the runtime knows. Never
// destroyed: look-ups may run on pool threads at exit.
struct ClassImages {
  std::mutex mutex;
  std::set<std::string> paths;
};

ClassImages& classImages() {
  static Foundation::NoDestructor<ClassImages> shared;
  return *shared;
}

// The exported symbol `name` of the first loaded class image that has it;
// an image that is not loaded is not opened.
void* classImageSymbol(const std::string& name) {
  std::set<std::string> paths;
  {
    auto& shared = classImages();
    std::lock_guard lock(shared.mutex);
    paths = shared.paths;
  }
  for (const auto& path : paths) {
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
    if (!handle) continue;
    void* symbol = ::dlsym(handle, name.c_str());
    // The images are loaded for good (RTLD_NODELETE), so the symbol stays.
    ::dlclose(handle);
    if (symbol) return symbol;
  }
  return nullptr;
}

}  // namespace

void addClassImage(const std::string& path) {
  auto& shared = classImages();
  std::lock_guard lock(shared.mutex);
  shared.paths.insert(path);
}

void removeClassImage(const std::string& path) {
  auto& shared = classImages();
  std::lock_guard lock(shared.mutex);
  shared.paths.erase(path);
}

bool SimulatedSystemSymbols::hasClass(std::string_view name) const {
  return classImageSymbol("TolvaneClass_" + std::string(name)) != nullptr;
}

void* SimulatedSystemSymbols::classMethod(std::string_view className, std::string_view selector) const {
  if (!hasClass(className)) return nullptr;
  return classImageSymbol("TolvaneClassMethod_" + std::string(className) + "_" + std::string(selector));
}

SimulatedSystemSymbols::SimulatedSystemSymbols(std::shared_ptr<WorldLink> link, pid_t self)
    : link_(std::move(link)), self_(self) {
  if (!link_) Foundation::fatalError("Simulated system symbols need a world link");
}

void* SimulatedSystemSymbols::function(std::string_view name) const {
  if (name != "CoreDockSendNotification") return Foundation::loadedImageFunction(name);
  dockTarget().store(std::make_shared<const DockTarget>(DockTarget{link_, self_}));
  return reinterpret_cast<void*>(&simulatedCoreDockSendNotification);
}

}  // namespace SimulatedDesktop
