#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "TolvaneIPC/AnyCodableValue.hpp"
#include "TolvaneIPC/IPCComponent.hpp"
#include "TolvaneKit/Concurrency/Task.hpp"
#include "TolvaneMacOSUtils/Keyboard/Keyboard+Layout.hpp"

namespace tolvane {

struct AiAddTextRequestInput;
struct AiAttachFilesRequestInput;
struct AiCreateNewChatRequestInput;
struct AiOpenChatRequestInput;
struct AuthGetUserRequestOutput;
struct ClipboardAddRequestInput;
struct FocusAppActivityEventRequestInput;
struct FocusWebsiteActivityEventRequestInput;
struct GeneralDispatchNativeEventRequestInput;
struct GeneralEmitKeyboardEventRequestInput;
struct GeneralFrontmostAppUpdateRequestInput;
struct GeneralInvalidateAppIconsRequestInput;
struct GeneralMenuBarOwningAppUpdateRequestInput;
struct GeneralNotifyHyperKeyErrorRequestInput;
struct GeneralOpenSettingsRequestInput;
struct GeneralOpenTolvaneCommandRequestInput;
struct GeneralOpenTolvaneMainAtRouteRequestInput;
struct GeneralRefreshManagedSignInPolicyRequestOutput;
struct GeneralRunningApplicationsUpdateRequestInput;
struct GeneralShouldCloseWindowRequestInput;
struct GeneralTrackApplicationExecutedByHotkeyRequestInput;
struct GeneralUpdateIconsCacheVersionRequestInput;
struct GeneralUpdateManagedSignInUserEmailRequestInput;
struct GeneralUpdateSystemAccentColorRequestInput;
struct GeneralUpdateWindowAppearanceRequestInput;
struct GeneralUpdateWindowFloatingRequestInput;
struct GeneralUpdateWindowFocusRequestInput;
struct GeneralUpdateWindowVisibilityRequestInput;
struct HotkeyGetAllRequestOutput;
struct IndexerPrepopulateRequestInput;
struct IndexerUpdateRequestInput;
struct KeywordSnippetOutput;
struct MenuBarActionCallbackRequestInput;
struct MenuBarActionCallbackRequestOutput;
struct MenuBarItemRemovedRequestInput;
struct MenuBarMenuDidCloseRequestInput;
struct MenuBarMenuWillOpenRequestInput;
struct MenuBarShowExceptionInMainWindowRequestInput;
struct NotesGetWindowDataRequestInput;
struct NotesNavigateToNoteRequestInput;
struct PermissionsSnapshotRequestInput;
struct ReleasesCheckForUpdatesRequestInput;
struct ReleasesCheckForUpdatesRequestOutput;
struct RenderImageRequestInput;
struct RenderImageRequestOutput;
struct SettingsGetGeneralSettingsRequestOutput;
struct SettingsGetInternalExtensionSettingsRequestInput;
struct SettingsGetInternalExtensionSettingsRequestOutput;
struct SettingsTidyMenuBarRequestInput;
struct SharingServiceSharedData;
struct SnippetExpandInput;
struct SnippetExpandOutput;
struct SnippetsUpdateAccessedAtRequestInput;
struct SnippetsUpdateCopyCountRequestInput;
struct SystemHandleDeeplinkRequestInput;
struct SystemNotificationsNotificationClickedRequestInput;
struct SystemSessionStatusUpdateRequestInput;
struct SystemUpdateWindowClosedRequestInput;
struct SystemUpdateWindowFocusRequestInput;
struct SystemUpdateWindowVisibilityRequestInput;
struct ThemesGetByIdRequestInput;
struct ThemesGetByIdRequestOutput;
enum class UserDefaultsGetRequestInput : std::uint8_t;
struct UserDefaultsGetRequestOutput;
struct WindowManagementResolveLayoutBoundsRequestInput;
struct WindowManagementResolveLayoutBoundsRequestOutput;

// The client type of the outgoing IPC catalogue (`IPCClientSchema`): it
// binds each outgoing method's argument and reply to its record and sends
// through the typed request dispatch. It also holds the wire form of a
// hotkey (IPCClientMetadata+Hotkey.hpp).
//
// The records are only named here, so that the record headers may include
// this one. The dispatchers are defined with the request dispatch
// (TolvaneDesktopApp/RequestDispatch/IPCClientMetadata+Dispatch.hpp), which
// a sender includes.
struct IPCClientMetadata {
  struct Hotkey;
  // The privacy permissions' vocabulary (IPCClientMetadata+SystemPermission.hpp).
  enum class SystemPermission : std::uint8_t;
  enum class SystemPermissionStatus : std::uint8_t;
  // The items to share through the system's sharing services, which the
  // pages' context menus read too (IPCClientMetadata+SharingServiceSharedData.hpp).
  using SharingServiceSharedData = ::tolvane::SharingServiceSharedData;

  // The methods whose records belong to senders not written yet carry
  // `AnyCodableValue` until those records exist.
  using BackendAuthGetUserOutput = std::optional<AuthGetUserRequestOutput>;
  using BackendClipboardAddInput = ClipboardAddRequestInput;
  using BackendDiagnosticsSetIssueInput = AnyCodableValue;
  using BackendDiagnosticsClearIssueInput = AnyCodableValue;
  using BackendFocusTrackBlockedAppEventInput = FocusAppActivityEventRequestInput;
  using BackendFocusTrackBlockedWebsiteEventInput = FocusWebsiteActivityEventRequestInput;
  using BackendFocusTrackSnoozedAppEventInput = FocusAppActivityEventRequestInput;
  using BackendFocusTrackSnoozedWebsiteEventInput = FocusWebsiteActivityEventRequestInput;
  using BackendPermissionsNotifyPermissionsSnapshotInput = PermissionsSnapshotRequestInput;
  using BackendPermissionsNotifyPermissionChangedInput = AnyCodableValue;
  using BackendIndexerPrepopulateInput = IndexerPrepopulateRequestInput;
  using BackendIndexerUpdateInput = IndexerUpdateRequestInput;
  using BackendMenuBarMenuWillOpenInput = MenuBarMenuWillOpenRequestInput;
  using BackendMenuBarMenuDidCloseInput = MenuBarMenuDidCloseRequestInput;
  using BackendMenuBarActionCallbackInput = MenuBarActionCallbackRequestInput;
  using BackendMenuBarActionCallbackOutput = MenuBarActionCallbackRequestOutput;
  using BackendMenuBarItemRemovedInput = MenuBarItemRemovedRequestInput;
  using BackendMenuBarShowExceptionInMainWindowInput = MenuBarShowExceptionInMainWindowRequestInput;
  using BackendSystemUpdateWindowClosedInput = SystemUpdateWindowClosedRequestInput;
  using BackendSystemUpdateWindowFocusInput = SystemUpdateWindowFocusRequestInput;
  using BackendSystemUpdateWindowVisibilityInput = SystemUpdateWindowVisibilityRequestInput;
  using BackendSystemSessionStatusUpdateInput = SystemSessionStatusUpdateRequestInput;
  using BackendSystemHandleDeeplinkInput = SystemHandleDeeplinkRequestInput;
  using BackendHotkeyGetAllOutput = HotkeyGetAllRequestOutput;
  using BackendReleasesCheckForUpdatesInput = ReleasesCheckForUpdatesRequestInput;
  using BackendReleasesCheckForUpdatesOutput = ReleasesCheckForUpdatesRequestOutput;
  using BackendSettingsSetTidyMenuBarInput = SettingsTidyMenuBarRequestInput;
  using BackendSettingsGetGeneralSettingsOutput = SettingsGetGeneralSettingsRequestOutput;
  using BackendSettingsGetInternalExtensionSettingsInput = SettingsGetInternalExtensionSettingsRequestInput;
  using BackendSettingsGetInternalExtensionSettingsOutput = SettingsGetInternalExtensionSettingsRequestOutput;
  using BackendSettingsGetCloudSyncSettingsOutput = AnyCodableValue;
  using BackendSettingsGetCloudSyncStatusOutput = AnyCodableValue;
  using BackendUserDefaultsGetInput = UserDefaultsGetRequestInput;
  using BackendUserDefaultsGetOutput = UserDefaultsGetRequestOutput;
  using BackendSnippetsGetAllKeywordSnippetsOutput = std::vector<KeywordSnippetOutput>;
  using BackendSnippetsUpdateAccessedAtInput = SnippetsUpdateAccessedAtRequestInput;
  using BackendSnippetsUpdateCopyCountInput = SnippetsUpdateCopyCountRequestInput;
  using BackendThemesGetByIdInput = ThemesGetByIdRequestInput;
  using BackendThemesGetByIdOutput = ThemesGetByIdRequestOutput;
  using BackendNotesGetWindowDataInput = NotesGetWindowDataRequestInput;
  using BackendNotesGetWindowDataOutput = AnyCodableValue;
  using BackendNotesGetCurrentWindowDataOutput = AnyCodableValue;
  using FrontendAiCreateNewChatInput = AiCreateNewChatRequestInput;
  using FrontendAiAttachFilesInput = AiAttachFilesRequestInput;
  using FrontendAiAddTextInput = AiAddTextRequestInput;
  using FrontendAiOpenChatInput = AiOpenChatRequestInput;
  using FrontendGeneralUpdateManagedSignInUserEmailInput = GeneralUpdateManagedSignInUserEmailRequestInput;
  using FrontendGeneralRefreshManagedSignInPolicyOutput = GeneralRefreshManagedSignInPolicyRequestOutput;
  using FrontendGeneralShouldCloseWindowInput = GeneralShouldCloseWindowRequestInput;
  using FrontendGeneralShouldCloseWindowOutput = bool;
  using FrontendGeneralEmitKeyboardEventInput = GeneralEmitKeyboardEventRequestInput;
  using FrontendGeneralUpdateWindowVisibilityInput = GeneralUpdateWindowVisibilityRequestInput;
  using FrontendGeneralUpdateWindowAppearanceInput = GeneralUpdateWindowAppearanceRequestInput;
  using FrontendGeneralUpdateWindowFocusInput = GeneralUpdateWindowFocusRequestInput;
  using FrontendGeneralUpdateWindowFloatingInput = GeneralUpdateWindowFloatingRequestInput;
  using FrontendGeneralUpdateSystemAccentColorInput = GeneralUpdateSystemAccentColorRequestInput;
  using FrontendGeneralUpdateIconsCacheVersionInput = GeneralUpdateIconsCacheVersionRequestInput;
  using FrontendGeneralInvalidateAppIconsInput = GeneralInvalidateAppIconsRequestInput;
  using FrontendGeneralRunningApplicationsUpdateInput = GeneralRunningApplicationsUpdateRequestInput;
  using FrontendGeneralFrontmostAppUpdateInput = GeneralFrontmostAppUpdateRequestInput;
  using FrontendGeneralMenuBarOwningAppUpdateInput = GeneralMenuBarOwningAppUpdateRequestInput;
  using FrontendGeneralUpdateKeyboardLayoutSelectionInput = Keyboard::Layout::Selection;
  using FrontendGeneralDispatchNativeEventInput = GeneralDispatchNativeEventRequestInput;
  using FrontendGeneralNotifyHyperKeyErrorInput = GeneralNotifyHyperKeyErrorRequestInput;
  using FrontendGeneralTrackApplicationExecutedByHotkeyInput = GeneralTrackApplicationExecutedByHotkeyRequestInput;
  using FrontendGeneralOpenTolvaneCommandInput = GeneralOpenTolvaneCommandRequestInput;
  using FrontendGeneralConfirmExternalCommandLaunchInput = AnyCodableValue;
  using FrontendGeneralOpenTolvaneMainAtRouteInput = GeneralOpenTolvaneMainAtRouteRequestInput;
  using FrontendGeneralOpenSettingsInput = GeneralOpenSettingsRequestInput;
  using FrontendImageRenderImageInput = RenderImageRequestInput;
  using FrontendImageRenderImageOutput = RenderImageRequestOutput;
  using FrontendImageRenderImagesInput = AnyCodableValue;
  using FrontendImageRenderImagesOutput = AnyCodableValue;
  using FrontendNotesNavigateToNoteInput = NotesNavigateToNoteRequestInput;
  using FrontendSnippetsExpandSnippetInput = SnippetExpandInput;
  using FrontendSnippetsExpandSnippetOutput = SnippetExpandOutput;
  using FrontendSystemNotificationsNotificationClickedInput = SystemNotificationsNotificationClickedRequestInput;
  using FrontendWindowManagementResolveLayoutBoundsInput = WindowManagementResolveLayoutBoundsRequestInput;
  using FrontendWindowManagementResolveLayoutBoundsOutput = WindowManagementResolveLayoutBoundsRequestOutput;

  // Sends a request with a reply through the process's application context,
  // with no caller isolation (the reply is decoded on the shared pool).
  template <class Output, class Input>
  static Async<Output> request(IPCComponent destination, std::string method, Input input);
  // Sends a request whose reply is not read.
  template <class Input>
  static Async<void> send(IPCComponent destination, std::string method, Input input);
  // Hands a notification to the listed pages; never fails.
  template <class Input>
  static Async<void> notify(std::vector<IPCComponent> destinations, std::string method, Input input);
};

}  // namespace tolvane
