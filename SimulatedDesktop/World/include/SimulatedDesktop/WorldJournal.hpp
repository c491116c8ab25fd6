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
inline constexpr JournalKind launchApplication{"launchApplication", {"activationPolicy", "bundleIdentifier"}};
// A real process of the system registered under its own pid.
inline constexpr JournalKind registerProcess{"registerProcess", {"activationPolicy", "bundleIdentifier"}};
// The world learned which process is the application itself.
inline constexpr JournalKind applicationItself{"applicationItself", {"pid"}};
// An application ended.
inline constexpr JournalKind terminateApplication{"terminateApplication", {}};
// An application was hidden.
inline constexpr JournalKind hideApplication{"hideApplication", {}};
// An application was shown again.
inline constexpr JournalKind unhideApplication{"unhideApplication", {}};
// An unknown, ended or prohibited application was not activated.
inline constexpr JournalKind activationRefused{"activationRefused", {}};
// An application became frontmost.
inline constexpr JournalKind activateApplication{"activateApplication", {}};
// The frontmost application stopped being frontmost.
inline constexpr JournalKind deactivateApplication{"deactivateApplication", {}};
// A test set the typing-focus process.
inline constexpr JournalKind setTypingFocus{"setTypingFocus", {}};
// An application's activation policy changed.
inline constexpr JournalKind setActivationPolicy{"setActivationPolicy", {"activationPolicy"}};
// An application's request to switch its activation policy was refused.
inline constexpr JournalKind activationPolicyRefused{"activationPolicyRefused", {"activationPolicy"}};
// An application was installed.
inline constexpr JournalKind installApplication{"installApplication", {"bundleIdentifier"}};
// The application at a bundle path was opened.
inline constexpr JournalKind openApplication{"openApplication", {"activates"}};
// Nothing is known at a bundle path that was to be opened.
inline constexpr JournalKind openApplicationFailed{"openApplicationFailed", {"pathLength"}};
// Another process asked an application to quit, or ended it.
inline constexpr JournalKind terminationRequested{"terminationRequested", {"force", "sender"}};
// The world's socket refused a peer.
inline constexpr JournalKind desktopPeerRefused{"desktopPeerRefused", {"reason"}};
// A process exchanged two methods of the framework's private classes.
inline constexpr JournalKind methodsExchanged{"methodsExchanged", {"method", "with"}};

// --- Screens, spaces and the pointer -----------------------------------------

// A screen was added.
inline constexpr JournalKind addScreen{"addScreen", {"display", "spaces"}};
// A screen was removed.
inline constexpr JournalKind removeScreen{"removeScreen", {"display"}};
// A screen's frame changed.
inline constexpr JournalKind setScreenFrame{"setScreenFrame", {"display"}};
// A display's current space changed.
inline constexpr JournalKind setCurrentSpace{"setCurrentSpace", {"display", "space"}};
// A space's type changed.
inline constexpr JournalKind setSpaceType{"setSpaceType", {"space", "type"}};
// The platform version was set.
inline constexpr JournalKind setPlatformVersion{"setPlatformVersion", {"version"}};
// A dock swipe was posted into the event stream.
inline constexpr JournalKind dockSwipe{"dockSwipe", {"form", "phase"}};
// The pointer moved.
inline constexpr JournalKind pointerMoved{"pointerMoved", {"location"}};
// The pointer clicked.
inline constexpr JournalKind pointerClick{"pointerClick", {"clickCount", "location"}};
// The pointer dragged.
inline constexpr JournalKind pointerDrag{"pointerDrag", {"from", "steps", "to"}};
// How occlusion changes are told was set.
inline constexpr JournalKind setOcclusionPolicy{"setOcclusionPolicy", {}};
// A connected application was told whether its window shows.
inline constexpr JournalKind occlusionChanged{"occlusionChanged", {"visible", "window"}};
// An application performed haptic feedback.
inline constexpr JournalKind hapticFeedback{"hapticFeedback", {"pattern"}};

// --- The window list ---------------------------------------------------------

// A window was made.
inline constexpr JournalKind createWindow{"createWindow", {"level", "titleLength", "window"}};
// A window was ordered to the front of its level.
inline constexpr JournalKind orderWindowFront{"orderWindowFront", {"window"}};
// A window was ordered out.
inline constexpr JournalKind orderWindowOut{"orderWindowOut", {"window"}};
// A window's frame changed.
inline constexpr JournalKind setWindowFrame{"setWindowFrame", {"window"}};
// A window's level changed.
inline constexpr JournalKind setWindowLevel{"setWindowLevel", {"level", "window"}};
// A window's collection behaviour changed.
inline constexpr JournalKind setWindowCollectionBehavior{"setWindowCollectionBehavior", {"behavior", "window"}};
// A window left the list for good.
inline constexpr JournalKind closeWindow{"closeWindow", {"window"}};

// --- Trust and alerts --------------------------------------------------------

// A process's accessibility trust changed.
inline constexpr JournalKind setTrust{"setTrust", {"trusted"}};
// A process showed an alert.
inline constexpr JournalKind presentAlert{"presentAlert", {"buttons", "informativeLength", "messageLength"}};
// An alert was answered.
inline constexpr JournalKind alertAnswered{"alertAnswered", {"response"}};
// An alert had no answer.
inline constexpr JournalKind alertUnanswered{"alertUnanswered", {}};

// --- The application layer ---------------------------------------------------

// A process connected to the window server.
inline constexpr JournalKind connectWindowServer{"connectWindowServer", {}};
// A process's connection to the window server ended.
inline constexpr JournalKind disconnectWindowServer{"disconnectWindowServer", {}};
// A message of a process was refused (not its window, not running).
inline constexpr JournalKind windowServerMessageRefused{"windowServerMessageRefused", {"message"}};
// An application yielded its activation to another.
inline constexpr JournalKind yieldActivation{"yieldActivation", {"to"}};
// An application beeped.
inline constexpr JournalKind beep{"beep", {}};
// An application set its main menu.
inline constexpr JournalKind setMainMenu{"setMainMenu", {"items"}};
// An application removed its main menu.
inline constexpr JournalKind clearMainMenu{"clearMainMenu", {}};
// An application set a status item.
inline constexpr JournalKind setStatusItem{"setStatusItem", {"id"}};
// An application removed a status item.
inline constexpr JournalKind removeStatusItem{"removeStatusItem", {"id"}};
// An application declared the URL schemes it takes.
inline constexpr JournalKind declareURLSchemes{"declareURLSchemes", {"count"}};
// The system appearance changed.
inline constexpr JournalKind setSystemAppearance{"setSystemAppearance", {}};
// An application was sent the quit Apple event.
inline constexpr JournalKind requestQuit{"requestQuit", {"sender"}};
// An application was asked to reopen.
inline constexpr JournalKind requestReopen{"requestReopen", {}};
// URLs were opened in an application.
inline constexpr JournalKind openURLs{"openURLs", {"delivered", "refused"}};
// A menu item of an application was chosen.
inline constexpr JournalKind chooseMenuItem{"chooseMenuItem", {"depth", "statusItem"}};
// A menu item that the world does not know was to be chosen.
inline constexpr JournalKind chooseMenuItemRefused{"chooseMenuItemRefused", {"depth", "statusItem"}};
// A key equivalent was pressed in the frontmost application.
inline constexpr JournalKind pressKeyEquivalent{"pressKeyEquivalent", {"modifiers"}};
// A key equivalent was pressed for an application that is not frontmost.
inline constexpr JournalKind pressKeyEquivalentRefused{"pressKeyEquivalentRefused", {"modifiers"}};

// --- Default applications, Launch Services, the Dock, the service manager ----

// A URL scheme's default application was set or cleared.
inline constexpr JournalKind setDefaultApplication{"setDefaultApplication", {"bundleIdentifier", "scheme"}};
// The default application of its scheme took a URL.
inline constexpr JournalKind openURL{"openURL", {"activates", "scheme", "urlLength"}};
// No application took a URL.
inline constexpr JournalKind openURLFailed{"openURLFailed", {"reason", "scheme", "urlLength"}};
// The file viewer showed items.
inline constexpr JournalKind revealInFileViewer{"revealInFileViewer", {"count"}};
// A bundle's declared types were registered.
inline constexpr JournalKind declareLaunchServicesTypes{"declareLaunchServicesTypes", {"bundleIdentifier"}};
// The applications for a URL scheme were looked up.
inline constexpr JournalKind launchServicesLookup{"launchServicesLookup", {"count", "roles", "scheme"}};
// The Dock was sent a notification.
inline constexpr JournalKind dockNotification{"dockNotification", {"name"}};
// An agent or daemon of a process was declared.
inline constexpr JournalKind declareService{"declareService", {"kind", "name"}};
// A service item was registered.
inline constexpr JournalKind registerService{"registerService", {"kind", "name", "status"}};
// A service item's registration failed.
inline constexpr JournalKind registerServiceFailed{"registerServiceFailed", {"error", "kind", "name"}};
// A service item was unregistered.
inline constexpr JournalKind unregisterService{"unregisterService", {"kind", "name"}};
// A service item's unregistration failed.
inline constexpr JournalKind unregisterServiceFailed{"unregisterServiceFailed", {"error", "kind", "name"}};
// A process showed the login-item settings.
inline constexpr JournalKind openLoginItemsSettings{"openLoginItemsSettings", {}};

// --- Accessibility -----------------------------------------------------------

// An application's element tree was set.
inline constexpr JournalKind axSetTree{"axSetTree", {"elements"}};
// An element was added to a tree.
inline constexpr JournalKind axAddElement{"axAddElement", {"element"}};
// An application stopped or started answering accessibility calls.
inline constexpr JournalKind axSetNotAnswering{"axSetNotAnswering", {"notAnswering"}};
// An accessibility call to an application that does not answer timed out.
inline constexpr JournalKind axNotAnswering{"axNotAnswering", {"call", "timeout"}};
// An attribute was written (its kind and size, never its value).
inline constexpr JournalKind axSetAttribute{"axSetAttribute",
                                            {"attribute", "count", "element", "kind", "length", "result"}};
// An element's action was performed.
inline constexpr JournalKind axPerformAction{"axPerformAction", {"action", "element", "result"}};
// An element's messaging time-out was set.
inline constexpr JournalKind axSetMessagingTimeout{"axSetMessagingTimeout", {"element", "timeout"}};
// An observer was made.
inline constexpr JournalKind axCreateObserver{"axCreateObserver", {"observer"}};
// An observer registered for a notification.
inline constexpr JournalKind axAddNotification{"axAddNotification", {"element", "notification", "observer", "result"}};
// An observer removed a notification.
inline constexpr JournalKind axRemoveNotification{"axRemoveNotification", {"element", "notification", "observer"}};
// An observer was released.
inline constexpr JournalKind axReleaseObserver{"axReleaseObserver", {"observer"}};
// An element posted a notification.
inline constexpr JournalKind axNotification{"axNotification", {"element", "notification", "observers"}};
// A process asked for trust with the prompt.
inline constexpr JournalKind axTrustPrompt{"axTrustPrompt", {}};
// A text field's text changed (the kind of edit, never the text).
inline constexpr JournalKind textFieldEdited{"textFieldEdited", {"edit"}};

// --- Keyboard and events -----------------------------------------------------

// An untrusted process could not make an event tap.
inline constexpr JournalKind eventTapRefused{"eventTapRefused", {}};
// An event tap was made.
inline constexpr JournalKind eventTapCreated{"eventTapCreated", {"tap"}};
// An event tap could not be enabled.
inline constexpr JournalKind eventTapEnableFailed{"eventTapEnableFailed", {"tap"}};
// An event tap was enabled.
inline constexpr JournalKind eventTapEnabled{"eventTapEnabled", {"tap"}};
// An event tap was disabled.
inline constexpr JournalKind eventTapDisabled{"eventTapDisabled", {"tap"}};
// An event tap was released.
inline constexpr JournalKind eventTapReleased{"eventTapReleased", {"tap"}};
// An event tap did not answer in time and was disabled.
inline constexpr JournalKind eventTapTimedOut{"eventTapTimedOut", {"tap"}};
// An event tap was disabled by user input (secure input).
inline constexpr JournalKind eventTapDisabledByUserInput{"eventTapDisabledByUserInput", {"tap"}};
// An event tap deleted a key event.
inline constexpr JournalKind keyEventDeleted{"keyEventDeleted", {"type"}};
// A hot key took a key event.
inline constexpr JournalKind keyEventTakenByHotKey{"keyEventTakenByHotKey", {"type"}};
// A system-defined event was routed.
inline constexpr JournalKind systemDefinedEvent{"systemDefinedEvent", {}};
// A key event reached its target and the global monitors.
inline constexpr JournalKind keyEventRouted{"keyEventRouted", {"globalMonitors", "type"}};
// A key typed text into the focused element (its length).
inline constexpr JournalKind keyTyped{"keyTyped", {"length"}};
// An event was posted into the event stream.
inline constexpr JournalKind eventPosted{"eventPosted", {"type"}};
// An event was posted to one process.
inline constexpr JournalKind eventPostedToProcess{"eventPostedToProcess", {"type"}};
// A key stroke was pressed on the world's keyboard.
inline constexpr JournalKind keysPressed{"keysPressed", {"modifiers"}};
// Text was typed on the world's keyboard (its keys' count).
inline constexpr JournalKind textTyped{"textTyped", {"keys"}};
// A global hot key was registered.
inline constexpr JournalKind hotKeyRegistered{"hotKeyRegistered", {"reference"}};
// A global hot key's registration failed.
inline constexpr JournalKind hotKeyRegistrationFailed{"hotKeyRegistrationFailed", {"status"}};
// A global hot key was unregistered.
inline constexpr JournalKind hotKeyUnregistered{"hotKeyUnregistered", {"reference"}};
// A hot-key event handler could not be installed.
inline constexpr JournalKind eventHandlerInstallationFailed{"eventHandlerInstallationFailed", {"status"}};
// A global hot key was pressed.
inline constexpr JournalKind hotKeyPressed{"hotKeyPressed", {"frontmost"}};
// A global hot key was released.
inline constexpr JournalKind hotKeyReleased{"hotKeyReleased", {"frontmost"}};
// An input source was selected.
inline constexpr JournalKind inputSourceSelected{"inputSourceSelected", {"identifier"}};
// An input source was enabled, disabled or selected by a process.
inline constexpr JournalKind inputSourceAction{"inputSourceAction", {"action", "identifier", "status"}};
// A process turned secure input on or off.
inline constexpr JournalKind secureInput{"secureInput", {"enabled"}};
// A symbolic hot key was enabled or disabled.
inline constexpr JournalKind symbolicHotKeyEnabled{"symbolicHotKeyEnabled", {"enabled", "identifier"}};
// A posted key-down performed a symbolic hot key.
inline constexpr JournalKind symbolicHotKeyPerformed{"symbolicHotKeyPerformed", {"identifier"}};

// --- The pasteboard ----------------------------------------------------------

// A pasteboard was cleared.
inline constexpr JournalKind pasteboardCleared{"pasteboardCleared", {"changeCount", "pasteboard"}};
// Types were declared on a pasteboard.
inline constexpr JournalKind pasteboardTypesDeclared{"pasteboardTypesDeclared", {"changeCount", "pasteboard", "types"}};
// A write to a pasteboard was refused.
inline constexpr JournalKind pasteboardWriteRefused{"pasteboardWriteRefused", {"pasteboard", "reason"}};
// Items were written to a pasteboard.
inline constexpr JournalKind pasteboardWritten{"pasteboardWritten",
                                               {"changeCount", "items", "lazyItems", "length", "pasteboard", "types"}};
// Data of a type was set on a pasteboard.
inline constexpr JournalKind pasteboardDataSet{"pasteboardDataSet", {"length", "pasteboard", "type"}};
// A pasteboard was read.
inline constexpr JournalKind pasteboardRead{"pasteboardRead", {"length", "pasteboard", "type"}};
// A lazy item's data was asked of its writer.
inline constexpr JournalKind pasteboardDataRequested{"pasteboardDataRequested",
                                                     {"pasteboard", "read", "reader", "token", "type"}};
// A lazy item's read ended.
inline constexpr JournalKind pasteboardDataProvided{"pasteboardDataProvided", {"length", "outcome", "read"}};
// A lazy item's writer was told its item left.
inline constexpr JournalKind pasteboardProviderFinished{"pasteboardProviderFinished", {"pasteboard", "token"}};
// A text field ignored a paste.
inline constexpr JournalKind pasteIgnored{"pasteIgnored", {"element"}};
// A paste found no text on the pasteboard.
inline constexpr JournalKind pasteFoundNoText{"pasteFoundNoText", {"element"}};
// A text field took a paste.
inline constexpr JournalKind pasted{"pasted", {"element", "length"}};

// --- Scripts, browsers, notifications, audio, privacy, Shortcuts -------------

// A process ran a script (its target and length, never its source).
inline constexpr JournalKind runAppleScript{"runAppleScript",
                                            {"answered", "handlerCall", "length", "target", "targetPid"}};
// A browser tab loaded a URL (its length).
inline constexpr JournalKind browserTabLoaded{"browserTabLoaded", {"length", "tab"}};
// A distributed notification was posted (its keys only).
inline constexpr JournalKind distributedNotificationPosted{"distributedNotificationPosted", {"keys", "name"}};
// An audio device property was written.
inline constexpr JournalKind audioPropertySet{"audioPropertySet", {"selector"}};
// A sound was played.
inline constexpr JournalKind soundPlayed{"soundPlayed", {"length", "name"}};
// A system sound was played.
inline constexpr JournalKind systemSoundPlayed{"systemSoundPlayed", {"id"}};
// A system sound was registered.
inline constexpr JournalKind systemSoundRegistered{"systemSoundRegistered", {"id"}};
// A permission's status changed.
inline constexpr JournalKind permissionChanged{"permissionChanged", {"kind"}};
// A permission prompt was shown.
inline constexpr JournalKind permissionPrompt{"permissionPrompt", {"kind"}};
// An Apple event reached the Shortcuts Events application.
inline constexpr JournalKind appleEvent{"appleEvent", {"event", "key", "target"}};

// --- World steps -------------------------------------------------------------

// A world step was carried out.
inline constexpr JournalKind worldStep{"worldStep", {"source", "step"}};
// A world step was refused at run time, naming the faulty field.
inline constexpr JournalKind worldStepFailed{"worldStepFailed", {"field", "source", "step"}};

// All of the above, for checks over every kind.
inline constexpr std::array kAllKinds{
    &launchApplication,
    &registerProcess,
    &applicationItself,
    &terminateApplication,
    &hideApplication,
    &unhideApplication,
    &activationRefused,
    &activateApplication,
    &deactivateApplication,
    &setTypingFocus,
    &setActivationPolicy,
    &activationPolicyRefused,
    &installApplication,
    &openApplication,
    &openApplicationFailed,
    &terminationRequested,
    &desktopPeerRefused,
    &methodsExchanged,
    &addScreen,
    &removeScreen,
    &setScreenFrame,
    &setCurrentSpace,
    &setSpaceType,
    &setPlatformVersion,
    &dockSwipe,
    &pointerMoved,
    &pointerClick,
    &pointerDrag,
    &setOcclusionPolicy,
    &occlusionChanged,
    &hapticFeedback,
    &createWindow,
    &orderWindowFront,
    &orderWindowOut,
    &setWindowFrame,
    &setWindowLevel,
    &setWindowCollectionBehavior,
    &closeWindow,
    &setTrust,
    &presentAlert,
    &alertAnswered,
    &alertUnanswered,
    &connectWindowServer,
    &disconnectWindowServer,
    &windowServerMessageRefused,
    &yieldActivation,
    &beep,
    &setMainMenu,
    &clearMainMenu,
    &setStatusItem,
    &removeStatusItem,
    &declareURLSchemes,
    &setSystemAppearance,
    &requestQuit,
    &requestReopen,
    &openURLs,
    &chooseMenuItem,
    &chooseMenuItemRefused,
    &pressKeyEquivalent,
    &pressKeyEquivalentRefused,
    &setDefaultApplication,
    &openURL,
    &openURLFailed,
    &revealInFileViewer,
    &declareLaunchServicesTypes,
    &launchServicesLookup,
    &dockNotification,
    &declareService,
    &registerService,
    &registerServiceFailed,
    &unregisterService,
    &unregisterServiceFailed,
    &openLoginItemsSettings,
    &axSetTree,
    &axAddElement,
    &axSetNotAnswering,
    &axNotAnswering,
    &axSetAttribute,
    &axPerformAction,
    &axSetMessagingTimeout,
    &axCreateObserver,
    &axAddNotification,
    &axRemoveNotification,
    &axReleaseObserver,
    &axNotification,
    &axTrustPrompt,
    &textFieldEdited,
    &eventTapRefused,
    &eventTapCreated,
    &eventTapEnableFailed,
    &eventTapEnabled,
    &eventTapDisabled,
    &eventTapReleased,
    &eventTapTimedOut,
    &eventTapDisabledByUserInput,
    &keyEventDeleted,
    &keyEventTakenByHotKey,
    &systemDefinedEvent,
    &keyEventRouted,
    &keyTyped,
    &eventPosted,
    &eventPostedToProcess,
    &keysPressed,
    &textTyped,
    &hotKeyRegistered,
    &hotKeyRegistrationFailed,
    &hotKeyUnregistered,
    &eventHandlerInstallationFailed,
    &hotKeyPressed,
    &hotKeyReleased,
    &inputSourceSelected,
    &inputSourceAction,
    &secureInput,
    &symbolicHotKeyEnabled,
    &symbolicHotKeyPerformed,
    &pasteboardCleared,
    &pasteboardTypesDeclared,
    &pasteboardWriteRefused,
    &pasteboardWritten,
    &pasteboardDataSet,
    &pasteboardRead,
    &pasteboardDataRequested,
    &pasteboardDataProvided,
    &pasteboardProviderFinished,
    &pasteIgnored,
    &pasteFoundNoText,
    &pasted,
    &runAppleScript,
    &browserTabLoaded,
    &distributedNotificationPosted,
    &audioPropertySet,
    &soundPlayed,
    &systemSoundPlayed,
    &systemSoundRegistered,
    &permissionChanged,
    &permissionPrompt,
    &appleEvent,
    &worldStep,
    &worldStepFailed,
};

}  // namespace journal

}  // namespace SimulatedDesktop
