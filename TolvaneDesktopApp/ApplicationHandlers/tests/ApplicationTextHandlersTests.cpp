/*
 * Sends requests for selected text, focused field content and selected content through a request
 * handler table and checks the JSON or error that comes back. The table is built from the general
 * handler slots with the application text handlers put in their place. Each test sets the editor's
 * field and the look-up results through the fixture, then calls a method by name as a given
 * sender. The cases cover the choice of look-up by sender, the encoding of replies, and the
 * failure texts.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ApplicationHandlersFixture.hpp"
#include "TolvaneDesktopApp/ApplicationHandlers/ApplicationsGetSelectedText.hpp"
#include "TolvaneIPC/JSON.hpp"
#include "TolvaneIPC/RequestHandlerErrorReason.hpp"
#include "TolvaneIPC/RequestHandlerRegistry.hpp"
#include "TolvaneIPC/RequestHandlersProvider.hpp"

namespace tolvane::testing {
namespace {

struct ApplicationTextHandlersProvider {
  static RequestHandlerSlots requestHandlerSlots() {
    // Begins with the general slots and then replaces the text handlers among them, so the
    // replacement has to come second.
    auto slots = RequestHandlersProvider::requestHandlerSlots();
    replaceApplicationTextHandlers(slots);
    return slots;
  }
};

class ApplicationTextHandlersTest : public ApplicationHandlersFixture {
 protected:
  // Holds either the encoded result or the error message, never both.
  struct Reply {
    std::optional<std::string> json;
    std::optional<std::string> error;
  };
  // Calls the table's handler of `method` from `sender`.
  Reply call(std::string_view method, IPCComponent sender) {
    // Built once and shared by the tests in this process, while the services change with each
    // fixture. Handlers in it must not be expected to start fresh for each test.
    static const auto table = makeRequestHandlerTable<ApplicationTextHandlersProvider>();
    auto entry = table.at(std::string(method));
    auto task = startTask([entry, sender]() -> Async<RequestHandlerResult> {
      co_return co_await entry("null", sender, RequestOptions{});
    });
    try {
      auto result = runUntilDone(task, std::chrono::seconds(5));
      // Not valid JSON, so a handler that returns no result cannot be mistaken for one of the
      // expected replies.
      if (!result) return {"<none>", std::nullopt};
      return {JSON::encoder().encodeRef(result->ref()), std::nullopt};
    } catch (const RequestHandlerError& error) {
      return {std::nullopt, replyMessage(error)};
    }
  }
};

// The launcher page's look-up skips the launcher window only; every other
// sender's skips our key window as well: here the first names our own
// application without a window (whose process shows accessibility nothing),
// the second the editor.
TEST_F(ApplicationTextHandlersTest, TheSenderChoosesTheLookUpAndTheAnswerIsAJSONString) {
  auto editor = editorApplication();
  auto self = AppKit::NSRunningApplication::current();
  // Starts from the fixture's services and replaces just the two look-ups, so the clock and the
  // recording callbacks stay in place.
  auto services = ApplicationHandlers::services();
  // The applications are captured by value because the installed callbacks outlive the test body;
  // they are reset in the fixture's destructor.
  services.previousFrontmostEntityExcludingMainWindow = [self] {
    return std::optional<NSWorkspace::Entity>(NSWorkspace::Entity{self, {}});
  };
  services.previousFrontmostEntityExcludingOwnWindows = [editor] {
    return std::optional<NSWorkspace::Entity>(NSWorkspace::Entity{editor, {}});
  };
  ApplicationHandlers::setServices(services);
  // Position 4 is the opening quote, and four units reach the closing one. The selection thus
  // includes both quotes, which the reply must escape.
  selectInEditor("say \"hi\"", 4, 4);
  struct Case {
    const char* name;
    std::string_view method;
    IPCComponent sender;
    std::optional<std::string> json;
  };
  const std::vector<Case> cases = {
      {"selected text from the backend", "applications.getSelectedText", IPCComponent::backend(), R"("\"hi\"")"},
      {"selected text from the chat page", "applications.getSelectedText",
       IPCComponent::frontend(FrontendIdentifier::ai), R"("\"hi\"")"},
      {"selected text from the launcher page", "applications.getSelectedText",
       IPCComponent::frontend(FrontendIdentifier::main), std::nullopt},
      {"the field from the backend", "applications.getFocusedTextFieldContent", IPCComponent::backend(),
       R"("say \"hi\"")"},
      {"the field from the launcher page", "applications.getFocusedTextFieldContent",
       IPCComponent::frontend(FrontendIdentifier::main), std::nullopt},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    auto reply = call(testCase.method, testCase.sender);
    EXPECT_EQ(reply.json, testCase.json) << reply.error.value_or("");
    // Rows without expected JSON are those from the launcher page, whose look-up names our own
    // application; they must end in an error.
    if (!testCase.json) {
      EXPECT_TRUE(reply.error);
    }
  }
}

TEST_F(ApplicationTextHandlersTest, AFailureRepliesWithItsReasonAndNoSelectedText) {
  entity_ = NSWorkspace::Entity{editorApplication(), {}};
  // The field has text, but the range has length zero, so nothing is selected.
  selectInEditor("secret words", 0, 0);
  auto reply = call("applications.getSelectedText", IPCComponent::backend());
  ASSERT_TRUE(reply.error);
  EXPECT_NE(reply.error->find("Unable to get selected text from frontmost application"), std::string::npos)
      << *reply.error;
  // The error text goes back to the sender, so it must not reveal what the field contains.
  EXPECT_EQ(reply.error->find("secret"), std::string::npos);
}

// An application with a window and an accessibility tree but no focused
// element: each read waits for a focus change that never comes, its
// time-out ends the wait (the waiting operation over by then, its stream
// intact), and the request fails with its own text.
TEST_F(ApplicationTextHandlersTest, WithoutAFocusedElementTheWaitEndsAndEachRequestFailsWithItsText) {
  SimulatedDesktop::ElementDescription root;
  root.children.emplace_back();
  auto unfocused = launch({.bundleIdentifier = "com.example.Unfocused", .localizedName = "Unfocused", .tree = root},
                          {{.frame = {{100, 100}, {400, 300}}, .title = "Unfocused"}});
  activateInWorld(unfocused);
  auto application = onMain([unfocused] { return *AppKit::NSWorkspace::shared().runningApplication(unfocused); });
  // Activation in the world does not set the look-up's answer, so the application is named here as
  // well.
  entity_ = NSWorkspace::Entity{application, {}};
  struct Case {
    std::string_view method;
    const char* failure;
  };
  for (const auto& testCase :
       {Case{"applications.getSelectedText", "Unable to get selected text from frontmost application"},
        Case{"applications.getFocusedTextFieldContent",
             "Unable to get focused text field content from frontmost application"}}) {
    SCOPED_TRACE(std::string(testCase.method));
    auto reply = call(testCase.method, IPCComponent::backend());
    ASSERT_TRUE(reply.error) << reply.json.value_or("");
    EXPECT_NE(reply.error->find(testCase.failure), std::string::npos) << *reply.error;
    // Lets two more seconds pass after the reply, so that anything left over from the ended wait
    // would run within its own case.
    runFor(std::chrono::seconds(2));
  }
}

TEST_F(ApplicationTextHandlersTest, TheSelectedContentIsAJSONObjectWithoutItsAbsentFields) {
  entity_ = NSWorkspace::Entity{editorApplication(), {}};
  // Makes the field answer a copy at once, with the type list left at its empty default.
  editorCopies(SimulatedDesktop::TextFieldConduct::Copy::atOnce);
  selectInEditor("hello", 1, 3);
  auto reply = call("applications.getSelectedContent", IPCComponent::backend());
  // Units 1 to 3 of "hello" are "ell". Fields without a value are left out of the object and not
  // written as null.
  EXPECT_EQ(reply.json, R"({"text":"ell"})") << reply.error.value_or("");
}

}  // namespace
}  // namespace tolvane::testing
