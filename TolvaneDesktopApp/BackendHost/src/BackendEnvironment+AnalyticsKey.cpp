// The analytics project key, from the build's setting; compiled into this
// source only.
#include "BackendHostAnalyticsKey.hpp"
#include "TolvaneDesktopApp/BackendHost/BackendEnvironment.hpp"

namespace tolvane {

std::string analyticsProjectKey() { return build_settings::kAnalyticsProjectKey; }

}  // namespace tolvane
