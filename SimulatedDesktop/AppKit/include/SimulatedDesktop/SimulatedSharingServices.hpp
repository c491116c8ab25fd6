#pragma once

#include <sys/types.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "AppKit/NSSharingServicePicker.hpp"
#include "SimulatedDesktop/WorldLink.hpp"
#include "SimulatedDesktop/WorldRecords.hpp"

namespace SimulatedDesktop {

// The sharing services of the world: the services its seed offers (with
// their names and their one-colour icons painted here), each share and
// each shown picker recorded by the world as made by `self`. Any thread.
class SimulatedSharingServices final : public AppKit::NSSharingServiceBackend {
 public:
  SimulatedSharingServices(std::shared_ptr<WorldLink> link, pid_t self) : link_(std::move(link)), self_(self) {}

  std::vector<AppKit::NSSharingServiceDescription> proposedServices(
      const std::vector<std::string>& kinds) const override;
  std::optional<AppKit::NSSharingServiceDescription> serviceNamed(const std::string& name) const override;
  bool share(const std::string& service, std::size_t count) const override;
  void pickerShown(std::size_t count, Foundation::CGRect rect, AppKit::NSRectEdge edge) const override;

  // The description of a world's service: its icon as premultiplied pixels.
  static AppKit::NSSharingServiceDescription describe(const SharingServiceRecord& record);

 private:
  std::shared_ptr<WorldLink> link_;
  pid_t self_;
};

}  // namespace SimulatedDesktop
