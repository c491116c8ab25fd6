/*
 * Reads a set of on/off switches from the stored defaults and settles what each one means when
 * nothing is stored. Some are forced off in production builds whatever the defaults hold, while
 * the others are honoured in every flavour. shared() calls read() once and keeps the result for
 * the life of the process, so a changed default shows after a restart.
 */
#include "TolvaneDesktopApp/BackendHost/DeveloperFeatureFlags.hpp"

namespace tolvane {

const Defaults::Key<bool> DeveloperFeatureFlags::kEnableRootSearchPerformanceTracing{
    "tolvane_EnableRootSearchPerformanceTracing"};
const Defaults::Key<bool> DeveloperFeatureFlags::kEnableRootSearchLogs{"tolvane_EnableRootSearchLogs"};
const Defaults::Key<bool> DeveloperFeatureFlags::kEnablePerformanceMetrics{"tolvane_enablePerformanceMetrics"};
const Defaults::Key<bool> DeveloperFeatureFlags::kEnablePerformanceLogs{"tolvane_enablePerformanceLogs"};
const Defaults::Key<bool> DeveloperFeatureFlags::kUseSingleWebProcess{"tolvane_useSingleWebProcess"};
const Defaults::Key<bool> DeveloperFeatureFlags::kUseEmbeddedNode{"tolvane_useEmbeddedNode"};
const Defaults::Key<bool> DeveloperFeatureFlags::kDisableAsyncOverflowScrolling{
    "tolvane_DisableAsyncOverflowScrolling"};

DeveloperFeatureFlags DeveloperFeatureFlags::read(const Defaults& defaults, BuildFlavor flavor) {
  const bool production = flavor == BuildFlavor::production;
  // absent counts just when the key has no value: a stored false stays false even where absent is
  // true.
  auto flag = [&](const Defaults::Key<bool>& key, bool absent) { return defaults.value(key).value_or(absent); };
  DeveloperFeatureFlags flags;
  // In production the && stops before the defaults are read.
  flags.enableRootSearchPerformanceTracing = !production && flag(kEnableRootSearchPerformanceTracing, false);
  flags.enableRootSearchLogs = !production && flag(kEnableRootSearchLogs, false);
  flags.enablePerformanceMetrics = flag(kEnablePerformanceMetrics, false);
  flags.enablePerformanceLogs = flag(kEnablePerformanceLogs, false);
  flags.useSingleWebProcess = flag(kUseSingleWebProcess, true);
  flags.useEmbeddedNode = !production && flag(kUseEmbeddedNode, false);
  // With nothing stored this is true outside production and false in it.
  flags.disableAsyncOverflowScrolling = !production && flag(kDisableAsyncOverflowScrolling, true);
  return flags;
}

const DeveloperFeatureFlags& DeveloperFeatureFlags::shared() {
  static const DeveloperFeatureFlags flags = read(Defaults(), currentBuildFlavor());
  return flags;
}

}  // namespace tolvane
