#include "TolvaneDesktopApp/RequestDispatch/OutgoingRequestCatalogue.hpp"

#include <algorithm>
#include <array>

namespace tolvane {

namespace {

using Kind = OutgoingRequestDestination::Kind;
using Shape = OutgoingRequestShape;
using Isolation = OutgoingRequestIsolation;

constexpr OutgoingRequestDestination kBackend{Kind::backend, std::nullopt, std::nullopt};
constexpr OutgoingRequestDestination kOwnPage{Kind::ownPage, std::nullopt, std::nullopt};
constexpr OutgoingRequestDestination kMainOrOwnPage{Kind::fixedPageOrOwnPage, FrontendIdentifier::main, std::nullopt};
constexpr OutgoingRequestDestination kMainOrSettings{Kind::eitherFixedPage, FrontendIdentifier::main,
                                                     FrontendIdentifier::settings};
constexpr OutgoingRequestDestination page(FrontendIdentifier identifier) {
  return {Kind::fixedPage, identifier, std::nullopt};
}

constexpr std::string_view kNone = "none";

// A request to the backend; a reply is read when it has an output record.
constexpr OutgoingRequest backend(std::string_view method, std::string_view input, std::string_view output,
                                  bool typed = true, Isolation isolation = Isolation::none) {
  return {method, kBackend, output == kNone ? Shape::withoutReply : Shape::withReply, isolation, input, output, typed};
}

// One of the focus session controller's requests: sent on the main actor
// with records that come with the focus sessions.
constexpr OutgoingRequest focusSession(std::string_view method, std::string_view input) {
  return backend(method, input, kNone, false, Isolation::mainActor);
}

constexpr OutgoingRequest toPage(std::string_view method, OutgoingRequestDestination destination,
                                 std::string_view input, std::string_view output = kNone) {
  return {method, destination, output == kNone ? Shape::withoutReply : Shape::withReply, Isolation::none, input,
          output, true};
}

constexpr std::array kCatalogue{
    // Requests to the backend.
    backend("system.handleDeeplink", "SystemHandleDeeplinkRequestInput", kNone),
    backend("system.updateWindowClosed", "SystemUpdateWindowClosedRequestInput", kNone),
    backend("system.updateWindowFocus", "SystemUpdateWindowFocusRequestInput", kNone),
    backend("system.updateWindowVisibility", "SystemUpdateWindowVisibilityRequestInput", kNone),
    backend("system.sessionStatusUpdate", "SystemSessionStatusUpdateRequestInput", kNone),
    backend("system.networkConfigurationChanged", kNone, kNone),
    backend("system.powerSourceChanged", kNone, kNone),
    backend("calendars.notifyEventsChanged", kNone, kNone),
    backend("contacts.notifyContactsChanged", kNone, kNone),
    backend("clipboard.add", "ClipboardAddRequestInput", kNone),
    backend("settings.setTidyMenuBar", "SettingsTidyMenuBarRequestInput", kNone),
    backend("settings.getGeneralSettings", kNone, "SettingsGetGeneralSettingsRequestOutput"),
    backend("settings.getInternalExtensionSettings", "SettingsGetInternalExtensionSettingsRequestInput",
            "SettingsGetInternalExtensionSettingsRequestOutput"),
    backend("hotkey.getAll", kNone, "HotkeyGetAllRequestOutput"),
    backend("auth.getUser", kNone, "optional AuthGetUserRequestOutput"),
    backend("releases.checkForUpdates", "ReleasesCheckForUpdatesRequestInput", "ReleasesCheckForUpdatesRequestOutput"),
    backend("snippets.getAllKeywordSnippets", kNone, "list of KeywordSnippetOutput"),
    backend("snippets.updateAccessedAt", "SnippetsUpdateAccessedAtRequestInput", kNone),
    backend("snippets.updateCopyCount", "SnippetsUpdateCopyCountRequestInput", kNone),
    backend("notes.getCurrentWindowData", kNone, "AnyCodableValue"),
    backend("notes.getWindowData", "NotesGetWindowDataRequestInput", "AnyCodableValue"),
    backend("themes.getById", "ThemesGetByIdRequestInput", "ThemesGetByIdRequestOutput"),
    backend("menuBar.menuWillOpen", "MenuBarMenuWillOpenRequestInput", kNone),
    backend("menuBar.menuDidClose", "MenuBarMenuDidCloseRequestInput", kNone),
    backend("menuBar.itemRemoved", "MenuBarItemRemovedRequestInput", kNone),
    backend("menuBar.showExceptionInMainWindow", "MenuBarShowExceptionInMainWindowRequestInput", kNone),
    backend("menuBar.actionCallback", "MenuBarActionCallbackRequestInput", "MenuBarActionCallbackRequestOutput"),
    backend("permissions.notifyPermissionsSnapshot", "PermissionsSnapshotRequestInput", kNone),
    backend("focus.trackBlockedAppEvent", "FocusAppActivityEventRequestInput", kNone),
    backend("focus.trackSnoozedAppEvent", "FocusAppActivityEventRequestInput", kNone),
    backend("focus.trackBlockedWebsiteEvent", "FocusWebsiteActivityEventRequestInput", kNone),
    backend("focus.trackSnoozedWebsiteEvent", "FocusWebsiteActivityEventRequestInput", kNone),
    focusSession("focus.openEditSessionForm", "BackendFocusOpenEditSessionFormRequestInput"),
    focusSession("focus.pauseSession", "BackendFocusPauseSessionRequestInput"),
    focusSession("focus.resumeSession", "BackendFocusResumeSessionRequestInput"),
    focusSession("focus.restartSession", "BackendFocusRestartSessionRequestInput"),
    focusSession("focus.completeSession", "BackendFocusCompleteSessionRequestInput"),
    focusSession("focus.cancelSession", "BackendFocusCancelSessionRequestInput"),
    focusSession("focus.moveSessionToMenuBar", "BackendFocusMoveSessionToMenuBarRequestInput"),
    backend("indexer.prepopulate", "IndexerPrepopulateRequestInput", kNone),
    backend("indexer.update", "IndexerUpdateRequestInput", kNone),

    // Requests to pages.
    toPage("ai.prepareForReveal", page(FrontendIdentifier::ai), kNone),
    toPage("ai.createNewChat", page(FrontendIdentifier::ai), "AiCreateNewChatRequestInput"),
    toPage("ai.openChat", page(FrontendIdentifier::ai), "AiOpenChatRequestInput"),
    toPage("ai.addText", page(FrontendIdentifier::ai), "AiAddTextRequestInput"),
    toPage("ai.attachFiles", page(FrontendIdentifier::ai), "AiAttachFilesRequestInput"),
    toPage("notes.navigateToNote", page(FrontendIdentifier::notes), "NotesNavigateToNoteRequestInput"),
    toPage("general.prepareIfOpenedByHost", page(FrontendIdentifier::main), kNone),
    toPage("general.openSettings", page(FrontendIdentifier::main), "GeneralOpenSettingsRequestInput"),
    toPage("general.openTolvaneMainAtRoute", page(FrontendIdentifier::main),
           "GeneralOpenTolvaneMainAtRouteRequestInput"),
    toPage("general.openTolvaneCommand", page(FrontendIdentifier::main), "GeneralOpenTolvaneCommandRequestInput"),
    toPage("general.trackApplicationExecutedByHotkey", page(FrontendIdentifier::main),
           "GeneralTrackApplicationExecutedByHotkeyRequestInput"),
    toPage("general.dispatchNativeEvent", kMainOrOwnPage, "GeneralDispatchNativeEventRequestInput"),
    toPage("general.notifyHyperKeyError", kMainOrSettings, "GeneralNotifyHyperKeyErrorRequestInput"),
    toPage("general.runningApplicationsUpdate", page(FrontendIdentifier::main),
           "GeneralRunningApplicationsUpdateRequestInput"),
    toPage("general.frontmostAppUpdate", kMainOrOwnPage, "GeneralFrontmostAppUpdateRequestInput"),
    toPage("general.menuBarOwningAppUpdate", kMainOrOwnPage, "GeneralMenuBarOwningAppUpdateRequestInput"),
    toPage("general.updateKeyboardLayoutSelection", kOwnPage, "Keyboard.Layout.Selection"),
    toPage("general.updateWindowAppearance", kOwnPage, "GeneralUpdateWindowAppearanceRequestInput"),
    toPage("general.updateSystemAccentColor", kOwnPage, "GeneralUpdateSystemAccentColorRequestInput"),
    toPage("general.updateIconsCacheVersion", page(FrontendIdentifier::main),
           "GeneralUpdateIconsCacheVersionRequestInput"),
    toPage("general.invalidateAppIcons", page(FrontendIdentifier::main), "GeneralInvalidateAppIconsRequestInput"),
    toPage("general.updateWindowVisibility", kOwnPage, "GeneralUpdateWindowVisibilityRequestInput"),
    toPage("general.updateWindowFocus", kOwnPage, "GeneralUpdateWindowFocusRequestInput"),
    toPage("general.updateWindowFloating", kOwnPage, "GeneralUpdateWindowFloatingRequestInput"),
    toPage("general.updateManagedSignInUserEmail", kMainOrOwnPage, "GeneralUpdateManagedSignInUserEmailRequestInput"),
    toPage("general.refreshManagedSignInPolicy", kMainOrOwnPage, kNone,
           "GeneralRefreshManagedSignInPolicyRequestOutput"),
    toPage("general.shouldCloseWindow", kOwnPage, "GeneralShouldCloseWindowRequestInput", "Bool"),
    toPage("general.emitKeyboardEvent", kOwnPage, "GeneralEmitKeyboardEventRequestInput"),
    toPage("systemNotifications.notificationClicked", kOwnPage, "SystemNotificationsNotificationClickedRequestInput"),
    toPage("image.renderImage", page(FrontendIdentifier::main), "RenderImageRequestInput", "RenderImageRequestOutput"),
    toPage("windowManagement.resolveLayoutBounds", page(FrontendIdentifier::main),
           "WindowManagementResolveLayoutBoundsRequestInput", "WindowManagementResolveLayoutBoundsRequestOutput"),
    toPage("snippets.expandSnippet", page(FrontendIdentifier::main), "SnippetExpandInput", "SnippetExpandOutput"),
};

}  // namespace

std::span<const OutgoingRequest> outgoingRequestCatalogue() { return kCatalogue; }

const OutgoingRequest* outgoingRequest(std::string_view method) {
  const auto* found = std::find_if(kCatalogue.begin(), kCatalogue.end(),
                                   [method](const OutgoingRequest& row) { return row.method == method; });
  return found == kCatalogue.end() ? nullptr : &*found;
}

}  // namespace tolvane
