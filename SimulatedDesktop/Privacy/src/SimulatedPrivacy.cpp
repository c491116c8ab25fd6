#include "SimulatedDesktop/SimulatedPrivacy.hpp"

#include <boost/asio/post.hpp>

#include <mutex>
#include <stdexcept>
#include <utility>

#include "Dispatch/Notify.hpp"
#include "Dispatch/RuntimeActivity.hpp"
#include "Dispatch/SharedThreadPool.hpp"
#include "Foundation/NoDestructor.hpp"
#include "SimulatedDesktop/SimulatedCalendarStore.hpp"
#include "SimulatedDesktop/SimulatedUserNotifications.hpp"
#include "SimulatedDesktop/WorldContacts.hpp"
#include "SimulatedDesktop/WorldPermissions.hpp"
#include "SimulatedDesktop/WorldPrivacyRequests.hpp"

namespace SimulatedDesktop {

namespace {

PermissionKind eventKitKind(EventKit::EKEntityType type) {
  return type == EventKit::EKEntityType::reminder ? PermissionKind::reminders : PermissionKind::calendars;
}

PermissionKind captureKind(const AVFoundation::AVMediaType& mediaType) {
  return mediaType == AVFoundation::AVMediaTypeAudio ? PermissionKind::microphone : PermissionKind::camera;
}

// Hands a decision to the shared pool: never on the world's queue, since
// the completion may ask the world again.
template <class F>
void later(F work) {
  boost::asio::post(Dispatch::sharedThreadPool(),
                    [work = std::move(work), activity = Dispatch::RuntimeActivity::Token()]() mutable { work(); });
}

// The one question every status is: the world's status of a kind.
std::int64_t statusOf(const WorldLink& link, PermissionKey key) { return link.query(PermissionStatus{std::move(key)}); }

// The one request every prompt is: answered once the world's prompt is; a
// world that went away answers it refused.
void requestOf(const WorldLink& link, PermissionKey key, std::function<void(bool)> decided) {
  link.call(
      RequestPermission{std::move(key)}, [decided](bool granted) { later([decided, granted] { decided(granted); }); },
      [decided](const std::exception_ptr&) { later([decided] { decided(false); }); });
}

}  // namespace

SimulatedPrivacy::SimulatedPrivacy(std::shared_ptr<WorldLink> link, pid_t self) : link_(std::move(link)), self_(self) {
  if (!link_) throw std::invalid_argument("SimulatedPrivacy needs a world link");
}

EventKit::EKAuthorizationStatus SimulatedPrivacy::authorizationStatus(EventKit::EKEntityType type) const {
  return statusOf(*link_, PermissionKey{self_, eventKitKind(type)});
}

void SimulatedPrivacy::requestFullAccess(EventKit::EKEntityType type,
                                         EventKit::EKRequestAccessCompletion completion) const {
  requestOf(*link_, PermissionKey{self_, eventKitKind(type)}, [completion = std::move(completion)](bool granted) {
    if (completion) completion(granted, nullptr);
  });
}

AVFoundation::AVAuthorizationStatus SimulatedPrivacy::authorizationStatus(
    const AVFoundation::AVMediaType& mediaType) const {
  return statusOf(*link_, PermissionKey{self_, captureKind(mediaType)});
}

void SimulatedPrivacy::requestAccess(const AVFoundation::AVMediaType& mediaType,
                                     AVFoundation::AVRequestAccessCompletion completion) const {
  requestOf(*link_, PermissionKey{self_, captureKind(mediaType)}, [completion = std::move(completion)](bool granted) {
    if (completion) completion(granted);
  });
}

Contacts::CNAuthorizationStatus SimulatedPrivacy::authorizationStatus(Contacts::CNEntityType) const {
  return statusOf(*link_, PermissionKey{self_, PermissionKind::contacts});
}

void SimulatedPrivacy::requestAccess(Contacts::CNEntityType, Contacts::CNRequestAccessCompletion completion) const {
  requestOf(*link_, PermissionKey{self_, PermissionKind::contacts}, [completion = std::move(completion)](bool granted) {
    if (completion) completion(granted, nullptr);
  });
}

std::optional<Contacts::CNContact> SimulatedPrivacy::unifiedContact(const std::string& identifier,
                                                                    const std::vector<std::string>& keys) const {
  auto fetched = link_->query(FetchContact{self_, identifier, keys});
  if (!fetched) return std::nullopt;
  Contacts::CNContact contact{fetched->identifier, fetched->imageDataAvailable, std::nullopt};
  if (fetched->thumbnailImageData) contact.thumbnailImageData = std::move(fetched->thumbnailImageData->bytes());
  return contact;
}

Contacts::CNChangeHistoryEnumerator SimulatedPrivacy::changeHistory(
    const Contacts::CNChangeHistoryFetchRequest& request) const {
  std::optional<Foundation::Data> token;
  if (request.startingToken()) token = Foundation::Data(*request.startingToken());
  auto read = link_->query(FetchContactHistory{self_, std::move(token), request.additionalContactKeyDescriptors(),
                                               request.includeGroupChanges()});
  if (read.errorCode != 0) throw Foundation::NSError(Contacts::CNErrorDomain, read.errorCode);
  using Kind = Contacts::CNChangeHistoryEvent::Kind;
  Contacts::CNChangeHistoryEnumerator enumerator;
  enumerator.currentHistoryToken = read.currentHistoryToken.bytes();
  for (auto& event : read.events) {
    Contacts::CNChangeHistoryEvent converted;
    if (event.kind == "addContact") {
      converted.kind = Kind::addContact;
    } else if (event.kind == "updateContact") {
      converted.kind = Kind::updateContact;
    } else if (event.kind == "deleteContact") {
      converted.kind = Kind::deleteContact;
    } else if (event.kind == "dropEverything") {
      converted.kind = Kind::dropEverything;
    } else {
      converted.kind = Kind::addGroup;
    }
    converted.contactIdentifier = event.identifier;
    if (event.contact) {
      converted.contact =
          Contacts::CNContact{event.contact->identifier, event.contact->imageDataAvailable, std::nullopt};
      if (event.contact->thumbnailImageData) {
        converted.contact->thumbnailImageData = event.contact->thumbnailImageData->bytes();
      }
    }
    enumerator.value.push_back(std::move(converted));
  }
  return enumerator;
}

CoreLocation::CLAuthorizationStatus SimulatedPrivacy::authorizationStatus() const {
  return static_cast<CoreLocation::CLAuthorizationStatus>(
      statusOf(*link_, PermissionKey{self_, PermissionKind::location}));
}

void SimulatedPrivacy::requestWhenInUseAuthorization(std::function<void()> decided) const {
  requestOf(*link_, PermissionKey{self_, PermissionKind::location}, [decided = std::move(decided)](bool) {
    if (decided) decided();
  });
}

std::int32_t SimulatedPrivacy::determinePermissionToAutomate(const std::string& bundleIdentifier, std::uint32_t,
                                                             std::uint32_t, bool askUserIfNeeded) const {
  return link_->query(
      DeterminePermissionToAutomate{{self_, PermissionKind::automation, bundleIdentifier}, askUserIfNeeded});
}

bool SimulatedPrivacy::preflightScreenCaptureAccess() const {
  return statusOf(*link_, PermissionKey{self_, PermissionKind::screenCapture}) == kTCCAuthorized;
}

bool SimulatedPrivacy::requestScreenCaptureAccess() const {
  return link_->query(RequestScreenCaptureAccess{{self_, PermissionKind::screenCapture}});
}

namespace {

// The subscription that announces changes: replaced by each install, never
// destroyed (a delivery may run while the process exits).
struct Announcer {
  std::mutex mutex;
  WorldSubscription subscription;
};

Announcer& announcer() {
  static Foundation::NoDestructor<Announcer> shared;
  return *shared;
}

}  // namespace

void installPrivacy(const std::shared_ptr<WorldLink>& link, pid_t self) {
  auto privacy = std::make_shared<SimulatedPrivacy>(link, self);
  EventKit::installEventKitService(privacy);
  EventKit::installEventKitStoreService(std::make_shared<SimulatedCalendarStore>(link, self));
  AVFoundation::installCaptureAuthorizationService(privacy);
  Contacts::installContactsService(privacy);
  CoreLocation::installLocationService(privacy);
  ApplicationServices::installPermissionService(privacy);
  installUserNotifications(link, self);
  auto subscription = link->subscribeToKinds(
      {"permissionChanged"}, Dispatch::sharedThreadPool().get_executor(),
      [](const WorldEvent& /*permissionChanged*/) { Dispatch::notify_post("com.apple.tcc.access.changed"); });
  WorldSubscription previous;
  {
    auto& shared = announcer();
    std::lock_guard lock(shared.mutex);
    previous = std::exchange(shared.subscription, std::move(subscription));
  }
  // Ended outside the lock: ending waits for nothing, but may call back.
}

}  // namespace SimulatedDesktop
