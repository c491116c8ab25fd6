#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ApplicationServices/AXValue.hpp"
#include "ApplicationServicesTesting/FakeAccessibilityService.hpp"
#include "ApplicationServicesTesting/FakeWindowListService.hpp"
#include "TolvaneKitTesting/Blocking.hpp"
#include "TolvaneKitTesting/MainActorLoop.hpp"
#include "TolvaneLog/TolvaneError.hpp"
#include "TolvaneMacOSUtils/Accessibility/AXUIElement+Operations.hpp"
#include "TolvaneMacOSUtils/Accessibility/AXUIElementGetWindow.hpp"

using namespace tolvane;
using namespace ApplicationServices;
using ApplicationServices::testing::FakeAccessibilityService;
using ApplicationServices::testing::FakeWindowListService;
using CoreFoundation::Number;
using CoreFoundation::PropertyList;
using Case = AXUIElement::Error::Case;

namespace {

// A simulated application's pid: above every real one.
constexpr pid_t kEditor = 5000001;
const Foundation::CGPoint kOrigin{10, 20};
const Foundation::CGSize kSize{300, 200};

PropertyList axValue(const Foundation::CFRange& range) { return *AXValueCreate(kAXValueTypeCFRange, &range); }

class AXUIElementOperationsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    installAccessibilityService(service_);
    installWindowListService(windows_);
  }
  void TearDown() override {
    installAccessibilityService(nullptr);
    installWindowListService(nullptr);
  }

  // Runs `operation` on the main thread, as the main-thread operations ask.
  template <class F>
  auto onMain(F operation) {
    using R = decltype(operation());
    return tolvane::testing::runBlocking([operation]() -> Async<R> { co_return operation(); }, loop_.executor());
  }

  Case thrownCase(const std::function<void()>& operation) {
    try {
      operation();
    } catch (const AXUIElement::Error& error) {
      return error.value();
    }
    ADD_FAILURE() << "no accessibility error";
    return Case::unexpectedError;
  }

  std::shared_ptr<FakeAccessibilityService> service_ = std::make_shared<FakeAccessibilityService>();
  std::shared_ptr<FakeWindowListService> windows_ = std::make_shared<FakeWindowListService>();
  tolvane::testing::MainActorLoop loop_;
};

}  // namespace

TEST_F(AXUIElementOperationsTest, SelectionTextCutsTheValueInUTF16Units) {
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
  for (const auto& row : rows) {
    auto field = service_->addElement(
        kEditor, {{"AXSelectedText", ""}, {"AXSelectedTextRange", axValue(row.range)}, {"AXValue", row.value}});
    service_->setParameterized(field, "AXStringForRange", [](const PropertyList&) {
      return AXAnswer<PropertyList>{kAXErrorCannotComplete, std::nullopt};
    });
    EXPECT_EQ(AXUIElement(field).selectionText(), row.expected) << row.value << " " << row.range.location;
  }
}

TEST_F(AXUIElementOperationsTest, SelectionTextPrefersTheSelectedTextThenTheRangeRead) {
  auto field = service_->addElement(kEditor, {{"AXSelectedText", "picked"}});
  EXPECT_EQ(AXUIElement(field).selectionText(), "picked");

  auto other = service_->addElement(kEditor, {{"AXSelectedTextRange", axValue({1, 2})}, {"AXValue", "0123"}});
  service_->setParameterized(other, "AXStringForRange", [](const PropertyList&) {
    return AXAnswer<PropertyList>{kAXErrorSuccess, "ranged"};
  });
  EXPECT_EQ(AXUIElement(other).selectionText(), "ranged");
  EXPECT_EQ(service_->lastParameter(other, "AXStringForRange"), axValue({1, 2}));
}

TEST_F(AXUIElementOperationsTest, AMultiReadGivesOneValuePerAttributeInOrder) {
  auto window = service_->addElement(
      kEditor, {{"AXTitle", "Notes"}, {"AXMain", true}, {"AXNumberOfCharacters", Number::int64(12)}});
  AXUIElement element(window);
  using Attr = AXUIElement::Attribute<>;
  auto [title, main, count] = element.attributes(false, Attr::title(), Attr::isMainWindow(), Attr::charactersCount());
  EXPECT_EQ(title, "Notes");
  EXPECT_EQ(main, true);
  EXPECT_EQ(count, 12);

  // A value that does not convert is absent, not an error.
  auto [wrong, missing] = element.attributes(true, AXUIElement::Attribute<bool>("AXTitle"), Attr::help());
  EXPECT_FALSE(wrong);
  EXPECT_FALSE(missing);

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

TEST_F(AXUIElementOperationsTest, TypedReadsTurnNoValueAndNullIntoAbsence) {
  auto field = service_->addElement(kEditor, {{"AXTitle", CoreFoundation::Null{}}, {"AXHelp", Number::int32(3)}});
  AXUIElement element(field);
  EXPECT_FALSE(element.attribute(AXUIElement::Attribute<>::title()));
  EXPECT_EQ(element.attribute("AXTitle"), PropertyList(CoreFoundation::Null{}));
  EXPECT_FALSE(element.attribute(AXUIElement::Attribute<>::description()));
  EXPECT_EQ(thrownCase([&] { element.attribute(AXUIElement::Attribute<>::help()); }), Case::decodingError);
  EXPECT_FALSE(element[AXUIElement::Attribute<>::help()]);
  EXPECT_TRUE(element.attributes({}, false).empty());

  service_->setSettable(field, "AXValue", true);
  element.setAttribute(AXUIElement::Attribute<>::value<std::string>(), std::nullopt);
  EXPECT_EQ(service_->writtenValue(field, "AXValue"), PropertyList(CoreFoundation::Null{}));
}

TEST_F(AXUIElementOperationsTest, TheSearchIsDepthFirstLastChildFirstAndVisitsEachElementOnce) {
  auto root = service_->addApplication(kEditor);
  auto a = service_->addElement(kEditor);
  auto b = service_->addElement(kEditor);
  auto c = service_->addElement(kEditor);
  service_->setChildren(root, {a, b});
  service_->setChildren(a, {c});
  // C links back to the root: reachable twice, examined once.
  service_->setChildren(c, {root});
  std::vector<ApplicationServices::AXUIElementRef> visited;
  auto found = onMain([&] {
    return AXUIElement(root).firstDescendent([&](const AXUIElement& element) {
      visited.push_back(element.reference());
      return false;
    });
  });
  EXPECT_FALSE(found);
  EXPECT_EQ(visited, (std::vector<ApplicationServices::AXUIElementRef>{root, b, a, c}));

  auto hit = onMain([&] {
    return AXUIElement(root).firstDescendent([&](const AXUIElement& element) { return element.reference() == a; });
  });
  EXPECT_EQ(hit, AXUIElement(a));
}

TEST_F(AXUIElementOperationsTest, SetTimeoutTakesNothingZeroOrLessAsZero) {
  auto app = service_->addApplication(kEditor);
  struct Row {
    std::optional<double> seconds;
    float expected;
  };
  for (const auto& row : std::vector<Row>{{std::nullopt, 0}, {0.0, 0}, {-1.0, 0}, {2.5, 2.5F}}) {
    onMain([&] {
      AXUIElement(app).setTimeout(row.seconds);
      return 0;
    });
    EXPECT_EQ(service_->messagingTimeout(app), row.expected);
  }
}

TEST_F(AXUIElementOperationsTest, WindowIDMatchesTheFirstWindowOfThePidWithEqualBounds) {
  service_->setPrivateWindowCall(false);
  auto window = service_->addElement(kEditor, {{"AXPosition", *AXValueCreate(kAXValueTypeCGPoint, &kOrigin)},
                                               {"AXSize", *AXValueCreate(kAXValueTypeCGSize, &kSize)}});
  Foundation::CGRect frame{kOrigin, kSize};
  windows_->addWindow({11, 999, 0, frame, "other process"}, true);
  windows_->addWindow({12, kEditor, 0, std::nullopt, "no bounds"}, true);
  windows_->addWindow({13, kEditor, 0, frame, "first"}, true);
  windows_->addWindow({14, kEditor, 0, frame, "second"}, true);
  EXPECT_EQ(onMain([&] { return AXUIElement(window).windowID(); }), 13u);

  // An unreadable frame matches a window of zero size.
  auto frameless = service_->addElement(kEditor);
  windows_->addWindow({15, kEditor, 0, Foundation::CGRect{}, "zero"}, true);
  EXPECT_EQ(onMain([&] { return AXUIElement(frameless).windowID(); }), 15u);

  // The direct mapping wins when it gives a number.
  service_->setPrivateWindowCall(true);
  service_->setWindow(window, {kAXErrorSuccess, 77});
  EXPECT_EQ(onMain([&] { return AXUIElement(window).windowID(); }), 77u);
}

TEST_F(AXUIElementOperationsTest, WindowIDWithoutAWindowServerThrowsTheListsError) {
  service_->setPrivateWindowCall(false);
  auto window = service_->addElement(kEditor);
  windows_->setAvailable(false);
  try {
    onMain([&] { return AXUIElement(window).windowID(); });
    ADD_FAILURE() << "no error";
  } catch (const TolvaneError& error) {
    EXPECT_EQ(error.errorDescription().value_or(""), "No GUI security session or no window server running");
  }
  // Without the private call the direct mapping is absent.
  std::uint32_t number = 5;
  EXPECT_EQ(AXUIElementGetWindow(window, number), kAXErrorNotImplemented);
  EXPECT_EQ(number, 5u);
}

TEST_F(AXUIElementOperationsTest, ActionsHitTestsAndProcessIdentifiers) {
  auto button = service_->addElement(kEditor);
  AXUIElement element(button);
  EXPECT_TRUE(onMain([&] { return element.actions(); }).empty());
  service_->setActions(button, {{"AXPress", "press"}, {"AXShowMenu", std::nullopt}});
  auto actions = onMain([&] { return element.actions(); });
  EXPECT_EQ(actions, (std::vector<AXUIElement::Action>{AXUIElement::Action::press(), AXUIElement::Action::showMenu()}));
  EXPECT_EQ(element.actionDescription(AXUIElement::Action::showMenu()), "");
  element.action(AXUIElement::Action::press());
  EXPECT_EQ(service_->performedActions(button), (std::vector<std::string>{"AXPress"}));
  EXPECT_EQ(thrownCase([&] { element.action(AXUIElement::Action::raise()); }), Case::unsupportedAction);

  EXPECT_EQ(element.applicationProcessId(), kEditor);
  EXPECT_EQ(element.application(), AXUIElement::application(kEditor));
  auto app = service_->addApplication(kEditor);
  EXPECT_FALSE(AXUIElement(app).element({1, 2}));
  service_->setElementAtPosition(app, {kAXErrorSuccess, button});
  EXPECT_EQ(AXUIElement(app).element({1, 2}), element);
  service_->failElement(button, kAXErrorCannotComplete);
  EXPECT_EQ(thrownCase([&] { element.applicationProcessId(); }), Case::messageFailed);
}
