#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace Foundation {

// Where private platform functions and object-runtime classes are looked up
// by name at run time (the dynamic loader's global scope, the object
// runtime). A caller checks what it gets before it calls it: an absent
// symbol is an ordinary outcome. Implementations answer from any thread.
class SymbolSource {
 public:
  virtual ~SymbolSource() = default;
  // The C function `name` of the process's global scope, or null.
  virtual void* function(std::string_view name) const = 0;
  // Whether the object runtime has a class named `name`.
  virtual bool hasClass(std::string_view name) const = 0;
  // The class method `selector` of the class `className` as a C function
  // without arguments, or null.
  virtual void* classMethod(std::string_view className, std::string_view selector) const = 0;
};

// The dynamic loader's view: functions from the process's own global scope
// (opened with no path and lazy binding, closed again after each look-up)
// and the stand-in images' registered functions;
// there is no object runtime, so no class is ever found. On Linux none of
// the platform's private functions exist, so every look-up of one is absent.
class DynamicLoaderSymbolSource final : public SymbolSource {
 public:
  void* function(std::string_view name) const override;
  bool hasClass(std::string_view /*name*/) const override { return false; }
  void* classMethod(std::string_view /*className*/, std::string_view /*selector*/) const override { return nullptr; }
};

// The C functions of the stand-in framework images linked into the process
// (the web engine's C interface), which every source finds by name as the
// loader finds a loaded image's exports: `resolve` answers the function's
// address, or null while the image leaves it out. Registered once per name
// (a later registration replaces the earlier); any thread.
void registerLoadedImageFunction(std::string name, std::function<void*()> resolve);
// The registered function `name`, or null when none is registered or its
// image leaves it out.
void* loadedImageFunction(std::string_view name);

// The installed source; the dynamic loader's until one is installed.
std::shared_ptr<const SymbolSource> symbolSource();
// Installs the source behind `symbolSource()`; null puts the dynamic
// loader's back. Readers on other threads see the old or the new one.
void installSymbolSource(std::shared_ptr<const SymbolSource> source);

}  // namespace Foundation
