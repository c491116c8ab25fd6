#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace SimulatedDesktop {

// The most fields one kind of journal entry lists.
inline constexpr std::size_t kMaximumJournalFields = 6;

// One kind of entry of the world's journal (`WorldEvent`): its name (the
// entry's `kind`), the fields an entry of it may carry, and what it records.
// Fields hold ids, kinds, counts and lengths, never contents. The world
// records an entry by its kind; a debug build stops at a field the kind
// does not list. Each kind below says in one line what it records.
struct JournalKind {
  std::string_view name;
  std::array<std::string_view, kMaximumJournalFields> fields = {};

  constexpr bool lists(std::string_view field) const {
    for (auto listed : fields) {
      if (!listed.empty() && listed == field) return true;
    }
    return false;
  }
};

// Every kind of journal entry, once.
namespace journal {

// --- Processes and applications ----------------------------------------------

// A simulated application started.
inline constexpr JournalKind kLaunchApplication{"launchApplication", {"activationPolicy", "bundleIdentifier"}};
// A real process of the system registered under its own pid.
inline constexpr JournalKind kRegisterProcess{"registerProcess", {"activationPolicy", "bundleIdentifier"}};
// The world learned which process is the application itself.
inline constexpr JournalKind kApplicationItself{"applicationItself", {"pid"}};
// An application ended.
inline constexpr JournalKind kTerminateApplication{"terminateApplication", {}};
// An application was hidden.
inline constexpr JournalKind kHideApplication{"hideApplication", {}};
// An application was shown again.
inline constexpr JournalKind kUnhideApplication{"unhideApplication", {}};
// An unknown, ended or prohibited application was not activated.
inline constexpr JournalKind kActivationRefused{"activationRefused", {}};
// An application became frontmost.
inline constexpr JournalKind kActivateApplication{"activateApplication", {}};
// The frontmost application stopped being frontmost.
inline constexpr JournalKind kDeactivateApplication{"deactivateApplication", {}};
// A test set the typing-focus process.
inline constexpr JournalKind kSetTypingFocus{"setTypingFocus", {}};
// An application's activation policy changed.
inline constexpr JournalKind kSetActivationPolicy{"setActivationPolicy", {"activationPolicy"}};
// An application's request to switch its activation policy was refused.
inline constexpr JournalKind kActivationPolicyRefused{"activationPolicyRefused", {"activationPolicy"}};
// An application was installed.
inline constexpr JournalKind kInstallApplication{"installApplication", {"bundleIdentifier"}};
// The application at a bundle path was opened.
inline constexpr JournalKind kOpenApplication{"openApplication", {"activates"}};
// Nothing is known at a bundle path that was to be opened.
inline constexpr JournalKind kOpenApplicationFailed{"openApplicationFailed", {"pathLength"}};
// Another process asked an application to quit, or ended it.
inline constexpr JournalKind kTerminationRequested{"terminationRequested", {"force", "sender"}};
// An application asked another (or itself) to come to the front, with the
// platform's option bits.
inline constexpr JournalKind kActivationRequested{"activationRequested", {"options", "sender"}};
// The world's socket refused a peer.
inline constexpr JournalKind kDesktopPeerRefused{"desktopPeerRefused", {"reason"}};
// A process exchanged two methods of the framework's private classes.
inline constexpr JournalKind kMethodsExchanged{"methodsExchanged", {"method", "with"}};

// --- Screens, spaces and the pointer -----------------------------------------

// A screen was added.
inline constexpr JournalKind kAddScreen{"addScreen", {"display", "spaces"}};
// A screen was removed.
inline constexpr JournalKind kRemoveScreen{"removeScreen", {"display"}};
// A screen's frame changed.
inline constexpr JournalKind kSetScreenFrame{"setScreenFrame", {"display"}};
// A display's current space changed.
inline constexpr JournalKind kSetCurrentSpace{"setCurrentSpace", {"display", "space"}};
// A space's type changed.
inline constexpr JournalKind kSetSpaceType{"setSpaceType", {"space", "type"}};
// The platform version was set.
inline constexpr JournalKind kSetPlatformVersion{"setPlatformVersion", {"version"}};
// A dock swipe was posted into the event stream.
inline constexpr JournalKind kDockSwipe{"dockSwipe", {"form", "phase"}};
// The pointer moved.
inline constexpr JournalKind kPointerMoved{"pointerMoved", {"location"}};
// The pointer clicked.
inline constexpr JournalKind kPointerClick{"pointerClick", {"clickCount", "location"}};
// The pointer dragged.
inline constexpr JournalKind kPointerDrag{"pointerDrag", {"from", "steps", "to"}};
// A user resized a window live, through this many frames.
inline constexpr JournalKind kLiveResize{"liveResize", {"frames", "window"}};
// A dragging session began, was released over a window (or none) and
// ended; only counts and the outcome, never what the items carry.
inline constexpr JournalKind kDraggingSessionBegan{"draggingSessionBegan", {"items", "promises"}};
inline constexpr JournalKind kDraggingSessionReleased{"draggingSessionReleased", {"accepted", "location", "target"}};
inline constexpr JournalKind kDraggingSessionEnded{"draggingSessionEnded", {"operation", "promisesAsked"}};
// An application moved the cursor without a mouse event.
inline constexpr JournalKind kCursorWarped{"cursorWarped", {"location"}};
// A mouse event posted into the event stream reached the window under it
// ("none" when no connected application's window is there).
inline constexpr JournalKind kPostedMouseEventRouted{"postedMouseEventRouted", {"location", "type", "window"}};
// How occlusion changes are told was set.
inline constexpr JournalKind kSetOcclusionPolicy{"setOcclusionPolicy", {}};
// A connected application was told whether its window shows.
inline constexpr JournalKind kOcclusionChanged{"occlusionChanged", {"visible", "window"}};
// An application performed haptic feedback.
inline constexpr JournalKind kHapticFeedback{"hapticFeedback", {"pattern"}};

// --- The window list ---------------------------------------------------------

// A window was made.
inline constexpr JournalKind kCreateWindow{"createWindow", {"level", "titleLength", "window"}};
// A window was ordered to the front of its level.
inline constexpr JournalKind kOrderWindowFront{"orderWindowFront", {"window"}};
// A window was ordered out.
inline constexpr JournalKind kOrderWindowOut{"orderWindowOut", {"window"}};
// A window's frame changed.
inline constexpr JournalKind kSetWindowFrame{"setWindowFrame", {"window"}};
// A window's level changed.
inline constexpr JournalKind kSetWindowLevel{"setWindowLevel", {"level", "window"}};
// A window's collection behaviour changed.
inline constexpr JournalKind kSetWindowCollectionBehavior{"setWindowCollectionBehavior", {"behavior", "window"}};
// A window's alpha changed (0 to 1, shortest decimal form).
inline constexpr JournalKind kSetWindowAlpha{"setWindowAlpha", {"alpha", "window"}};
// A window left the list for good.
inline constexpr JournalKind kCloseWindow{"closeWindow", {"window"}};

// --- Trust and alerts --------------------------------------------------------

// A process's accessibility trust changed.
inline constexpr JournalKind kSetTrust{"setTrust", {"trusted"}};
// A process showed an alert.
inline constexpr JournalKind kPresentAlert{"presentAlert", {"buttons", "informativeLength", "messageLength"}};
// An alert was answered.
inline constexpr JournalKind kAlertAnswered{"alertAnswered", {"response"}};
// An alert had no answer.
inline constexpr JournalKind kAlertUnanswered{"alertUnanswered", {}};

// --- The application layer ---------------------------------------------------

// A process connected to the window server.
inline constexpr JournalKind kConnectWindowServer{"connectWindowServer", {}};
// A process's connection to the window server ended.
inline constexpr JournalKind kDisconnectWindowServer{"disconnectWindowServer", {}};
// A message of a process was refused (not its window, not running).
inline constexpr JournalKind kWindowServerMessageRefused{"windowServerMessageRefused", {"message"}};
// An application yielded its activation to another.
inline constexpr JournalKind kYieldActivation{"yieldActivation", {"to"}};
// An application beeped.
inline constexpr JournalKind kBeep{"beep", {}};
// An application set its main menu.
inline constexpr JournalKind kSetMainMenu{"setMainMenu", {"items"}};
// An application removed its main menu.
inline constexpr JournalKind kClearMainMenu{"clearMainMenu", {}};
// An application set a status item.
inline constexpr JournalKind kSetStatusItem{"setStatusItem", {"id"}};
// An application removed a status item.
inline constexpr JournalKind kRemoveStatusItem{"removeStatusItem", {"id"}};
// An application declared the URL schemes it takes.
inline constexpr JournalKind kDeclareURLSchemes{"declareURLSchemes", {"count"}};
// The system appearance changed.
inline constexpr JournalKind kSetSystemAppearance{"setSystemAppearance", {}};
// The icon appearance changed (its raw setting; empty when unreadable).
inline constexpr JournalKind kSetIconAppearance{"setIconAppearance", {"raw"}};
// An application shared items through a sharing service.
inline constexpr JournalKind kShareItems{"shareItems", {"service", "count"}};
// A share picker was shown for `count` items next to a view's rectangle.
inline constexpr JournalKind kSharingPickerShown{"sharingPickerShown", {"count", "edge", "rect"}};
// An application was sent the quit Apple event.
inline constexpr JournalKind kRequestQuit{"requestQuit", {"sender"}};
// An application was asked to reopen.
inline constexpr JournalKind kRequestReopen{"requestReopen", {}};
// URLs were opened in an application.
inline constexpr JournalKind kOpenURLs{"openURLs", {"delivered", "refused"}};
// A menu item of an application was chosen.
inline constexpr JournalKind kChooseMenuItem{"chooseMenuItem", {"depth", "statusItem"}};
// A menu item that the world does not know was to be chosen.
inline constexpr JournalKind kChooseMenuItemRefused{"chooseMenuItemRefused", {"depth", "statusItem"}};
// An application popped up a context menu of `items` entries at a point;
// it closed with a choice `depth` titles deep, or dismissed ("chosen" false).
inline constexpr JournalKind kPopUpMenu{"popUpMenu", {"items", "point"}};
inline constexpr JournalKind kPopUpMenuClosed{"popUpMenuClosed", {"chosen", "depth"}};
// A key equivalent was pressed in the frontmost application.
inline constexpr JournalKind kPressKeyEquivalent{"pressKeyEquivalent", {"modifiers"}};
// A key equivalent was pressed for an application that is not frontmost.
inline constexpr JournalKind kPressKeyEquivalentRefused{"pressKeyEquivalentRefused", {"modifiers"}};
// An application told its key window ("none" when it has none).
inline constexpr JournalKind kSetKeyWindow{"setKeyWindow", {"nonactivatingPanel", "window"}};
// An application's non-activating panel lost the keyboard focus to another
// process ("to").
inline constexpr JournalKind kKeyFocusRevoked{"keyFocusRevoked", {"to"}};

// --- Default applications, Launch Services, the Dock, the service manager ----

// A URL scheme's default application was set or cleared.
inline constexpr JournalKind kSetDefaultApplication{"setDefaultApplication", {"bundleIdentifier", "scheme"}};
// The default application of its scheme took a URL.
inline constexpr JournalKind kOpenURL{"openURL", {"activates", "scheme", "urlLength"}};
// The application at a bundle path was given URLs.
inline constexpr JournalKind kOpenURLsWithApplication{"openURLsWithApplication", {"count"}};
// No application took a URL.
inline constexpr JournalKind kOpenURLFailed{"openURLFailed", {"reason", "scheme", "urlLength"}};
// The window server made a picture of a window, a screen or a rectangle
// ("window", "screen", "rect"): its number (none for a rectangle) and its
// size in pixels.
inline constexpr JournalKind kCapturePicture{"capturePicture", {"height", "kind", "number", "width"}};
// The user was asked to select an area of the screen.
inline constexpr JournalKind kSelectScreenArea{"selectScreenArea", {"cancelled"}};
// A picture could not be made.
inline constexpr JournalKind kCapturePictureFailed{"capturePictureFailed", {"kind", "number"}};
// The file viewer showed items.
inline constexpr JournalKind kRevealInFileViewer{"revealInFileViewer", {"count"}};
// A system service was asked for (by name, with its text's length).
inline constexpr JournalKind kPerformService{"performService", {"name", "performed", "textLength"}};
// A bundle's declared types were registered.
inline constexpr JournalKind kDeclareLaunchServicesTypes{"declareLaunchServicesTypes", {"bundleIdentifier"}};
// The applications for a URL scheme were looked up.
inline constexpr JournalKind kLaunchServicesLookup{"launchServicesLookup", {"count", "roles", "scheme"}};
// The Dock was sent a notification.
inline constexpr JournalKind kDockNotification{"dockNotification", {"name"}};
// The network path changed (a step); "status" is the new path's.
inline constexpr JournalKind kSetNetwork{"setNetwork", {"status"}};
// The calendar store changed (a step).
inline constexpr JournalKind kChangeCalendars{"changeCalendars", {}};
// The contacts store changed (a step).
inline constexpr JournalKind kChangeContacts{"changeContacts", {}};
// An agent or daemon of a process was declared.
inline constexpr JournalKind kDeclareService{"declareService", {"kind", "name"}};
// A service item was registered.
inline constexpr JournalKind kRegisterService{"registerService", {"kind", "name", "status"}};
// A service item's registration failed.
inline constexpr JournalKind kRegisterServiceFailed{"registerServiceFailed", {"error", "kind", "name"}};
// A service item was unregistered.
inline constexpr JournalKind kUnregisterService{"unregisterService", {"kind", "name"}};
// A service item's unregistration failed.
inline constexpr JournalKind kUnregisterServiceFailed{"unregisterServiceFailed", {"error", "kind", "name"}};
// A process showed the login-item settings.
inline constexpr JournalKind kOpenLoginItemsSettings{"openLoginItemsSettings", {}};

// --- Accessibility -----------------------------------------------------------

// An application's element tree was set.
inline constexpr JournalKind kAxSetTree{"axSetTree", {"elements"}};
// An element was added to a tree.
inline constexpr JournalKind kAxAddElement{"axAddElement", {"element"}};
// An application stopped or started answering accessibility calls.
inline constexpr JournalKind kAxSetNotAnswering{"axSetNotAnswering", {"notAnswering"}};
// An accessibility call to an application that does not answer timed out.
inline constexpr JournalKind kAxNotAnswering{"axNotAnswering", {"call", "timeout"}};
// An attribute was written (its kind and size, never its value).
inline constexpr JournalKind kAxSetAttribute{"axSetAttribute",
                                             {"attribute", "count", "element", "kind", "length", "result"}};
// An element's action was performed.
inline constexpr JournalKind kAxPerformAction{"axPerformAction", {"action", "element", "result"}};
// An element's messaging time-out was set.
inline constexpr JournalKind kAxSetMessagingTimeout{"axSetMessagingTimeout", {"element", "timeout"}};
// An observer was made.
inline constexpr JournalKind kAxCreateObserver{"axCreateObserver", {"observer"}};
// An observer registered for a notification.
inline constexpr JournalKind kAxAddNotification{"axAddNotification", {"element", "notification", "observer", "result"}};
// An observer removed a notification.
inline constexpr JournalKind kAxRemoveNotification{"axRemoveNotification", {"element", "notification", "observer"}};
// An observer was released.
inline constexpr JournalKind kAxReleaseObserver{"axReleaseObserver", {"observer"}};
// An element posted a notification.
inline constexpr JournalKind kAxNotification{"axNotification", {"element", "notification", "observers"}};
// A process asked for trust with the prompt.
inline constexpr JournalKind kAxTrustPrompt{"axTrustPrompt", {}};
// A text field's text changed (the kind of edit, never the text).
inline constexpr JournalKind kTextFieldEdited{"textFieldEdited", {"edit"}};

// --- Keyboard and events -----------------------------------------------------

// An untrusted process could not make an event tap.
inline constexpr JournalKind kEventTapRefused{"eventTapRefused", {}};
// An event tap was made.
inline constexpr JournalKind kEventTapCreated{"eventTapCreated", {"tap"}};
// An event tap could not be enabled.
inline constexpr JournalKind kEventTapEnableFailed{"eventTapEnableFailed", {"tap"}};
// An event tap was enabled.
inline constexpr JournalKind kEventTapEnabled{"eventTapEnabled", {"tap"}};
// An event tap was disabled.
inline constexpr JournalKind kEventTapDisabled{"eventTapDisabled", {"tap"}};
// An event tap was released.
inline constexpr JournalKind kEventTapReleased{"eventTapReleased", {"tap"}};
// An event tap did not answer in time and was disabled.
inline constexpr JournalKind kEventTapTimedOut{"eventTapTimedOut", {"tap"}};
// An event tap was disabled by user input (secure input).
inline constexpr JournalKind kEventTapDisabledByUserInput{"eventTapDisabledByUserInput", {"tap"}};
// An event tap deleted a key event.
inline constexpr JournalKind kKeyEventDeleted{"keyEventDeleted", {"type"}};
// A hot key took a key event.
inline constexpr JournalKind kKeyEventTakenByHotKey{"keyEventTakenByHotKey", {"type"}};
// A system-defined event was routed.
inline constexpr JournalKind kSystemDefinedEvent{"systemDefinedEvent", {}};
// A key event reached its target and the global monitors.
inline constexpr JournalKind kKeyEventRouted{"keyEventRouted", {"globalMonitors", "type"}};
// A key typed text into the focused element (its length).
inline constexpr JournalKind kKeyTyped{"keyTyped", {"length"}};
// An event was posted into the event stream.
inline constexpr JournalKind kEventPosted{"eventPosted", {"type"}};
// An event was posted to one process.
inline constexpr JournalKind kEventPostedToProcess{"eventPostedToProcess", {"type"}};
// A key stroke was pressed on the world's keyboard.
inline constexpr JournalKind kKeysPressed{"keysPressed", {"modifiers"}};
// Text was typed on the world's keyboard (its keys' count).
inline constexpr JournalKind kTextTyped{"textTyped", {"keys"}};
// A global hot key was registered.
inline constexpr JournalKind kHotKeyRegistered{"hotKeyRegistered", {"reference"}};
// A global hot key's registration failed.
inline constexpr JournalKind kHotKeyRegistrationFailed{"hotKeyRegistrationFailed", {"status"}};
// A global hot key was unregistered.
inline constexpr JournalKind kHotKeyUnregistered{"hotKeyUnregistered", {"reference"}};
// A hot-key event handler could not be installed.
inline constexpr JournalKind kEventHandlerInstallationFailed{"eventHandlerInstallationFailed", {"status"}};
// A global hot key was pressed.
inline constexpr JournalKind kHotKeyPressed{"hotKeyPressed", {"frontmost"}};
// A global hot key was released.
inline constexpr JournalKind kHotKeyReleased{"hotKeyReleased", {"frontmost"}};
// An input source was selected.
inline constexpr JournalKind kInputSourceSelected{"inputSourceSelected", {"identifier"}};
// An input source was enabled, disabled or selected by a process.
inline constexpr JournalKind kInputSourceAction{"inputSourceAction", {"action", "identifier", "status"}};
// A process turned secure input on or off.
inline constexpr JournalKind kSecureInput{"secureInput", {"enabled"}};
// A symbolic hot key was enabled or disabled.
inline constexpr JournalKind kSymbolicHotKeyEnabled{"symbolicHotKeyEnabled", {"enabled", "identifier"}};
// A posted key-down performed a symbolic hot key.
inline constexpr JournalKind kSymbolicHotKeyPerformed{"symbolicHotKeyPerformed", {"identifier"}};

// --- The pasteboard ----------------------------------------------------------

// A pasteboard was cleared.
inline constexpr JournalKind kPasteboardCleared{"pasteboardCleared", {"changeCount", "pasteboard"}};
// Types were declared on a pasteboard.
inline constexpr JournalKind kPasteboardTypesDeclared{"pasteboardTypesDeclared",
                                                      {"changeCount", "pasteboard", "types"}};
// A write to a pasteboard was refused.
inline constexpr JournalKind kPasteboardWriteRefused{"pasteboardWriteRefused", {"pasteboard", "reason"}};
// Items were written to a pasteboard.
inline constexpr JournalKind kPasteboardWritten{"pasteboardWritten",
                                                {"changeCount", "items", "lazyItems", "length", "pasteboard", "types"}};
// Data of a type was set on a pasteboard.
inline constexpr JournalKind kPasteboardDataSet{"pasteboardDataSet", {"length", "pasteboard", "type"}};
// A pasteboard was read.
inline constexpr JournalKind kPasteboardRead{"pasteboardRead", {"length", "pasteboard", "type"}};
// A lazy item's data was asked of its writer.
inline constexpr JournalKind kPasteboardDataRequested{"pasteboardDataRequested",
                                                      {"pasteboard", "read", "reader", "token", "type"}};
// A lazy item's read ended.
inline constexpr JournalKind kPasteboardDataProvided{"pasteboardDataProvided", {"length", "outcome", "read"}};
// A lazy item's writer was told its item left.
inline constexpr JournalKind kPasteboardProviderFinished{"pasteboardProviderFinished", {"pasteboard", "token"}};
// A text field ignored a paste.
inline constexpr JournalKind kPasteIgnored{"pasteIgnored", {"element"}};
// A paste found no text on the pasteboard.
inline constexpr JournalKind kPasteFoundNoText{"pasteFoundNoText", {"element"}};
// A text field took a paste.
inline constexpr JournalKind kPasted{"pasted", {"element", "length"}};
// A text field ignored a ⌘C.
inline constexpr JournalKind kCopyIgnored{"copyIgnored", {"element"}};
// A ⌘C found no selected text (an empty selection, a secure field).
inline constexpr JournalKind kCopyFoundNoSelection{"copyFoundNoSelection", {"element"}};
// A text field copied its selection: its length and the item's types.
inline constexpr JournalKind kCopied{"copied", {"element", "length", "types"}};

// --- Scripts, browsers, notifications, audio, privacy, Shortcuts -------------

// A process ran a script (its target and length, never its source).
inline constexpr JournalKind kRunAppleScript{"runAppleScript",
                                             {"answered", "handlerCall", "length", "target", "targetPid"}};
// A browser tab loaded a URL (its length).
inline constexpr JournalKind kBrowserTabLoaded{"browserTabLoaded", {"length", "tab"}};
// A distributed notification was posted (its keys only).
inline constexpr JournalKind kDistributedNotificationPosted{"distributedNotificationPosted", {"keys", "name"}};
// An audio device property was written.
inline constexpr JournalKind kAudioPropertySet{"audioPropertySet", {"selector"}};
// A sound was played.
inline constexpr JournalKind kSoundPlayed{"soundPlayed", {"length", "name"}};
// A system sound was played.
inline constexpr JournalKind kSystemSoundPlayed{"systemSoundPlayed", {"id"}};
// A system sound was registered.
inline constexpr JournalKind kSystemSoundRegistered{"systemSoundRegistered", {"id"}};
// A microphone capture started, or stopped after that many buffers.
inline constexpr JournalKind kCaptureStarted{"captureStarted", {"uid"}};
inline constexpr JournalKind kCaptureStopped{"captureStopped", {"buffers", "uid"}};
// A permission's status changed.
inline constexpr JournalKind kPermissionChanged{"permissionChanged", {"kind"}};
// A permission prompt was shown.
inline constexpr JournalKind kPermissionPrompt{"permissionPrompt", {"kind"}};
// The calendar store saved or removed an item (by identifier and span, never
// its title, notes or place).
inline constexpr JournalKind kCalendarItemSaved{"calendarItemSaved", {"identifier", "span"}};
inline constexpr JournalKind kCalendarItemRemoved{"calendarItemRemoved", {"identifier", "span"}};
// The user-notification centre (WorldNotifications.hpp): by identifier,
// lengths, codes and numbers, never a title, body or user info.
inline constexpr JournalKind kNotificationAuthorizationChanged{"notificationAuthorizationChanged", {"status"}};
inline constexpr JournalKind kNotificationPrompt{"notificationPrompt", {}};
inline constexpr JournalKind kNotificationDelivered{"notificationDelivered", {"id", "titleLength", "bodyLength"}};
inline constexpr JournalKind kNotificationAddFailed{"notificationAddFailed", {"id", "code"}};
inline constexpr JournalKind kNotificationRemoved{"notificationRemoved", {"id"}};
inline constexpr JournalKind kNotificationClicked{"notificationClicked", {"id"}};
inline constexpr JournalKind kNotificationDismissed{"notificationDismissed", {"id"}};
inline constexpr JournalKind kNotificationPresented{"notificationPresented", {"id", "options"}};
// An Apple event reached the Shortcuts Events application.
inline constexpr JournalKind kAppleEvent{"appleEvent", {"event", "key", "target"}};

// --- The HID system, the screen lock and sleep --------------------------------

// The screen was locked or unlocked; the system went to sleep or woke.
inline constexpr JournalKind kScreenLocked{"screenLocked", {}};
inline constexpr JournalKind kScreenUnlocked{"screenUnlocked", {}};
inline constexpr JournalKind kSystemWillSleep{"systemWillSleep", {}};
inline constexpr JournalKind kSystemDidWake{"systemDidWake", {}};
// A keyboard was connected or disconnected (its registry ID).
inline constexpr JournalKind kHIDKeyboardConnected{"hidKeyboardConnected", {"registryId"}};
inline constexpr JournalKind kHIDKeyboardDisconnected{"hidKeyboardDisconnected", {"registryId"}};
// A keyboard's key remapping table was written, or the write refused (its
// number of entries, never the keys).
inline constexpr JournalKind kHIDKeyMappingWritten{"hidKeyMappingWritten", {"entries", "registryId"}};
inline constexpr JournalKind kHIDKeyMappingRefused{"hidKeyMappingRefused", {"registryId"}};
// The Caps Lock lock state was set (refused: the reason).
inline constexpr JournalKind kCapsLockStateSet{"capsLockStateSet", {"refused"}};

// --- World steps -------------------------------------------------------------

// A world step was carried out.
inline constexpr JournalKind kWorldStep{"worldStep", {"source", "step"}};
// A world step was refused at run time, naming the faulty field.
inline constexpr JournalKind kWorldStepFailed{"worldStepFailed", {"field", "source", "step"}};
// The user clicked a status item ("button" 0 left, 1 right; "modifiers" in hex).
inline constexpr JournalKind kClickStatusItem{"clickStatusItem", {"button", "id", "modifiers"}};
// The user dragged a status item out of the status bar.
inline constexpr JournalKind kRemoveStatusItemByUser{"removeStatusItemByUser", {"id"}};

// All of the above, for checks over every kind.
inline constexpr std::array kAllKinds{
    &kLaunchApplication,
    &kRegisterProcess,
    &kApplicationItself,
    &kTerminateApplication,
    &kHideApplication,
    &kUnhideApplication,
    &kActivationRefused,
    &kActivateApplication,
    &kDeactivateApplication,
    &kSetTypingFocus,
    &kSetActivationPolicy,
    &kActivationPolicyRefused,
    &kInstallApplication,
    &kOpenApplication,
    &kOpenApplicationFailed,
    &kTerminationRequested,
    &kActivationRequested,
    &kDesktopPeerRefused,
    &kMethodsExchanged,
    &kAddScreen,
    &kRemoveScreen,
    &kSetScreenFrame,
    &kSetCurrentSpace,
    &kSetSpaceType,
    &kSetPlatformVersion,
    &kDockSwipe,
    &kPointerMoved,
    &kPointerClick,
    &kPointerDrag,
    &kLiveResize,
    &kDraggingSessionBegan,
    &kDraggingSessionReleased,
    &kDraggingSessionEnded,
    &kCursorWarped,
    &kPostedMouseEventRouted,
    &kSetOcclusionPolicy,
    &kOcclusionChanged,
    &kHapticFeedback,
    &kCreateWindow,
    &kOrderWindowFront,
    &kOrderWindowOut,
    &kSetWindowFrame,
    &kSetWindowLevel,
    &kSetWindowCollectionBehavior,
    &kSetWindowAlpha,
    &kCloseWindow,
    &kSetTrust,
    &kPresentAlert,
    &kAlertAnswered,
    &kAlertUnanswered,
    &kConnectWindowServer,
    &kDisconnectWindowServer,
    &kWindowServerMessageRefused,
    &kYieldActivation,
    &kBeep,
    &kSetMainMenu,
    &kClearMainMenu,
    &kSetStatusItem,
    &kRemoveStatusItem,
    &kDeclareURLSchemes,
    &kSetSystemAppearance,
    &kSetIconAppearance,
    &kShareItems,
    &kSharingPickerShown,
    &kRequestQuit,
    &kRequestReopen,
    &kOpenURLs,
    &kChooseMenuItem,
    &kChooseMenuItemRefused,
    &kPopUpMenu,
    &kPopUpMenuClosed,
    &kPressKeyEquivalent,
    &kPressKeyEquivalentRefused,
    &kSetKeyWindow,
    &kKeyFocusRevoked,
    &kSetDefaultApplication,
    &kOpenURL,
    &kOpenURLFailed,
    &kOpenURLsWithApplication,
    &kCapturePicture,
    &kCapturePictureFailed,
    &kSelectScreenArea,
    &kRevealInFileViewer,
    &kPerformService,
    &kDeclareLaunchServicesTypes,
    &kLaunchServicesLookup,
    &kDockNotification,
    &kDeclareService,
    &kRegisterService,
    &kRegisterServiceFailed,
    &kUnregisterService,
    &kUnregisterServiceFailed,
    &kOpenLoginItemsSettings,
    &kAxSetTree,
    &kAxAddElement,
    &kAxSetNotAnswering,
    &kAxNotAnswering,
    &kAxSetAttribute,
    &kAxPerformAction,
    &kAxSetMessagingTimeout,
    &kAxCreateObserver,
    &kAxAddNotification,
    &kAxRemoveNotification,
    &kAxReleaseObserver,
    &kAxNotification,
    &kAxTrustPrompt,
    &kTextFieldEdited,
    &kEventTapRefused,
    &kEventTapCreated,
    &kEventTapEnableFailed,
    &kEventTapEnabled,
    &kEventTapDisabled,
    &kEventTapReleased,
    &kEventTapTimedOut,
    &kEventTapDisabledByUserInput,
    &kKeyEventDeleted,
    &kKeyEventTakenByHotKey,
    &kSystemDefinedEvent,
    &kKeyEventRouted,
    &kKeyTyped,
    &kEventPosted,
    &kEventPostedToProcess,
    &kKeysPressed,
    &kTextTyped,
    &kHotKeyRegistered,
    &kHotKeyRegistrationFailed,
    &kHotKeyUnregistered,
    &kEventHandlerInstallationFailed,
    &kHotKeyPressed,
    &kHotKeyReleased,
    &kInputSourceSelected,
    &kInputSourceAction,
    &kSecureInput,
    &kSymbolicHotKeyEnabled,
    &kSymbolicHotKeyPerformed,
    &kPasteboardCleared,
    &kPasteboardTypesDeclared,
    &kPasteboardWriteRefused,
    &kPasteboardWritten,
    &kPasteboardDataSet,
    &kPasteboardRead,
    &kPasteboardDataRequested,
    &kPasteboardDataProvided,
    &kPasteboardProviderFinished,
    &kPasteIgnored,
    &kPasteFoundNoText,
    &kPasted,
    &kCopyIgnored,
    &kCopyFoundNoSelection,
    &kCopied,
    &kRunAppleScript,
    &kBrowserTabLoaded,
    &kDistributedNotificationPosted,
    &kAudioPropertySet,
    &kSoundPlayed,
    &kSystemSoundPlayed,
    &kSystemSoundRegistered,
    &kPermissionChanged,
    &kPermissionPrompt,
    &kCalendarItemSaved,
    &kCalendarItemRemoved,
    &kNotificationAuthorizationChanged,
    &kNotificationPrompt,
    &kNotificationDelivered,
    &kNotificationAddFailed,
    &kNotificationRemoved,
    &kNotificationClicked,
    &kNotificationDismissed,
    &kNotificationPresented,
    &kAppleEvent,
    &kScreenLocked,
    &kScreenUnlocked,
    &kSystemWillSleep,
    &kSystemDidWake,
    &kHIDKeyboardConnected,
    &kHIDKeyboardDisconnected,
    &kHIDKeyMappingWritten,
    &kHIDKeyMappingRefused,
    &kCapsLockStateSet,
    &kWorldStep,
    &kWorldStepFailed,
    &kSetNetwork,
    &kChangeCalendars,
    &kChangeContacts,
    &kClickStatusItem,
    &kRemoveStatusItemByUser,
    &kCaptureStarted,
    &kCaptureStopped,
};

}  // namespace journal

}  // namespace SimulatedDesktop
