/*
 * Runs every method of the client catalogue against a client that records calls instead of sending
 * them. RecordingClient maps all its input and output aliases to one argument type and one reply
 * type, so one generic walk can call methods of any shape. walkCatalogue clears the record, runs a
 * method to its end and copies what it left into a Walked entry, which the tests compare with
 * expected counts, names, order and destinations. The record is static and outlives each test, so
 * code that reads it must clear it first, under its mutex.
 */
#include <gtest/gtest.h>

#include <boost/describe/class.hpp>
#include <boost/describe/members.hpp>
#include <boost/mp11/algorithm.hpp>
#include <mutex>
#include <string>
#include <type_traits>
#include <vector>

#include "TolvaneIPC/IPCClientSchema.hpp"
#include "TolvaneIPC/JSON.hpp"
#include "TolvaneKitTesting/Blocking.hpp"

namespace sample {

// Every argument: it names the method it was made for.
struct Argument {
  std::string for_;
};
BOOST_DESCRIBE_STRUCT(Argument, (), (for_))
constexpr std::string_view codingKeyFor(tolvane::Tag<Argument>, std::string_view field) {
  // `for` is a C++ keyword, so the member has an underscore that its JSON key drops: Argument{"x"}
  // encodes as {"for":"x"}.
  return field == "for_" ? "for" : field;
}

// Every reply.
struct Reply {
  // The default gives the replies made by RecordingClient::request a defined value; the tests look
  // at calls, not at replies.
  long value = 0;
};
BOOST_DESCRIBE_STRUCT(Reply, (), (value))

}  // namespace sample

namespace {

using namespace tolvane;

// One dispatcher call as the client saw it.
struct Call {
  // The RecordingClient function that was called: "request", "send" or "notify".
  std::string operation;
  // Raw values in the order given, such as "backend" or "frontend:notes".
  std::vector<std::string> destinations;
  std::string method;
  // The argument as JSON text, so that calls with different argument types fit one list. A method
  // without an input leaves "null" here.
  std::string argument;
  bool operator==(const Call&) const = default;
};

// A client that records every dispatcher call and answers each request
// with a default reply.
struct RecordingClient {
  using BackendAuthGetUserOutput = sample::Reply;
  using BackendClipboardAddInput = sample::Argument;
  using BackendDiagnosticsSetIssueInput = sample::Argument;
  using BackendDiagnosticsClearIssueInput = sample::Argument;
  using BackendFocusTrackBlockedAppEventInput = sample::Argument;
  using BackendFocusTrackBlockedWebsiteEventInput = sample::Argument;
  using BackendFocusTrackSnoozedAppEventInput = sample::Argument;
  using BackendFocusTrackSnoozedWebsiteEventInput = sample::Argument;
  using BackendPermissionsNotifyPermissionsSnapshotInput = sample::Argument;
  using BackendPermissionsNotifyPermissionChangedInput = sample::Argument;
  using BackendIndexerPrepopulateInput = sample::Argument;
  using BackendIndexerUpdateInput = sample::Argument;
  using BackendMenuBarMenuWillOpenInput = sample::Argument;
  using BackendMenuBarMenuDidCloseInput = sample::Argument;
  using BackendMenuBarActionCallbackInput = sample::Argument;
  using BackendMenuBarActionCallbackOutput = sample::Reply;
  using BackendMenuBarItemRemovedInput = sample::Argument;
  using BackendMenuBarShowExceptionInMainWindowInput = sample::Argument;
  using BackendSystemUpdateWindowClosedInput = sample::Argument;
  using BackendSystemUpdateWindowFocusInput = sample::Argument;
  using BackendSystemUpdateWindowVisibilityInput = sample::Argument;
  using BackendSystemSessionStatusUpdateInput = sample::Argument;
  using BackendSystemHandleDeeplinkInput = sample::Argument;
  using BackendHotkeyGetAllOutput = sample::Reply;
  using BackendReleasesCheckForUpdatesInput = sample::Argument;
  using BackendReleasesCheckForUpdatesOutput = sample::Reply;
  using BackendSettingsSetTidyMenuBarInput = sample::Argument;
  using BackendSettingsGetGeneralSettingsOutput = sample::Reply;
  using BackendSettingsGetInternalExtensionSettingsInput = sample::Argument;
  using BackendSettingsGetInternalExtensionSettingsOutput = sample::Reply;
  using BackendSettingsGetCloudSyncSettingsOutput = sample::Reply;
  using BackendSettingsGetCloudSyncStatusOutput = sample::Reply;
  using BackendUserDefaultsGetInput = sample::Argument;
  using BackendUserDefaultsGetOutput = sample::Reply;
  using BackendSnippetsGetAllKeywordSnippetsOutput = sample::Reply;
  using BackendSnippetsUpdateAccessedAtInput = sample::Argument;
  using BackendSnippetsUpdateCopyCountInput = sample::Argument;
  using BackendThemesGetByIdInput = sample::Argument;
  using BackendThemesGetByIdOutput = sample::Reply;
  using BackendNotesGetWindowDataInput = sample::Argument;
  using BackendNotesGetWindowDataOutput = sample::Reply;
  using BackendNotesGetCurrentWindowDataOutput = sample::Reply;
  using FrontendAiCreateNewChatInput = sample::Argument;
  using FrontendAiAttachFilesInput = sample::Argument;
  using FrontendAiAddTextInput = sample::Argument;
  using FrontendAiOpenChatInput = sample::Argument;
  using FrontendGeneralUpdateManagedSignInUserEmailInput = sample::Argument;
  using FrontendGeneralRefreshManagedSignInPolicyOutput = sample::Reply;
  using FrontendGeneralShouldCloseWindowInput = sample::Argument;
  using FrontendGeneralShouldCloseWindowOutput = sample::Reply;
  using FrontendGeneralEmitKeyboardEventInput = sample::Argument;
  using FrontendGeneralUpdateWindowVisibilityInput = sample::Argument;
  using FrontendGeneralUpdateWindowAppearanceInput = sample::Argument;
  using FrontendGeneralUpdateWindowFocusInput = sample::Argument;
  using FrontendGeneralUpdateWindowFloatingInput = sample::Argument;
  using FrontendGeneralUpdateSystemAccentColorInput = sample::Argument;
  using FrontendGeneralUpdateIconsCacheVersionInput = sample::Argument;
  using FrontendGeneralInvalidateAppIconsInput = sample::Argument;
  using FrontendGeneralRunningApplicationsUpdateInput = sample::Argument;
  using FrontendGeneralFrontmostAppUpdateInput = sample::Argument;
  using FrontendGeneralMenuBarOwningAppUpdateInput = sample::Argument;
  using FrontendGeneralUpdateKeyboardLayoutSelectionInput = sample::Argument;
  using FrontendGeneralDispatchNativeEventInput = sample::Argument;
  using FrontendGeneralNotifyHyperKeyErrorInput = sample::Argument;
  using FrontendGeneralTrackApplicationExecutedByHotkeyInput = sample::Argument;
  using FrontendGeneralOpenTolvaneCommandInput = sample::Argument;
  using FrontendGeneralConfirmExternalCommandLaunchInput = sample::Argument;
  using FrontendGeneralOpenTolvaneMainAtRouteInput = sample::Argument;
  using FrontendGeneralOpenSettingsInput = sample::Argument;
  using FrontendImageRenderImageInput = sample::Argument;
  using FrontendImageRenderImageOutput = sample::Reply;
  using FrontendImageRenderImagesInput = sample::Argument;
  using FrontendImageRenderImagesOutput = sample::Reply;
  using FrontendNotesNavigateToNoteInput = sample::Argument;
  using FrontendSnippetsExpandSnippetInput = sample::Argument;
  using FrontendSnippetsExpandSnippetOutput = sample::Reply;
  using FrontendSystemNotificationsNotificationClickedInput = sample::Argument;
  using FrontendWindowManagementResolveLayoutBoundsInput = sample::Argument;
  using FrontendWindowManagementResolveLayoutBoundsOutput = sample::Reply;

  // Guards `calls`. Both are static because the catalogue receives the client as a type, and the
  // tests reach the record without an instance.
  static inline std::mutex mutex;
  static inline std::vector<Call> calls;

  // Reduces a call to plain text before storing it, so the record keeps no reference to the
  // caller's destinations or argument.
  template <class Argument>
  static void record(std::string operation, const std::vector<IPCComponent>& destinations, std::string method,
                     const Argument& argument) {
    std::vector<std::string> texts;
    for (const auto& destination : destinations) texts.push_back(destination.rawValue());
    std::lock_guard lock(mutex);
    calls.push_back({std::move(operation), std::move(texts), std::move(method), JSON::encoder().encode(argument)});
  }

  // The parameters are taken by value because a coroutine copies them into its frame; references
  // could dangle if the body ran after the caller's temporaries were gone.
  template <class Output, class Argument>
  static Async<Output> request(IPCComponent destination, std::string method, Argument argument) {
    // The braces make a one-element list, so a request has the same recorded shape as a
    // notification.
    record("request", {destination}, std::move(method), argument);
    co_return Output{};
  }
  template <class Argument>
  static Async<void> send(IPCComponent destination, std::string method, Argument argument) {
    record("send", {destination}, std::move(method), argument);
    co_return;
  }
  // The whole list goes into one record, so a notification to ten pages counts as one call, not
  // ten.
  template <class Argument>
  static Async<void> notify(std::vector<IPCComponent> destinations, std::string method, Argument argument) {
    record("notify", destinations, std::move(method), argument);
    co_return;
  }
};

using Schema = IPCClientSchema<RecordingClient>;

// Yields a compile-time list of descriptors for the public data members of T, each with a `name`
// and a member `pointer`. T must have been described to Boost.Describe.
template <class T>
using Members = boost::describe::describe_members<T, boost::describe::mod_public>;

// The destination passed to every frontend method during the walk; it is recorded as
// "frontend:notes".
const IPCComponent kNotes = IPCComponent::frontend(FrontendIdentifier::notes);

// What the catalogue declares of one method, and what calling it did.
struct Walked {
  // Read from the method's type, so it states the declared group independently of the call that
  // was recorded.
  IPCMethodGroup group;
  std::string record;  // the namespace record's member name
  std::string member;  // the method's member name
  // The name the method sends, such as "settings.getGeneralSettings"; it should equal `record`, a
  // dot and `member`.
  std::string name;
  bool hasInput = false;
  bool hasOutput = false;
  std::vector<Call> calls;
};

// Calls every method of the catalogue once, in catalogue order, with an
// argument that names the method, and collects what each one sent.
std::vector<Walked> walkCatalogue() {
  Schema schema;
  std::vector<Walked> walked;
  // The loops go from group to namespace record to method, in the order the members are described.
  // Each body is instantiated anew per descriptor, so `method` has its own static type each time
  // and its traits can steer `if constexpr`.
  boost::mp11::mp_for_each<Members<Schema>>([&](auto group) {
    // Member access binds tighter than `.*`, so this means schema.*(group.pointer).
    auto& groupRecord = schema.*group.pointer;
    // decltype gives a reference type here, and the member list needs the plain class.
    boost::mp11::mp_for_each<Members<std::remove_cvref_t<decltype(groupRecord)>>>([&](auto record) {
      auto& namespaceRecord = groupRecord.*record.pointer;
      boost::mp11::mp_for_each<Members<std::remove_cvref_t<decltype(namespaceRecord)>>>([&](auto member) {
        const auto& method = namespaceRecord.*member.pointer;
        using Method = std::remove_cvref_t<decltype(method)>;
        {
          // Drops the previous method's calls, so that those read below belong to this method
          // alone. The block releases the lock before the call, because record takes the same
          // mutex and would otherwise deadlock.
          std::lock_guard lock(RecordingClient::mutex);
          RecordingClient::calls.clear();
        }
        // Carrying the method's own name makes an argument that was swapped or altered on the way
        // show up in the recorded JSON.
        sample::Argument argument{std::string(method.name)};
        // The captures live in the closure, not in the coroutine's frame, so the closure must
        // outlive the coroutine. It does: the temporary lasts until the end of this statement, and
        // runBlocking returns after the coroutine has finished.
        tolvane::testing::runBlocking([&method, argument]() -> Async<void> {
          // Discarded branches are not instantiated, so a method needs to support just the call
          // form that matches its group and input.
          if constexpr (Method::kGroup == IPCMethodGroup::backend) {
            // The cast to void suits both kinds of method: it discards a reply and is also valid
            // when there is none.
            if constexpr (Method::kHasInput) {
              (void)co_await method(argument);
            } else {
              (void)co_await method();
            }
          } else if constexpr (Method::kGroup == IPCMethodGroup::frontend) {
            // Frontend methods take the page as their first argument, whereas backend methods have
            // a fixed destination.
            if constexpr (Method::kHasInput) {
              (void)co_await method(kNotes, argument);
            } else {
              (void)co_await method(kNotes);
            }
          } else {
            // A notification takes no destination from its caller; the test below expects it to
            // address every page by itself.
            co_await method();
          }
        });
        std::lock_guard lock(RecordingClient::mutex);
        // The descriptor names are the C++ identifiers, while method.name is a separate string,
        // which is why comparing them is a real check. The calls are copied, since the next method
        // clears the list.
        walked.push_back({Method::kGroup, record.name, member.name, std::string(method.name), Method::kHasInput,
                          Method::kHasOutput, RecordingClient::calls});
      });
    });
  });
  return walked;
}

// Pins the size and make-up of the catalogue, so adding or removing a method means updating these
// numbers. The groups must add up: 40 + 34 + 1 = 75.
TEST(IPCClientSchemaTest, CataloguesSeventyFiveMethodsWithTheirTypes) {
  auto walked = walkCatalogue();
  ASSERT_EQ(walked.size(), 75u);
  std::size_t inputs = 0, outputs = 0, backend = 0, frontend = 0, notifications = 0;
  std::vector<std::string> names;
  for (const auto& method : walked) {
    inputs += method.hasInput ? 1 : 0;
    outputs += method.hasOutput ? 1 : 0;
    backend += method.group == IPCMethodGroup::backend ? 1 : 0;
    frontend += method.group == IPCMethodGroup::frontend ? 1 : 0;
    notifications += method.group == IPCMethodGroup::notifications ? 1 : 0;
    // Each method sits in the record of its namespace, under its own name.
    EXPECT_EQ(method.name, method.record + "." + method.member);
    names.push_back(method.name);
  }
  EXPECT_EQ(inputs, 60u);
  EXPECT_EQ(outputs, 19u);
  EXPECT_EQ(backend, 40u);
  EXPECT_EQ(frontend, 34u);
  EXPECT_EQ(notifications, 1u);
  // std::unique finds only adjacent duplicates, hence the sort; it returns end() exactly when no
  // name occurs twice. Names must differ even across groups, where notes and snippets occur on
  // both the backend and the frontend side.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(std::unique(names.begin(), names.end()), names.end());
}

TEST(IPCClientSchemaTest, NamespacesComeInCatalogueOrder) {
  std::vector<std::string> order;
  for (const auto& method : walkCatalogue()) {
    // Consecutive methods of one namespace collapse into a single entry, but a namespace that
    // returns later is listed again. That is why "notes" and "snippets" appear twice below, first
    // for the backend and then for the frontend.
    if (order.empty() || order.back() != method.record) order.push_back(method.record);
  }
  std::vector<std::string> expected{"media",           "auth",        "calendars",    "clipboard",
                                    "contacts",        "diagnostics", "focus",        "permissions",
                                    "indexer",         "menuBar",     "system",       "hotkey",
                                    "releases",        "settings",    "userDefaults", "snippets",
                                    "themes",          "notes",       "ai",           "general",
                                    "image",           "notes",       "snippets",     "systemNotifications",
                                    "windowManagement"};
  EXPECT_EQ(order, expected);
}

TEST(IPCClientSchemaTest, EachMethodMakesExactlyOneDispatcherCall) {
  std::vector<std::string> everyPage;
  // Built from the page list itself, so a new page is expected here without an edit. Vectors
  // compare element by element, so the order counts too.
  for (auto identifier : allCases<FrontendIdentifier>())
    everyPage.push_back(IPCComponent::frontend(identifier).rawValue());
  for (const auto& method : walkCatalogue()) {
    SCOPED_TRACE(method.name);
    // Stops the test on a wrong count, because front() on an empty list is undefined.
    ASSERT_EQ(method.calls.size(), 1u);
    const Call& call = method.calls.front();
    EXPECT_EQ(call.method, method.name);
    // The argument passes through unchanged; without an Input it is null.
    EXPECT_EQ(call.argument, method.hasInput ? R"({"for":")" + method.name + R"("})" : "null");
    switch (method.group) {
      case IPCMethodGroup::backend:
        // Having an output decides the operation: settings.getGeneralSettings returns one and is a
        // request, while calendars.notifyEventsChanged returns none and is a send.
        EXPECT_EQ(call.operation, method.hasOutput ? "request" : "send");
        EXPECT_EQ(call.destinations, std::vector<std::string>{"backend"});
        break;
      case IPCMethodGroup::frontend:
        EXPECT_EQ(call.operation, method.hasOutput ? "request" : "send");
        EXPECT_EQ(call.destinations, std::vector<std::string>{"frontend:notes"});
        break;
      case IPCMethodGroup::notifications:
        EXPECT_EQ(call.operation, "notify");
        EXPECT_EQ(call.destinations, everyPage);
        break;
    }
  }
}

// Calls methods by member name, as ordinary callers do. It sends to the settings page instead of
// the walk's notes page, which shows that the given destination is used.
TEST(IPCClientSchemaTest, NamedSendersReachTheirDestinations) {
  Schema schema;
  {
    // Walks in earlier tests leave the calls of their last method in the static list.
    std::lock_guard lock(RecordingClient::mutex);
    RecordingClient::calls.clear();
  }
  // Each call is awaited before the next one starts, so the recorded order is fixed and the whole
  // list can be compared.
  tolvane::testing::runBlocking([&schema]() -> Async<void> {
    co_await schema.notifications.media.inputDevicesChanged();
    co_await schema.backend.calendars.notifyEventsChanged();
    (void)co_await schema.backend.settings.getGeneralSettings();
    // Named first: g++ 12 destroys a braced temporary inside a co_await twice.
    sample::Argument argument{"x"};
    co_await schema.frontend.general.openSettings(IPCComponent::frontend(FrontendIdentifier::settings), argument);
  });
  // The ten pages are spelled out here rather than taken from allCases, so a change to the page
  // list or its order fails this test.
  std::vector<Call> expected{
      {"notify",
       {"frontend:main", "frontend:ai", "frontend:settings", "frontend:themeStudio", "frontend:playground",
        "frontend:welcome", "frontend:hud", "frontend:notes", "frontend:feedback", "frontend:quickLook"},
       "media.inputDevicesChanged",
       "null"},
      {"send", {"backend"}, "calendars.notifyEventsChanged", "null"},
      {"request", {"backend"}, "settings.getGeneralSettings", "null"},
      {"send", {"frontend:settings"}, "general.openSettings", R"({"for":"x"})"},
  };
  // Taken only after runBlocking has returned; held during the calls, it would block record.
  std::lock_guard lock(RecordingClient::mutex);
  EXPECT_EQ(RecordingClient::calls, expected);
}

}  // namespace
