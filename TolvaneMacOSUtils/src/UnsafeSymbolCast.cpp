#include "TolvaneMacOSUtils/UnsafeSymbolCast.hpp"

#include <dlfcn.h>

namespace tolvane::symbol_detail {

void* lookUpSymbol(const std::string& name, const std::optional<std::string>& imagePath) {
  void* handle = dlopen(imagePath ? imagePath->c_str() : nullptr, RTLD_LAZY);
  if (!handle) return nullptr;
  void* address = dlsym(handle, name.c_str());
  dlclose(handle);
  return address;
}

}  // namespace tolvane::symbol_detail
