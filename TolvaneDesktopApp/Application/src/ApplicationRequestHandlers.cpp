/*
 * Builds the table that maps the app's requests to their handlers. It starts from the slots of the
 * general provider and passes that one set through a long row of replace functions, one per
 * feature area, which put the app's own handlers in. The finished slots feed
 * makeRequestHandlerTable, and the result is kept in a single static table for the whole process.
 * Building it happens once, on first use; after that, callers share the same constant table.
 */
#include "TolvaneDesktopApp/Application/ApplicationRequestHandlers.hpp"

#include "Foundation/NoDestructor.hpp"
#include "TolvaneDesktopApp/AppWindowHandlers/AuthUserHandlers.hpp"
#include "TolvaneDesktopApp/AppWindowHandlers/ConfettiHandler.hpp"
#include "TolvaneDesktopApp/AppWindowHandlers/DebugHandlers.hpp"
#include "TolvaneDesktopApp/AppWindowHandlers/LifecycleHandlers.hpp"
#include "TolvaneDesktopApp/AppWindowHandlers/PdfExtractionHandler.hpp"
#include "TolvaneDesktopApp/AppWindowHandlers/ReleasesHandlers.hpp"
#include "TolvaneDesktopApp/AppWindowHandlers/UiTestingHandlers.hpp"
#include "TolvaneDesktopApp/AppWindowHandlers/WebViewStateHandlers.hpp"
#include "TolvaneDesktopApp/AppWindowHandlers/WindowAnimationHandlers.hpp"
#include "TolvaneDesktopApp/AppWindowHandlers/WindowCaptureOverlayHandlers.hpp"
#include "TolvaneDesktopApp/AppWindowHandlers/WindowPlacementHandlers.hpp"
#include "TolvaneDesktopApp/AppWindowHandlers/WindowVisibilityHandlers.hpp"
#include "TolvaneDesktopApp/ApplicationHandlers/AppMenuBarHandlers.hpp"
#include "TolvaneDesktopApp/ApplicationHandlers/AppleShortcutsHandlers.hpp"
#include "TolvaneDesktopApp/ApplicationHandlers/ApplicationControlHandlers.hpp"
#include "TolvaneDesktopApp/ApplicationHandlers/ApplicationQueryHandlers.hpp"
#include "TolvaneDesktopApp/ApplicationHandlers/ApplicationsGetAllInstalledHandler.hpp"
#include "TolvaneDesktopApp/ApplicationHandlers/ApplicationsGetFrontmost.hpp"
#include "TolvaneDesktopApp/ApplicationHandlers/ApplicationsGetSelectedText.hpp"
#include "TolvaneDesktopApp/ApplicationHandlers/DesktopActions.hpp"
#include "TolvaneDesktopApp/ApplicationHandlers/NavigationHandlers.hpp"
#include "TolvaneDesktopApp/ClipboardAndFiles/ClipboardPlaceInClipboardHandler.hpp"
#include "TolvaneDesktopApp/ClipboardAndFiles/FileSystemHandlers.hpp"
#include "TolvaneDesktopApp/FocusSessions/TolvaneFocusSessionHandlers.hpp"
#include "TolvaneDesktopApp/MediaAndDictation/DictationHandlers.hpp"
#include "TolvaneDesktopApp/MediaAndDictation/InputDeviceHandlers.hpp"
#include "TolvaneDesktopApp/MediaAndDictation/MediaHandlers.hpp"
#include "TolvaneDesktopApp/MediaAndDictation/SoundHandlers.hpp"
#include "TolvaneDesktopApp/MenuBarExtras/MenuBarExtrasHandlers.hpp"
#include "TolvaneDesktopApp/PersonalData/CalendarsHandlers.hpp"
#include "TolvaneDesktopApp/PersonalData/ContactsHandlers.hpp"
#include "TolvaneDesktopApp/PersonalData/DictionaryLookup.hpp"
#include "TolvaneDesktopApp/PersonalData/LocationHandlers.hpp"
#include "TolvaneDesktopApp/SettingsHandlers/SettingsHandlers.hpp"
#include "TolvaneDesktopApp/Snippets/SnippetsHandlers.hpp"
#include "TolvaneDesktopApp/SystemHandlers/SharingAndSettingsHandlers.hpp"
#include "TolvaneDesktopApp/SystemHandlers/SystemHandlers.hpp"
#include "TolvaneDesktopApp/WindowManagement/FocusedWindowCapturer.hpp"
#include "TolvaneDesktopApp/WindowManagement/VirtualDesktopsHandlers.hpp"
#include "TolvaneDesktopApp/WindowManagement/WindowManagementOpenAndSetWindowBoundsHandler.hpp"
#include "TolvaneDesktopApp/WindowManagement/WindowManagementQueryHandlers.hpp"
#include "TolvaneDesktopApp/WindowManagement/WindowManagementSetWindowBoundsHandler.hpp"
#include "TolvaneDesktopApp/WindowManagement/WindowManagementShowGridPlacementHandler.hpp"
#include "TolvaneDesktopApp/WindowManagement/WorkspaceContextHandlers.hpp"
#include "TolvaneIPC/RequestHandlersProvider.hpp"

namespace tolvane {

// Works on one local set of slots that the calls below change in place, so a replace function that
// is not called here has no effect on the table. A new group of handlers needs its own call before
// the return. Should two groups fill the same slot, the later call would win, so check for such an
// overlap before moving lines. A slot that none of them touches keeps what the general provider
// put there.
RequestHandlerSlots ApplicationRequestHandlersProvider::requestHandlerSlots() {
  // The qualified name matters: a plain requestHandlerSlots() would find this very function and
  // recurse without end. This call has to come first as well, because its result is the set that
  // the replacements are written into.
  auto slots = RequestHandlersProvider::requestHandlerSlots();
  replaceWorkspaceContextHandlers(slots);
  replaceWindowQueryHandlers(slots);
  replaceVirtualDesktopsHandlers(slots);
  replaceSetWindowBoundsHandler(slots);
  replaceShowGridPlacementHandler(slots);
  replaceCaptureHandlers(slots);
  replaceOpenAndSetWindowBoundsHandler(slots);
  replaceWindowVisibilityHandlers(slots);
  replaceApplicationTextHandlers(slots);
  ApplicationHandlers::replaceFrontmostHandlers(slots);
  ApplicationHandlers::replaceDesktopActionHandlers(slots);
  ClipboardAndFiles::replaceClipboardHandlers(slots);
  ClipboardAndFiles::replaceFileSystemHandlers(slots);
  ApplicationHandlers::replaceApplicationCatalogHandlers(slots);
  ApplicationHandlers::replaceApplicationControlHandlers(slots);
  ApplicationHandlers::replaceApplicationQueryHandlers(slots);
  ApplicationHandlers::replaceAppleShortcutsHandlers(slots);
  ApplicationHandlers::replaceNavigationHandlers(slots);
  ApplicationHandlers::replaceAppMenuBarHandlers(slots);
  replaceWebViewStateHandlers(slots);
  replaceAuthUserHandlers(slots);
  MenuBarExtras::replaceHotkeyHandlers(slots);
  MenuBarExtras::replacePermissionsHandlers(slots);
  MenuBarExtras::replaceSystemNotificationsHandlers(slots);
  MenuBarExtras::replaceMenuBarExtraHandlers(slots);
  MediaAndDictation::replaceDictationHandlers(slots);
  MediaAndDictation::replaceSoundHandlers(slots);
  MediaAndDictation::replaceInputDeviceHandlers(slots);
  MediaAndDictation::replaceMediaHandlers(slots);
  replaceLifecycleHandlers(slots);
  replacePdfExtractionHandlers(slots);
  replaceDebugHandlers(slots);
  replaceWindowPlacementHandlers(slots);
  replaceReleasesHandlers(slots);
  PersonalData::replaceCalendarHandlers(slots);
  PersonalData::replaceContactsHandlers(slots);
  PersonalData::replaceLocationHandlers(slots);
  PersonalData::replaceDictionaryHandlers(slots);
  Snippets::replaceSnippetHandlers(slots);
  replaceFocusSessionHandlers(slots);
  SystemHandlers::replaceSharingAndSettingsHandlers(slots);
  SystemHandlers::replaceSystemHandlers(slots);
  replaceWindowAnimationHandlers(slots);
  replaceConfettiHandlers(slots);
  replaceUiTestingHandlers(slots);
  SettingsHandlers::replaceSettingsHandlers(slots);
  replaceWindowCaptureOverlayHandlers(slots);
  // Returned by value, so the caller gets a set of its own and nothing here keeps a reference to
  // it.
  return slots;
}

// The table is built on the first call, and C++ guards the initialization of a local static:
// threads that arrive together wait for one of them to finish it. Later calls return the same
// object, so callers may keep the reference for the life of the process. The provider is passed as
// a type, which is how makeRequestHandlerTable reaches the slots above. As the table is const,
// handlers cannot be swapped through this reference; changes belong in requestHandlerSlots.
const RequestHandlerTable& applicationRequestHandlers() {
  // Never destroyed: the core library's threads may still call handlers
  // while the process exits.
  static const Foundation::NoDestructor<RequestHandlerTable> table(
      makeRequestHandlerTable<ApplicationRequestHandlersProvider>());
  return *table;
}

}  // namespace tolvane
