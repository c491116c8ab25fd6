// "applications.getFrontmostWindowContext": Finder's folder, a browser's
// active tab, a document application's focused document, and the empty
// reply for every way the look-up finds nothing.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "FrontmostHandlersFixture.hpp"
#include "TolvaneMacOSUtils/AppleScript/AppleScript+Error.hpp"

namespace tolvane::testing {
namespace {

using WindowContextHandler = ApplicationHandlers::ApplicationsGetFrontmostWindowContextHandler;

// What the Finder and browser scripts answer: a text, or a failure.
struct ScriptAnswers {
  std::optional<std::string> finderPath;
  std::optional<std::string> tabPath;
  std::optional<std::string> tabTitle;
  // The scripts asked, in order ("finder", "path com.apple.Safari", …).
  std::vector<std::string> asked;
};

class ApplicationsWindowContextTest : public FrontmostHandlersTest {
 protected:
  ApplicationsWindowContextTest() {
    changeServices([answers = answers_](ApplicationHandlers::FrontmostServices& services) {
      services.frontmostFinderPath = [answers]() -> Async<std::string> {
        answers->asked.emplace_back("finder");
        if (!answers->finderPath) throw AppleScript::Error::invalidScript();
        co_return *answers->finderPath;
      };
      services.activeTabPath = [answers](NSWorkspace::WebBrowser browser) -> Async<std::string> {
        answers->asked.push_back("path " + std::string(browser.rawValue()));
        if (!answers->tabPath) throw AppleScript::Error::invalidScript();
        co_return *answers->tabPath;
      };
      services.activeTabTitle = [answers](NSWorkspace::WebBrowser browser) -> Async<std::string> {
        answers->asked.push_back("title " + std::string(browser.rawValue()));
        if (!answers->tabTitle) throw AppleScript::Error::invalidScript();
        co_return *answers->tabTitle;
      };
    });
  }

  // The reply's context, or "{}" for the empty reply.
  std::string context(std::string data = "{}", IPCComponent source = IPCComponent::frontend(FrontendIdentifier::main)) {
    auto reply = call("applications.getFrontmostWindowContext", std::move(data), source);
    return reply.json ? *reply.json : "error: " + reply.error.value_or("?");
  }
  void setTrusted(bool trusted) {
    query("trust", [trusted](SimulatedDesktop::World& world) { world.setTrusted(selfPid(), trusted); });
  }
  // The code editor's window element (the tree's first element after the
  // application's own) with its attribute changed; null removes it.
  void setWindowAttribute(const std::string& name, std::optional<std::string> value) {
    query("attribute", [pid = apps_.code, name, value](SimulatedDesktop::World& world) {
      world.accessibility().setAttribute(
          {pid, 1}, name,
          value ? std::optional<CoreFoundation::PropertyList>(CoreFoundation::PropertyList(*value)) : std::nullopt);
    });
  }

  std::shared_ptr<ScriptAnswers> answers_ = std::make_shared<ScriptAnswers>();
};

TEST_F(ApplicationsWindowContextTest, FinderGivesItsFolderTitledAsAFolder) {
  becameFrontmost(apps_.finder);
  answers_->finderPath = "/Users/me/Downloads/";
  EXPECT_EQ(context(), R"({"context":{"path":"\/Users\/me\/Downloads\/","title":"Downloads Folder"}})");
  // Finder without a window: its script fails, and no other source is asked.
  answers_->finderPath.reset();
  answers_->asked.clear();
  EXPECT_EQ(context(R"({"includeDocumentApps":true})"), "{}");
  EXPECT_EQ(answers_->asked, std::vector<std::string>{"finder"});
}

TEST_F(ApplicationsWindowContextTest, AKnownBrowserGivesItsActiveTab) {
  becameFrontmost(apps_.browser);
  struct Case {
    std::optional<std::string> path;
    std::optional<std::string> title;
    std::string reply;
    std::vector<std::string> asked;
  };
  const std::vector<Case> cases{
      {"https://example.com/a?b=c",
       "Example",
       R"({"context":{"path":"https:\/\/example.com\/a?b=c","title":"Example"}})",
       {"path com.apple.Safari", "title com.apple.Safari"}},
      // An empty address ends the look-up before the title is asked.
      {"", "Example", "{}", {"path com.apple.Safari"}},
      {std::nullopt, "Example", "{}", {"path com.apple.Safari"}},
      {"https://example.com/", std::nullopt, "{}", {"path com.apple.Safari", "title com.apple.Safari"}},
  };
  for (const auto& [path, title, reply, asked] : cases) {
    SCOPED_TRACE(reply + " " + path.value_or("<fails>"));
    answers_->tabPath = path;
    answers_->tabTitle = title;
    answers_->asked.clear();
    EXPECT_EQ(context(), reply);
    EXPECT_EQ(answers_->asked, asked);
  }
}

// Any other application has a context only when document applications are
// asked for, the permission is granted and its focused window names a
// document; its title, or the document's name when it has none.
TEST_F(ApplicationsWindowContextTest, ADocumentApplicationGivesItsFocusedDocumentOnlyWhenAsked) {
  becameFrontmost(apps_.code);
  const std::string document = R"("path":"file:\/\/\/Users\/me\/Projects\/notes.md")";
  EXPECT_EQ(context(), "{}");
  EXPECT_EQ(context(R"({"includeDocumentApps":false})"), "{}");
  EXPECT_EQ(context(R"({"includeDocumentApps":true})"),
            R"({"context":{)" + document + R"(,"title":"notes.md — Projects"}})");
  setWindowAttribute("AXDocument", "");
  EXPECT_EQ(context(R"({"includeDocumentApps":true})"), "{}");
  setWindowAttribute("AXDocument", std::nullopt);
  EXPECT_EQ(context(R"({"includeDocumentApps":true})"), "{}");
  setWindowAttribute("AXDocument", "file:///Users/me/b.txt");
  setTrusted(false);
  EXPECT_EQ(context(R"({"includeDocumentApps":true})"), "{}");
  EXPECT_TRUE(answers_->asked.empty());
}

TEST_F(ApplicationsWindowContextTest, AnUntitledDocumentWindowIsTitledByTheDocumentsName) {
  SimulatedDesktop::ElementDescription window;
  window.behaviour = SimulatedDesktop::ElementBehaviour::window;
  window.window = 0;
  window.attributes["AXDocument"] = CoreFoundation::PropertyList(std::string("/Users/me/Scratch/todo.txt"));
  SimulatedDesktop::ElementDescription root;
  root.children.push_back(window);
  auto scratch = launch({.bundleIdentifier = "com.example.Scratch", .localizedName = "Scratch", .tree = root},
                        {{.frame = {{10, 40}, {300, 200}}, .title = ""}});
  becameFrontmost(scratch);
  EXPECT_EQ(context(R"({"includeDocumentApps":true})"),
            R"({"context":{"path":"\/Users\/me\/Scratch\/todo.txt","title":"todo.txt"}})");
}

TEST_F(ApplicationsWindowContextTest, AnApplicationWithoutFocusedWindowHasNoContext) {
  becameFrontmost(apps_.editor);
  query("order out", [pid = apps_.editor](SimulatedDesktop::World& world) {
    std::vector<SimulatedDesktop::WindowNumber> owned;
    for (const auto& window : world.windows()) {
      if (window.owner == pid) owned.push_back(window.number);
    }
    for (auto number : owned) world.orderOut(number);
  });
  EXPECT_EQ(context(R"({"includeDocumentApps":true})"), "{}");
}

// Every sender but the launcher page skips our key window, the backend
// included; without any entry the reply is empty.
TEST_F(ApplicationsWindowContextTest, EverySenderButTheLauncherPageSkipsTheKeyWindow) {
  answers_->finderPath = "/Users/me/Desktop";
  EXPECT_EQ(context(), "{}");
  becameFrontmost(apps_.finder);
  pageBecomesKey(FrontendIdentifier::ai);
  const std::string finder = R"({"context":{"path":"\/Users\/me\/Desktop","title":"Desktop Folder"}})";
  EXPECT_EQ(context("{}", IPCComponent::backend()), finder);
  EXPECT_EQ(context("{}", IPCComponent::frontend(FrontendIdentifier::ai)), finder);
  // The launcher page sees the chat window, ours, which has no context.
  EXPECT_EQ(context("{}", IPCComponent::frontend(FrontendIdentifier::main)), "{}");
}

TEST_F(ApplicationsWindowContextTest, TheSourcesAreFinderAndBrowsersUnlessDocumentsAreAskedFor) {
  using Sources = ApplicationHandlers::WindowContextSources;
  EXPECT_EQ(WindowContextHandler::sources({}).rawValue, 3);
  EXPECT_EQ(WindowContextHandler::sources({false}).rawValue, 3);
  EXPECT_EQ(WindowContextHandler::sources({true}).rawValue, 7);
  EXPECT_EQ((Sources::webBrowsers() | Sources::finder() | Sources::documentApps()).rawValue, 7);
}

}  // namespace
}  // namespace tolvane::testing
