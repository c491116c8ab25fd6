#pragma once

#include "TolvaneFoundation/Defaults.hpp"
#include "TolvaneKit/Build/BuildFlavor.hpp"

namespace tolvane {

// The launch-time developer switches, read from user defaults once per
// process so that every part of the application sees the same values for
// the whole run; a changed default takes effect at the next launch. Four of
// them are forced off in production builds, whose defaults are not read.
struct DeveloperFeatureFlags {
  bool enableRootSearchPerformanceTracing = false;
  bool enableRootSearchLogs = false;
  bool enablePerformanceMetrics = false;
  bool enablePerformanceLogs = false;
  bool useSingleWebProcess = true;
  bool useEmbeddedNode = false;
  bool disableAsyncOverflowScrolling = true;

  bool operator==(const DeveloperFeatureFlags&) const = default;

  // The user-defaults keys, one per field.
  static const Defaults::Key<bool> kEnableRootSearchPerformanceTracing;
  static const Defaults::Key<bool> kEnableRootSearchLogs;
  static const Defaults::Key<bool> kEnablePerformanceMetrics;
  static const Defaults::Key<bool> kEnablePerformanceLogs;
  static const Defaults::Key<bool> kUseSingleWebProcess;
  static const Defaults::Key<bool> kUseEmbeddedNode;
  static const Defaults::Key<bool> kDisableAsyncOverflowScrolling;

  // Reads the flags from `defaults` as a build of `flavor` does: an absent
  // key gives the field's default; production reads only the three keys it
  // honours and turns the other four off.
  static DeveloperFeatureFlags read(const Defaults& defaults, BuildFlavor flavor);

  // The process's flags: read from the application's defaults and the
  // build's flavor on first use (thread-safe), never again.
  static const DeveloperFeatureFlags& shared();
};

}  // namespace tolvane
