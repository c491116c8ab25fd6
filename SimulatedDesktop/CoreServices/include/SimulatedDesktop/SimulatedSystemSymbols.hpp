#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <string_view>

#include "Foundation/SymbolSource.hpp"
#include "SimulatedDesktop/WorldLink.hpp"

namespace SimulatedDesktop {

// The private platform functions the simulated desktop stands behind: only
// "CoreDockSendNotification" (a notification name as UTF-8 text and an
// integer, `void(const char*, int)`), which the world's Dock records as
// sent by `self`; and the C functions of the stand-in images linked into
// the process (`Foundation::loadedImageFunction`: the web engine's).
// Everything else is absent, as on Linux: the screen lock and the
// Bluetooth power calls. The object runtime knows the classes of
// the stand-in framework images named by `addClassImage` while such an
// image is loaded, as the platform's runtime knows a framework's classes
// once it is loaded: a class "C" is the image's exported marker
// "TolvaneClass_C", its class method "s" the exported C function
// "TolvaneClassMethod_C_s" (without arguments).
//
// The function handed out is a plain C function; it sends to the world of
// the source that handed it out last (a process has one installed source).
// Any thread.
class SimulatedSystemSymbols final : public Foundation::SymbolSource {
 public:
  SimulatedSystemSymbols(std::shared_ptr<WorldLink> link, pid_t self);

  void* function(std::string_view name) const override;
  bool hasClass(std::string_view name) const override;
  void* classMethod(std::string_view className, std::string_view selector) const override;

 private:
  std::shared_ptr<WorldLink> link_;
  pid_t self_;
};

// Adds or removes a stand-in framework image (by path) whose classes the
// object runtime knows while it is loaded. Process-wide; any thread.
void addClassImage(const std::string& path);
void removeClassImage(const std::string& path);

}  // namespace SimulatedDesktop
