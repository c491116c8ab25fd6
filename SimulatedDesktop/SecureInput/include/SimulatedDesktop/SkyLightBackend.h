/* The C boundary between the window-server stand-in library and the
   simulated desktop: the library exports the three window-server functions
   the system looks up at run time, and forwards each to the backend the
   simulated side hands it. Plain C types only, so the library links nothing
   of the system. */
#pragma once

#include <stdint.h>

#include "Foundation/RuntimeObject.h"

#ifdef __cplusplus
extern "C" {
#endif

/* A notification callback: the type, the notification's data and its
   length (none here), and the user data given at registration. */
typedef void (*SLSNotifyProc)(uint32_t type, void* data, uint32_t dataLength, void* userData);

/* What the library forwards to. `context` is passed back on every call; the
   simulated side owns it. `notificationCenter` answers the process's
   coordinated local notification centre, an object that lives for the
   whole process (from then on the world's icon appearance changes are
   posted on it);
   `iconAppearanceTheme` stores the raw icon appearance in `raw` and
   returns 1, or returns 0 when the setting cannot be read. */
struct TolvaneSkyLightBackend {
  void* context;
  int32_t (*registerNotifyProc)(void* context, SLSNotifyProc proc, uint32_t type, void* userData);
  int32_t (*removeNotifyProc)(void* context, SLSNotifyProc proc, uint32_t type, void* userData);
  int32_t (*typingFocusProcess)(void* context);
  const struct TolvaneRuntimeObject* (*notificationCenter)(void* context);
  int32_t (*iconAppearanceTheme)(void* context, int64_t* raw);
};

/* The class method "fetchCurrentIconAppearanceConfiguration" of the
   library's class "SLSIconAppearanceConfiguration", exported as
   "TolvaneClassMethod_SLSIconAppearanceConfiguration_fetchCurrentIconAppearanceConfiguration"
   (the class itself as the marker "TolvaneClass_SLSIconAppearanceConfiguration"):
   an object of that class whose number key "iconAppearanceTheme" is the
   setting read at the call, valid on the calling thread until its next
   call; null before any backend. */
typedef const struct TolvaneRuntimeObject* (*TolvaneFetchIconAppearanceConfigurationFunction)(void);

/* The text the library's data symbol
   "kSLSCoordinatedIconAppearanceConfigurationChangeNotificationName" points
   to: the name its centre posts each icon appearance change under. */
#define TOLVANE_SKYLIGHT_ICON_APPEARANCE_CHANGED "SLSCoordinatedIconAppearanceConfigurationDidChangeNotification"

/* Exported by the library. `TolvaneSkyLightConnect` copies the backend in,
   replacing any other; `TolvaneSkyLightDisconnect` removes it when its
   context is `context`. Both wait for calls in progress, so once either
   returns, no call uses the replaced context any more. */
typedef void (*TolvaneSkyLightConnectFunction)(const struct TolvaneSkyLightBackend* backend);
typedef void (*TolvaneSkyLightDisconnectFunction)(void* context);

#ifdef __cplusplus
}
#endif
