#pragma once

#include <sys/types.h>

#include <memory>

#include "Foundation/SymbolSource.hpp"
#include "SimulatedDesktop/WorldLink.hpp"

namespace SimulatedDesktop {

// The private platform functions the simulated desktop stands behind: only
// "CoreDockSendNotification" (a notification name as UTF-8 text and an
// integer, `void(const char*, int)`), which the world's Dock records as
// sent by `self`. Everything else is absent, as on Linux: the screen lock,
// the Bluetooth power calls and every object-runtime class.
//
// The function handed out is a plain C function; it sends to the world of
// the source that handed it out last (a process has one installed source).
// Any thread.
class SimulatedSystemSymbols final : public Foundation::SymbolSource {
 public:
  SimulatedSystemSymbols(std::shared_ptr<WorldLink> link, pid_t self);

  void* function(std::string_view name) const override;
  bool hasClass(std::string_view /*name*/) const override { return false; }
  void* classMethod(std::string_view /*className*/, std::string_view /*selector*/) const override { return nullptr; }

 private:
  std::shared_ptr<WorldLink> link_;
  pid_t self_;
};

}  // namespace SimulatedDesktop
