#pragma once

#include <memory>
#include <optional>
#include <string>

#include "IOKit/IOKitLib.hpp"
#include "SimulatedDesktop/WorldLink.hpp"

namespace SimulatedDesktop {

// The I/O Registry over the world, as far as the system reads it: the
// service of class "IOResources" ("IOService:/IOResources") with its
// "IOConsoleUsers" property (`WorldSecureInput::consoleUsers`). Nothing else
// matches and no other property exists. Synchronous world queries (any
// thread but the world's). Shares the link.
class SimulatedIORegistry final : public IOKit::IORegistryService {
 public:
  static constexpr const char* kResourcesEntry = "IOService:/IOResources";

  explicit SimulatedIORegistry(std::shared_ptr<WorldLink> link);

  std::optional<std::string> matchingService(const CoreFoundation::PropertyList::Dictionary& matching) const override;
  std::optional<CoreFoundation::PropertyList> property(const std::string& entry, const std::string& key) const override;

 private:
  std::shared_ptr<WorldLink> link_;
};

}  // namespace SimulatedDesktop
