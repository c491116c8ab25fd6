/*
 * Runs accessibility, window-list and event-posting services twice over one simulated desktop,
 * once through the in-process link and once through a socket pair served by a WorldServer, and
 * compares the results. Each test builds its services on sharedLink() and remoteLink_, so a write
 * made through one link can be read back through the other or straight from the world with
 * query(). Calls that return no answer are followed by a question on the same link, whose answer
 * shows that the earlier call has been handled.
 */
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "ApplicationServices/AXUIElement.hpp"
#include "ApplicationServices/AXValue.hpp"
#include "SimulatedDesktop/RemoteWorldLink.hpp"
#include "SimulatedDesktop/SimulatedAccessibility.hpp"
#include "SimulatedDesktop/SimulatedEventSystem.hpp"
#include "SimulatedDesktop/SimulatedWindowList.hpp"
#include "SimulatedDesktop/World.hpp"
#include "SimulatedDesktop/WorldAccessibility.hpp"
#include "SimulatedDesktop/WorldKeyboard.hpp"
#include "SimulatedDesktop/WorldServer.hpp"
#include "SimulatedDesktop/WorldValueCoding.hpp"
#include "SimulatedDesktopTesting/DesktopFixture.hpp"

namespace SimulatedDesktop {
namespace {

using namespace ApplicationServices;
using CoreFoundation::PropertyList;

// Order matters here: the tests find the editor as application 1, after the test process at 0, and
// address its elements as 1 for the window, 2 for the text field and 3 for the button. The
// window's x of 100.5 has a fraction, so a link that rounded coordinates would give a different
// position.
constexpr std::string_view kAccessibilitySeed = R"({
  "screens": [ { "frame": { "x": 0, "y": 0, "width": 1512, "height": 982 } } ],
  "applications": [
    { "self": true, "name": "Tests" },
    { "bundleIdentifier": "com.example.editor", "name": "Editor",
      "windows": [ { "title": "Notes", "frame": { "x": 100.5, "y": 100, "width": 600, "height": 400 } } ],
      "tree": { "children": [ { "behaviour": "window", "window": 0, "children": [
        { "behaviour": "textField", "attributes": { "AXValue": "draft" } },
        { "behaviour": "button", "attributes": { "AXTitle": "OK" } } ] } ] } }
  ],
  "trusted": ["self"]
})";

// The accessibility service gives the same answers over a link to a world
// in another process as over the in-process link: one service over each,
// one table of calls, compared answer by answer; writes and presses change
// the world the same way.
class RemoteAccessibilityTest : public testing::DesktopFixture {
 protected:
  // Seeding comes first because the pid is looked up in the seeded world. One end of the socket
  // pair goes to the server and the other to the remote link, so requests cross a real stream
  // although both ends live in this process. The socket check is an EXPECT because a fatal gtest
  // assertion cannot be used in a constructor.
  RemoteAccessibilityTest() {
    seed(kAccessibilitySeed);
    editor_ = query("editor", [](World& world) { return world.runningApplications().at(1).pid; });
    std::array<int, 2> ends{-1, -1};
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends.data()), 0);
    server_.serve(ends[0]);
    remoteLink_ = std::make_shared<RemoteWorldLink>(ends[1]);
  }

  pid_t editor_ = 0;
  // A line reported by the server fails the running test, so a complaint on the serving side is
  // seen even when the answers agree. Being declared before remoteLink_, the server is destroyed
  // after the fixture's reference to the link is dropped.
  WorldServer server_{sharedLink(), [](const std::string& line) { ADD_FAILURE() << line; }};
  std::shared_ptr<RemoteWorldLink> remoteLink_;
};

TEST_F(RemoteAccessibilityTest, AnswersMatchTheInProcessLink) {
  SimulatedAccessibility local(sharedLink(), ::getpid());
  SimulatedAccessibility remote(remoteLink_, ::getpid());
  AXUIElementRef application{editor_, AXUIElementRef::kApplicationElement};
  AXUIElementRef window{editor_, 1};
  AXUIElementRef field{editor_, 2};
  // No element of the seed is addressed as 99, so this reference exercises the error path of the
  // calls that take it.
  AXUIElementRef gone{editor_, 99};
  // Each call's answer in one comparable text: its code and its value.
  auto text = [](const auto& answer) {
    // The error code stays in the text even when there is no value, so two failures with different
    // codes do not compare equal.
    return std::to_string(answer.error) + " " + (answer.value ? encodeWorldReply(*answer.value) : "none");
  };
  using Call = std::function<std::string(const SimulatedAccessibility&)>;
  // Each row runs unchanged against both services. The lambdas hold references to the elements
  // above, which is sound because the table is used within this test body.
  std::vector<std::pair<std::string, Call>> calls{
      {"trusted", [](const auto& service) { return std::to_string(service.isProcessTrusted()); }},
      {"names", [&](const auto& service) { return text(service.copyAttributeNames(field)); }},
      {"value", [&](const auto& service) { return text(service.copyAttributeValue(field, "AXValue")); }},
      {"frame", [&](const auto& service) { return text(service.copyAttributeValue(window, "AXPosition")); }},
      {"children", [&](const auto& service) { return text(service.copyAttributeValue(application, "AXChildren")); }},
      {"missing", [&](const auto& service) { return text(service.copyAttributeValue(field, "AXNothing")); }},
      {"invalid", [&](const auto& service) { return text(service.copyAttributeValue(gone, "AXValue")); }},
      {"settable", [&](const auto& service) { return text(service.isAttributeSettable(field, "AXValue")); }},
      {"range", [&](const auto& service) { return text(service.copyAttributeValue(field, "AXSelectedTextRange")); }},
      {"parameterized", [&](const auto& service) { return text(service.copyParameterizedAttributeNames(field)); }},
      {"multiple",
       [&](const auto& service) {
         // One existing value, one role and one unknown name go in a single request, so the
         // comparison also covers how a partly failing batch is reported.
         return text(service.copyMultipleAttributeValues(field, {"AXValue", "AXRole", "AXNothing"}, 0));
       }},
      {"actions",
       [&](const auto& service) {
         return text(service.copyActionNames(AXUIElementRef{editor_, 3}));
       }},
      {"action description",
       [&](const auto& service) {
         return text(service.copyActionDescription(AXUIElementRef{editor_, 3}, "AXPress"));
       }},
      {"pid", [&](const auto& service) { return text(service.getPid(field)); }},
      {"hit", [&](const auto& service) { return text(service.copyElementAtPosition(application, 300, 300)); }},
      {"window", [&](const auto& service) { return text(service.getWindow(window)); }},
      {"private call", [](const auto& service) { return std::to_string(service.hasPrivateWindowCall()); }},
      {"settable batch",
       [&](const auto& service) {
         // Answers are joined in the order returned, so a batch that came back reordered or with
         // an entry missing would give a different text. The second batch asks about the element
         // that does not exist.
         std::string all;
         for (const auto& answer : service.areAttributesSettable(field, {"AXValue", "AXRole", "AXNothing"})) {
           all += text(answer) + ";";
         }
         for (const auto& answer : service.areAttributesSettable(gone, {"AXValue"})) all += text(answer) + ";";
         return all;
       }},
      {"windows batch",
       [&](const auto& service) {
         std::string all;
         for (const auto& answer : service.getWindows({window, field, gone})) all += text(answer) + ";";
         return all;
       }},
  };
  for (const auto& [name, call] : calls) {
    // Both calls are reads, so it does not matter which of the two operands the compiler evaluates
    // first.
    EXPECT_EQ(call(remote), call(local)) << name;
  }

  // Written through the remote link and read through the local one, which proves that the change
  // landed in the shared world and not in some state of the remote service.
  EXPECT_EQ(remote.setAttributeValue(field, "AXValue", PropertyList("typed")), kAXErrorSuccess);
  EXPECT_EQ(local.copyAttributeValue(field, "AXValue").value, PropertyList("typed"));
  EXPECT_EQ(remote.setAttributeValue(field, "AXNothing", PropertyList("x")),
            local.setAttributeValue(field, "AXNothing", PropertyList("x")));
  // One-way over the link: the next question is answered after it.
  remote.setAttributeValueOneWay(field, "AXValue", PropertyList("posted"));
  EXPECT_EQ(remote.copyAttributeValue(field, "AXValue").value, PropertyList("posted"));
  remote.setMessagingTimeoutOneWay(field, 1.5F);
  // Answered after the setting, so the world has made it.
  EXPECT_EQ(remote.getPid(field).value, std::optional<pid_t>(editor_));
  // Read from the world itself, since the setter returned nothing to check. The value 1.5 is exact
  // in binary, so comparing floats for equality is sound.
  EXPECT_EQ(query("timeout", [field](World& world) { return world.accessibility().messagingTimeout(field); }), 1.5F);
  EXPECT_EQ(remote.performAction(AXUIElementRef{editor_, 3}, "AXPress"), kAXErrorSuccess);
  EXPECT_EQ(remote.setMessagingTimeout(field, 2.5F), local.setMessagingTimeout(field, 2.5F));
  // The journal is counted because a success code alone would not show whether the press reached
  // the world once, twice or not at all.
  auto presses = query("presses", [](World& world) {
    std::size_t count = 0;
    for (const auto& event : world.journal()) count += event.kind == "axPerformAction" ? 1 : 0;
    return count;
  });
  EXPECT_EQ(presses, 1u);
}

// The window list over the link is the in-process one, platform form and all.
TEST_F(RemoteAccessibilityTest, TheWindowListMatchesTheInProcessLink) {
  SimulatedWindowList local(sharedLink());
  SimulatedWindowList remote(remoteLink_);
  // The seed has one window and it lies on the screen, so both options must list exactly one. The
  // size check also keeps two empty lists from passing as a match.
  for (auto option : {CGWindowListOption::optionAll(), CGWindowListOption::optionOnScreenOnly()}) {
    auto remoteList = remote.copyWindowInfo(option, 0);
    ASSERT_TRUE(remoteList.has_value());
    EXPECT_EQ(remoteList, local.copyWindowInfo(option, 0));
    EXPECT_EQ(remoteList->size(), 1u);
  }
}

// Events posted through the event system over the link reach the world
// whole, as they do in process.
TEST_F(RemoteAccessibilityTest, PostedEventsReachTheWorldWhole) {
  // The event carries a type, flags, a key code and a location with a fractional x, so that a
  // field lost or rounded on the way shows up in the final comparison.
  SimulatedEventSystem remote(remoteLink_, ::getpid());
  CGEvent event;
  event.setType(kCGEventKeyDown);
  event.setFlags(CGEventFlags::maskCommand());
  event.setIntegerValueField(kCGKeyboardEventKeycode, 9);
  event.setLocation({3.25, 4});
  // Key 9 has to read as up beforehand, or the same question after the post would prove nothing.
  EXPECT_FALSE(remote.keyState(kCGEventSourceStateHIDSystemState, 9));
  remote.postToPid(editor_, event);
  // Answered after the post, which went first on the same link.
  EXPECT_TRUE(remote.keyState(kCGEventSourceStateHIDSystemState, 9));
  auto posted = query("posted", [](World& world) { return world.keyboard().postedEvents(); });
  ASSERT_EQ(posted.size(), 1u);
  // The poster is recorded as this process, although the event was addressed to the editor's pid.
  EXPECT_EQ(posted[0].poster, ::getpid());
  EXPECT_EQ(posted[0].event, event);
}

}  // namespace
}  // namespace SimulatedDesktop
