#pragma once

#include <string>

#include "Foundation/URL.hpp"
#include "TolvaneMacOSUtilsUpdater/Updater+Messages.hpp"

namespace tolvane::Updater {

// The stand-in for the privileged replacement daemon: it answers one
// "Replace" request with "finished" once the bundle is in place, or
// "failed" with a reason. It replaces only the configured install location,
// removes a clean-up bundle only beside it, and takes a source only from the
// agent's private folder (all compared canonically).
class ReplaceDaemon {
 public:
  struct Configuration {
    // The installed application's bundle.
    std::string installLocation;
    // The agent's private temporary folder, where staged bundles lie.
    std::string agentFolder;
  };

  explicit ReplaceDaemon(Configuration configuration) : configuration_(std::move(configuration)) {}

  // The reply to one received payload (a coded `Request::Replace`).
  Announcement::Replace handle(const std::string& payload) const;

 private:
  Configuration configuration_;
};

}  // namespace tolvane::Updater
