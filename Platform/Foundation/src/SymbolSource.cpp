/*
 * Resolves function names to addresses through a process-wide source that can be replaced at run
 * time. Callers get the installed source, or the dynamic loader's when none is installed. The
 * loader's source tries the registered resolvers first, then the symbols of the running process.
 * The source pointer is swapped atomically, and a mutex guards the resolver map.
 */
#include "Foundation/SymbolSource.hpp"

#include <dlfcn.h>

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <utility>

#include "Foundation/NoDestructor.hpp"

namespace Foundation {

namespace {

// Never destroyed: readers may still hold it while the process exits.
std::atomic<std::shared_ptr<const SymbolSource>>& installedSymbolSource() {
  static Foundation::NoDestructor<std::atomic<std::shared_ptr<const SymbolSource>>> source;
  return *source;
}

const std::shared_ptr<const SymbolSource>& dynamicLoader() {
  static const Foundation::NoDestructor<std::shared_ptr<const SymbolSource>> source(
      std::make_shared<DynamicLoaderSymbolSource>());
  return *source;
}

// The registered image functions. Never destroyed: look-ups may run on pool
// threads at exit.
struct LoadedImageFunctions {
  std::mutex mutex;
  std::map<std::string, std::function<void*()>, std::less<>> resolvers;
};

LoadedImageFunctions& loadedImageFunctions() {
  static Foundation::NoDestructor<LoadedImageFunctions> shared;
  return *shared;
}

}  // namespace

void registerLoadedImageFunction(std::string name, std::function<void*()> resolve) {
  auto& shared = loadedImageFunctions();
  std::lock_guard lock(shared.mutex);
  // Registering a name again replaces its resolver.
  shared.resolvers.insert_or_assign(std::move(name), std::move(resolve));
}

void* loadedImageFunction(std::string_view name) {
  // Copied out under the lock, so it stays callable if another thread replaces the entry
  // meanwhile.
  std::function<void*()> resolve;
  {
    auto& shared = loadedImageFunctions();
    std::lock_guard lock(shared.mutex);
    auto found = shared.resolvers.find(name);
    if (found == shared.resolvers.end()) return nullptr;
    resolve = found->second;
  }
  // Outside the lock: the resolver may ask a registry of its own.
  return resolve ? resolve() : nullptr;
}

void* DynamicLoaderSymbolSource::function(std::string_view name) const {
  // A resolver that returns null does not end the search; the dynamic loader is asked next.
  if (void* registered = loadedImageFunction(name)) return registered;
  // A null path opens the main program itself, so no library is loaded here.
  void* handle = ::dlopen(nullptr, RTLD_LAZY);
  if (!handle) return nullptr;
  // dlsym needs a terminated string, which a string_view does not promise.
  void* address = ::dlsym(handle, std::string(name).c_str());
  ::dlclose(handle);
  return address;
}

std::shared_ptr<const SymbolSource> symbolSource() {
  auto source = installedSymbolSource().load();
  // Installing null therefore brings the dynamic loader back. The returned pointer keeps its
  // source alive even if another is installed later.
  return source ? source : dynamicLoader();
}

void installSymbolSource(std::shared_ptr<const SymbolSource> source) {
  installedSymbolSource().store(std::move(source));
}

}  // namespace Foundation
