/*
 * Answers the permission, contacts and location calls of several frameworks by asking the world
 * about one process. A status call maps its argument to a permission kind and blocks on one
 * question; most requests send a message instead, and the decision is posted to the shared pool
 * before the caller's completion runs. Contact reads convert fetched cards to platform contacts.
 * The install function at the end puts these services, the calendar store, the geocoder and the
 * notification centre behind the process-wide calls, and keeps one subscription that announces
 * permission changes.
 */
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
#include "SimulatedDesktop/SimulatedGeocoder.hpp"
#include "SimulatedDesktop/SimulatedUserNotifications.hpp"
#include "SimulatedDesktop/WorldContacts.hpp"
#include "SimulatedDesktop/WorldLocation.hpp"
#include "SimulatedDesktop/WorldPermissions.hpp"
#include "SimulatedDesktop/WorldPrivacyRequests.hpp"

namespace SimulatedDesktop {

namespace {

PermissionKind eventKitKind(EventKit::EKEntityType type) {
  // Any type other than reminder is asked about as calendars.
  return type == EventKit::EKEntityType::reminder ? PermissionKind::reminders : PermissionKind::calendars;
}

// A fetched card as the platform's contact, with the keys that were asked
// for marked fetched.
Contacts::CNContact platformContact(FetchedContact fetched, const std::vector<std::string>& keys) {
  // The thumbnail starts as nullopt and is filled only when the card has one, so a missing image
  // stays distinct from empty data. The keys are only recorded: each field below is copied from
  // the card without checking whether its key was asked for.
  Contacts::CNContact contact{fetched.identifier, fetched.imageDataAvailable, std::nullopt, {}, keys};
  if (fetched.thumbnailImageData) contact.thumbnailImageData = std::move(fetched.thumbnailImageData->bytes());
  auto& card = fetched.card;
  auto& values = contact.values;
  // A card with no type counts as a person, and so does any text other than "organization".
  values.contactType = card.type.value_or("person") == "organization" ? Contacts::CNContactType::organization
                                                                      : Contacts::CNContactType::person;
  // Absent names become empty strings, so a caller cannot tell a missing name from an empty one by
  // its value.
  values.givenName = card.givenName.value_or("");
  values.familyName = card.familyName.value_or("");
  values.organizationName = card.organizationName.value_or("");
  auto texts = [](const std::optional<std::vector<ContactLabeledText>>& list) {
    std::vector<Contacts::CNLabeledValue<std::string>> converted;
    // A missing list becomes an empty temporary, which the loop keeps alive, so the result is
    // simply empty. The postal, social and message loops below rely on the same thing.
    for (const auto& entry : list.value_or(std::vector<ContactLabeledText>{})) {
      converted.push_back({entry.label, entry.value});
    }
    return converted;
  };
  values.phoneNumbers = texts(card.phoneNumbers);
  values.emailAddresses = texts(card.emailAddresses);
  values.urlAddresses = texts(card.urlAddresses);
  for (const auto& address : card.postalAddresses.value_or(std::vector<ContactAddress>{})) {
    values.postalAddresses.push_back(
        {address.label,
         {address.street.value_or(""), address.city.value_or(""), address.state.value_or(""),
          address.postalCode.value_or(""), address.country.value_or("")}});
  }
  for (const auto& profile : card.socialProfiles.value_or(std::vector<ContactProfile>{})) {
    values.socialProfiles.push_back(
        {profile.label, {profile.url.value_or(""), profile.username.value_or(""), profile.service.value_or("")}});
  }
  for (const auto& account : card.instantMessageAddresses.value_or(std::vector<ContactMessageAccount>{})) {
    values.instantMessageAddresses.push_back(
        {account.label, {account.username.value_or(""), account.service.value_or("")}});
  }
  return contact;
}

PermissionKind captureKind(const AVFoundation::AVMediaType& mediaType) {
  // Only the audio type means the microphone; every other media type is asked about as the camera.
  return mediaType == AVFoundation::AVMediaTypeAudio ? PermissionKind::microphone : PermissionKind::camera;
}

// Hands a decision to the shared pool: never on the world's queue, since
// the completion may ask the world again.
template <class F>
void later(F work) {
  // Posting never runs the work inside this call, even when the caller is already on a pool
  // thread.
  boost::asio::post(Dispatch::sharedThreadPool(),
                    [work = std::move(work), activity = Dispatch::RuntimeActivity::Token()]() mutable { work(); });
}

// The one question every status is: the world's status of a kind.
std::int64_t statusOf(const WorldLink& link, PermissionKey key) { return link.query(PermissionStatus{std::move(key)}); }

// The one request every prompt is: answered once the world's prompt is; a
// world that went away answers it refused.
void requestOf(const WorldLink& link, PermissionKey key, std::function<void(bool)> decided) {
  // Both handlers hold their own copy of the callback, because either may be the one that runs.
  // Each goes through later(), so the caller's code does not run on the thread that delivers the
  // world's answer.
  link.call(
      RequestPermission{std::move(key)}, [decided](bool granted) { later([decided, granted] { decided(granted); }); },
      [decided](const std::exception_ptr&) { later([decided] { decided(false); }); });
}

}  // namespace

SimulatedPrivacy::SimulatedPrivacy(std::shared_ptr<WorldLink> link, pid_t self) : link_(std::move(link)), self_(self) {
  if (!link_) throw std::invalid_argument("SimulatedPrivacy needs a world link");
}

EventKit::EKAuthorizationStatus SimulatedPrivacy::authorizationStatus(EventKit::EKEntityType type) const {
  // The world's number is returned as it stands, so the world has to answer in EventKit's own
  // numbering.
  return statusOf(*link_, PermissionKey{self_, eventKitKind(type)});
}

void SimulatedPrivacy::requestFullAccess(EventKit::EKEntityType type,
                                         EventKit::EKRequestAccessCompletion completion) const {
  // The error argument is null in every case: a refusal, or a world that went away, shows only as
  // granted being false.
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
  // The entity type is ignored, since contacts have a single permission kind here.
  return statusOf(*link_, PermissionKey{self_, PermissionKind::contacts});
}

void SimulatedPrivacy::requestAccess(Contacts::CNEntityType, Contacts::CNRequestAccessCompletion completion) const {
  requestOf(*link_, PermissionKey{self_, PermissionKind::contacts}, [completion = std::move(completion)](bool granted) {
    if (completion) completion(granted, nullptr);
  });
}

std::optional<Contacts::CNContact> SimulatedPrivacy::unifiedContact(const std::string& identifier,
                                                                    const std::vector<std::string>& keys) const {
  // Descriptors are reduced to plain keys once, and the same list goes into the question and the
  // contact, so the keys marked as fetched match those asked for.
  auto plainKeys = Contacts::keysOfDescriptors(keys);
  auto fetched = link_->query(FetchContact{self_, identifier, plainKeys});
  // An empty answer becomes nullopt. Unlike the enumeration below, this reply has no error code to
  // throw.
  if (!fetched) return std::nullopt;
  return platformContact(std::move(*fetched), plainKeys);
}

std::vector<Contacts::CNContact> SimulatedPrivacy::enumerateContacts(
    const Contacts::CNContactFetchRequest& request) const {
  auto plainKeys = Contacts::keysOfDescriptors(request.keysToFetch());
  // The sort order travels with the question as a number; the loop below does no sorting and keeps
  // the order of the answer.
  auto read = link_->query(EnumerateContacts{self_, plainKeys, static_cast<std::int64_t>(request.sortOrder())});
  if (read.errorCode != 0) throw Foundation::NSError(Contacts::CNErrorDomain, read.errorCode);
  std::vector<Contacts::CNContact> contacts;
  contacts.reserve(read.contacts.size());
  for (auto& fetched : read.contacts) contacts.push_back(platformContact(std::move(fetched), plainKeys));
  return contacts;
}

std::optional<std::vector<std::uint8_t>> SimulatedPrivacy::currentHistoryToken() const {
  // This and userSortOrder ask the same question and each take one field, so calling both reads
  // the state twice, and it may change in between.
  auto state = link_->query(ReadContactsStoreState{self_});
  if (!state.currentHistoryToken) return std::nullopt;
  return state.currentHistoryToken->bytes();
}

Contacts::CNContactSortOrder SimulatedPrivacy::userSortOrder() const {
  auto state = link_->query(ReadContactsStoreState{self_});
  // Only the value 3 selects the family name; 2, for example, gives the given name.
  return state.userSortOrder == 3 ? Contacts::CNContactSortOrder::familyName : Contacts::CNContactSortOrder::givenName;
}

Contacts::CNChangeHistoryEnumerator SimulatedPrivacy::changeHistory(
    const Contacts::CNChangeHistoryFetchRequest& request) const {
  std::optional<Foundation::Data> token;
  // Without a starting token the optional stays empty and goes to the world that way, which keeps
  // "no token" distinct from a token of zero bytes.
  if (request.startingToken()) token = Foundation::Data(*request.startingToken());
  auto plainKeys = Contacts::keysOfDescriptors(request.additionalContactKeyDescriptors());
  auto read = link_->query(FetchContactHistory{self_, std::move(token), plainKeys, request.includeGroupChanges()});
  if (read.errorCode != 0) throw Foundation::NSError(Contacts::CNErrorDomain, read.errorCode);
  using Kind = Contacts::CNChangeHistoryEvent::Kind;
  Contacts::CNChangeHistoryEnumerator enumerator;
  // Set even when there are no events, so the caller still gets a token to start its next fetch
  // from.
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
      // A kind name that matches none of the four above is read as addGroup.
      converted.kind = Kind::addGroup;
    }
    converted.contactIdentifier = event.identifier;
    // The identifier is copied for every event, but the contact only when the event carries one.
    if (event.contact) converted.contact = platformContact(std::move(*event.contact), plainKeys);
    enumerator.value.push_back(std::move(converted));
  }
  return enumerator;
}

CoreLocation::CLAuthorizationStatus SimulatedPrivacy::authorizationStatus() const {
  // The number is cast without translation, so the world has to answer in the numbering of
  // CLAuthorizationStatus.
  return static_cast<CoreLocation::CLAuthorizationStatus>(
      statusOf(*link_, PermissionKey{self_, PermissionKind::location}));
}

void SimulatedPrivacy::requestWhenInUseAuthorization(std::function<void()> decided) const {
  // The decision itself is dropped: the callback only says that one was reached, and the caller
  // can read it with authorizationStatus().
  requestOf(*link_, PermissionKey{self_, PermissionKind::location}, [decided = std::move(decided)](bool) {
    if (decided) decided();
  });
}

void SimulatedPrivacy::requestLocation(double /*desiredAccuracy*/, CoreLocation::CLLocationDelivery delivered) const {
  if (!delivered) return;
  // The question itself runs on the pool, so the caller does not wait for the fix. The task holds
  // the link and the process id rather than this object, which may therefore be destroyed before
  // the task runs.
  boost::asio::post(Dispatch::sharedThreadPool(), [link = link_, self = self_, delivered = std::move(delivered),
                                                   activity = Dispatch::RuntimeActivity::Token()] {
    auto reading = link->query(ReadLocationFix{self});
    if (!reading.fix) {
      // A failure delivers an empty list with an error, a fix one location with a null error.
      delivered({}, std::make_shared<Foundation::NSError>(CoreLocation::kCLErrorDomain, reading.errorCode));
      return;
    }
    const auto& fix = *reading.fix;
    // A fix that gives no accuracy is reported as accurate to 5 metres.
    auto accuracy = fix.horizontalAccuracy.value_or(5);
    // In Core Location a negative vertical accuracy, course or speed means that the value is not
    // valid, so the altitude of 0 is no measurement. The timestamp is the time of delivery, not
    // one taken from the world.
    delivered(
        {CoreLocation::CLLocation({fix.latitude, fix.longitude}, 0, accuracy, -1, -1, -1, Foundation::Date::now())},
        nullptr);
  });
}

std::int32_t SimulatedPrivacy::determinePermissionToAutomate(const std::string& bundleIdentifier, std::uint32_t,
                                                             std::uint32_t, bool askUserIfNeeded) const {
  // The key includes the target's bundle identifier, so the decision is looked up per target
  // application. The event class and event ID play no part in it.
  return link_->query(
      DeterminePermissionToAutomate{{self_, PermissionKind::automation, bundleIdentifier}, askUserIfNeeded});
}

bool SimulatedPrivacy::preflightScreenCaptureAccess() const {
  // Only the authorized status counts as access; any other status reads as false.
  return statusOf(*link_, PermissionKey{self_, PermissionKind::screenCapture}) == kTCCAuthorized;
}

bool SimulatedPrivacy::requestScreenCaptureAccess() const {
  // Returns the world's answer directly, so this request blocks the caller, unlike those that take
  // a completion.
  return link_->query(RequestScreenCaptureAccess{{self_, PermissionKind::screenCapture}});
}

namespace {

// The subscription that announces changes: replaced by each install, never
// destroyed (a delivery may run while the process exits).
struct Announcer {
  // Guards the swap of the subscription, since installs may run on different threads.
  std::mutex mutex;
  WorldSubscription subscription;
};

Announcer& announcer() {
  static Foundation::NoDestructor<Announcer> shared;
  return *shared;
}

}  // namespace

void installPrivacy(const std::shared_ptr<WorldLink>& link, pid_t self) {
  // Built first, so that a null link throws here before any service has been replaced. This one
  // object then serves all the permission and contacts calls, while the calendar store and the
  // geocoder are separate objects over the same link and process.
  auto privacy = std::make_shared<SimulatedPrivacy>(link, self);
  EventKit::installEventKitService(privacy);
  EventKit::installEventKitStoreService(std::make_shared<SimulatedCalendarStore>(link, self));
  AVFoundation::installCaptureAuthorizationService(privacy);
  Contacts::installContactsService(privacy);
  CoreLocation::installLocationService(privacy);
  MapKit::installGeocodingService(std::make_shared<SimulatedGeocoder>(link, self));
  ApplicationServices::installPermissionService(privacy);
  installUserNotifications(link, self);
  // Subscribed before the old subscription is taken out, so no change falls between the two,
  // though one may be announced twice during the overlap. The notification carries only its name,
  // so a listener has to ask for the status again to learn what changed.
  auto subscription = link->subscribeToKinds(
      {"permissionChanged"}, Dispatch::sharedThreadPool().get_executor(),
      [](const WorldEvent& /*permissionChanged*/) { Dispatch::notify_post("com.apple.tcc.access.changed"); });
  // Declared outside the block so that the old subscription outlives the lock guard. On the first
  // install it receives an empty one.
  WorldSubscription previous;
  {
    auto& shared = announcer();
    std::lock_guard lock(shared.mutex);
    previous = std::exchange(shared.subscription, std::move(subscription));
  }
  // Ended outside the lock: ending waits for nothing, but may call back.
}

}  // namespace SimulatedDesktop
