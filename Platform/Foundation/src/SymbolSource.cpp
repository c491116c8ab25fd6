#include "Foundation/SymbolSource.hpp"

#include <dlfcn.h>

#include <atomic>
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

}  // namespace

void* DynamicLoaderSymbolSource::function(std::string_view name) const {
  void* handle = ::dlopen(nullptr, RTLD_LAZY);
  if (!handle) return nullptr;
  void* address = ::dlsym(handle, std::string(name).c_str());
  ::dlclose(handle);
  return address;
}

std::shared_ptr<const SymbolSource> symbolSource() {
  auto source = installedSymbolSource().load();
  return source ? source : dynamicLoader();
}

void installSymbolSource(std::shared_ptr<const SymbolSource> source) {
  installedSymbolSource().store(std::move(source));
}

}  // namespace Foundation
