#pragma once

#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Foundation/Error.hpp"
#include "ServiceManagement/ServiceManagementService.hpp"

namespace ServiceManagement::testing {

// A service manager whose answers a test scripts: each agent has a status
// (not registered at first); registration moves it to the status set by
// `setStatusAfterRegistration` (enabled unless set) or throws the error set
// by `failRegistration`. Scripted statuses answer the next reads before the
// held one. Records every call. Safe from any thread.
class ScriptedServiceManagement final : public ServiceManagementService {
 public:
  enum class Operation : std::uint8_t { status, registerAgent };
  struct Call {
    Operation operation;
    std::string plistName;
    bool operator==(const Call&) const = default;
  };

  void setStatus(const std::string& plistName, SMAppServiceStatus status);
  // The next reads of the agent's status give these, in order, then the
  // held status again.
  void scriptStatuses(const std::string& plistName, std::vector<SMAppServiceStatus> statuses);
  void setStatusAfterRegistration(SMAppServiceStatus status);
  // Makes every registration throw `error` (nothing: registrations succeed).
  void failRegistration(Foundation::AnyError error);

  std::vector<Call> calls() const;

  SMAppServiceStatus status(const std::string& plistName) override;
  void registerAgent(const std::string& plistName) override;

 private:
  mutable std::mutex mutex_;
  std::map<std::string, SMAppServiceStatus> statuses_;
  std::map<std::string, std::deque<SMAppServiceStatus>> scripted_;
  SMAppServiceStatus afterRegistration_ = SMAppServiceStatus::enabled;
  Foundation::AnyError registrationError_;
  std::vector<Call> calls_;
};

}  // namespace ServiceManagement::testing
