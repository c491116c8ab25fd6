/*
 * Draws the icons of the status item, its menu entries and its error state. An icon's JSON text is
 * decoded, sent to the renderImage service and returned as a base64 data URL, from which an image
 * is built. Images of the status item and menu entries share one cache keyed by icon text,
 * appearance and scale, which is asked before a request is made. Rendering is asynchronous, so
 * after a wait the code checks again whether the status item still exists. A failed render is
 * logged; it clears the status item's image but leaves a menu entry as it was.
 */
#include <charconv>
#include <cmath>
#include <utility>

#include "AppKit/NSApplication.hpp"
#include "AppKit/NSScreen.hpp"
#include "Foundation/Data.hpp"
#include "Foundation/NoDestructor.hpp"
#include "ImageIO/CGImageSource.hpp"
#include "TolvaneDesktopApp/MenuBarExtras/MenuBarExtraController.hpp"
#include "TolvaneDesktopApp/MenuBarExtras/MenuBarExtraServices.hpp"
#include "TolvaneDesktopApp/Records/Log+MenuBar.hpp"
#include "TolvaneIPC/JSON.hpp"
#include "TolvaneKit/Concurrency/MainActor+Task.hpp"
#include "TolvaneLog/Logger.hpp"
#include "TolvaneMacOSUI/NSAppearance+IsDark.hpp"

namespace tolvane {

namespace {

// The icon text as the controller reads it: `extensionPath` may be missing.
struct MenuBarExtraSerializedIcon {
  std::string raw;
  std::optional<std::string> extensionPath;
  // True makes the status item show the icon in its own colours; false makes it a template image.
  bool hasTintColor = false;
};
// Boost.Describe knows just the members listed here, so a new field has to be added to this list
// too.
BOOST_DESCRIBE_STRUCT(MenuBarExtraSerializedIcon, (), (raw, extensionPath, hasTintColor))

std::optional<MenuBarExtraSerializedIcon> decodeSerializedIcon(std::string_view text) {
  // A decoding exception becomes an empty result; the callers log it with their own item id.
  try {
    return JSON::decoder().decode<MenuBarExtraSerializedIcon>(text);
  } catch (...) {
    return std::nullopt;
  }
}

void logIconRecord(Log::Level level, std::string message, Foundation::AnyError error,
                   std::vector<std::pair<std::string, std::string>> metadata) {
  Log::logger::log(Log::Domains::MenuBar{}, level, std::move(message), std::move(error), false,
                   [&metadata](Log::MessageEvent& event) {
                     for (const auto& entry : metadata) event.metadata().set(entry.first, entry.second);
                   });
}

// The text goes into the render request and into the cache key, so both change together when a
// name is edited.
const char* appearanceName(bool isDark) { return isDark ? "dark" : "light"; }

// Menu items follow the system style: "AppleInterfaceStyle" when it holds a
// text, else the application's appearance.
bool systemStyleIsDark() {
  // A stored text decides by itself: "Dark" is dark and other text is light. A missing value or
  // one that is not text falls through to the application's appearance.
  if (auto defaults = MenuBarExtras::menuBarExtraDefaults()) {
    if (auto style = defaults->objectForKey(MacOSUI::NSAppearance::kInterfaceStyleKey)) {
      if (const auto* text = std::get_if<std::string>(&style->storage)) return *text == "Dark";
    }
  }
  auto appearance = AppKit::NSAppearance::applicationEffectiveAppearance();
  return appearance && MacOSUI::NSAppearance::isDark(*appearance);
}

Foundation::AnyError currentRequestError() { return Foundation::currentError(); }

}  // namespace

MenuBarExtraImageCache& MenuBarExtraImageCache::shared() {
  // Never destroyed: main-actor tasks may still reach it at exit.
  static Foundation::NoDestructor<MenuBarExtraImageCache> cache;
  return *cache;
}

// A lookup does not touch the order: eviction goes by when a key was first stored, not by when it
// was last used.
std::shared_ptr<AppKit::NSImage> MenuBarExtraImageCache::object(const std::string& key) const {
  auto found = images_.find(key);
  return found == images_.end() ? nullptr : found->second;
}

// The map and the order list hold the same keys, each key once in the list. Replacing an image
// therefore returns before the push and keeps the key's old place.
void MenuBarExtraImageCache::setObject(std::shared_ptr<AppKit::NSImage> image, const std::string& key) {
  auto [entry, inserted] = images_.insert_or_assign(key, std::move(image));
  (void)entry;
  if (!inserted) return;
  order_.push_back(key);
  // The new key sits at the back, so the oldest one goes first. Both containers are trimmed
  // together to stay in step.
  while (order_.size() > kCountLimit) {
    images_.erase(order_.front());
    order_.erase(order_.begin());
  }
}

void MenuBarExtraImageCache::removeAllObjectsForTesting() {
  images_.clear();
  order_.clear();
}

// Icon text X in dark mode at scale 2 gives "X|dark|2.0", and at scale 1.5 "X|dark|1.5". Whole
// scales get one decimal, others the shortest text that reads back to the same number.
std::string MenuBarExtraImageCache::key(std::string_view icon, bool isDark, double scale) {
  std::string text;
  // Below 1e15 a whole number has at most 15 digits, so with sign and ".0" it takes 18 of the 32
  // characters. Larger or non-finite values use the other branch, whose shortest form also fits.
  if (std::isfinite(scale) && scale == std::floor(scale) && std::fabs(scale) < 1e15) {
    char buffer[32];
    auto end = std::to_chars(buffer, buffer + sizeof buffer, scale, std::chars_format::fixed, 1).ptr;
    text.assign(buffer, end);
  } else {
    char buffer[32];
    auto end = std::to_chars(buffer, buffer + sizeof buffer, scale).ptr;
    text.assign(buffer, end);
  }
  return std::string(icon) + "|" + appearanceName(isDark) + "|" + text;
}

// Reads what follows the first comma: for "data:image/png;base64,AAAA" it decodes "AAAA" and does
// not look at the prefix. A missing comma, bad base64 or undecodable picture gives null, which the
// callers log.
std::shared_ptr<AppKit::NSImage> menuBarExtraImage(std::string_view dataURL) {
  auto comma = dataURL.find(',');
  if (comma == std::string_view::npos) return nullptr;
  auto bytes = Foundation::Data::fromBase64(dataURL.substr(comma + 1));
  if (!bytes) return nullptr;
  auto source = ImageIO::CGImageSourceCreateWithData(std::span<const std::uint8_t>(bytes->data(), bytes->size()));
  if (!source) return nullptr;
  // Refuses a picture over the pixel limit before decoding it.
  auto decoded = ImageIO::CGImageSourceCreateImageAtIndex(*source, 0);
  if (!decoded) return nullptr;
  // The size in points is fixed, whatever the picture measures; the real pixel counts go on the
  // representation. A picture of 36 by 36 pixels is still shown at kIconSize.
  auto image = std::make_shared<AppKit::NSImage>(
      Foundation::CGSize{MenuBarExtraController::kIconSize, MenuBarExtraController::kIconSize});
  AppKit::NSImageRep representation;
  representation.size = image->size();
  representation.pixelsWide = static_cast<std::int64_t>(decoded->width());
  representation.pixelsHigh = static_cast<std::int64_t>(decoded->height());
  image->addRepresentation(std::move(representation));
  return image;
}

double MenuBarExtraController::scaleFactor() const {
  // The button has no window of its own here: the main screen's, else 2.
  if (auto screen = AppKit::NSScreen::main()) return screen->backingScaleFactor();
  return 2;
}

MenuBarExtraController::MenuIconContext MenuBarExtraController::menuIconContext() const {
  return {systemStyleIsDark(), scaleFactor()};
}

// Remembers the icon text so that appearanceChanged can draw it again for the other appearance.
// The image arrives later: the detached task holds the controller until rendering ends.
void MenuBarExtraController::applyStatusItemIcon(const std::string& iconJson) {
  currentIconJson_ = iconJson;
  auto appearance = AppKit::NSAppearance::applicationEffectiveAppearance();
  menuBarIsDark_ = appearance && MacOSUI::NSAppearance::isDark(*appearance);
  MainActor::startDetachedTask([self = shared_from_this(), iconJson, isDark = menuBarIsDark_]() -> Async<void> {
    auto rendering = self->renderAndApplyStatusItemIcon(iconJson, isDark);
    co_await std::move(rendering);
  });
}

Async<void> MenuBarExtraController::renderAndApplyStatusItemIcon(std::string iconJson, bool isDark) {
  // Kept alive across the request (the caller's task holds it too).
  auto self = shared_from_this();
  double scale = scaleFactor();
  // Worked out before the wait, so the image is stored under the appearance and scale it was
  // requested for, even when these change during the request.
  auto key = MenuBarExtraImageCache::key(iconJson, isDark, scale);
  // Checks the status item at the time of the call, since cleanup may have released it while the
  // request ran.
  auto clearImage = [self] {
    if (self->statusItem_) self->statusItem_->button().setImage(nullptr);
  };
  auto& cache = MenuBarExtraImageCache::shared();
  // A hit needs neither decoding nor a request, and this coroutine ends without waiting.
  if (auto cached = cache.object(key)) {
    if (statusItem_) {
      statusItem_->button().setImage(cached);
      statusItem_->button().setImageScaling(AppKit::NSStatusBarButton::ImageScaling::proportionallyDown);
    }
    co_return;
  }
  auto icon = decodeSerializedIcon(iconJson);
  if (!icon) {
    logIconRecord(Log::Level::warning, "Failed to decode status item icon data", nullptr, {{"itemId", itemId_}});
    clearImage();
    co_return;
  }
  std::optional<RenderImageRequestOutput> reply;
  Foundation::AnyError failure;
  try {
    // The copy lives in this coroutine's frame, so the callable stays alive until the request has
    // finished.
    auto render = MenuBarExtras::menuBarExtraServices().renderImage;
    auto rendering = render(RenderImageRequestInput{icon->raw, kIconRequestSize, kIconRequestSize, scale,
                                                    appearanceName(isDark), icon->extensionPath});
    reply = co_await std::move(rendering);
  } catch (...) {
    failure = currentRequestError();
  }
  // An empty reply means that the request threw. The next check covers the other kind of failure,
  // a reply that arrived without a picture and may give a reason.
  if (!reply) {
    logIconRecord(Log::Level::error, "Failed to render icon via frontend", failure, {{"itemId", itemId_}});
    clearImage();
    co_return;
  }
  if (!reply->base64) {
    logIconRecord(Log::Level::warning, "Status item icon render returned no base64 data", nullptr,
                  {{"itemId", itemId_}, {"reason", reply->error.value_or("No reason provided")}});
    clearImage();
    co_return;
  }
  auto image = menuBarExtraImage(*reply->base64);
  if (!image) {
    logIconRecord(Log::Level::warning, "Failed to parse status item icon base64 data", nullptr, {{"itemId", itemId_}});
    clearImage();
    co_return;
  }
  // AppKit recolours a template image to suit the menu bar. Set before the image is cached,
  // because the cache hands out this same object.
  image->setTemplate(!icon->hasTintColor);
  cache.setObject(image, key);
  if (statusItem_) {
    statusItem_->button().setImage(image);
    statusItem_->button().setImageScaling(AppKit::NSStatusBarButton::ImageScaling::proportionallyDown);
  }
}

// Returns at once. On a cache miss the entry appears without an image, which is filled in when the
// reply comes.
void MenuBarExtraController::configureMenuItemIcon(const std::shared_ptr<AppKit::NSMenuItem>& item,
                                                   const MenuBarStatusItem& model) {
  if (!model.icon) return;
  // During a menu build setMenuModel supplies one context for all entries; outside a build it is
  // read here.
  auto context = buildingIconContext_ ? *buildingIconContext_ : menuIconContext();
  bool isDark = context.isDark;
  double scale = context.scale;
  auto key = MenuBarExtraImageCache::key(*model.icon, isDark, scale);
  if (auto cached = MenuBarExtraImageCache::shared().object(key)) {
    item->setImage(cached);
    return;
  }
  auto icon = decodeSerializedIcon(*model.icon);
  if (!icon) {
    logIconRecord(Log::Level::warning, "Failed to decode menu item icon data", nullptr,
                  {{"itemId", itemId_}, {"menuItemTitle", item->title()}});
    return;
  }
  RenderImageRequestInput input{icon->raw, kIconRequestSize,       kIconRequestSize,
                                scale,     appearanceName(isDark), icon->extensionPath};
  // Holds the menu item and the values, not the controller; the image goes
  // to the captured item even when the menu was rebuilt meanwhile.
  MainActor::startDetachedTask(
      [item, key, itemId = itemId_, title = item->title(), input = std::move(input)]() mutable -> Async<void> {
        std::optional<RenderImageRequestOutput> reply;
        Foundation::AnyError failure;
        try {
          auto render = MenuBarExtras::menuBarExtraServices().renderImage;
          auto rendering = render(std::move(input));
          reply = co_await std::move(rendering);
        } catch (...) {
          failure = currentRequestError();
        }
        // The failure paths here return before anything is cached, so the next build of the menu
        // asks for the icon again.
        if (!reply) {
          logIconRecord(Log::Level::error, "Failed to render menu item icon via frontend", failure,
                        {{"itemId", itemId}, {"menuItemTitle", title}});
          co_return;
        }
        if (!reply->base64) {
          logIconRecord(
              Log::Level::warning, "Menu item icon render returned no base64 data", nullptr,
              {{"itemId", itemId}, {"menuItemTitle", title}, {"reason", reply->error.value_or("No reason provided")}});
          co_return;
        }
        auto image = menuBarExtraImage(*reply->base64);
        if (!image) {
          logIconRecord(Log::Level::warning, "Failed to parse menu item icon base64 data", nullptr,
                        {{"itemId", itemId}, {"menuItemTitle", title}});
          co_return;
        }
        // Entries with the same icon that all miss send a request each; a later reply replaces the
        // cached image under the same key.
        MenuBarExtraImageCache::shared().setObject(image, key);
        item->setImage(image);
      });
}

// Goes round the cache, so each call sends a request. On failure the button keeps whatever it
// shows; showError has cleared its image beforehand.
Async<void> MenuBarExtraController::renderErrorIcon(bool isDark) {
  auto self = shared_from_this();
  Log::logger::info(Log::Domains::MenuBar{}, "Rendering error icon", nullptr, false,
                    [isDark](Log::MessageEvent& event) { event.metadata().set("isDark", isDark ? "true" : "false"); });
  double scale = scaleFactor();
  std::optional<RenderImageRequestOutput> reply;
  Foundation::AnyError failure;
  try {
    auto render = MenuBarExtras::menuBarExtraServices().renderImage;
    auto rendering = render(RenderImageRequestInput{std::string(kErrorIcon), kIconRequestSize, kIconRequestSize, scale,
                                                    appearanceName(isDark), std::nullopt});
    reply = co_await std::move(rendering);
  } catch (...) {
    failure = currentRequestError();
  }
  if (!reply) {
    logIconRecord(Log::Level::error, "Failed to render error icon via frontend", failure, {});
    co_return;
  }
  if (!reply->base64) {
    logIconRecord(Log::Level::warning, "Error icon render returned no base64 data", nullptr,
                  {{"itemId", itemId_}, {"reason", reply->error.value_or("No reason provided")}});
    co_return;
  }
  auto image = menuBarExtraImage(*reply->base64);
  if (!image) {
    logIconRecord(Log::Level::warning, "Failed to parse error icon base64 data", nullptr, {});
    co_return;
  }
  // Not a template, so the error icon keeps its own colours in the menu bar.
  image->setTemplate(false);
  if (statusItem_) {
    statusItem_->button().setImage(image);
    statusItem_->button().setImageScaling(AppKit::NSStatusBarButton::ImageScaling::proportionallyDown);
  }
  Log::logger::info(Log::Domains::MenuBar{}, "Error icon applied successfully");
}

}  // namespace tolvane
