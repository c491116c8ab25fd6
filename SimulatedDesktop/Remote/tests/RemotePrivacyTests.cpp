// Permissions, the privacy decision's stand-in, the unified log and
// Scripting Bridge over the Shortcuts app answer the same over a link to a
// world in another process as over the in-process link, completions and
// log entries coming back to the caller.
#include <dlfcn.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "Dispatch/DispatchQueue.hpp"
#include "Dispatch/Notify.hpp"
#include "ScriptingBridge/SBObject.hpp"
#include "SimulatedDesktop/RemoteWorldLink.hpp"
#include "SimulatedDesktop/SimulatedPrivacy.hpp"
#include "SimulatedDesktop/SimulatedScriptingBridge.hpp"
#include "SimulatedDesktop/SimulatedUnifiedLog.hpp"
#include "SimulatedDesktop/TCCBackend.h"
#include "SimulatedDesktop/TCCConnection.hpp"
#include "SimulatedDesktop/World.hpp"
#include "SimulatedDesktop/WorldContacts.hpp"
#include "SimulatedDesktop/WorldPermissions.hpp"
#include "SimulatedDesktop/WorldRequests.hpp"
#include "SimulatedDesktop/WorldServer.hpp"
#include "SimulatedDesktop/WorldShortcutsApp.hpp"
#include "SimulatedDesktop/WorldUnifiedLog.hpp"
#include "SimulatedDesktopTesting/DesktopFixture.hpp"
#include "TolvaneKitTesting/TemporaryFolder.hpp"

namespace SimulatedDesktop {
namespace {

using namespace std::chrono_literals;

// Holds one world reached in two ways: sharedLink() goes to it directly, while remoteLink_ goes
// through a socket pair to server_. Tests make the same service on both links and compare, or act
// on one link and look at the world with query(). The fixture also teaches the idle check about
// replies still on their way, so waiting for idle does not end too early.
class RemotePrivacyTest : public testing::DesktopFixture {
 protected:
  RemotePrivacyTest() {
    seed(R"({
      "applications": [
        { "self": true, "name": "Tests" },
        { "bundleIdentifier": "com.example.Mail", "name": "Mail" }
      ]
    })");
    std::array<int, 2> ends{-1, -1};
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends.data()), 0);
    server_.serve(ends[0]);
    remoteLink_ = std::make_shared<RemoteWorldLink>(ends[1]);
    // Replies on their way back are work to wait for; a request the world
    // holds until its own time comes is not.
    addQuiescenceSource("remote link", "reply in flight", [this] {
      // A request the world holds, such as one waiting for a scripted answer, counts as both sent
      // and held and so cancels out. With three sent and one held, two replies are awaited. The
      // two numbers are read one after the other and may disagree for a moment, so a held count
      // above the sent one gives 0 and not a wrapped difference.
      auto sent = remoteLink_->unansweredRequests();
      auto held = server_.deferredWaiting();
      return sent > held ? sent - held : 0;
    });
  }

  // Grants to this process. The target is for permissions that name another application and stays
  // empty for the others.
  void grant(PermissionKind kind, std::string target = {}) {
    query("grant", [kind, target](World& world) { world.permissions().grant({::getpid(), kind, target}); });
  }

  // A line reported by the server counts as a test failure. The server is declared before the
  // link, so the fixture drops its reference to the link first on destruction.
  WorldServer server_{sharedLink(), [](const std::string& line) { ADD_FAILURE() << line; }};
  std::shared_ptr<RemoteWorldLink> remoteLink_;
};

// Runs one table of status questions twice, before and after the world's decisions change, and
// then checks the calls that may prompt the user.
TEST_F(RemotePrivacyTest, StatusesAndTheAppleEventPermissionMatchTheInProcessLink) {
  SimulatedPrivacy local(sharedLink(), ::getpid());
  SimulatedPrivacy remote(remoteLink_, ::getpid());
  using Call = std::function<std::int64_t(const SimulatedPrivacy&)>;
  // The answers have different enum, boolean and status types, so each is cast to one integer type
  // and a single loop can compare them. The overload without arguments is the location status. In
  // the automation rows the last argument is false, so asking does not prompt and both links see
  // the same undecided state.
  const std::vector<std::pair<std::string, Call>> calls{
      {"calendars",
       [](const auto& p) { return static_cast<std::int64_t>(p.authorizationStatus(EventKit::EKEntityType::event)); }},
      {"reminders",
       [](const auto& p) {
         return static_cast<std::int64_t>(p.authorizationStatus(EventKit::EKEntityType::reminder));
       }},
      {"camera",
       [](const auto& p) { return static_cast<std::int64_t>(p.authorizationStatus(AVFoundation::AVMediaTypeVideo)); }},
      {"contacts",
       [](const auto& p) {
         return static_cast<std::int64_t>(p.authorizationStatus(Contacts::CNEntityType::contacts));
       }},
      {"location", [](const auto& p) { return static_cast<std::int64_t>(p.authorizationStatus()); }},
      {"screen capture", [](const auto& p) { return static_cast<std::int64_t>(p.preflightScreenCaptureAccess()); }},
      {"automation, not running",
       [](const auto& p) { return p.determinePermissionToAutomate("com.example.Gone", 0, 0, false); }},
      {"automation, undecided",
       [](const auto& p) { return p.determinePermissionToAutomate("com.example.Mail", 0, 0, false); }},
  };
  auto compare = [&](const std::string& when) {
    for (const auto& [name, call] : calls) EXPECT_EQ(call(remote), call(local)) << when << ": " << name;
  };
  compare("undecided");
  // This is the Apple Event status for consent that is required but not yet given. Pinning it
  // shows that the row is really undecided and not merely equal on both links.
  EXPECT_EQ(remote.determinePermissionToAutomate("com.example.Mail", 0, 0, false), -1744);
  grant(PermissionKind::calendars);
  grant(PermissionKind::camera);
  grant(PermissionKind::location);
  grant(PermissionKind::screenCapture);
  // Contacts are refused while the others are granted, and reminders are left alone, so the second
  // comparison covers granted, denied and undecided together.
  query("deny", [](World& world) { world.permissions().deny({::getpid(), PermissionKind::contacts}); });
  compare("decided");
  EXPECT_TRUE(remote.preflightScreenCaptureAccess());
  // Asking prompts and answers at once, over the link as in process.
  EXPECT_EQ(remote.determinePermissionToAutomate("com.example.Mail", 0, 0, true), 0);
  // The consent given through the remote link is the world's, so the local service gets it without
  // asking again.
  EXPECT_EQ(local.determinePermissionToAutomate("com.example.Mail", 0, 0, false), 0);
  // Screen capture not held: the prompt is shown, the answer comes later.
  query("reset", [](World& world) { world.permissions().reset({::getpid(), PermissionKind::screenCapture}); });
  // The call returns the state at the time of asking, so it is false even though a prompt has gone
  // up. The prompt count below tells this apart from a request that never arrived.
  EXPECT_FALSE(remote.requestScreenCaptureAccess());
  EXPECT_EQ(query("prompts", [](World& world) { return world.permissions().prompts(PermissionKind::screenCapture); }),
            1u);
}

// A request's completion comes back over the link once the user answers,
// on virtual time; each change of a permission reaches the process's
// notify centre as "com.apple.tcc.access.changed".
// The contacts store's fetch, in process and over the link: the picture's
// bytes with the keys asked for, once the process may read contacts.
TEST_F(RemotePrivacyTest, AContactIsFetchedTheSameOverTheLink) {
  tolvane::testing::TemporaryFolder folder;
  {
    // The inner scope closes the stream, so the bytes are written out before the picture is
    // fetched. The file holds plain text despite its name, because the test compares bytes and
    // needs no real image.
    std::ofstream picture(folder.path() / "ada.png", std::ios::binary);
    picture << "picture";
  }
  query("contacts", [&folder](World& world) {
    world.contacts().add(ContactRecord{"ada", folder.path() / "ada.png", {}});
  });
  SimulatedPrivacy local(sharedLink(), ::getpid());
  SimulatedPrivacy remote(remoteLink_, ::getpid());
  const std::vector<std::string> keys{Contacts::CNContactThumbnailImageDataKey,
                                      Contacts::CNContactImageDataAvailableKey};
  // Nothing may be read before the permission is granted, even though the contact exists. Both
  // links have to refuse, or the fetch after the grant would not show that the permission matters.
  for (const auto* privacy : {&local, &remote}) {
    EXPECT_FALSE(privacy->unifiedContact("ada", keys));
  }
  query("grant", [](World& world) { world.permissions().grant(PermissionKey{::getpid(), PermissionKind::contacts}); });
  for (const auto* privacy : {&local, &remote}) {
    auto contact = privacy->unifiedContact("ada", keys);
    // Fatal, because the contact is dereferenced in the lines that follow.
    ASSERT_TRUE(contact);
    EXPECT_EQ(contact->identifier, "ada");
    EXPECT_TRUE(contact->imageDataAvailable);
    // The seven characters written to the file come back one by one, so a truncated or re-encoded
    // picture would fail here.
    EXPECT_EQ(contact->thumbnailImageData, (std::vector<std::uint8_t>{'p', 'i', 'c', 't', 'u', 'r', 'e'}));
    // An unknown identifier gives no contact even with the permission, which keeps not found apart
    // from the earlier refusal.
    EXPECT_FALSE(privacy->unifiedContact("nobody", keys));
  }
}

// Two requests are given different scripted answers, one immediate and one delayed, to show that
// each completes in its own time. The listener on the notify centre is set up before anything can
// change, so neither announcement is missed.
TEST_F(RemotePrivacyTest, ARequestCompletesWhenThePromptIsAnsweredAndTheChangeIsAnnounced) {
  // Shared: the idle check may read it after the test's body.
  auto announced = std::make_shared<std::atomic<int>>(0);
  int token = 0;
  Dispatch::DispatchQueue notified("com.tolvane.tests.tcc-changed");
  ASSERT_EQ(Dispatch::notify_register_dispatch("com.apple.tcc.access.changed", &token, notified,
                                               [announced](int) { ++*announced; }),
            0u);
  // Puts the privacy service on the remote link, so that permission changes are announced to this
  // process across it. The in-process link is put back at the end of the test.
  installPrivacy(remoteLink_, ::getpid());
  query("answer", [](World& world) {
    // Calendars are allowed after two seconds and the microphone is refused at once. The opposite
    // outcomes also show a completion that was handed the other request's answer.
    world.permissions().scriptAnswer(PermissionKind::calendars, {true, tolvane::Duration(2s)});
    world.permissions().scriptAnswer(PermissionKind::microphone, {false, tolvane::Duration(0s)});
  });
  SimulatedPrivacy remote(remoteLink_, ::getpid());
  // Starts at -1 for no answer yet, then becomes 1 for granted or 0 for refused, so a refusal can
  // be told from silence.
  std::atomic<int> calendars{-1};
  std::atomic<int> microphone{-1};
  remote.requestFullAccess(EventKit::EKEntityType::event,
                           [&calendars](bool granted, const Foundation::AnyError&) { calendars = granted ? 1 : 0; });
  remote.requestAccess(AVFoundation::AVMediaTypeAudio, [&microphone](bool granted) { microphone = granted ? 1 : 0; });
  // One second is enough for the immediate answer and shorter than the calendar's two, so the
  // calendar request must still be open afterwards.
  EXPECT_TRUE(runUntil([&] { return microphone != -1; }, 1s));
  EXPECT_EQ(microphone, 0);
  EXPECT_EQ(calendars, -1) << "answered before the user did";
  // At most two seconds of the delay are left, so three are enough for it to run out.
  EXPECT_TRUE(runUntil([&] { return calendars != -1; }, 3s));
  EXPECT_EQ(calendars, 1);
  // The two announcements travel as events of the link's subscription,
  // which nothing else counts as work.
  addQuiescenceSource("announcements", "announcement", [announced] { return *announced < 2 ? 1u : 0u; });
  runUntilIdle();
  EXPECT_EQ(*announced, 2);
  // The listener is cancelled before the privacy service is moved back, so nothing is left
  // registered under this token when the test returns.
  Dispatch::notify_cancel(token);
  installPrivacy(sharedLink(), ::getpid());
}

// The privacy decision's stand-in library over the link: the preflight
// answers the world's status, a request completes with the user's answer.
TEST_F(RemotePrivacyTest, TheStandInLibraryAnswersOverTheLink) {
  // Held in a variable to the end of the test, because the library's functions are called until
  // the last line and need the connection.
  auto connection = connectTCC(TCC_FRAMEWORK, remoteLink_, ::getpid());
  void* library = ::dlopen(TCC_FRAMEWORK, RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
  ASSERT_NE(library, nullptr);
  auto preflight = reinterpret_cast<TCCAccessPreflightFunction>(::dlsym(library, "TCCAccessPreflight"));
  auto request = reinterpret_cast<TCCAccessRequestFunction>(::dlsym(library, "TCCAccessRequest"));
  ::dlclose(library);
  ASSERT_NE(preflight, nullptr);
  ASSERT_NE(request, nullptr);
  EXPECT_EQ(preflight("kTCCServiceListenEvent", nullptr), kTCCNotDetermined);
  grant(PermissionKind::inputMonitoring);
  EXPECT_EQ(preflight("kTCCServiceListenEvent", nullptr), kTCCAuthorized);
  // A service name the library does not know is denied, not reported as undecided, so a caller
  // would not take it for something worth asking about.
  EXPECT_EQ(preflight("kTCCServiceNothing", nullptr), kTCCDenied);
  // The completion is passed as a plain function pointer and so cannot capture. Static storage
  // lets the lambda reach the result.
  static std::atomic<int> granted{-1};
  // A static is initialised once per process, so a repeated run of the test would otherwise start
  // with the answer of the previous run.
  granted = -1;
  request(
      "kTCCServiceScreenCapture", nullptr, [](void*, bool answer) { granted = answer ? 1 : 0; }, nullptr);
  EXPECT_TRUE(runUntil([] { return granted != -1; }, 1s));
  EXPECT_EQ(granted, 1) << "the policy allows";
  // The user's answer has become the stored status, so a later preflight finds it without another
  // request.
  EXPECT_EQ(preflight("kTCCServiceScreenCapture", nullptr), kTCCAuthorized);
}

// Log entries reach a live stream over the link in order, until it is
// invalidated; the world's reader goes with it.
TEST_F(RemotePrivacyTest, ALiveStreamGetsTheMatchingEntriesUntilInvalidated) {
  SimulatedUnifiedLog log(remoteLink_);
  auto stream = log.allocateLiveStream();
  ASSERT_TRUE(log.initWithLiveSource(stream));
  // The event handler may run on another thread than the test, so the messages are read and
  // written under this lock.
  std::mutex mutex;
  std::vector<std::string> messages;
  // An entry has to meet both conditions: the given subsystem and a message containing the word.
  // Each of the two entries that should be dropped below fails just one of them, so neither
  // condition can be ignored unnoticed.
  stream->setFilterPredicate({{{"subsystem", "com.apple.Settings"}}, "entry"});
  stream->setEventHandler([&](const CoreServices::OSLogEventObject& object) {
    std::lock_guard lock(mutex);
    // Throws if the object is of another kind, so an unexpected event does not slip by as an empty
    // message.
    const auto& proxy = std::get<CoreServices::OSLogEventProxy>(object);
    messages.push_back(proxy.composedMessage.value_or("<none>"));
  });
  // The entry goes straight into the world's log, so only the reading side of this test uses the
  // link.
  auto write = [this](std::string subsystem, std::string message) {
    query("write", [subsystem, message](World& world) { world.unifiedLog().write({subsystem, "p", "c", message}); });
  };
  auto count = [&] {
    std::lock_guard lock(mutex);
    return messages.size();
  };
  // The filter and the handler are in place before the stream starts, so the first entry is
  // already filtered and delivered.
  stream->activate();
  // Activation has to travel to the world. An entry written before the reader is there might not
  // reach the stream, so the test waits for it to be counted.
  EXPECT_TRUE(runUntil(
      [this] { return query("readers", [](World& world) { return world.unifiedLog().readers(); }) == 1; }, 1s));
  write("com.apple.Settings", "first entry");
  write("com.example.Other", "an entry of another subsystem");
  write("com.apple.Settings", "no match");
  write("com.apple.Settings", "second entry");
  EXPECT_TRUE(runUntil([&] { return count() >= 2; }, 1s));
  // Written after the first two have arrived, which shows that the stream goes on delivering and
  // does not stop after one batch.
  write("com.apple.Settings", "third entry");
  EXPECT_TRUE(runUntil([&] { return count() >= 3; }, 1s));
  stream->invalidate();
  // Answered after the removal, which went first on the same link.
  (void)remoteLink_->query(PlatformVersion{});
  EXPECT_TRUE(runUntil(
      [this] { return query("readers", [](World& world) { return world.unifiedLog().readers(); }) == 0; }, 1s));
  // Would pass the filter, so its absence from the final list is due to the invalidation alone.
  write("com.apple.Settings", "late entry");
  runUntilIdle();
  std::lock_guard lock(mutex);
  // The whole list is compared, so order, duplicates and the two filtered entries are checked at
  // once.
  EXPECT_EQ(messages, (std::vector<std::string>{"first entry", "second entry", "third entry"}));
}

// One walk over the Shortcuts app is done through each link and its answers are collected as text.
// The walk also runs shortcuts, so the world's record of runs shows afterwards that both passes
// really reached it.
TEST_F(RemotePrivacyTest, ScriptingBridgeAnswersMatchTheInProcessLink) {
  query("shortcuts", [](World& world) {
    auto& app = world.shortcutsApp();
    SimulatedShortcut first;
    // The properties cover a text, a number, a folder reference and an icon, so each has to
    // survive the link as its own kind. The reference 0 points at the single folder added below.
    // The second shortcut lacks most of these keys, which brings in the answer for a missing
    // property.
    first.properties = {{"id", std::string("A-1")},
                        {"name", std::string("Resize")},
                        {"acceptsInput", 1.0},
                        {"folder", ScriptingFolderReference{0}},
                        {"icon", ScriptingIcon{std::vector<std::uint8_t>{137, 80}}}};
    first.reply = std::string("resized");
    SimulatedShortcut second;
    second.properties = {{"id", std::string("B-2")}, {"name", std::string("Bytes")}};
    // A reply of raw bytes, against the text reply of the first shortcut. It appears in the
    // answers as data 3.
    second.reply = std::vector<std::uint8_t>{1, 2, 3};
    second.runnable = true;
    app.shortcuts = {first, second};
    SimulatedShortcutFolder folder;
    folder.properties = {{"name", std::string("Work")}};
    app.folders = {folder};
  });
  // Each call's answer as one comparable text.
  auto text = [](const ScriptingBridge::SBValue& value) -> std::string {
    if (const auto* string = value.get<std::string>()) return "text " + *string;
    if (const auto* number = value.get<ScriptingBridge::SBNumber>()) return "number " + std::to_string(number->value);
    if (const auto* data = value.get<Foundation::Data>()) return "data " + std::to_string(data->size());
    if (const auto* image = value.get<ScriptingBridge::SBImage>()) {
      return "image " + std::to_string(image->pngRepresentation ? image->pngRepresentation->size() : 0);
    }
    if (value.get<std::shared_ptr<const ScriptingBridge::SBObject>>()) return "object";
    if (const auto* list = value.get<ScriptingBridge::SBList>()) return "list " + std::to_string(list->size());
    return "nothing";
  };
  // Takes the bridge as a parameter so that both links go through exactly the same calls in the
  // same order. It returns early with few or no answers if the app or its shortcuts cannot be
  // reached.
  auto walk = [&](const SimulatedScriptingBridge& bridge) {
    std::vector<std::string> answers;
    auto app = bridge.application(std::string(WorldShortcutsApp::kBundleIdentifier));
    if (!app) return answers;
    auto shortcuts = app->valueForKey("shortcuts");
    const auto* array = shortcuts.get<std::shared_ptr<const ScriptingBridge::SBElementArray>>();
    if (!array) return answers;
    answers.push_back("count " + std::to_string((*array)->count()));
    answers.push_back(text((*array)->get()));
    // Two identifiers exist and the third does not. A lookup that yields no object adds one answer
    // and skips the property questions.
    for (const auto* id : {"A-1", "B-2", "Z-9"}) {
      auto found = (*array)->objectWithID(id);
      answers.push_back(text(found));
      const auto* object = found.get<std::shared_ptr<const ScriptingBridge::SBObject>>();
      if (!object) continue;
      const auto& backend = **object;
      // The last key exists on neither shortcut, so the answer for an unknown name is compared as
      // well.
      for (const auto* key : {"id", "name", "acceptsInput", "icon", "folder", "nothing"}) {
        answers.push_back(std::string(key) + ": " + text(backend.valueForKey(key)));
      }
      answers.push_back("responds " + std::to_string(backend.respondsToSelector("runWithInput:")));
      answers.push_back("run " + text(backend.perform("runWithInput:", ScriptingBridge::SBValue{std::string("in")})));
    }
    answers.push_back("by name " + text((*array)->objectWithName("Bytes")));
    // Set and read back on the same object, to show that the application keeps its send mode over
    // either link.
    app->setSendMode(3);
    answers.push_back("send mode " + std::to_string(app->sendMode()));
    return answers;
  };
  // The remote walk goes first, which makes the first entry in the world's list of runs a remote
  // one.
  auto remote = walk(SimulatedScriptingBridge(remoteLink_));
  auto local = walk(SimulatedScriptingBridge(sharedLink()));
  EXPECT_EQ(remote, local);
  // Guards against two walks that both gave up early and so agree. A full walk is well above the
  // limit: each known shortcut adds nine answers, one for the lookup, six for the keys, one for
  // the selector and one for the run.
  EXPECT_GT(remote.size(), 10u);
  auto runs = query("runs", [](World& world) { return world.shortcutsApp().runs(); });
  // Two shortcuts run in each of two walks make four. The unknown identifier must not add a run.
  ASSERT_EQ(runs.size(), 4u);
  // The first run is of the shortcut at index 0, and the 2 agrees with the two characters of the
  // input "in", so the input crossed the link along with the call.
  EXPECT_EQ(runs[0], (std::pair<std::size_t, std::optional<std::size_t>>{0, 2}));
}

}  // namespace
}  // namespace SimulatedDesktop
