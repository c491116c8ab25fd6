/*
 * Names the application object's operations as compile-time constants, so that a placeholder's log
 * entry and a recording's transcript line come from the same spelling. A placeholder method passes
 * its constant to the step recorder; selector(), call() and set() then build the text from owner,
 * member and labels. Renaming a string here therefore changes both outputs together.
 */
#pragma once

#include "TolvaneDesktopApp/Neighbours/Steps/NeighbourStep.hpp"

// The steps of the application object (`ApplicationObject`), its set-ups
// and observers, in the interface's order.
namespace tolvane::ApplicationObjectSteps {

// Labels "()" mark a method without arguments: selector() gives "Application.setUpLogOptions()".
inline constexpr NeighbourStep kSetUpLogOptions{"Application", "setUpLogOptions", "()"};
inline constexpr NeighbourStep kSetUpFileLog{"Application", "setUpFileLog", "()"};
inline constexpr NeighbourStep kSetUpSentry{"Application", "setUpSentry", "()"};
inline constexpr NeighbourStep kSetUpAppRelocationMonitor{"Application", "setUpAppRelocationMonitor", "()"};
inline constexpr NeighbourStep kRegisterDefaults{"Application", "registerDefaults", "()"};
inline constexpr NeighbourStep kSetUpWebKitLogging{"Application", "setUpWebKitLogging", "()"};

// The labels keep the argument positions but no value: selector() gives
// "Application.setUpLaunchAtLogin(_:)", and call("true") drops the labels and gives
// "Application.setUpLaunchAtLogin(true)".
inline constexpr NeighbourStep kSetUpLaunchAtLogin{"Application", "setUpLaunchAtLogin", "(_:)"};
inline constexpr NeighbourStep kSetUpTidyMenuBar{"Application", "setUpTidyMenuBar", "(_:)"};
inline constexpr NeighbourStep kSetUpHyperKey{"Application", "setUpHyperKey", "(key:includeShift:quickPressAction:)"};
inline constexpr NeighbourStep kSetUpClipboard{"Application", "setUpClipboard", "(_:)"};
inline constexpr NeighbourStep kSetUpSnippetActorsObserver{"Application", "setUpSnippetActorsObserver",
                                                           "(configuration:)"};
inline constexpr NeighbourStep kSetUpNotesMenuBarToggle{"Application", "setUpNotesMenuBarToggle",
                                                        "(enabled:showToggle:)"};
// Reported by setAppTogglerBehavior. The owner is AppToggler rather than Application and the
// labels are empty, because the step is a property: selector() gives "AppToggler.behavior".
inline constexpr NeighbourStep kAppTogglerBehavior{"AppToggler", "behavior", ""};

inline constexpr NeighbourStep kSetUpCommandEscapeSubscription{"Application", "setUpCommandEscapeSubscription", "()"};
// Reported by installFrontmostEntityHistory, whose C++ name does not appear in the step: the
// record reads "NSWorkspace.frontmostEntityHistory".
inline constexpr NeighbourStep kFrontmostEntityHistory{"NSWorkspace", "frontmostEntityHistory", ""};
inline constexpr NeighbourStep kSetUpApplicationsObserver{"Application", "setUpApplicationsObserver", "()"};
inline constexpr NeighbourStep kSetUpFrontmostAppObserver{"Application", "setUpFrontmostAppObserver", "()"};
inline constexpr NeighbourStep kSetUpSecureInputMonitor{"Application", "setUpSecureInputMonitor", "()"};
inline constexpr NeighbourStep kSetUpMenuBarOwningAppObserver{"Application", "setUpMenuBarOwningAppObserver", "()"};
inline constexpr NeighbourStep kSetUpKeyboardLayoutObserver{"Application", "setUpKeyboardLayoutObserver", "()"};
// This member and the next are spelled "setup" with a small u, unlike their neighbours; the text
// must match exactly wherever a record is compared.
inline constexpr NeighbourStep kSetupSessionObserver{"Application", "setupSessionObserver", "()"};
inline constexpr NeighbourStep kSetupNetworkObserver{"Application", "setupNetworkObserver", "()"};
inline constexpr NeighbourStep kSetUpPowerSourceObserver{"Application", "setUpPowerSourceObserver", "()"};
inline constexpr NeighbourStep kSetUpEventStoreObserver{"Application", "setUpEventStoreObserver", "()"};
inline constexpr NeighbourStep kSetUpContactsObserver{"Application", "setUpContactsObserver", "()"};
inline constexpr NeighbourStep kSetUpSystemIconStyleObserver{"Application", "setUpSystemIconStyleObserver", "()"};
inline constexpr NeighbourStep kSetUpPermissionsMonitor{"Application", "setUpPermissionsMonitor", "()"};

// The one step here for shutting down rather than setting up.
inline constexpr NeighbourStep kCleanUpMenuBarForTermination{"Application", "cleanUpMenuBarForTermination", "()"};

}  // namespace tolvane::ApplicationObjectSteps
