#pragma once

#include <sys/types.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "AVFoundation/AVCaptureDevice.hpp"
#include "ApplicationServices/PermissionService.hpp"
#include "Contacts/CNContactStore.hpp"
#include "CoreLocation/CLLocationManager.hpp"
#include "EventKit/EKEventStore.hpp"
#include "SimulatedDesktop/WorldLink.hpp"

namespace SimulatedDesktop {

// The frameworks' permission calls over the world (`WorldPermissions`) for
// process `self`: the calendar store, capture devices, contacts (and the
// contacts store's fetch, `WorldContacts`), location,
// the Apple-event permission and screen capture. Each status is one
// synchronous question; each request one message whose completion runs on
// the shared pool once the world's prompt is answered. Any thread; shares
// the link.
class SimulatedPrivacy final : public EventKit::EventKitService,
                               public AVFoundation::CaptureAuthorizationService,
                               public Contacts::ContactsService,
                               public CoreLocation::LocationService,
                               public ApplicationServices::PermissionService {
 public:
  SimulatedPrivacy(std::shared_ptr<WorldLink> link, pid_t self);

  EventKit::EKAuthorizationStatus authorizationStatus(EventKit::EKEntityType type) const override;
  void requestFullAccess(EventKit::EKEntityType type, EventKit::EKRequestAccessCompletion completion) const override;

  AVFoundation::AVAuthorizationStatus authorizationStatus(const AVFoundation::AVMediaType& mediaType) const override;
  void requestAccess(const AVFoundation::AVMediaType& mediaType,
                     AVFoundation::AVRequestAccessCompletion completion) const override;

  Contacts::CNAuthorizationStatus authorizationStatus(Contacts::CNEntityType type) const override;
  void requestAccess(Contacts::CNEntityType type, Contacts::CNRequestAccessCompletion completion) const override;
  // The world's contacts store (`WorldContacts`), for this process.
  std::optional<Contacts::CNContact> unifiedContact(const std::string& identifier,
                                                    const std::vector<std::string>& keys) const override;
  Contacts::CNChangeHistoryEnumerator changeHistory(
      const Contacts::CNChangeHistoryFetchRequest& request) const override;
  std::vector<Contacts::CNContact> enumerateContacts(const Contacts::CNContactFetchRequest& request) const override;
  std::optional<std::vector<std::uint8_t>> currentHistoryToken() const override;
  Contacts::CNContactSortOrder userSortOrder() const override;

  CoreLocation::CLAuthorizationStatus authorizationStatus() const override;
  void requestWhenInUseAuthorization(std::function<void()> decided) const override;
  // The world's fix (`WorldLocation`), or its failure code, on the pool.
  void requestLocation(double desiredAccuracy, CoreLocation::CLLocationDelivery delivered) const override;

  std::int32_t determinePermissionToAutomate(const std::string& bundleIdentifier, std::uint32_t eventClass,
                                             std::uint32_t eventID, bool askUserIfNeeded) const override;
  bool preflightScreenCaptureAccess() const override;
  bool requestScreenCaptureAccess() const override;

 private:
  std::shared_ptr<WorldLink> link_;
  pid_t self_;
};

// Installs `SimulatedPrivacy` behind the five frameworks' calls and
// announces each change of a permission the world journals
// ("permissionChanged") on the process's notify centre as
// "com.apple.tcc.access.changed". A later call replaces both.
void installPrivacy(const std::shared_ptr<WorldLink>& link, pid_t self);

}  // namespace SimulatedDesktop
