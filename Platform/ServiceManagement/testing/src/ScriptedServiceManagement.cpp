#include "ServiceManagementTesting/ScriptedServiceManagement.hpp"

namespace ServiceManagement::testing {

void ScriptedServiceManagement::setStatus(const std::string& plistName, SMAppServiceStatus status) {
  std::lock_guard lock(mutex_);
  statuses_[plistName] = status;
}

void ScriptedServiceManagement::scriptStatuses(const std::string& plistName, std::vector<SMAppServiceStatus> statuses) {
  std::lock_guard lock(mutex_);
  auto& queue = scripted_[plistName];
  queue.insert(queue.end(), statuses.begin(), statuses.end());
}

void ScriptedServiceManagement::setStatusAfterRegistration(SMAppServiceStatus status) {
  std::lock_guard lock(mutex_);
  afterRegistration_ = status;
}

void ScriptedServiceManagement::failRegistration(Foundation::AnyError error) {
  std::lock_guard lock(mutex_);
  registrationError_ = std::move(error);
}

std::vector<ScriptedServiceManagement::Call> ScriptedServiceManagement::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

SMAppServiceStatus ScriptedServiceManagement::status(const std::string& plistName) {
  std::lock_guard lock(mutex_);
  calls_.push_back({Operation::status, plistName});
  auto& queue = scripted_[plistName];
  if (!queue.empty()) {
    auto next = queue.front();
    queue.pop_front();
    return next;
  }
  auto found = statuses_.find(plistName);
  return found == statuses_.end() ? SMAppServiceStatus::notRegistered : found->second;
}

void ScriptedServiceManagement::registerAgent(const std::string& plistName) {
  Foundation::AnyError error;
  {
    std::lock_guard lock(mutex_);
    calls_.push_back({Operation::registerAgent, plistName});
    error = registrationError_;
    if (!error) statuses_[plistName] = afterRegistration_;
  }
  if (error) error->raise();
}

}  // namespace ServiceManagement::testing
