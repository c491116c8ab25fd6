#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <boost/describe/class.hpp>

#include "TolvaneIPC/AnyCodableValue.hpp"
#include "TolvaneIPC/IPCComponent.hpp"
#include "TolvaneKit/Concurrency/Task.hpp"

namespace tolvane {

// The dispatcher protocols through which the outgoing catalogue reaches an
// actual sender. All three are static operations of the client type.
//
// `request<Output>(destination, method, argument)` sends the argument (any
// encodable value) and returns the reply decoded as `Output`;
// `send(destination, method, argument)` does the same for a reply that the
// sender does not read.
template <class C>
concept RequestDispatcher = requires(IPCComponent destination, std::string method, AnyCodableValue argument) {
  { C::template request<AnyCodableValue>(destination, method, argument) } -> std::same_as<Async<AnyCodableValue>>;
  { C::send(destination, method, argument) } -> std::same_as<Async<void>>;
};

// `notify(destinations, method, argument)` sends a notification to every
// destination in order.
template <class C>
concept NotificationDispatcher = requires(std::vector<IPCComponent> destinations, std::string method,
                                          AnyCodableValue argument) {
  { C::notify(destinations, method, argument) } -> std::same_as<Async<void>>;
};

// The argument and reply types of the outgoing methods, which the client type
// supplies: 60 encodable arguments and 19 decodable replies, each named after
// the target ("Backend" or "Frontend"), the namespace and the method, then
// "Input" or "Output".
template <class C>
concept IPCClientMethodSchema = requires {
  typename C::BackendAuthGetUserOutput;
  typename C::BackendClipboardAddInput;
  typename C::BackendDiagnosticsSetIssueInput;
  typename C::BackendDiagnosticsClearIssueInput;
  typename C::BackendFocusTrackBlockedAppEventInput;
  typename C::BackendFocusTrackBlockedWebsiteEventInput;
  typename C::BackendFocusTrackSnoozedAppEventInput;
  typename C::BackendFocusTrackSnoozedWebsiteEventInput;
  typename C::BackendPermissionsNotifyPermissionsSnapshotInput;
  typename C::BackendPermissionsNotifyPermissionChangedInput;
  typename C::BackendIndexerPrepopulateInput;
  typename C::BackendIndexerUpdateInput;
  typename C::BackendMenuBarMenuWillOpenInput;
  typename C::BackendMenuBarMenuDidCloseInput;
  typename C::BackendMenuBarActionCallbackInput;
  typename C::BackendMenuBarActionCallbackOutput;
  typename C::BackendMenuBarItemRemovedInput;
  typename C::BackendMenuBarShowExceptionInMainWindowInput;
  typename C::BackendSystemUpdateWindowClosedInput;
  typename C::BackendSystemUpdateWindowFocusInput;
  typename C::BackendSystemUpdateWindowVisibilityInput;
  typename C::BackendSystemSessionStatusUpdateInput;
  typename C::BackendSystemHandleDeeplinkInput;
  typename C::BackendHotkeyGetAllOutput;
  typename C::BackendReleasesCheckForUpdatesInput;
  typename C::BackendReleasesCheckForUpdatesOutput;
  typename C::BackendSettingsSetTidyMenuBarInput;
  typename C::BackendSettingsGetGeneralSettingsOutput;
  typename C::BackendSettingsGetInternalExtensionSettingsInput;
  typename C::BackendSettingsGetInternalExtensionSettingsOutput;
  typename C::BackendSettingsGetCloudSyncSettingsOutput;
  typename C::BackendSettingsGetCloudSyncStatusOutput;
  typename C::BackendUserDefaultsGetInput;
  typename C::BackendUserDefaultsGetOutput;
  typename C::BackendSnippetsGetAllKeywordSnippetsOutput;
  typename C::BackendSnippetsUpdateAccessedAtInput;
  typename C::BackendSnippetsUpdateCopyCountInput;
  typename C::BackendThemesGetByIdInput;
  typename C::BackendThemesGetByIdOutput;
  typename C::BackendNotesGetWindowDataInput;
  typename C::BackendNotesGetWindowDataOutput;
  typename C::BackendNotesGetCurrentWindowDataOutput;
  typename C::FrontendAiCreateNewChatInput;
  typename C::FrontendAiAttachFilesInput;
  typename C::FrontendAiAddTextInput;
  typename C::FrontendAiOpenChatInput;
  typename C::FrontendGeneralUpdateManagedSignInUserEmailInput;
  typename C::FrontendGeneralRefreshManagedSignInPolicyOutput;
  typename C::FrontendGeneralShouldCloseWindowInput;
  typename C::FrontendGeneralShouldCloseWindowOutput;
  typename C::FrontendGeneralEmitKeyboardEventInput;
  typename C::FrontendGeneralUpdateWindowVisibilityInput;
  typename C::FrontendGeneralUpdateWindowAppearanceInput;
  typename C::FrontendGeneralUpdateWindowFocusInput;
  typename C::FrontendGeneralUpdateWindowFloatingInput;
  typename C::FrontendGeneralUpdateSystemAccentColorInput;
  typename C::FrontendGeneralUpdateIconsCacheVersionInput;
  typename C::FrontendGeneralInvalidateAppIconsInput;
  typename C::FrontendGeneralRunningApplicationsUpdateInput;
  typename C::FrontendGeneralFrontmostAppUpdateInput;
  typename C::FrontendGeneralMenuBarOwningAppUpdateInput;
  typename C::FrontendGeneralUpdateKeyboardLayoutSelectionInput;
  typename C::FrontendGeneralDispatchNativeEventInput;
  typename C::FrontendGeneralNotifyHyperKeyErrorInput;
  typename C::FrontendGeneralTrackApplicationExecutedByHotkeyInput;
  typename C::FrontendGeneralOpenTolvaneCommandInput;
  typename C::FrontendGeneralConfirmExternalCommandLaunchInput;
  typename C::FrontendGeneralOpenTolvaneMainAtRouteInput;
  typename C::FrontendGeneralOpenSettingsInput;
  typename C::FrontendImageRenderImageInput;
  typename C::FrontendImageRenderImageOutput;
  typename C::FrontendImageRenderImagesInput;
  typename C::FrontendImageRenderImagesOutput;
  typename C::FrontendNotesNavigateToNoteInput;
  typename C::FrontendSnippetsExpandSnippetInput;
  typename C::FrontendSnippetsExpandSnippetOutput;
  typename C::FrontendSystemNotificationsNotificationClickedInput;
  typename C::FrontendWindowManagementResolveLayoutBoundsInput;
  typename C::FrontendWindowManagementResolveLayoutBoundsOutput;
};

// The argument sent for a method without an Input: an absent value, which
// the shared encoder writes as null.
using AbsentArgument = std::optional<AnyCodableValue>;

// Markers of a method without an argument type or without a reply type.
struct NoInput {};
struct NoOutput {};

// Which way an outgoing method goes.
enum class IPCMethodGroup { backend, frontend, notifications };

// One outgoing method: its full name, its group and its types. Calling it
// makes exactly one dispatcher call: a method with a reply `request`s it and
// returns the decoded reply, one without `send`s; a backend method always
// goes to the backend, a frontend method to the page the caller names, a
// notification to every page in case order. A method without an Input sends
// null. Failures of the dispatcher reach the caller unchanged.
template <class Client, IPCMethodGroup Group, class Input, class Output>
struct IPCClientMethod {
  static constexpr IPCMethodGroup kGroup = Group;
  static constexpr bool kHasInput = !std::is_same_v<Input, NoInput>;
  static constexpr bool kHasOutput = !std::is_same_v<Output, NoOutput>;

  std::string_view name;

  Async<Output> operator()(Input input) const requires(Group == IPCMethodGroup::backend && kHasInput && kHasOutput) {
    return Client::template request<Output>(IPCComponent::backend(), std::string(name), std::move(input));
  }
  Async<void> operator()(Input input) const requires(Group == IPCMethodGroup::backend && kHasInput && !kHasOutput) {
    return Client::send(IPCComponent::backend(), std::string(name), std::move(input));
  }
  Async<Output> operator()() const requires(Group == IPCMethodGroup::backend && !kHasInput && kHasOutput) {
    return Client::template request<Output>(IPCComponent::backend(), std::string(name), AbsentArgument());
  }
  Async<void> operator()() const requires(Group == IPCMethodGroup::backend && !kHasInput && !kHasOutput) {
    return Client::send(IPCComponent::backend(), std::string(name), AbsentArgument());
  }

  Async<Output> operator()(IPCComponent destination, Input input) const
      requires(Group == IPCMethodGroup::frontend && kHasInput && kHasOutput) {
    return Client::template request<Output>(destination, std::string(name), std::move(input));
  }
  Async<void> operator()(IPCComponent destination, Input input) const
      requires(Group == IPCMethodGroup::frontend && kHasInput && !kHasOutput) {
    return Client::send(destination, std::string(name), std::move(input));
  }
  Async<Output> operator()(IPCComponent destination) const
      requires(Group == IPCMethodGroup::frontend && !kHasInput && kHasOutput) {
    return Client::template request<Output>(destination, std::string(name), AbsentArgument());
  }
  Async<void> operator()(IPCComponent destination) const
      requires(Group == IPCMethodGroup::frontend && !kHasInput && !kHasOutput) {
    return Client::send(destination, std::string(name), AbsentArgument());
  }

  Async<void> operator()() const requires(Group == IPCMethodGroup::notifications) {
    std::vector<IPCComponent> destinations;
    for (auto identifier : allCases<FrontendIdentifier>()) destinations.push_back(IPCComponent::frontend(identifier));
    return Client::notify(std::move(destinations), std::string(name), AbsentArgument());
  }
};

// The catalogue of the 75 methods that the native side sends of its own
// accord: `notifications`, `backend` and `frontend`, each a record per
// namespace, each of those a member per method, in catalogue order. The
// records are described (Boost.Describe), so a sender or a test can walk
// every method. Stateless: make one where it is needed.
//
//   IPCClientSchema<IPCClientMetadata> schema;
//   auto settings = co_await schema.backend.settings.getGeneralSettings();
//   co_await schema.frontend.general.updateWindowFocus(IPCComponent::frontend(FrontendIdentifier::main), input);
template <class Client>
requires IPCClientMethodSchema<Client> && RequestDispatcher<Client> && NotificationDispatcher<Client>
struct IPCClientSchema {
  template <class Input, class Output>
  using BackendMethod = IPCClientMethod<Client, IPCMethodGroup::backend, Input, Output>;
  template <class Input, class Output>
  using FrontendMethod = IPCClientMethod<Client, IPCMethodGroup::frontend, Input, Output>;
  using NotificationMethod = IPCClientMethod<Client, IPCMethodGroup::notifications, NoInput, NoOutput>;

  // Notifications.
  struct Notifications {
    struct Media {
      NotificationMethod inputDevicesChanged{"media.inputDevicesChanged"};
      BOOST_DESCRIBE_CLASS(Media, (), (inputDevicesChanged), (), ())
    };

    Media media;
    BOOST_DESCRIBE_CLASS(Notifications, (), (media), (), ())
  };

  // Backend.
  struct Backend {
    struct Auth {
      BackendMethod<NoInput, typename Client::BackendAuthGetUserOutput> getUser{"auth.getUser"};
      BOOST_DESCRIBE_CLASS(Auth, (), (getUser), (), ())
    };
    struct Calendars {
      BackendMethod<NoInput, NoOutput> notifyEventsChanged{"calendars.notifyEventsChanged"};
      BOOST_DESCRIBE_CLASS(Calendars, (), (notifyEventsChanged), (), ())
    };
    struct Clipboard {
      BackendMethod<typename Client::BackendClipboardAddInput, NoOutput> add{"clipboard.add"};
      BOOST_DESCRIBE_CLASS(Clipboard, (), (add), (), ())
    };
    struct Contacts {
      BackendMethod<NoInput, NoOutput> notifyContactsChanged{"contacts.notifyContactsChanged"};
      BOOST_DESCRIBE_CLASS(Contacts, (), (notifyContactsChanged), (), ())
    };
    struct Diagnostics {
      BackendMethod<typename Client::BackendDiagnosticsSetIssueInput, NoOutput> setIssue{"diagnostics.setIssue"};
      BackendMethod<typename Client::BackendDiagnosticsClearIssueInput, NoOutput> clearIssue{"diagnostics.clearIssue"};
      BOOST_DESCRIBE_CLASS(Diagnostics, (), (setIssue, clearIssue), (), ())
    };
    struct Focus {
      BackendMethod<typename Client::BackendFocusTrackBlockedAppEventInput, NoOutput> trackBlockedAppEvent{
          "focus.trackBlockedAppEvent"};
      BackendMethod<typename Client::BackendFocusTrackBlockedWebsiteEventInput, NoOutput> trackBlockedWebsiteEvent{
          "focus.trackBlockedWebsiteEvent"};
      BackendMethod<typename Client::BackendFocusTrackSnoozedAppEventInput, NoOutput> trackSnoozedAppEvent{
          "focus.trackSnoozedAppEvent"};
      BackendMethod<typename Client::BackendFocusTrackSnoozedWebsiteEventInput, NoOutput> trackSnoozedWebsiteEvent{
          "focus.trackSnoozedWebsiteEvent"};
      BOOST_DESCRIBE_CLASS(Focus, (),
                           (trackBlockedAppEvent, trackBlockedWebsiteEvent, trackSnoozedAppEvent,
                            trackSnoozedWebsiteEvent),
                           (), ())
    };
    struct Permissions {
      BackendMethod<typename Client::BackendPermissionsNotifyPermissionsSnapshotInput, NoOutput>
          notifyPermissionsSnapshot{"permissions.notifyPermissionsSnapshot"};
      BackendMethod<typename Client::BackendPermissionsNotifyPermissionChangedInput, NoOutput> notifyPermissionChanged{
          "permissions.notifyPermissionChanged"};
      BOOST_DESCRIBE_CLASS(Permissions, (), (notifyPermissionsSnapshot, notifyPermissionChanged), (), ())
    };
    struct Indexer {
      BackendMethod<typename Client::BackendIndexerPrepopulateInput, NoOutput> prepopulate{"indexer.prepopulate"};
      BackendMethod<typename Client::BackendIndexerUpdateInput, NoOutput> update{"indexer.update"};
      BOOST_DESCRIBE_CLASS(Indexer, (), (prepopulate, update), (), ())
    };
    struct MenuBar {
      BackendMethod<typename Client::BackendMenuBarMenuWillOpenInput, NoOutput> menuWillOpen{"menuBar.menuWillOpen"};
      BackendMethod<typename Client::BackendMenuBarMenuDidCloseInput, NoOutput> menuDidClose{"menuBar.menuDidClose"};
      BackendMethod<typename Client::BackendMenuBarActionCallbackInput,
                    typename Client::BackendMenuBarActionCallbackOutput>
          actionCallback{"menuBar.actionCallback"};
      BackendMethod<typename Client::BackendMenuBarItemRemovedInput, NoOutput> itemRemoved{"menuBar.itemRemoved"};
      BackendMethod<typename Client::BackendMenuBarShowExceptionInMainWindowInput, NoOutput> showExceptionInMainWindow{
          "menuBar.showExceptionInMainWindow"};
      BOOST_DESCRIBE_CLASS(MenuBar, (),
                           (menuWillOpen, menuDidClose, actionCallback, itemRemoved, showExceptionInMainWindow), (), ())
    };
    struct System {
      BackendMethod<typename Client::BackendSystemUpdateWindowClosedInput, NoOutput> updateWindowClosed{
          "system.updateWindowClosed"};
      BackendMethod<typename Client::BackendSystemUpdateWindowFocusInput, NoOutput> updateWindowFocus{
          "system.updateWindowFocus"};
      BackendMethod<typename Client::BackendSystemUpdateWindowVisibilityInput, NoOutput> updateWindowVisibility{
          "system.updateWindowVisibility"};
      BackendMethod<typename Client::BackendSystemSessionStatusUpdateInput, NoOutput> sessionStatusUpdate{
          "system.sessionStatusUpdate"};
      BackendMethod<NoInput, NoOutput> networkConfigurationChanged{"system.networkConfigurationChanged"};
      BackendMethod<NoInput, NoOutput> powerSourceChanged{"system.powerSourceChanged"};
      BackendMethod<typename Client::BackendSystemHandleDeeplinkInput, NoOutput> handleDeeplink{
          "system.handleDeeplink"};
      BOOST_DESCRIBE_CLASS(System, (),
                           (updateWindowClosed, updateWindowFocus, updateWindowVisibility, sessionStatusUpdate,
                            networkConfigurationChanged, powerSourceChanged, handleDeeplink),
                           (), ())
    };
    struct Hotkey {
      BackendMethod<NoInput, typename Client::BackendHotkeyGetAllOutput> getAll{"hotkey.getAll"};
      BOOST_DESCRIBE_CLASS(Hotkey, (), (getAll), (), ())
    };
    struct Releases {
      BackendMethod<typename Client::BackendReleasesCheckForUpdatesInput,
                    typename Client::BackendReleasesCheckForUpdatesOutput>
          checkForUpdates{"releases.checkForUpdates"};
      BOOST_DESCRIBE_CLASS(Releases, (), (checkForUpdates), (), ())
    };
    struct Settings {
      BackendMethod<typename Client::BackendSettingsSetTidyMenuBarInput, NoOutput> setTidyMenuBar{
          "settings.setTidyMenuBar"};
      BackendMethod<NoInput, typename Client::BackendSettingsGetGeneralSettingsOutput> getGeneralSettings{
          "settings.getGeneralSettings"};
      BackendMethod<typename Client::BackendSettingsGetInternalExtensionSettingsInput,
                    typename Client::BackendSettingsGetInternalExtensionSettingsOutput>
          getInternalExtensionSettings{"settings.getInternalExtensionSettings"};
      BackendMethod<NoInput, typename Client::BackendSettingsGetCloudSyncSettingsOutput> getCloudSyncSettings{
          "settings.getCloudSyncSettings"};
      BackendMethod<NoInput, typename Client::BackendSettingsGetCloudSyncStatusOutput> getCloudSyncStatus{
          "settings.getCloudSyncStatus"};
      BOOST_DESCRIBE_CLASS(Settings, (),
                           (setTidyMenuBar, getGeneralSettings, getInternalExtensionSettings, getCloudSyncSettings,
                            getCloudSyncStatus),
                           (), ())
    };
    struct UserDefaults {
      BackendMethod<typename Client::BackendUserDefaultsGetInput, typename Client::BackendUserDefaultsGetOutput> get{
          "userDefaults.get"};
      BOOST_DESCRIBE_CLASS(UserDefaults, (), (get), (), ())
    };
    struct Snippets {
      BackendMethod<NoInput, typename Client::BackendSnippetsGetAllKeywordSnippetsOutput> getAllKeywordSnippets{
          "snippets.getAllKeywordSnippets"};
      BackendMethod<typename Client::BackendSnippetsUpdateAccessedAtInput, NoOutput> updateAccessedAt{
          "snippets.updateAccessedAt"};
      BackendMethod<typename Client::BackendSnippetsUpdateCopyCountInput, NoOutput> updateCopyCount{
          "snippets.updateCopyCount"};
      BOOST_DESCRIBE_CLASS(Snippets, (), (getAllKeywordSnippets, updateAccessedAt, updateCopyCount), (), ())
    };
    struct Themes {
      BackendMethod<typename Client::BackendThemesGetByIdInput, typename Client::BackendThemesGetByIdOutput> getById{
          "themes.getById"};
      BOOST_DESCRIBE_CLASS(Themes, (), (getById), (), ())
    };
    struct Notes {
      BackendMethod<typename Client::BackendNotesGetWindowDataInput, typename Client::BackendNotesGetWindowDataOutput>
          getWindowData{"notes.getWindowData"};
      BackendMethod<NoInput, typename Client::BackendNotesGetCurrentWindowDataOutput> getCurrentWindowData{
          "notes.getCurrentWindowData"};
      BOOST_DESCRIBE_CLASS(Notes, (), (getWindowData, getCurrentWindowData), (), ())
    };

    Auth auth;
    Calendars calendars;
    Clipboard clipboard;
    Contacts contacts;
    Diagnostics diagnostics;
    Focus focus;
    Permissions permissions;
    Indexer indexer;
    MenuBar menuBar;
    System system;
    Hotkey hotkey;
    Releases releases;
    Settings settings;
    UserDefaults userDefaults;
    Snippets snippets;
    Themes themes;
    Notes notes;
    BOOST_DESCRIBE_CLASS(Backend, (),
                         (auth, calendars, clipboard, contacts, diagnostics, focus, permissions, indexer, menuBar,
                          system, hotkey, releases, settings, userDefaults, snippets, themes, notes),
                         (), ())
  };

  // Frontend.
  struct Frontend {
    struct Ai {
      FrontendMethod<NoInput, NoOutput> prepareForReveal{"ai.prepareForReveal"};
      FrontendMethod<typename Client::FrontendAiCreateNewChatInput, NoOutput> createNewChat{"ai.createNewChat"};
      FrontendMethod<typename Client::FrontendAiAttachFilesInput, NoOutput> attachFiles{"ai.attachFiles"};
      FrontendMethod<typename Client::FrontendAiAddTextInput, NoOutput> addText{"ai.addText"};
      FrontendMethod<typename Client::FrontendAiOpenChatInput, NoOutput> openChat{"ai.openChat"};
      BOOST_DESCRIBE_CLASS(Ai, (), (prepareForReveal, createNewChat, attachFiles, addText, openChat), (), ())
    };
    struct General {
      FrontendMethod<typename Client::FrontendGeneralUpdateManagedSignInUserEmailInput, NoOutput>
          updateManagedSignInUserEmail{"general.updateManagedSignInUserEmail"};
      FrontendMethod<NoInput, typename Client::FrontendGeneralRefreshManagedSignInPolicyOutput>
          refreshManagedSignInPolicy{"general.refreshManagedSignInPolicy"};
      FrontendMethod<typename Client::FrontendGeneralShouldCloseWindowInput,
                     typename Client::FrontendGeneralShouldCloseWindowOutput>
          shouldCloseWindow{"general.shouldCloseWindow"};
      FrontendMethod<typename Client::FrontendGeneralEmitKeyboardEventInput, NoOutput> emitKeyboardEvent{
          "general.emitKeyboardEvent"};
      FrontendMethod<NoInput, NoOutput> prepareIfOpenedByHost{"general.prepareIfOpenedByHost"};
      FrontendMethod<typename Client::FrontendGeneralUpdateWindowVisibilityInput, NoOutput> updateWindowVisibility{
          "general.updateWindowVisibility"};
      FrontendMethod<typename Client::FrontendGeneralUpdateWindowAppearanceInput, NoOutput> updateWindowAppearance{
          "general.updateWindowAppearance"};
      FrontendMethod<typename Client::FrontendGeneralUpdateWindowFocusInput, NoOutput> updateWindowFocus{
          "general.updateWindowFocus"};
      FrontendMethod<typename Client::FrontendGeneralUpdateWindowFloatingInput, NoOutput> updateWindowFloating{
          "general.updateWindowFloating"};
      FrontendMethod<typename Client::FrontendGeneralUpdateSystemAccentColorInput, NoOutput> updateSystemAccentColor{
          "general.updateSystemAccentColor"};
      FrontendMethod<typename Client::FrontendGeneralUpdateIconsCacheVersionInput, NoOutput> updateIconsCacheVersion{
          "general.updateIconsCacheVersion"};
      FrontendMethod<typename Client::FrontendGeneralInvalidateAppIconsInput, NoOutput> invalidateAppIcons{
          "general.invalidateAppIcons"};
      FrontendMethod<typename Client::FrontendGeneralRunningApplicationsUpdateInput, NoOutput>
          runningApplicationsUpdate{"general.runningApplicationsUpdate"};
      FrontendMethod<typename Client::FrontendGeneralFrontmostAppUpdateInput, NoOutput> frontmostAppUpdate{
          "general.frontmostAppUpdate"};
      FrontendMethod<typename Client::FrontendGeneralMenuBarOwningAppUpdateInput, NoOutput> menuBarOwningAppUpdate{
          "general.menuBarOwningAppUpdate"};
      FrontendMethod<typename Client::FrontendGeneralUpdateKeyboardLayoutSelectionInput, NoOutput>
          updateKeyboardLayoutSelection{"general.updateKeyboardLayoutSelection"};
      FrontendMethod<typename Client::FrontendGeneralDispatchNativeEventInput, NoOutput> dispatchNativeEvent{
          "general.dispatchNativeEvent"};
      FrontendMethod<typename Client::FrontendGeneralNotifyHyperKeyErrorInput, NoOutput> notifyHyperKeyError{
          "general.notifyHyperKeyError"};
      FrontendMethod<typename Client::FrontendGeneralTrackApplicationExecutedByHotkeyInput, NoOutput>
          trackApplicationExecutedByHotkey{"general.trackApplicationExecutedByHotkey"};
      FrontendMethod<typename Client::FrontendGeneralOpenTolvaneCommandInput, NoOutput> openTolvaneCommand{
          "general.openTolvaneCommand"};
      FrontendMethod<typename Client::FrontendGeneralConfirmExternalCommandLaunchInput, NoOutput>
          confirmExternalCommandLaunch{"general.confirmExternalCommandLaunch"};
      FrontendMethod<typename Client::FrontendGeneralOpenTolvaneMainAtRouteInput, NoOutput> openTolvaneMainAtRoute{
          "general.openTolvaneMainAtRoute"};
      FrontendMethod<typename Client::FrontendGeneralOpenSettingsInput, NoOutput> openSettings{"general.openSettings"};
      BOOST_DESCRIBE_CLASS(General, (),
                           (updateManagedSignInUserEmail, refreshManagedSignInPolicy, shouldCloseWindow,
                            emitKeyboardEvent, prepareIfOpenedByHost, updateWindowVisibility, updateWindowAppearance,
                            updateWindowFocus, updateWindowFloating, updateSystemAccentColor, updateIconsCacheVersion,
                            invalidateAppIcons, runningApplicationsUpdate, frontmostAppUpdate, menuBarOwningAppUpdate,
                            updateKeyboardLayoutSelection, dispatchNativeEvent, notifyHyperKeyError,
                            trackApplicationExecutedByHotkey, openTolvaneCommand, confirmExternalCommandLaunch,
                            openTolvaneMainAtRoute, openSettings),
                           (), ())
    };
    struct Image {
      FrontendMethod<typename Client::FrontendImageRenderImageInput, typename Client::FrontendImageRenderImageOutput>
          renderImage{"image.renderImage"};
      FrontendMethod<typename Client::FrontendImageRenderImagesInput, typename Client::FrontendImageRenderImagesOutput>
          renderImages{"image.renderImages"};
      BOOST_DESCRIBE_CLASS(Image, (), (renderImage, renderImages), (), ())
    };
    struct Notes {
      FrontendMethod<typename Client::FrontendNotesNavigateToNoteInput, NoOutput> navigateToNote{
          "notes.navigateToNote"};
      BOOST_DESCRIBE_CLASS(Notes, (), (navigateToNote), (), ())
    };
    struct Snippets {
      FrontendMethod<typename Client::FrontendSnippetsExpandSnippetInput,
                     typename Client::FrontendSnippetsExpandSnippetOutput>
          expandSnippet{"snippets.expandSnippet"};
      BOOST_DESCRIBE_CLASS(Snippets, (), (expandSnippet), (), ())
    };
    struct SystemNotifications {
      FrontendMethod<typename Client::FrontendSystemNotificationsNotificationClickedInput, NoOutput>
          notificationClicked{"systemNotifications.notificationClicked"};
      BOOST_DESCRIBE_CLASS(SystemNotifications, (), (notificationClicked), (), ())
    };
    struct WindowManagement {
      FrontendMethod<typename Client::FrontendWindowManagementResolveLayoutBoundsInput,
                     typename Client::FrontendWindowManagementResolveLayoutBoundsOutput>
          resolveLayoutBounds{"windowManagement.resolveLayoutBounds"};
      BOOST_DESCRIBE_CLASS(WindowManagement, (), (resolveLayoutBounds), (), ())
    };

    Ai ai;
    General general;
    Image image;
    Notes notes;
    Snippets snippets;
    SystemNotifications systemNotifications;
    WindowManagement windowManagement;
    BOOST_DESCRIBE_CLASS(Frontend, (), (ai, general, image, notes, snippets, systemNotifications, windowManagement), (),
                         ())
  };

  Notifications notifications;
  Backend backend;
  Frontend frontend;
  BOOST_DESCRIBE_CLASS(IPCClientSchema, (), (notifications, backend, frontend), (), ())
};

}  // namespace tolvane
