#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Accessibility/AccessibilityWorldTest.hpp"
#include "AppKit/NSWorkspace.hpp"
#include "AppKitTesting/FakeWorkspaceService.hpp"
#include "ApplicationServices/AXValue.hpp"
#include "ApplicationServicesTesting/FakeAccessibilityService.hpp"
#include "SimulatedDesktop/World.hpp"
#include "SimulatedDesktop/WorldAccessibility.hpp"
#include "TolvaneLog/SystemLog.hpp"
#include "TolvaneLog/TolvaneError.hpp"
#include "TolvaneLogTesting/RecordingSystemLog.hpp"
#include "TolvaneMacOSUtils/Accessibility/AXUIElement+Operations.hpp"
#include "TolvaneMacOSUtils/Accessibility/AXUIElementGetWindow.hpp"

using namespace tolvane;
using namespace ApplicationServices;
using ApplicationServices::testing::FakeAccessibilityService;
using CoreFoundation::Number;
using CoreFoundation::PropertyList;
using SimulatedDesktop::ElementDescription;
using SimulatedDesktop::WorldAccessibility;
using Case = AXUIElement::Error::Case;

namespace {

// A simulated application's pid: above every real one.
constexpr pid_t kEditor = 5000001;
const Foundation::CGPoint kOrigin{10, 20};
const Foundation::CGSize kSize{300, 200};

PropertyList axValue(const Foundation::CFRange& range) { return *AXValueCreate(kAXValueTypeCFRange, &range); }

Case thrownCase(const std::function<void()>& operation) {
  try {
    operation();
  } catch (const AXUIElement::Error& error) {
    return error.value();
  }
  ADD_FAILURE() << "no accessibility error";
  return Case::unexpectedError;
}

// The odd answers a world does not give (a forced multi-read answer) run
// over the in-memory double.
class AXUIElementOperationsTest : public ::testing::Test {
 protected:
  void SetUp() override { installAccessibilityService(service_); }
  void TearDown() override { installAccessibilityService(nullptr); }

  std::shared_ptr<FakeAccessibilityService> service_ = std::make_shared<FakeAccessibilityService>();
};

// Every other case runs on a world of its own.
class AXUIElementWorldOperationsTest : public AccessibilityWorldTest {
 protected:
  // Launches the editor with `tree` (and its windows); returns its pid.
  pid_t editor(ElementDescription tree, std::vector<SimulatedDesktop::WindowDescription> windows = {}) {
    return launch({.bundleIdentifier = "com.example.editor", .localizedName = "Editor", .tree = std::move(tree)},
                  windows);
  }
};

ElementDescription plain(std::map<std::string, PropertyList> attributes) {
  ElementDescription element;
  element.attributes = std::move(attributes);
  return element;
}

ElementDescription withChildren(std::vector<ElementDescription> children) {
  ElementDescription root;
  root.children = std::move(children);
  return root;
}

}  // namespace

TEST_F(AXUIElementWorldOperationsTest, SelectionTextCutsTheValueInUTF16Units) {
  struct Row {
    std::string value;
    Foundation::CFRange range;
    std::optional<std::string> expected;
  };
  const std::vector<Row> rows{
      {"0123456789", {2, 3}, "234"},         {"0123456789", {8, 5}, std::nullopt},
      {"0123456789", {2, 0}, std::nullopt},  {"a\U0001F600b", {1, 2}, "\U0001F600"},
      {"0123456789", {-1, 2}, std::nullopt},
  };
  // Plain elements with an empty selected text and no "AXStringForRange":
  // the value is cut.
  std::vector<ElementDescription> fields;
  for (const auto& row : rows) {
    fields.push_back(
        plain({{"AXSelectedText", ""}, {"AXSelectedTextRange", axValue(row.range)}, {"AXValue", row.value}}));
  }
  auto pid = editor(withChildren(fields));
  for (std::size_t index = 0; index < rows.size(); ++index) {
    EXPECT_EQ(AXUIElement(AXUIElementRef{pid, index + 1}).selectionText(), rows[index].expected)
        << rows[index].value << " " << rows[index].range.location;
  }

  // A text field of the world selects in UTF-16 units too.
  ElementDescription field;
  field.behaviour = SimulatedDesktop::ElementBehaviour::textField;
  field.attributes = {{"AXValue", "a\U0001F600b"}};
  auto other = launch({.bundleIdentifier = "com.example.other", .tree = withChildren({field})});
  AXUIElement element(AXUIElementRef{other, 1});
  element.setAttribute(AXUIElement::Attribute<>::selectedTextRange(), Foundation::CFRange{1, 2});
  EXPECT_EQ(element.selectionText(), "\U0001F600");
}

TEST_F(AXUIElementWorldOperationsTest, SelectionTextPrefersTheSelectedTextThenTheRangeRead) {
  auto other = plain({{"AXSelectedTextRange", axValue({1, 2})}, {"AXValue", "0123"}});
  // Answered for exactly the selected range, so the answer shows the range
  // was passed.
  other.parameterized["AXStringForRange"] = {{axValue({1, 2}), "ranged"}};
  auto pid = editor(withChildren({plain({{"AXSelectedText", "picked"}}), other}));
  EXPECT_EQ(AXUIElement(AXUIElementRef{pid, 1}).selectionText(), "picked");
  EXPECT_EQ(AXUIElement(AXUIElementRef{pid, 2}).selectionText(), "ranged");
}

TEST_F(AXUIElementWorldOperationsTest, AMultiReadGivesOneValuePerAttributeInOrder) {
  auto pid = editor(
      withChildren({plain({{"AXTitle", "Notes"}, {"AXMain", true}, {"AXNumberOfCharacters", Number::int64(12)}})}));
  AXUIElement element(AXUIElementRef{pid, 1});
  using Attr = AXUIElement::Attribute<>;
  auto [title, main, count] = element.attributes(false, Attr::title(), Attr::isMainWindow(), Attr::charactersCount());
  EXPECT_EQ(title, "Notes");
  EXPECT_EQ(main, true);
  EXPECT_EQ(count, 12);

  // A value that does not convert is absent, not an error.
  auto [wrong, missing] = element.attributes(true, AXUIElement::Attribute<bool>("AXTitle"), Attr::help());
  EXPECT_FALSE(wrong);
  EXPECT_FALSE(missing);
}

TEST_F(AXUIElementOperationsTest, AMultiReadOfTheWrongLengthOrNoArrayFails) {
  auto window = service_->addElement(
      kEditor, {{"AXTitle", "Notes"}, {"AXMain", true}, {"AXNumberOfCharacters", Number::int64(12)}});
  AXUIElement element(window);
  using Attr = AXUIElement::Attribute<>;
  service_->setMultipleAttributeAnswer(window, {kAXErrorSuccess, PropertyList::Array{"Notes", true}});
  try {
    element.attributes(false, Attr::title(), Attr::isMainWindow(), Attr::charactersCount());
    ADD_FAILURE() << "no error";
  } catch (const AXUIElement::Error& error) {
    ASSERT_EQ(error.value(), Case::decodingError);
    EXPECT_EQ(error.decodingError()->contextDescription(), "Resulted array has unexpected length");
  }

  service_->setMultipleAttributeAnswer(window, {kAXErrorSuccess, std::nullopt});
  EXPECT_EQ(thrownCase([&] { element.attributes(false, Attr::title(), Attr::isMainWindow()); }), Case::noValue);
}

TEST_F(AXUIElementWorldOperationsTest, TypedReadsTurnNoValueAndNullIntoAbsence) {
  auto field = plain({{"AXTitle", CoreFoundation::Null{}}, {"AXHelp", Number::int32(3)}});
  field.settable = {"AXValue"};
  auto pid = editor(withChildren({field}));
  AXUIElementRef ref{pid, 1};
  AXUIElement element(ref);
  EXPECT_FALSE(element.attribute(AXUIElement::Attribute<>::title()));
  EXPECT_EQ(element.attribute("AXTitle"), PropertyList(CoreFoundation::Null{}));
  EXPECT_FALSE(element.attribute(AXUIElement::Attribute<>::description()));
  EXPECT_EQ(thrownCase([&] { element.attribute(AXUIElement::Attribute<>::help()); }), Case::decodingError);
  EXPECT_FALSE(element[AXUIElement::Attribute<>::help()]);
  EXPECT_TRUE(element.attributes({}, false).empty());

  element.setAttribute(AXUIElement::Attribute<>::value<std::string>(), std::nullopt);
  EXPECT_EQ(ax([&](WorldAccessibility& ax) { return ax.copyAttributeValue(ref, "AXValue"); }).value,
            PropertyList(CoreFoundation::Null{}));
}

TEST_F(AXUIElementWorldOperationsTest, TheSearchIsDepthFirstLastChildFirstAndVisitsEachElementOnce) {
  // The root has children A (1) and B (2); A has child C (3).
  auto a = withChildren({ElementDescription{}});
  auto pid = editor(withChildren({a, ElementDescription{}}));
  AXUIElementRef root{pid, 0}, b{pid, 2}, c{pid, 3};
  AXUIElementRef childA{pid, 1};
  // C links back to the root (an odd tree, through the element's hook):
  // reachable twice, examined once.
  ax([&](WorldAccessibility& ax) {
    ax.setHook(c, [root](const SimulatedDesktop::ElementCall& call) -> std::optional<AXAnswer<PropertyList>> {
      if (call.call != "copyAttributeValue" || call.name != "AXChildren") return std::nullopt;
      return AXAnswer<PropertyList>{kAXErrorSuccess, PropertyList::Array{elementObject(root)}};
    });
    return 0;
  });
  std::vector<AXUIElementRef> visited;
  auto found = AXUIElement(root).firstDescendent([&](const AXUIElement& element) {
    visited.push_back(element.reference());
    return false;
  });
  EXPECT_FALSE(found);
  EXPECT_EQ(visited, (std::vector<AXUIElementRef>{root, b, childA, c}));

  auto hit =
      AXUIElement(root).firstDescendent([&](const AXUIElement& element) { return element.reference() == childA; });
  EXPECT_EQ(hit, AXUIElement(childA));
}

TEST_F(AXUIElementWorldOperationsTest, SetTimeoutTakesNothingZeroOrLessAsZero) {
  auto pid = editor(ElementDescription{});
  AXUIElementRef app{pid, 0};
  struct Row {
    std::optional<double> seconds;
    float expected;
  };
  // 0 restores the default: the system-wide figure, which differs here
  // from the world's own default, so a default passed as a number shows.
  ax([](WorldAccessibility& ax) { return ax.setMessagingTimeout(AXUIElementCreateSystemWide(), 4); });
  for (const auto& row : std::vector<Row>{{std::nullopt, 4.0F}, {0.0, 4.0F}, {-1.0, 4.0F}, {2.5, 2.5F}}) {
    ax([&](WorldAccessibility& ax) { return ax.setMessagingTimeout(app, 1); });
    AXUIElement(app).setTimeout(row.seconds);
    EXPECT_EQ(ax([&](WorldAccessibility& ax) { return ax.messagingTimeout(app); }), row.expected);
  }
}

TEST_F(AXUIElementWorldOperationsTest, WindowIDMatchesTheFirstWindowOfThePidWithEqualBounds) {
  ax([](WorldAccessibility& ax) {
    ax.setPrivateWindowCall(false);
    return 0;
  });
  Foundation::CGRect frame{kOrigin, kSize};
  ElementDescription bound;
  bound.behaviour = SimulatedDesktop::ElementBehaviour::window;
  bound.window = 0;
  auto pid = editor(withChildren({plain({{"AXPosition", *AXValueCreate(kAXValueTypeCGPoint, &kOrigin)},
                                         {"AXSize", *AXValueCreate(kAXValueTypeCGSize, &kSize)}}),
                                  ElementDescription{}, bound}),
                    {{.frame = frame, .title = "behind"},
                     {.frame = frame, .title = "front"},
                     {.frame = Foundation::CGRect{}, .title = "zero"}});
  // Another process's window with the same bounds, in front of all.
  launch({.bundleIdentifier = "com.example.other"}, {{.frame = frame, .title = "other process"}});
  auto numbers = query("windows", [pid](SimulatedDesktop::World& world) { return world.application(pid)->windows; });
  // "front" was made after "behind", so it comes first in the list.
  EXPECT_EQ(AXUIElement(AXUIElementRef{pid, 1}).windowID(), numbers.at(1));

  // An unreadable frame matches a window of zero size.
  EXPECT_EQ(AXUIElement(AXUIElementRef{pid, 2}).windowID(), numbers.at(2));

  // The direct mapping wins when it gives a number.
  ax([](WorldAccessibility& ax) {
    ax.setPrivateWindowCall(true);
    return 0;
  });
  EXPECT_EQ(AXUIElement(AXUIElementRef{pid, 3}).windowID(), numbers.at(0));
}

// A call off the main thread is reported once per call, also by the form
// that finds the number itself and then matches it.
TEST_F(AXUIElementWorldOperationsTest, WindowIDOffTheMainThreadIsReportedOncePerCall) {
  Foundation::CGRect frame{kOrigin, kSize};
  auto pid = editor(withChildren({plain({{"AXPosition", *AXValueCreate(kAXValueTypeCGPoint, &kOrigin)},
                                         {"AXSize", *AXValueCreate(kAXValueTypeCGSize, &kSize)}})}),
                    {{.frame = frame, .title = "only"}});
  tolvane::testing::LoggingScope logging;
  Log::setSystemLogs(Log::SystemSettings(false, false));
  std::thread([pid] {
    (void)AXUIElement(AXUIElementRef{pid, 1}).windowID();
    (void)AXUIElement(AXUIElementRef{pid, 1}).windowID(std::optional<std::uint32_t>(7));
  }).join();
  std::size_t reports = 0;
  for (const auto& text : logging.systemLog().texts()) {
    if (text.find("windowID() must run on the main thread") != std::string::npos) ++reports;
  }
  EXPECT_EQ(reports, 2U);
}

TEST_F(AXUIElementWorldOperationsTest, WindowIDWithoutAWindowServerThrowsTheListsError) {
  auto pid = editor(withChildren({ElementDescription{}}));
  ax([](WorldAccessibility& ax) {
    ax.setPrivateWindowCall(false);
    return 0;
  });
  query("no screens", [](SimulatedDesktop::World& world) { world.removeScreen(world.screens().front().display); });
  AXUIElementRef window{pid, 1};
  try {
    AXUIElement(window).windowID();
    ADD_FAILURE() << "no error";
  } catch (const TolvaneError& error) {
    EXPECT_EQ(error.errorDescription().value_or(""), "No GUI security session or no window server running");
  }
  // Without the private call the direct mapping is absent.
  std::uint32_t number = 5;
  EXPECT_EQ(AXUIElementGetWindow(window, number), kAXErrorNotImplemented);
  EXPECT_EQ(number, 5u);
}

TEST_F(AXUIElementWorldOperationsTest, ActionsHitTestsAndProcessIdentifiers) {
  ElementDescription button;
  button.behaviour = SimulatedDesktop::ElementBehaviour::button;
  button.actions = {{"AXShowMenu", std::nullopt}};
  button.attributes = {{"AXPosition", *AXValueCreate(kAXValueTypeCGPoint, &kOrigin)},
                       {"AXSize", *AXValueCreate(kAXValueTypeCGSize, &kSize)}};
  auto pid = editor(withChildren({ElementDescription{}, button}));
  AXUIElement none(AXUIElementRef{pid, 1});
  EXPECT_TRUE(none.actions().empty());
  AXUIElementRef ref{pid, 2};
  AXUIElement element(ref);
  auto actions = element.actions();
  EXPECT_EQ(actions, (std::vector<AXUIElement::Action>{AXUIElement::Action::press(), AXUIElement::Action::showMenu()}));
  EXPECT_EQ(element.actionDescription(AXUIElement::Action::showMenu()), "");
  element.action(AXUIElement::Action::press());
  auto journal = query("journal", [](SimulatedDesktop::World& world) { return world.journal(); });
  auto press = std::find_if(journal.begin(), journal.end(),
                            [](const SimulatedDesktop::WorldEvent& event) { return event.kind == "axPerformAction"; });
  ASSERT_NE(press, journal.end());
  EXPECT_EQ(press->fields.at("action"), "AXPress");
  EXPECT_EQ(press->fields.at("element"), "2");
  EXPECT_EQ(thrownCase([&] { element.action(AXUIElement::Action::raise()); }), Case::unsupportedAction);

  EXPECT_EQ(element.applicationProcessId(), pid);
  EXPECT_EQ(element.application(), AXUIElement::application(pid));
  AXUIElement app(AXUIElementRef{pid, 0});
  EXPECT_FALSE(app.element({1, 2}));
  EXPECT_EQ(app.element({50, 50}), element);
  ax([&](WorldAccessibility& ax) {
    ax.injectError(ref, kAXErrorCannotComplete);
    return 0;
  });
  EXPECT_EQ(thrownCase([&] { element.applicationProcessId(); }), Case::messageFailed);
}

// An element of an ended application still names its pid, so its running
// application is looked up and not found: an illegal argument, as on the
// platform, not an invalid element. The workspace is a fake that knows the
// editor while it runs.
TEST_F(AXUIElementWorldOperationsTest, TheRunningApplicationOfAnEndedApplicationIsAnIllegalArgument) {
  auto pid = editor(withChildren({ElementDescription{}}));
  auto running = std::make_shared<AppKit::testing::FakeWorkspaceService>();
  AppKit::NSRunningApplication editorApplication;
  editorApplication.processIdentifier = pid;
  editorApplication.bundleIdentifier = "com.example.editor";
  running->addRunningApplication(editorApplication);
  AppKit::NSWorkspace::install(running);
  AXUIElement element(AXUIElementRef{pid, 1});
  EXPECT_EQ(element.runningApplication().processIdentifier, pid);

  query("quit", [pid](SimulatedDesktop::World& world) { world.terminate(pid); });
  AppKit::NSWorkspace::install(std::make_shared<AppKit::testing::FakeWorkspaceService>());
  EXPECT_EQ(element.applicationProcessId(), pid);
  EXPECT_EQ(thrownCase([&] { element.runningApplication(); }), Case::illegalArgument);
  EXPECT_EQ(thrownCase([&] { element.attribute(AXUIElement::Attribute<>::title()); }), Case::invalidUIElement);
  AppKit::NSWorkspace::install(nullptr);
}
