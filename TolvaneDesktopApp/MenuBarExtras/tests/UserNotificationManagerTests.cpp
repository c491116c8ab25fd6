// System notifications on the simulated desktop: the world's notification
// centre (authorization, prompt, delivered notifications, the user's clicks
// and dismissals), the two "systemNotifications" handlers, the manager as
// the centre's delegate, and the "notifications" permission read from the
// centre. Virtual time; the pages are recorded.
#include "TolvaneDesktopApp/MenuBarExtras/UserNotificationManager.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "MenuBarExtrasTestSupport.hpp"
#include "PermissionsTestSupport.hpp"
#include "SimulatedDesktop/WorldNotifications.hpp"
#include "TolvaneDesktopApp/RequestDispatch/ApplicationContext.hpp"
#include "TolvaneDesktopAppRequestDispatchTesting/RecordingDispatcher.hpp"
#include "UserNotifications/UNUserNotificationCenter.hpp"

namespace tolvane {
namespace {

namespace UN = UserNotifications;
using SimulatedDesktop::World;

// Puts the manager between the world's notification centre and recorded pages. A test sets the
// authorization, posts through show() and lets the user click or dismiss; the centre hands this to
// the manager as its delegate. A click can activate the application, open a window, wait for its
// page and send that page a request. Each step leaves its trace in pages_, windows_ or page_, so a
// test can see how far a click got.
class UserNotificationManagerTest : public tolvane::testing::PermissionDesktopTest {
 protected:
  // How the target pages behave after a click opened their window.
  struct Pages {
    // How long each page takes to become ready; absent: at once.
    std::map<FrontendIdentifier, Duration> readyAfter;
    // Which page was waited for and with what limit, noted when the wait begins and so also for
    // pages that never become ready in time.
    std::vector<std::pair<FrontendIdentifier, Duration>> waits;
    int activations = 0;
  };

  UserNotificationManagerTest() {
    // The context carries page_ as its dispatcher, so what the manager sends to a page ends in the
    // recorder.
    ApplicationContext::setCurrent(context_);
    MenuBarExtras::Services services;
    services.windows = windows_;
    services.clock = time().continuous();
    // The closures share the pages' state and the clock instead of capturing the fixture.
    auto pages = pages_;
    auto clock = time().continuous();
    services.activateApplication = [pages] { ++pages->activations; };
    services.waitUntilPageReady = [pages, clock](FrontendIdentifier page, Duration limit) -> Async<bool> {
      pages->waits.emplace_back(page, limit);
      auto found = pages->readyAfter.find(page);
      auto after = found == pages->readyAfter.end() ? Duration::zero() : found->second;
      // Sleeps for the shorter of the two times. With a limit of 30 s, a page that needs 31 s is
      // given up after 30 s with false, while one that needs exactly 30 s still counts as ready.
      auto waiting = clock->sleep(std::min(after, limit), Duration::zero());
      co_await std::move(waiting);
      co_return after <= limit;
    };
    MenuBarExtras::setServices(std::move(services));
    // Both groups of handlers share one table, because the "notifications" permission is read from
    // the same centre that show() posts to.
    auto slots = RequestHandlerSlots::notImplemented();
    MenuBarExtras::replaceSystemNotificationsHandlers(slots);
    MenuBarExtras::replacePermissionsHandlers(slots);
    table_ = makeRequestHandlerTable(slots);
    // The destructor takes the delegate away again, so each test has to set it anew; without it no
    // click would reach the manager.
    UserNotificationManager::shared()->becomeNotificationCenterDelegate();
  }
  ~UserNotificationManagerTest() override {
    // Handling that is still under way ends here, before the delegate, the services and the
    // context it may use are taken away.
    runUntilIdle();
    UN::UNUserNotificationCenter::currentNotificationCenter().setDelegate({});
    UN::installUserNotificationsService(nullptr);
    MenuBarExtras::setServices({});
    ApplicationContext::setCurrent(nullptr);
  }

  struct Reply {
    std::optional<std::string> json;
    std::optional<std::string> error;
  };
  Reply call(std::string_view method, std::string data) {
    auto entry = table_.at(std::string(method));
    auto task = startTask([entry, data]() -> Async<RequestHandlerResult> {
      co_return co_await entry(data, IPCComponent::backend(), RequestOptions{});
    });
    try {
      auto result = runUntilDone(task, std::chrono::seconds(120));
      if (!result) return {"<none>", std::nullopt};
      return {JSON::encoder().encodeRef(result->ref()), std::nullopt};
    } catch (const RequestHandlerError& error) {
      return {std::nullopt, replyMessage(error)};
    }
  }
  // Takes the raw number, so a test can also set a status that has no name.
  void setAuthorization(std::int64_t status) {
    query("authorization", [status](World& world) { world.notifications().setAuthorization(selfPid(), status); });
  }
  std::vector<SimulatedDesktop::DeliveredNotification> delivered() {
    return query("delivered", [](World& world) { return world.notifications().delivered(selfPid()); });
  }
  // The world's total since the test began; tests compare it before and after a second request to
  // see that nobody was asked again.
  std::size_t prompts() {
    return query("prompts", [](World& world) { return world.notifications().prompts(); });
  }
  // The user clicks (or closes) the notification; the desktop runs until
  // the click's handling ended or `limit` passed.
  void click(const std::string& id, Duration limit = std::chrono::seconds(1)) {
    // A page's wait ends only when virtual time passes, so the desktop is first run for `limit`
    // and then until idle. For a page that is slow to become ready, the limit must be longer than
    // the manager's own wait.
    query("click", [id](World& world) { world.notifications().click(id); });
    runFor(limit);
    runUntilIdle();
  }
  void dismiss(const std::string& id) {
    query("dismiss", [id](World& world) { world.notifications().dismiss(id); });
    runFor(std::chrono::seconds(1));
    runUntilIdle();
  }
  // One line for each click request, the destination followed by its data, such as notes
  // {"id":"n2"}. Other requests are left out, and a request the page refused is still listed.
  std::vector<std::string> clicksSent() const {
    std::vector<std::string> lines;
    for (const auto& request : page_->requests()) {
      if (request.method == "systemNotifications.notificationClicked") {
        lines.push_back(std::string(rawValue(request.destination)) + " " + request.data.value_or(""));
      }
    }
    return lines;
  }
  // Finds records of exactly this type whose text contains the message; the full texts are
  // returned so that a test can look for an id or a page in them.
  std::vector<std::string> logged(Log::SystemLogType type, const std::string& message) const {
    std::vector<std::string> found;
    for (const auto& record : records()) {
      if (record.type == type && record.text.find(message) != std::string::npos) found.push_back(record.text);
    }
    return found;
  }
  // Takes the inside of the JSON object without its braces, so a test can leave fields out or give
  // them the wrong type.
  std::string show(const std::string& fields) {
    auto reply = call("systemNotifications.show", "{" + fields + "}");
    return reply.json.value_or("error: " + reply.error.value_or(""));
  }

  std::shared_ptr<tolvane::testing::RecordingDispatcher> page_ =
      std::make_shared<tolvane::testing::RecordingDispatcher>();
  // Declared after page_, which its initialiser needs.
  std::shared_ptr<ApplicationContext> context_ = std::make_shared<ApplicationContext>(nullptr, page_);
  std::shared_ptr<tolvane::testing::PageWindowsController> windows_ =
      std::make_shared<tolvane::testing::PageWindowsController>();
  std::shared_ptr<Pages> pages_ = std::make_shared<Pages>();
  RequestHandlerTable table_;
};

// Showing never asks the user: with the status undecided the request succeeds, nothing is
// delivered and only a log line with the notification's id remains.
TEST_F(UserNotificationManagerTest, NotDeterminedPostsNothingAsksNothingAndSucceeds) {
  EXPECT_EQ(show(R"("id":"n1","title":"T","body":"B")"), "<none>");
  EXPECT_TRUE(delivered().empty());
  EXPECT_EQ(prompts(), 0u);
  auto skipped = logged(Log::SystemLogType::info, "Skipping notification because authorization is not granted");
  ASSERT_EQ(skipped.size(), 1u);
  EXPECT_NE(skipped[0].find("n1"), std::string::npos) << skipped[0];
}

// Provisional authorization counts as granted and ephemeral does not, the same division as in the
// permission's answers further down. The request itself succeeds in all four cases.
TEST_F(UserNotificationManagerTest, OnlyAGrantedStatusPosts) {
  struct Case {
    std::int64_t status;
    bool posted;
  };
  for (const auto& c : std::vector<Case>{{SimulatedDesktop::kNotificationsDenied, false},
                                         {SimulatedDesktop::kNotificationsAuthorized, true},
                                         {SimulatedDesktop::kNotificationsProvisional, true},
                                         {SimulatedDesktop::kNotificationsEphemeral, false}}) {
    setAuthorization(c.status);
    EXPECT_EQ(show(R"("id":"s","title":"T","body":"B")"), "<none>") << c.status;
    EXPECT_EQ(!delivered().empty(), c.posted) << c.status;
    // Takes away what this case posted, so that a following case that posts nothing finds the list
    // empty.
    query("clear", [](World& world) { world.notifications().removeDelivered(selfPid(), {"s"}); });
  }
}

TEST_F(UserNotificationManagerTest, WithoutATargetTheUserInfoHasTheIdOnlyAndAClickOnlyActivates) {
  setAuthorization(SimulatedDesktop::kNotificationsAuthorized);
  EXPECT_EQ(show(R"("id":"n1","title":"Title","body":"Body","targetWindowId":null)"), "<none>");
  auto posted = delivered();
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0].identifier, "n1");
  EXPECT_EQ(posted[0].title, "Title");
  EXPECT_EQ(posted[0].body, "Body");
  EXPECT_TRUE(posted[0].sound);
  // The null target is treated like a missing one: no entry for it is stored, so the click later
  // finds no window to open.
  EXPECT_EQ(posted[0].userInfo, (CoreFoundation::PropertyList::Dictionary{{"id", "n1"}}));
  click("n1");
  EXPECT_EQ(pages_->activations, 1);
  EXPECT_TRUE(windows_->opened.empty());
  EXPECT_TRUE(clicksSent().empty());
}

TEST_F(UserNotificationManagerTest, AClickOnANotesNotificationOpensNotesAndTellsItsPage) {
  setAuthorization(SimulatedDesktop::kNotificationsAuthorized);
  EXPECT_EQ(show(R"("id":"n2","title":"T","body":"B","targetWindowId":"notes")"), "<none>");
  auto posted = delivered();
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0].userInfo, (CoreFoundation::PropertyList::Dictionary{{"id", "n2"}, {"targetWindowId", "notes"}}));
  click("n2");
  EXPECT_EQ(pages_->activations, 1);
  EXPECT_EQ(windows_->opened, std::vector<FrontendIdentifier>{FrontendIdentifier::notes});
  ASSERT_EQ(pages_->waits.size(), 1u);
  // The manager's limit for the page. The page here is ready at once, so the default second of
  // click() is enough.
  EXPECT_EQ(pages_->waits[0].second, std::chrono::seconds(30));
  // The page is told only the id; the target shows in the destination and not in the data.
  EXPECT_EQ(clicksSent(), std::vector<std::string>{R"(notes {"id":"n2"})"});
  // The centre took the clicked notification away.
  EXPECT_TRUE(delivered().empty());
}

// The cases lie on both sides of the limit: 29 and 30 s are in time, 31 s is too late. The late
// click sends nothing and leaves one warning that names the page.
TEST_F(UserNotificationManagerTest, APageNotReadyWithinThirtySecondsGetsNothing) {
  struct Case {
    Duration readyAfter;
    bool sent;
  };
  setAuthorization(SimulatedDesktop::kNotificationsAuthorized);
  for (const auto& c : std::vector<Case>{
           {std::chrono::seconds(29), true}, {std::chrono::seconds(30), true}, {std::chrono::seconds(31), false}}) {
    pages_->readyAfter[FrontendIdentifier::notes] = c.readyAfter;
    // The recorder and the log keep growing over the cases, so each case compares with the counts
    // from before its click.
    auto before = clicksSent().size();
    auto warningsBefore =
        logged(Log::SystemLogType::default_, "Notification click target window is unavailable").size();
    EXPECT_EQ(show(R"("id":"slow","title":"T","body":"B","targetWindowId":"notes")"), "<none>");
    // Forty seconds are more than the manager's thirty, so the wait of the late case has also
    // ended when the counts are read.
    click("slow", std::chrono::seconds(40));
    EXPECT_EQ(clicksSent().size() - before, c.sent ? 1u : 0u) << c.readyAfter.count();
    auto warnings = logged(Log::SystemLogType::default_, "Notification click target window is unavailable");
    EXPECT_EQ(warnings.size() - warningsBefore, c.sent ? 0u : 1u) << c.readyAfter.count();
    if (!c.sent && !warnings.empty()) {
      EXPECT_NE(warnings.back().find("notes"), std::string::npos) << warnings.back();
    }
  }
}

TEST_F(UserNotificationManagerTest, AFailedPageRequestIsLoggedAndLost) {
  setAuthorization(SimulatedDesktop::kNotificationsAuthorized);
  // Makes the recorder answer the click request with an error, after the window was opened and the
  // page was ready.
  page_->fail(std::make_shared<const Foundation::NSError>("Test", 1));
  EXPECT_EQ(show(R"("id":"n3","title":"T","body":"B","targetWindowId":"ai")"), "<none>");
  click("n3");
  // One request and one log line: the failed click is not sent a second time.
  EXPECT_EQ(clicksSent().size(), 1u);
  EXPECT_EQ(logged(Log::SystemLogType::default_, "Failed to deliver notification click to the frontend").size(), 1u);
}

TEST_F(UserNotificationManagerTest, ADismissalDoesNothing) {
  setAuthorization(SimulatedDesktop::kNotificationsAuthorized);
  EXPECT_EQ(show(R"("id":"n4","title":"T","body":"B","targetWindowId":"notes")"), "<none>");
  // Closing the notification reaches the delegate as well, but must not be handled like a click,
  // even though this one has a target.
  dismiss("n4");
  EXPECT_EQ(pages_->activations, 0);
  EXPECT_TRUE(windows_->opened.empty());
  EXPECT_TRUE(clicksSent().empty());
}

TEST_F(UserNotificationManagerTest, AClickWithoutATextIdDoesNotEvenActivate) {
  struct Case {
    const char* name;
    CoreFoundation::PropertyList::Dictionary userInfo;
  };
  setAuthorization(SimulatedDesktop::kNotificationsAuthorized);
  for (const auto& c : std::vector<Case>{
           {"no id", {{"targetWindowId", "notes"}}},
           {"a number",
            {{"id", CoreFoundation::PropertyList(CoreFoundation::Number::int64(42))}, {"targetWindowId", "notes"}}}}) {
    // Posted straight into the centre, because the show handler refuses a missing id and an id
    // that is a number. The manager still has to cope with such a notification when it is clicked.
    query("post", [userInfo = c.userInfo](World& world) {
      world.notifications().add({selfPid(), "foreign", "T", "B", false, userInfo});
    });
    click("foreign");
    // The counter is never reset, so it must still be zero after both cases; the single activation
    // at the end then belongs to the last click alone.
    EXPECT_EQ(pages_->activations, 0) << c.name;
    EXPECT_TRUE(windows_->opened.empty()) << c.name;
  }
  // An unknown target is no target: the click only activates.
  query("post", [](World& world) {
    // The show handler refuses this target as bad input. Found in a delivered notification it is
    // only ignored, and the valid id is enough to activate the application.
    world.notifications().add({selfPid(), "odd", "T", "B", false, {{"id", "odd"}, {"targetWindowId", "unknown"}}});
  });
  click("odd");
  EXPECT_EQ(pages_->activations, 1);
  EXPECT_TRUE(windows_->opened.empty());
}

TEST_F(UserNotificationManagerTest, BadInputFailsBeforeAnythingIsPosted) {
  setAuthorization(SimulatedDesktop::kNotificationsAuthorized);
  // In turn an unknown target, a missing body, a missing id and an id that is a number.
  // Authorization is granted, so only the decoding can be what stops them.
  for (const auto* fields : {R"("id":"x","title":"T","body":"B","targetWindowId":"unknown")", R"("id":"x","title":"T")",
                             R"("title":"T","body":"B")", R"("id":1,"title":"T","body":"B")"}) {
    // Position 0 means that the reply starts with the error prefix, whatever message follows.
    EXPECT_EQ(show(fields).rfind("error: ", 0), 0u) << fields;
  }
  EXPECT_TRUE(delivered().empty());
}

TEST_F(UserNotificationManagerTest, AMebibyteTitleIsPostedAndJournaledByItsLength) {
  setAuthorization(SimulatedDesktop::kNotificationsAuthorized);
  // 2 to the power of 20 is 1048576 characters, the number the journal is expected to hold as
  // text.
  std::string title(std::size_t{1} << 20U, 'q');
  EXPECT_EQ(show(R"("id":"big","title":")" + title + R"(","body":"B")"), "<none>");
  auto posted = delivered();
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0].title.size(), title.size());
  auto lines = query("journal", [](World& world) {
    std::vector<std::map<std::string, std::string>> found;
    for (const auto& event : world.journal()) {
      if (event.kind == "notificationDelivered") found.push_back(event.fields);
    }
    return found;
  });
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].at("titleLength"), "1048576");
  // No field of the entry may be as long as 16 characters, so neither the title nor a longer part
  // of it was copied into the journal.
  for (const auto& [field, value] : lines[0]) EXPECT_LT(value.size(), 16u) << field;
}

TEST_F(UserNotificationManagerTest, TheCentresRefusalFailsTheRequest) {
  setAuthorization(SimulatedDesktop::kNotificationsAuthorized);
  // Refuses only the next notification, so the same request succeeds when it is repeated below.
  query("fail", [](World& world) { world.notifications().failNextAdd(selfPid(), 5); });
  EXPECT_EQ(show(R"("id":"f","title":"T","body":"B")").rfind("error: ", 0), 0u);
  EXPECT_TRUE(delivered().empty());
  // The same id again is no conflict.
  EXPECT_EQ(show(R"("id":"f","title":"T","body":"B")"), "<none>");
  // A notification with an id already delivered replaces the old one: one remains, with the title
  // T2.
  EXPECT_EQ(show(R"("id":"f","title":"T2","body":"B")"), "<none>");
  ASSERT_EQ(delivered().size(), 1u);
  EXPECT_EQ(delivered()[0].title, "T2");
}

TEST_F(UserNotificationManagerTest, DismissRemovesTheDeliveredNotificationAndAnUnknownIdIsNoError) {
  setAuthorization(SimulatedDesktop::kNotificationsAuthorized);
  EXPECT_EQ(show(R"("id":"d","title":"T","body":"B")"), "<none>");
  auto reply = call("systemNotifications.dismiss", R"({"id":"d"})");
  EXPECT_EQ(reply.json, "<none>");
  // The list is read only when the desktop is idle, so a removal that takes effect after the reply
  // is seen too.
  runUntilIdle();
  EXPECT_TRUE(delivered().empty());
  EXPECT_EQ(call("systemNotifications.dismiss", R"({"id":"never"})").json, "<none>");
}

TEST_F(UserNotificationManagerTest, WhileFrontmostEveryNotificationIsPresentedWithItsSound) {
  setAuthorization(SimulatedDesktop::kNotificationsAuthorized);
  // The centre asks its delegate how to present a notification only while the application is in
  // front, so without this nothing would be presented.
  ASSERT_TRUE(query("activate", [](World& world) { return world.activate(selfPid()); }));
  EXPECT_EQ(show(R"("id":"p","title":"T","body":"B")"), "<none>");
  // Posted into the centre directly to get one without a sound, since a notification posted
  // through show() carries one.
  query("post", [](World& world) { world.notifications().add({selfPid(), "quiet", "T", "B", false, {}}); });
  runFor(std::chrono::seconds(1));
  runUntilIdle();
  // Each line is the id and the presentation options as one sum: "p 26" is 16 + 8 + 2, and "quiet
  // 24" is 16 + 8 without the sound.
  auto presented = query("journal", [](World& world) {
    std::vector<std::string> found;
    for (const auto& event : world.journal()) {
      if (event.kind == "notificationPresented")
        found.push_back(event.fields.at("id") + " " + event.fields.at("options"));
    }
    return found;
  });
  // Banner (16) and list (8), with the sound (2) only when it has one.
  EXPECT_EQ(presented, (std::vector<std::string>{"p 26", "quiet 24"}));
}

TEST_F(UserNotificationManagerTest, ThePermissionReadsTheCentre) {
  struct Case {
    std::int64_t status;
    const char* expected;
  };
  // Authorized and provisional both read as granted. The bare 9 is none of the named statuses and
  // reads as restricted, like the ephemeral one, so an unexpected number is never taken for a
  // grant.
  for (const auto& c : std::vector<Case>{{SimulatedDesktop::kNotificationsNotDetermined, R"("notDetermined")"},
                                         {SimulatedDesktop::kNotificationsDenied, R"("denied")"},
                                         {SimulatedDesktop::kNotificationsAuthorized, R"("granted")"},
                                         {SimulatedDesktop::kNotificationsProvisional, R"("granted")"},
                                         {SimulatedDesktop::kNotificationsEphemeral, R"("restricted")"},
                                         {9, R"("restricted")"}}) {
    setAuthorization(c.status);
    EXPECT_EQ(call("permissions.checkPermission", R"("notifications")").json, c.expected) << c.status;
  }
}

// The first request shows the prompt, which the world accepts here; the second is answered from
// the stored decision. That a notification is then delivered shows that the grant reached the
// centre itself.
TEST_F(UserNotificationManagerTest, RequestingAsksOnceWhileUndecidedThenShows) {
  EXPECT_EQ(call("permissions.requestPermission", R"("notifications")").json, "true");
  EXPECT_EQ(prompts(), 1u);
  EXPECT_EQ(call("permissions.requestPermission", R"("notifications")").json, "true");
  EXPECT_EQ(prompts(), 1u);
  EXPECT_EQ(show(R"("id":"after","title":"T","body":"B")"), "<none>");
  EXPECT_EQ(delivered().size(), 1u);
}

TEST_F(UserNotificationManagerTest, ARefusedPromptAndADenialAnswerFalseAndOpenNothing) {
  // Makes the world refuse when the prompt appears, so the first request asks and gets false, and
  // the second finds the denial without asking.
  query("policy", [](World& world) { world.permissions().setPolicy({false, {}}); });
  EXPECT_EQ(call("permissions.requestPermission", R"("notifications")").json, "false");
  EXPECT_EQ(prompts(), 1u);
  EXPECT_EQ(call("permissions.requestPermission", R"("notifications")").json, "false");
  EXPECT_EQ(prompts(), 1u);
  // A denial made in the settings: not asked again either.
  setAuthorization(SimulatedDesktop::kNotificationsNotDetermined);
  setAuthorization(SimulatedDesktop::kNotificationsDenied);
  EXPECT_EQ(call("permissions.requestPermission", R"("notifications")").json, "false");
  EXPECT_EQ(prompts(), 1u);
  // Counts the journal's entries whose kind starts with openURL. None may be there: after a denial
  // this permission does not send the user to a settings page.
  auto opened = query("journal", [](World& world) {
    std::size_t found = 0;
    for (const auto& event : world.journal()) found += event.kind.rfind("openURL", 0) == 0 ? 1 : 0;
    return found;
  });
  EXPECT_EQ(opened, 0u);
}

}  // namespace
}  // namespace tolvane
