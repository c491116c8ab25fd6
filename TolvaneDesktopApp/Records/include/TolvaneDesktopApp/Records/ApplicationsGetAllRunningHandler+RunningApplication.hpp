#pragma once

#include <optional>
#include <string>

#include "TolvaneKit/Coding/Codable.hpp"

namespace tolvane {

// The handler of "applications.getAllRunning". So far it holds only the
// record of one running application, which "general.runningApplicationsUpdate"
// carries too; the handler joins it with the application handlers.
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
