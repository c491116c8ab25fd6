/*
 * Turns wake, sleep, screen lock and screen unlock notifications into calls of the caller's
 * closures on the main actor. The observation owns the closures, while the registered blocks hold
 * them weakly and go through the main actor first, so a notification handled after the observation
 * is gone finds nothing to call. Wake and sleep come through the workspace's centre, lock and
 * unlock through the distributed one. The wake closure also gets the lock state, read from the
 * session dictionary at that time.
 */
#include "TolvaneHyperKey/HyperKey+Workspace.hpp"

#include <utility>
#include <variant>

#include "AppKit/NSWorkspace.hpp"
#include "ApplicationServices/CGSession.hpp"
#include "Dispatch/MainThreadPrecondition.hpp"
#include "Foundation/DistributedNotificationCenter.hpp"
#include "TolvaneKit/Concurrency/MainActor+Task.hpp"

namespace tolvane::HyperKey::Workspace {

namespace {

using Closures = EventObservation::Closures;

// Runs `call` with the closures on the main actor, while the observation
// lasts.
template <class F>
void onMainActor(const std::weak_ptr<Closures>& weak, F call) {
  // The weak pointer is locked inside the task, not before it starts, so closures that went away
  // while the task waited are skipped. Once locked, they stay alive until the call returns.
  MainActor::runOrStartDetached([weak, call = std::move(call)] {
    MainActor::preconditionIsolated();
    if (auto closures = weak.lock()) call(*closures);
  });
}

}  // namespace

// A boolean true and any non-zero number both count as locked. No session, a missing key or a
// value of another type counts as unlocked.
bool screenLockedFlag(const std::optional<CoreFoundation::PropertyList::Dictionary>& session) {
  if (!session) return false;
  auto found = session->find(ApplicationServices::kCGSSessionScreenIsLocked);
  if (found == session->end()) return false;
  if (const auto* flag = found->second.get<bool>()) return *flag;
  if (const auto* number = found->second.get<CoreFoundation::Number>()) {
    return std::visit([](auto value) { return value != 0; }, number->value);
  }
  return false;
}

bool isScreenLocked() { return screenLockedFlag(ApplicationServices::CGSessionCopyCurrentDictionary()); }

EventObservation::EventObservation(Closures closures) : closures_(std::make_shared<Closures>(std::move(closures))) {
  Dispatch::preconditionMainThread("The Hyper key's workspace observation");
  std::weak_ptr<Closures> weak = closures_;
  if (auto workspace = AppKit::NSWorkspace::installed()) {
    workspaceCenter_ = workspace->notificationCenter();
    workspaceObservations_.push_back(
        workspaceCenter_->addObserver(Foundation::Notification::Name(AppKit::NSWorkspaceDidWakeNotification), nullptr,
                                      [weak](const Foundation::Notification&) {
                                        onMainActor(weak, [](Closures& closures) {
                                          // Read at the moment of the wake, never before.
                                          if (closures.onWake) closures.onWake(isScreenLocked());
                                        });
                                      }));
  }
  auto distributed = Foundation::DistributedNotificationCenter::defaultCenter();
  distributedNotificationsObservations_.push_back(distributed.addObserver(
      "com.apple.screenIsLocked", std::nullopt, [weak](const Foundation::DistributedNotification&) {
        onMainActor(weak, [](Closures& closures) {
          if (closures.onScreenLock) closures.onScreenLock();
        });
      }));
  distributedNotificationsObservations_.push_back(distributed.addObserver(
      "com.apple.screenIsUnlocked", std::nullopt, [weak](const Foundation::DistributedNotification&) {
        onMainActor(weak, [](Closures& closures) {
          if (closures.onScreenUnlock) closures.onScreenUnlock();
        });
      }));
  // The centre is set only when a workspace was installed; without one, just lock and unlock are
  // observed.
  if (workspaceCenter_) {
    workspaceObservations_.push_back(
        workspaceCenter_->addObserver(Foundation::Notification::Name(AppKit::NSWorkspaceWillSleepNotification), nullptr,
                                      [weak](const Foundation::Notification&) {
                                        onMainActor(weak, [](Closures& closures) {
                                          if (closures.onSleep) closures.onSleep();
                                        });
                                      }));
  }
}

EventObservation::~EventObservation() {
  // Tokens exist only if the centre was set, so without a workspace the loop body never runs.
  for (const auto& token : workspaceObservations_) workspaceCenter_->removeObserver(token);
  distributedNotificationsObservations_.clear();
}

}  // namespace tolvane::HyperKey::Workspace
