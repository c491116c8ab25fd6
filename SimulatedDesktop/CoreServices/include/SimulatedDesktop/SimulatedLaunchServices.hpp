#pragma once

#include <memory>

#include "CoreServices/LaunchServices.hpp"
#include "SimulatedDesktop/WorldLaunchServices.hpp"
#include "SimulatedDesktop/WorldLink.hpp"

namespace SimulatedDesktop {

// Launch Services over the world (`WorldLaunchServices`): a file URL is
// described from the real file system (a folder or not, its extension),
// any other URL by its scheme; each answer is a synchronous world query, so
// it may be asked from any thread but the world's. Application URLs are
// folder URLs of the bundle paths. Shares the link.
class SimulatedLaunchServices final : public CoreServices::LaunchServicesService {
 public:
  explicit SimulatedLaunchServices(std::shared_ptr<WorldLink> link);

  std::optional<std::vector<Foundation::URL>> applicationURLsForURL(const Foundation::URL& url,
                                                                    CoreServices::LSRolesMask roles) const override;
  std::optional<Foundation::URL> defaultApplicationURLForURL(const Foundation::URL& url,
                                                             CoreServices::LSRolesMask roles) const override;

  // The world's description of the item at `url`.
  static LaunchServicesItem item(const Foundation::URL& url);

 private:
  std::shared_ptr<WorldLink> link_;
};

}  // namespace SimulatedDesktop
