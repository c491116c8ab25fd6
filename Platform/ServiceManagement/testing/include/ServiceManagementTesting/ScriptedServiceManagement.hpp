#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Foundation/Error.hpp"
#include "ServiceManagement/ServiceManagementService.hpp"

namespace ServiceManagement::testing {

// A service manager whose answers a test scripts: each service has a status
// (not registered at first); registration moves it to the status set by
// `setStatusAfterRegistration` (enabled unless set) or throws the error set
// by `failRegistration`; unregistration moves it to not registered, or
// completes with the error set by `failUnregistration`. Scripted statuses
// answer the next reads before the held one. Records every call.
// Completions run on the calling thread. Safe from any thread. The
// plist-name forms are those of launch agents.
class ScriptedServiceManagement final : public ServiceManagementService {
 public:
  enum class Operation : std::uint8_t {
    status,
    registerService,
    unregisterService,
    openLoginItemsSettings,
    // The registration's earlier name, when only agents had one.
    registerAgent = registerService,
  };
  struct Call {
    Operation operation;
    std::string plistName;
    SMAppServiceKind kind = SMAppServiceKind::agent;
    bool operator==(const Call&) const = default;
  };

  void setStatus(const SMAppServiceIdentity& service, SMAppServiceStatus status);
  void setStatus(const std::string& plistName, SMAppServiceStatus status) {
    setStatus(SMAppServiceIdentity{SMAppServiceKind::agent, plistName}, status);
  }
  // The next reads of the service's status give these, in order, then the
  // held status again.
  void scriptStatuses(const SMAppServiceIdentity& service, std::vector<SMAppServiceStatus> statuses);
  void scriptStatuses(const std::string& plistName, std::vector<SMAppServiceStatus> statuses) {
    scriptStatuses(SMAppServiceIdentity{SMAppServiceKind::agent, plistName}, std::move(statuses));
  }
  void setStatusAfterRegistration(SMAppServiceStatus status);
  // Makes every registration throw `error` (nothing: registrations succeed).
  void failRegistration(Foundation::AnyError error);
  // Makes every unregistration complete with `error` (nothing: they succeed).
  void failUnregistration(Foundation::AnyError error);

  std::vector<Call> calls() const;

  SMAppServiceStatus status(const SMAppServiceIdentity& service) override;
  void registerService(const SMAppServiceIdentity& service) override;
  void unregisterService(const SMAppServiceIdentity& service, SMAppServiceCompletion completion) override;
  void openLoginItemsSettings() override;

 private:
  mutable std::mutex mutex_;
  std::map<SMAppServiceIdentity, SMAppServiceStatus> statuses_;
  std::map<SMAppServiceIdentity, std::deque<SMAppServiceStatus>> scripted_;
  SMAppServiceStatus afterRegistration_ = SMAppServiceStatus::enabled;
  Foundation::AnyError registrationError_;
  Foundation::AnyError unregistrationError_;
  std::vector<Call> calls_;
};

}  // namespace ServiceManagement::testing
