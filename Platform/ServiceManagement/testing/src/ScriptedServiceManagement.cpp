/*
 * Keeps a scripted service manager's state under one mutex: setters prepare the answers, and the
 * service calls log themselves before they read or change anything. A status read takes a queued
 * answer first, then the held status, then not registered. Registration and unregistration change
 * the held status only when no error is scripted, and report their result once the lock is
 * released.
 */
#include "ServiceManagementTesting/ScriptedServiceManagement.hpp"

#include <utility>

namespace ServiceManagement::testing {

void ScriptedServiceManagement::setStatus(const SMAppServiceIdentity& service, SMAppServiceStatus status) {
  std::lock_guard lock(mutex_);
  statuses_[service] = status;
}

void ScriptedServiceManagement::scriptStatuses(const SMAppServiceIdentity& service,
                                               std::vector<SMAppServiceStatus> statuses) {
  std::lock_guard lock(mutex_);
  // A second script for the same service joins the end of the first: {enabled}, then {notFound},
  // reads enabled, notFound.
  auto& queue = scripted_[service];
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

void ScriptedServiceManagement::failUnregistration(Foundation::AnyError error) {
  std::lock_guard lock(mutex_);
  unregistrationError_ = std::move(error);
}

std::vector<ScriptedServiceManagement::Call> ScriptedServiceManagement::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

SMAppServiceStatus ScriptedServiceManagement::status(const SMAppServiceIdentity& service) {
  std::lock_guard lock(mutex_);
  calls_.push_back({Operation::status, service.plistName, service.kind});
  auto& queue = scripted_[service];
  if (!queue.empty()) {
    auto next = queue.front();
    queue.pop_front();
    return next;
  }
  auto found = statuses_.find(service);
  return found == statuses_.end() ? SMAppServiceStatus::notRegistered : found->second;
}

void ScriptedServiceManagement::registerService(const SMAppServiceIdentity& service) {
  Foundation::AnyError error;
  {
    std::lock_guard lock(mutex_);
    calls_.push_back({Operation::registerService, service.plistName, service.kind});
    // Copied rather than moved, so the same error meets later registrations until the setter
    // replaces it.
    error = registrationError_;
    if (!error) statuses_[service] = afterRegistration_;
  }
  if (error) error->raise();
}

void ScriptedServiceManagement::unregisterService(const SMAppServiceIdentity& service,
                                                  SMAppServiceCompletion completion) {
  Foundation::AnyError error;
  {
    std::lock_guard lock(mutex_);
    calls_.push_back({Operation::unregisterService, service.plistName, service.kind});
    error = unregistrationError_;
    if (!error) statuses_[service] = SMAppServiceStatus::notRegistered;
  }
  // The mutex is not recursive: a completion that calls status() would deadlock if this ran inside
  // the block above. A null error means success.
  if (completion) completion(std::move(error));
}

void ScriptedServiceManagement::openLoginItemsSettings() {
  std::lock_guard lock(mutex_);
  // This call concerns no service, so the empty name and mainApp are fixed fillers that a
  // comparison with calls() must expect.
  calls_.push_back({Operation::openLoginItemsSettings, {}, SMAppServiceKind::mainApp});
}

}  // namespace ServiceManagement::testing
