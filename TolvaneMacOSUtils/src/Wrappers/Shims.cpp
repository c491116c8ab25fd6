#include "TolvaneMacOSUtils/Wrappers/Shims.hpp"

#include <utility>

namespace tolvane {

namespace CNContactStore {

ContactsChangeHistoryResult changesSinceToken(const Contacts::CNContactStore& store,
                                              std::optional<std::vector<std::uint8_t>> token,
                                              std::vector<std::string> keys) {
  Contacts::CNChangeHistoryFetchRequest request;
  request.setStartingToken(std::move(token));
  request.setShouldUnifyResults(true);
  request.setIncludeGroupChanges(false);
  request.setAdditionalContactKeyDescriptors(std::move(keys));
  Foundation::AnyError error;
  auto enumerator = store.enumeratorForChangeHistoryFetchRequest(request, error);
  if (!enumerator) {
    if (error) error->raise();
    throw Foundation::NSError(Contacts::CNErrorDomain, Contacts::CNErrorCodeAuthorizationDenied);
  }
  ContactsChangeHistoryResult result;
  using Kind = Contacts::CNChangeHistoryEvent::Kind;
  for (auto& event : enumerator->value) {
    if (event.kind == Kind::dropEverything) {
      // Later events are not read.
      result.didDropEverything = true;
      break;
    }
    if ((event.kind == Kind::addContact || event.kind == Kind::updateContact) && event.contact) {
      result.upsertedContacts.push_back(std::move(*event.contact));
    } else if (event.kind == Kind::deleteContact) {
      result.deletedContactIdentifiers.push_back(std::move(event.contactIdentifier));
    }
  }
  result.currentHistoryToken = std::move(enumerator->currentHistoryToken);
  return result;
}

}  // namespace CNContactStore

namespace NSImage {

std::shared_ptr<AppKit::NSImage> imageWithIconRef(const Carbon::IconRef& iconRef) {
  if (!iconRef) return nullptr;
  // An icon family's standard size.
  constexpr double kIconPoints = 32;
  auto image = std::make_shared<AppKit::NSImage>(Foundation::CGSize{kIconPoints, kIconPoints});
  AppKit::NSImageRep picture;
  picture.kind = AppKit::NSImageRep::Kind::bitmap;
  picture.size = Foundation::CGSize{kIconPoints, kIconPoints};
  picture.path = iconRef->path;
  image->addRepresentation(std::move(picture));
  return image;
}

}  // namespace NSImage

}  // namespace tolvane
