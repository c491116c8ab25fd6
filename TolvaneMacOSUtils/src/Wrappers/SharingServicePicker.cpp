#include "TolvaneMacOSUtils/Wrappers/SharingServicePicker.hpp"

#include <any>
#include <optional>
#include <utility>

#include "AppKit/PrivateApi.hpp"
#include "Dispatch/MainThreadPrecondition.hpp"
#include "Foundation/NSException.hpp"
#include "Foundation/NoDestructor.hpp"

namespace tolvane {

namespace {

// Records the services the picker proposes (the latest list) and returns
// them unchanged. Lives for one listing.
class SharingServicesCaptureDelegate final : public AppKit::NSSharingServicePickerDelegate {
 public:
  std::vector<std::shared_ptr<AppKit::NSSharingService>> sharingServicesForItems(
      AppKit::NSSharingServicePicker& /*picker*/, const std::vector<AppKit::NSSharingItem>& /*items*/,
      std::vector<std::shared_ptr<AppKit::NSSharingService>> proposed) override {
    services = proposed;
    return proposed;
  }

  std::vector<std::shared_ptr<AppKit::NSSharingService>> services;
};

// The picker's private "menu", read inside the exception catcher: nothing
// when the key is missing or holds no menu.
std::shared_ptr<AppKit::NSMenu> sharingPickerMenu(const AppKit::NSSharingServicePicker& picker) {
  try {
    auto value = AppKit::PrivateApi::shared().valueForKey("NSSharingServicePicker", picker, "menu");
    if (const auto* menu = std::any_cast<std::shared_ptr<AppKit::NSMenu>>(&value)) return *menu;
  } catch (const Foundation::NSException&) {
    // Not on this system: the caller keeps the standard form.
  }
  return nullptr;
}

}  // namespace

const std::shared_ptr<SharingService>& SharingService::shared() {
  static Foundation::NoDestructor<std::shared_ptr<SharingService>> instance(std::make_shared<SharingService>());
  return *instance;
}

std::shared_ptr<AppKit::NSSharingServicePicker> SharingService::picker(std::vector<AppKit::NSSharingItem> items) {
  Dispatch::preconditionMainThread("SharingService");
  auto made = std::make_shared<AppKit::NSSharingServicePicker>(std::move(items));
  made->setDelegate(shared_from_this());
  return made;
}

std::vector<std::shared_ptr<AppKit::NSSharingService>> SharingService::sharingServices(
    std::vector<AppKit::NSSharingItem> items) {
  auto made = picker(std::move(items));
  auto capture = std::make_shared<SharingServicesCaptureDelegate>();
  made->setDelegate(capture);
  (void)made->standardShareMenuItem();
  (void)sharingPickerMenu(*made);
  // The picker called the delegate while it built them, on this thread.
  return capture->services;
}

std::shared_ptr<AppKit::NSMenuItem> SharingService::menuItem(std::vector<AppKit::NSSharingItem> items) {
  auto made = picker(std::move(items));
  auto item = made->standardShareMenuItem();
  auto menu = sharingPickerMenu(*made);
  if (!menu) return item;
  item->setAction(std::nullopt);
  item->setTarget(nullptr);
  item->setSubmenu(std::move(menu));
  return item;
}

std::shared_ptr<AppKit::NSSharingServiceDelegate> SharingService::delegateForSharingService(
    AppKit::NSSharingServicePicker& /*picker*/, const std::shared_ptr<AppKit::NSSharingService>& /*service*/) {
  return shared_from_this();
}

}  // namespace tolvane
