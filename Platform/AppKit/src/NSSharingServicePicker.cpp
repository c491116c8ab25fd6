/*
 * Offers sharing services for a list of items and carries out the chosen one through an installed
 * backend. services() turns the items into kinds, gets proposals from the backend and lets the
 * delegate change them; menu() makes an item of each, whose handler leads through choose() to
 * performWithItems(). The backend sits in an atomic pointer that may be empty, while the sharing
 * itself is bound to the main thread. Delegates are held weakly, so someone else must own them.
 */
#include "AppKit/NSSharingServicePicker.hpp"

#include <any>
#include <atomic>
#include <utility>

#include "AppKit/PrivateApi.hpp"
#include "Dispatch/MainThreadPrecondition.hpp"
#include "Foundation/NoDestructor.hpp"

namespace AppKit {

namespace {

// Never destroyed: a pool thread may ask while the process exits.
std::atomic<std::shared_ptr<const NSSharingServiceBackend>>& sharingBackend() {
  static Foundation::NoDestructor<std::atomic<std::shared_ptr<const NSSharingServiceBackend>>> backend;
  return *backend;
}

}  // namespace

namespace private_api_detail {

// The picker's private key "menu".
void defineSharingServicePickerKeys(PrivateApi& api) {
  api.defineKey<NSSharingServicePicker>("NSSharingServicePicker", "menu", [](const NSSharingServicePicker& picker) {
    // The key builds the menu, as the platform's does: a read asks the
    // delegate for the services.
    return std::any(const_cast<NSSharingServicePicker&>(picker).menu());
  });
}

}  // namespace private_api_detail

std::string sharingItemKind(const NSSharingItem& item) {
  // The numbers follow the order of the alternatives in NSSharingItem, so reordering that variant
  // changes the kinds sent to the backend.
  switch (item.index()) {
    case 0:
      return "url";
    case 1:
      return "text";
    default:
      return "image";
  }
}

void installSharingServiceBackend(std::shared_ptr<const NSSharingServiceBackend> backend) {
  sharingBackend().store(std::move(backend));
}

NSSharingService::NSSharingService(const NSSharingServiceDescription& description)
    : name_(description.name), title_(description.title) {
  // An icon without a positive size or without pixels leaves image_ null; the name and title are
  // already set by then.
  if (description.iconWidth <= 0 || description.iconHeight <= 0 || description.iconPixels.empty()) return;
  image_ = std::make_shared<const NSSharingServiceImage>(
      NSSharingServiceImage{description.iconWidth, description.iconHeight, description.iconPixels});
}

std::shared_ptr<NSSharingService> NSSharingService::named(const std::string& name) {
  Dispatch::preconditionMainThread("NSSharingService");
  auto backend = sharingBackend().load();
  if (!backend) return nullptr;
  auto found = backend->serviceNamed(name);
  // An unknown name and an absent backend look the same to the caller: both give null.
  if (!found) return nullptr;
  return std::make_shared<NSSharingService>(*found);
}

const Foundation::KeyValueCodingTable& NSSharingService::keyValueCodingTable() const {
  static const Foundation::NoDestructor<Foundation::KeyValueCodingTable> table(
      Foundation::KeyValueCodingTable{Foundation::KeyValueCodingTable::readOnly("name", &NSSharingService::nameValue)});
  return *table;
}

void NSSharingService::performWithItems(const std::vector<NSSharingItem>& items) {
  Dispatch::preconditionMainThread("NSSharingService");
  // Locked once for the whole call, so the delegate that hears of the start also lives to hear the
  // outcome.
  auto delegate = delegate_.lock();
  if (delegate) delegate->willShareItems(*this, items);
  auto backend = sharingBackend().load();
  // A service without a name is shared under its title. The backend gets the number of items, not
  // the items, and an absent backend counts as a failure.
  bool shared = backend && backend->share(name_.value_or(title_), items.size());
  if (!delegate) return;
  if (shared) {
    delegate->didShareItems(*this, items);
  } else {
    delegate->didFailToShareItems(*this, items, std::make_shared<Foundation::NSError>("NSCocoaErrorDomain", 3072));
  }
}

std::shared_ptr<NSMenuItem> NSSharingServicePicker::standardShareMenuItem() {
  Dispatch::preconditionMainThread("NSSharingServicePicker");
  // The platform asks for the services while it builds the item.
  (void)services();
  return std::make_shared<NSMenuItem>("Share", "_showSharingServicePicker:");
}

std::vector<std::shared_ptr<NSSharingService>> NSSharingServicePicker::services() {
  Dispatch::preconditionMainThread("NSSharingServicePicker");
  std::vector<std::shared_ptr<NSSharingService>> proposed;
  // With no items the backend is not asked, yet the delegate below still is and may supply
  // services of its own.
  if (auto backend = sharingBackend().load(); backend && !items_.empty()) {
    std::vector<std::string> kinds;
    kinds.reserve(items_.size());
    for (const auto& item : items_) kinds.push_back(sharingItemKind(item));
    for (const auto& description : backend->proposedServices(kinds)) {
      proposed.push_back(std::make_shared<NSSharingService>(description));
    }
  }
  auto delegate = delegate_.lock();
  if (!delegate) return proposed;
  // The delegate's answer replaces the proposals, so it can add, reorder or remove services.
  return delegate->sharingServicesForItems(*this, items_, std::move(proposed));
}

std::shared_ptr<NSMenu> NSSharingServicePicker::menu() {
  // Built afresh on each call, which asks the backend and delegate again. The handlers need
  // shared_from_this(), so a shared_ptr must own the picker.
  auto menu = std::make_shared<NSMenu>("Share");
  for (const auto& service : services()) {
    auto item = std::make_shared<NSMenuItem>(service->title());
    // The item keeps its picker, as the platform's menu does; the picker
    // does not keep the menu, so nothing holds itself.
    item->setHandler(
        [picker = shared_from_this(), service](const std::shared_ptr<NSMenuItem>&) { picker->choose(service); });
    menu->addItem(std::move(item));
  }
  return menu;
}

void NSSharingServicePicker::choose(const std::shared_ptr<NSSharingService>& service) {
  Dispatch::preconditionMainThread("NSSharingServicePicker");
  if (!service) return;
  if (auto delegate = delegate_.lock()) {
    delegate->didChooseSharingService(*this, service);
    // Set before the service performs, or its delegate would miss the notices of that sharing.
    // This also replaces a delegate set earlier.
    service->setDelegate(delegate->delegateForSharingService(*this, service));
  }
  // Reached without a picker delegate too; the service then keeps whatever delegate it had.
  service->performWithItems(items_);
}

void NSSharingServicePicker::showRelativeToRect(Foundation::CGRect rect, const NSView& /*view*/,
                                                NSRectEdge preferredEdge) {
  Dispatch::preconditionMainThread("NSSharingServicePicker");
  // The system's sheet is its own; the seam hears where it shows.
  if (auto backend = sharingBackend().load()) backend->pickerShown(items_.size(), rect, preferredEdge);
}

}  // namespace AppKit
