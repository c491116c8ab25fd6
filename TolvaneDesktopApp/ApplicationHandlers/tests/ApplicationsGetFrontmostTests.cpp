// "applications.getFrontmost": which entry of the frontmost history each
// sender and each exclusion list describes, and the description read from
// the application's bundle.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FrontmostHandlersFixture.hpp"

namespace tolvane::testing {
namespace {

class ApplicationsGetFrontmostTest : public FrontmostHandlersTest {
 protected:
  // The described application's name, or the error.
  std::string frontmostName(IPCComponent source, std::string data = "{}") {
    auto reply = call("applications.getFrontmost", std::move(data), source);
    if (!reply.json) return "error: " + reply.error.value_or("?");
    auto name = JSON::decoder().decode<ApplicationHandlers::ApplicationsGetFrontmostHandler::Output>(*reply.json);
    return name.name;
  }
};

TEST_F(ApplicationsGetFrontmostTest, TheEditorIsDescribedFromItsBundle) {
  becameFrontmost(apps_.editor);
  const auto path = escapedPath(bundlePath("Applications/Editor.app"));
  EXPECT_EQ(call("applications.getFrontmost", "{}").json,
            R"({"tolvaneAppId":")" + path + R"(","name":"Editor","path":")" + path +
                R"(","localizedName":"Editor","bundleId":"com.example.Editor"})");
}

TEST_F(ApplicationsGetFrontmostTest, ABundleWithoutIdentifierHasNoBundleIdAndItsDisplayName) {
  becameFrontmost(apps_.plain);
  const auto path = escapedPath(bundlePath("Applications/Plain.app"));
  EXPECT_EQ(
      call("applications.getFrontmost", "{}").json,
      R"({"tolvaneAppId":")" + path + R"(","name":"Plain","path":")" + path + R"(","localizedName":"Plain Tool"})");
}

// With the launcher key and the editor before it, the launcher page and the
// chat page both mean the editor; with the chat window key, the chat page
// still means the editor (its window is the key window), the backend means
// the program itself (it skips only the launcher).
TEST_F(ApplicationsGetFrontmostTest, EachSenderSkipsItsOwnWindows) {
  struct Case {
    FrontendIdentifier key;
    IPCComponent sender;
    std::string described;
  };
  const std::vector<Case> cases{
      {FrontendIdentifier::main, IPCComponent::frontend(FrontendIdentifier::main), "Editor"},
      {FrontendIdentifier::main, IPCComponent::frontend(FrontendIdentifier::ai), "Editor"},
      {FrontendIdentifier::main, IPCComponent::backend(), "Editor"},
      {FrontendIdentifier::ai, IPCComponent::frontend(FrontendIdentifier::ai), "Editor"},
      {FrontendIdentifier::ai, IPCComponent::frontend(FrontendIdentifier::main), "Tolvane"},
      {FrontendIdentifier::ai, IPCComponent::backend(), "Tolvane"},
  };
  for (const auto& [key, sender, described] : cases) {
    SCOPED_TRACE(std::string(rawValue(key)) + " key, from " + sender.rawValue());
    becameFrontmost(apps_.editor);
    pageBecomesKey(FrontendIdentifier::main);
    if (key != FrontendIdentifier::main) pageBecomesKey(key);
    EXPECT_EQ(frontmostName(sender), described);
  }
}

// A list, even empty, excludes the open windows it names and nothing else:
// pages without a window (the notes while closed, the hud, Quick Look)
// count as an empty list.
TEST_F(ApplicationsGetFrontmostTest, ExcludedIdentifiersNameTheOnlyWindowsSkipped) {
  becameFrontmost(apps_.editor);
  pageBecomesKey(FrontendIdentifier::main);
  pageBecomesKey(FrontendIdentifier::ai);
  struct Case {
    const char* data;
    std::string described;
  };
  const std::vector<Case> cases{
      {R"({"excludedIdentifiers":[]})", "Tolvane"},
      {R"({"excludedIdentifiers":["notes","hud","quickLook"]})", "Tolvane"},
      {R"({"excludedIdentifiers":["ai"]})", "Tolvane"},  // the launcher before it
      {R"({"excludedIdentifiers":["ai","main"]})", "Editor"},
      {R"({"excludedIdentifiers":null})", "Editor"},  // absent: the chat page skips its key window
  };
  for (const auto& [data, described] : cases) {
    SCOPED_TRACE(data);
    EXPECT_EQ(frontmostName(IPCComponent::frontend(FrontendIdentifier::ai), data), described);
  }
}

TEST_F(ApplicationsGetFrontmostTest, WithoutEntryOrBundleThereIsNoFrontmostApplication) {
  const std::string unable =
      "error: The operation couldn’t be completed. (TolvaneDesktopApp.ApplicationsGetFrontmostHandler.Error error 0.)";
  // The history holds the program itself only while the launcher is key.
  NSWorkspace::setFrontmostEntityHistory(nullptr);
  EXPECT_EQ(frontmostName(IPCComponent::backend()), unable);
  NSWorkspace::setFrontmostEntityHistory(history_);
  pageBecomesKey(FrontendIdentifier::main);
  EXPECT_EQ(frontmostName(IPCComponent::frontend(FrontendIdentifier::main), R"({"excludedIdentifiers":["main"]})"),
            unable);
  // An application without a bundle folder.
  becameFrontmost(apps_.bare);
  EXPECT_EQ(frontmostName(IPCComponent::backend()), unable);
}

TEST_F(ApplicationsGetFrontmostTest, AnUnknownPageNameFailsTheDecoding) {
  becameFrontmost(apps_.editor);
  EXPECT_EQ(call("applications.getFrontmost", R"({"excludedIdentifiers":["nowhere"]})").error,
            "Failed to decode request");
}

}  // namespace
}  // namespace tolvane::testing
