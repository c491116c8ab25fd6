#include "TolvaneMacOSUtils/Wrappers/SystemIconStyle.hpp"

#include <dlfcn.h>

#include <array>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include "Foundation/NoDestructor.hpp"
#include "Foundation/NotificationCenter.hpp"
#include "Foundation/RuntimeObject.h"
#include "Foundation/SymbolSource.hpp"
#include "TolvaneKit/Concurrency/MainActor+Task.hpp"
#include "TolvaneLog/Logger.hpp"
#include "TolvaneMacOSUtils/Log+DesktopUtils.hpp"

namespace tolvane {

namespace {

constexpr const char* kIconStyleSystemFrameworkPath = "/System/Library/PrivateFrameworks/SkyLight.framework/SkyLight";
constexpr const char* kIconStyleNameSymbol = "kSLSCoordinatedIconAppearanceConfigurationChangeNotificationName";
constexpr std::string_view kIconStyleConfigurationClass = "SLSIconAppearanceConfiguration";

using Theme = SystemIconStyle::Theme;

// The framework path setting. Never destroyed, as pool threads may read it
// at exit.
struct IconStyleFrameworkPath {
  std::mutex mutex;
  std::optional<std::string> path;
};

IconStyleFrameworkPath& iconStyleFrameworkPath() {
  static Foundation::NoDestructor<IconStyleFrameworkPath> shared;
  return *shared;
}

std::string iconStyleFramework() {
  auto& shared = iconStyleFrameworkPath();
  std::lock_guard lock(shared.mutex);
  return shared.path.value_or(kIconStyleSystemFrameworkPath);
}

void iconStyleFailure(const char* message, Log::Submission submission) {
  Log::logger::error(Log::Domains::DesktopUtils{}, Log::Message(message), nullptr, std::move(submission));
}

// The current theme: the configuration class's current configuration, its
// number key "iconAppearanceTheme" by the table; nothing when any of it is
// missing. Not an error.
std::optional<Theme> currentIconTheme() {
  auto symbols = Foundation::symbolSource();
  if (!symbols->hasClass(kIconStyleConfigurationClass)) return std::nullopt;
  auto* fetch = symbols->classMethod(kIconStyleConfigurationClass, "fetchCurrentIconAppearanceConfiguration");
  if (!fetch) return std::nullopt;
  const auto* configuration = reinterpret_cast<const TolvaneRuntimeObject* (*)()>(fetch)();
  if (!configuration || !configuration->numberForKey) return std::nullopt;
  std::int64_t raw = 0;
  if (configuration->numberForKey(configuration, "iconAppearanceTheme", &raw) == 0) return std::nullopt;
  return Theme::fromRawValue(raw);
}

}  // namespace

// The opened framework, its coordinated centre and the name it posts
// changes under; closes the handle when it goes (the stream's end).
struct SystemIconStyle::ObservationContext {
  void* handle = nullptr;
  std::shared_ptr<Foundation::NotificationCenter> center;
  Foundation::Notification::Name notificationName{""};
  std::optional<Foundation::NotificationCenter::ObserverToken> observer;

  ObservationContext() = default;
  ObservationContext(const ObservationContext&) = delete;
  ObservationContext& operator=(const ObservationContext&) = delete;
  ~ObservationContext() {
    if (observer) center->removeObserver(*observer);
    if (handle) ::dlclose(handle);
  }

  // The context, or nothing after one error record (the handle closed).
  static std::shared_ptr<ObservationContext> make() {
    auto context = std::make_shared<ObservationContext>();
    context->handle = ::dlopen(iconStyleFramework().c_str(), RTLD_NOW);
    if (!context->handle) {
      iconStyleFailure("Failed to load SL framework", Log::Submission{"failed", "dlopen", "SL"});
      return nullptr;
    }
    auto* centerFunction = ::dlsym(context->handle, "SLSCoordinatedLocalNotificationCenter");
    if (!centerFunction) {
      iconStyleFailure("Failed to load SL NotificationCenter",
                       Log::Submission{"failed", "load", "SL", "NotificationCenter"});
      return nullptr;
    }
    const auto* nameSymbol = static_cast<const char* const*>(::dlsym(context->handle, kIconStyleNameSymbol));
    if (!nameSymbol) {
      iconStyleFailure("Failed to load kSLSCoordinatedIconAppearanceConfigurationChangeNotificationName",
                       Log::Submission{"failed", "load", "SL", kIconStyleNameSymbol});
      return nullptr;
    }
    const auto* center = reinterpret_cast<const TolvaneRuntimeObject* (*)()>(centerFunction)();
    if (!center || !center->className || std::string_view(center->className) != "NSNotificationCenter" ||
        !center->storage || !*static_cast<const std::shared_ptr<Foundation::NotificationCenter>*>(center->storage)) {
      iconStyleFailure("Failed to cast SL NotificationCenter",
                       Log::Submission{"failed", "cast", "SL", "NotificationCenter"});
      return nullptr;
    }
    context->center = *static_cast<const std::shared_ptr<Foundation::NotificationCenter>*>(center->storage);
    // A symbol that holds no text names the notification by itself.
    context->notificationName = Foundation::Notification::Name(*nameSymbol ? *nameSymbol : kIconStyleNameSymbol);
    return context;
  }
};

Theme Theme::fromRawValue(std::int64_t raw) {
  switch (raw) {
    case 0:
      return {Dark{DarkMode::auto_}};
    case 1:
      return {Default{}};
    case 2:
      return {Dark{DarkMode::always}};
    case 3:
      return {Clear{VariantMode::auto_}};
    case 4:
      return {Clear{VariantMode::light}};
    case 5:
      return {Clear{VariantMode::dark}};
    case 6:
      return {Tinted{VariantMode::auto_}};
    case 7:
      return {Tinted{VariantMode::light}};
    case 8:
      return {Tinted{VariantMode::dark}};
    default:
      return {Unknown{raw}};
  }
}

std::string description(Theme::DarkMode mode) { return mode == Theme::DarkMode::always ? "Always" : "Auto"; }

std::string description(Theme::VariantMode variant) {
  switch (variant) {
    case Theme::VariantMode::light:
      return "Light";
    case Theme::VariantMode::dark:
      return "Dark";
    case Theme::VariantMode::auto_:
      break;
  }
  return "Auto";
}

std::string Theme::description() const {
  struct Describe {
    std::string operator()(const Dark& dark) const { return "Dark (" + tolvane::description(dark.mode) + ")"; }
    std::string operator()(const Clear& clear) const { return "Clear (" + tolvane::description(clear.variant) + ")"; }
    std::string operator()(const Tinted& tinted) const {
      return "Tinted (" + tolvane::description(tinted.variant) + ")";
    }
    std::string operator()(const Unknown& unknown) const { return "Unknown (" + std::to_string(unknown.raw) + ")"; }
    std::string operator()(const Default& /*none*/) const { return "Default"; }
  };
  return std::visit(Describe{}, value);
}

SystemIconStyle::SystemIconStyle(AsyncStreamBufferingPolicy bufferingPolicy)
    : stream_(startProducer(bufferingPolicy)) {}

AsyncStream<Theme> SystemIconStyle::startProducer(AsyncStreamBufferingPolicy bufferingPolicy) {
  auto [stream, continuation] = AsyncStream<Theme>::makeStream(bufferingPolicy);
  // Runs once; the stream's end stops what it started.
  MainActor::runOrStartDetached([continuation = std::move(continuation)] {
    auto context = ObservationContext::make();
    if (!context) {
      continuation.finish();
      return;
    }
    if (auto theme = currentIconTheme()) continuation.yield(*theme);
    // Delivered on the main actor, whichever thread the centre posts on.
    context->observer = context->center->addObserver(context->notificationName, nullptr,
                                                     [continuation](const Foundation::Notification& /*changed*/) {
                                                       MainActor::runOrStartDetached([continuation] {
                                                         if (auto theme = currentIconTheme()) {
                                                           continuation.yield(*theme);
                                                         }
                                                       });
                                                     });
    // The handler owns the context: the end removes the observer and
    // closes the handle.
    continuation.setOnTermination([context](AsyncStreamTermination) mutable { context.reset(); });
  });
  return stream;
}

SystemIconStyle& SystemIconStyle::shared() {
  static Foundation::NoDestructor<SystemIconStyle> shared(AsyncStreamBufferingPolicy::bufferingNewest(1));
  return *shared;
}

void SystemIconStyle::setFrameworkPath(std::optional<std::string> path) {
  auto& shared = iconStyleFrameworkPath();
  std::lock_guard lock(shared.mutex);
  shared.path = std::move(path);
}

}  // namespace tolvane

std::size_t std::hash<tolvane::SystemIconStyle::Theme>::operator()(
    const tolvane::SystemIconStyle::Theme& theme) const noexcept {
  using Theme = tolvane::SystemIconStyle::Theme;
  std::size_t payload = std::visit(
      [](const auto& value) -> std::size_t {
        using Case = std::decay_t<decltype(value)>;
        if constexpr (std::is_same_v<Case, Theme::Dark>) {
          return static_cast<std::size_t>(value.mode);
        } else if constexpr (std::is_same_v<Case, Theme::Clear> || std::is_same_v<Case, Theme::Tinted>) {
          return static_cast<std::size_t>(value.variant);
        } else if constexpr (std::is_same_v<Case, Theme::Unknown>) {
          return std::hash<std::int64_t>{}(value.raw);
        } else {
          return 0;
        }
      },
      theme.value);
  return payload * 31 + theme.value.index();
}
