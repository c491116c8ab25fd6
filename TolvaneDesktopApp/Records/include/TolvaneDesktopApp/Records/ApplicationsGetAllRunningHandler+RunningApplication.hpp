#pragma once

#include <optional>
#include <string>

#include "TolvaneKit/Coding/Codable.hpp"

namespace tolvane {

// The record of one running application, which the handler of
// "applications.getAllRunning" (`ApplicationHandlers::ApplicationsGetAllRunningHandler`,
// derived from this) and "general.runningApplicationsUpdate" carry. Here so
// that the records stay below the handlers.
struct ApplicationsGetAllRunningHandler {
  struct RunningApplication;
};

// One running application as the pages see it. Encoded only.
struct ApplicationsGetAllRunningHandler::RunningApplication {
  // The application's identifier: its bundle path.
  std::string tolvaneAppId;
  bool hidden = false;
  std::optional<std::string> bundleId;
  std::optional<std::string> name;
  bool operator==(const RunningApplication&) const = default;
};
BOOST_DESCRIBE_STRUCT(ApplicationsGetAllRunningHandler::RunningApplication, (), (tolvaneAppId, hidden, bundleId, name))

}  // namespace tolvane
