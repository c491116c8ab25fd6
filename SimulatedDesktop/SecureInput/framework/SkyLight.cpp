// The window-server stand-in library: what the system finds when it loads
// the private window-server framework here. It holds no state of the desktop
// itself and forwards every call to the backend the simulated side connects
// (`SimulatedDesktop::connectSkyLight`). Built in variants that leave out a
// function, for the tests of callers that must cope with a missing one, and
// one whose notification centre is an object of another class.

#include <cstdint>
#include <cstring>
#include <mutex>
#include <optional>

#include "SimulatedDesktop/SkyLightBackend.h"

namespace {

// The connected backend. Calls hold the lock while they run, so replacing the
// backend waits for them. Trivially destructible, so nothing of it is torn
// down at exit: a pool thread may still call while the process exits.
struct State {
  std::mutex mutex;
  std::optional<TolvaneSkyLightBackend> backend;
};

State& state() {
  static State shared;
  return shared;
}

// The storage of an "SLSIconAppearanceConfiguration".
struct IconAppearanceConfiguration {
  bool themeIsNumber = false;
  std::int64_t iconAppearanceTheme = 0;
};

// Its one number key, "iconAppearanceTheme".
std::int32_t iconAppearanceNumber(const TolvaneRuntimeObject* object, const char* key, std::int64_t* value) {
  if (!object || !key || !value || std::strcmp(key, "iconAppearanceTheme") != 0) return 0;
  const auto* configuration = static_cast<const IconAppearanceConfiguration*>(object->storage);
  if (!configuration->themeIsNumber) return 0;
  *value = configuration->iconAppearanceTheme;
  return 1;
}

// The window server's "failure" code, for calls made before any backend.
constexpr int32_t kFailure = 1000;

}  // namespace

// The window server's names and the connection's C names, kept.
// NOLINTBEGIN(readability-identifier-naming)

extern "C" __attribute__((visibility("default"))) void TolvaneSkyLightConnect(const TolvaneSkyLightBackend* backend) {
  auto& shared = state();
  std::lock_guard lock(shared.mutex);
  if (backend) {
    shared.backend = *backend;
  } else {
    shared.backend.reset();
  }
}

extern "C" __attribute__((visibility("default"))) void TolvaneSkyLightDisconnect(void* context) {
  auto& shared = state();
  std::lock_guard lock(shared.mutex);
  if (shared.backend && shared.backend->context == context) shared.backend.reset();
}

#ifndef SKYLIGHT_WITHOUT_REGISTER
extern "C" __attribute__((visibility("default"))) int32_t SLSRegisterNotifyProc(SLSNotifyProc proc, uint32_t type,
                                                                                void* userData) {
  auto& shared = state();
  std::lock_guard lock(shared.mutex);
  if (!shared.backend) return kFailure;
  return shared.backend->registerNotifyProc(shared.backend->context, proc, type, userData);
}
#endif

#ifndef SKYLIGHT_WITHOUT_REMOVE
extern "C" __attribute__((visibility("default"))) int32_t SLSRemoveNotifyProc(SLSNotifyProc proc, uint32_t type,
                                                                              void* userData) {
  auto& shared = state();
  std::lock_guard lock(shared.mutex);
  if (!shared.backend) return kFailure;
  return shared.backend->removeNotifyProc(shared.backend->context, proc, type, userData);
}
#endif

#ifndef SKYLIGHT_WITHOUT_TYPING_FOCUS
extern "C" __attribute__((visibility("default"))) int32_t SLPSGetTypingFocusProcess() {
  auto& shared = state();
  std::lock_guard lock(shared.mutex);
  if (!shared.backend) return 0;
  return shared.backend->typingFocusProcess(shared.backend->context);
}
#endif

#ifndef SKYLIGHT_WITHOUT_NOTIFICATION_CENTER
extern "C" __attribute__((visibility("default"))) const TolvaneRuntimeObject* SLSCoordinatedLocalNotificationCenter() {
#ifdef SKYLIGHT_FOREIGN_NOTIFICATION_CENTER
  static const TolvaneRuntimeObject foreign{"NSObject", nullptr, nullptr};
  return &foreign;
#else
  auto& shared = state();
  std::lock_guard lock(shared.mutex);
  if (!shared.backend) return nullptr;
  return shared.backend->notificationCenter(shared.backend->context);
#endif
}
#endif

#ifndef SKYLIGHT_WITHOUT_ICON_APPEARANCE_NAME
extern "C" __attribute__((visibility("default")))
const char* const kSLSCoordinatedIconAppearanceConfigurationChangeNotificationName =
    TOLVANE_SKYLIGHT_ICON_APPEARANCE_CHANGED;
#endif

// The class "SLSIconAppearanceConfiguration": its marker and its class
// method, as the simulated object runtime finds them in a loaded image.
extern "C" __attribute__((visibility("default"))) const char TolvaneClass_SLSIconAppearanceConfiguration[] =
    "SLSIconAppearanceConfiguration";

extern "C" __attribute__((visibility("default"))) const TolvaneRuntimeObject*
TolvaneClassMethod_SLSIconAppearanceConfiguration_fetchCurrentIconAppearanceConfiguration() {
  // Per thread, so a caller reads its own answer without a lock.
  thread_local IconAppearanceConfiguration configuration{};
  thread_local TolvaneRuntimeObject object{"SLSIconAppearanceConfiguration", &configuration, &iconAppearanceNumber};
  auto& shared = state();
  std::lock_guard lock(shared.mutex);
  if (!shared.backend) return nullptr;
  std::int64_t raw = 0;
  configuration.themeIsNumber = shared.backend->iconAppearanceTheme(shared.backend->context, &raw) != 0;
  configuration.iconAppearanceTheme = configuration.themeIsNumber ? raw : 0;
  return &object;
}
// NOLINTEND(readability-identifier-naming)
