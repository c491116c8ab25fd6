#pragma once

#include <vector>

#include "TolvaneDesktopApp/Records/SettingsGetInternalExtensionSettingsRequestOutput.hpp"

namespace tolvane {

// The automatic quitting of idle applications (`AutoQuitApplicationService`),
// made on first use with no rules and not started. Main actor only; the
// application object owns the one service of the process.
class AutoQuitApplicationServiceInterface {
 public:
  using Rule = SettingsGetInternalExtensionSettingsRequestOutput::Meta::AutoQuitRule;

  AutoQuitApplicationServiceInterface() = default;
  AutoQuitApplicationServiceInterface(const AutoQuitApplicationServiceInterface&) = delete;
  AutoQuitApplicationServiceInterface& operator=(const AutoQuitApplicationServiceInterface&) = delete;
  virtual ~AutoQuitApplicationServiceInterface() = default;

  // Starts observing activation, deactivation and termination of
  // applications and scheduling quits ("Starting auto quit service").
  virtual void start() = 0;
  // Replaces the rules: bundle identifier to interval (minutes times 60
  // seconds), skipping an empty identifier, an interval below 1,
  // "com.apple.finder" and identifiers containing "tolvane", stripping a
  // "-setapp" suffix, a later rule replacing an earlier one. Cancels the
  // quits of applications no longer listed and schedules again when
  // started; nothing when the rules are unchanged.
  virtual void update(std::vector<Rule> rules) = 0;
};

}  // namespace tolvane
