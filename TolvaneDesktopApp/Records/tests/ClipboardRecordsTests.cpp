#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "AppKitTesting/FakeWorkspaceService.hpp"
#include "RecordTestSupport.hpp"
#include "TolvaneDesktopApp/Records/ClipboardRequests.hpp"
#include "TolvaneKitTesting/TemporaryFolder.hpp"

// The pasteboard helper's captured entry, as the builder receives it.
namespace capture {
using Entry = tolvane::XPC::Pasteboard::Entry;
using ContentType = Entry::ContentType;
using Source = Entry::Source;
}  // namespace capture

using namespace tolvane;
using AppKit::NSRunningApplication;
using AppKit::testing::FakeWorkspaceService;
using Input = ClipboardAddRequestInput;
using Source = Input::Entry::Source;

namespace {

void writeText(const std::filesystem::path& path, std::string_view text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path) << text;
}

std::string plist(const std::map<std::string, std::string>& entries) {
  std::string text = R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict>)";
  for (const auto& [key, value] : entries) text += "<key>" + key + "</key><string>" + value + "</string>";
  return text + "</dict></plist>";
}

// The workspace of the builder's tests: three running applications, one of
// them frontmost, and bundles on disk for two identifiers.
class ClipboardSourceTest : public ::testing::Test {
 protected:
  ClipboardSourceTest() {
    editorBundle_ = folder_ / "Editor.app";
    writeText(editorBundle_ / "Contents/Info.plist",
              plist({{"CFBundleIdentifier", "com.example.editor"}, {"CFBundleDisplayName", " Editor Pro "}}));
    blankBundle_ = folder_ / "Blank.app";
    // Display names of white space only: the bundle name is the one to use.
    writeText(
        blankBundle_ / "Contents/Info.plist",
        plist({{"CFBundleIdentifier", "com.example.blank"}, {"CFBundleDisplayName", "  "}, {"CFBundleName", "Blank"}}));
    writeText(blankBundle_ / "Contents/Resources/en.lproj/InfoPlist.strings", plist({{"CFBundleDisplayName", " "}}));

    service_->addRunningApplication(application(10, "/Apps/Copier.app", "com.example.copier", "Copier"));
    service_->addRunningApplication(application(20, "/Apps/Typist.app", "com.example.typist", "Typist"));
    service_->addRunningApplication(application(30, "/Apps/Front.app", std::nullopt, std::nullopt));
    service_->setTypingFocus(20);
    service_->setFrontmost(30);
    service_->registerApplication("com.example.editor", Foundation::URL::fileURL(editorBundle_.string(), true));
    service_->registerApplication("com.example.blank", Foundation::URL::fileURL(blankBundle_.string(), true));
    service_->registerApplication("com.example.gone", Foundation::URL::fileURL("/nowhere/Gone Tool.app", true));
  }

  static NSRunningApplication application(pid_t pid, std::optional<std::string> bundle,
                                          std::optional<std::string> identifier, std::optional<std::string> name) {
    std::optional<Foundation::URL> location;
    if (bundle) location = Foundation::URL::fileURL(*bundle, true);
    return {pid, location, std::move(identifier), std::move(name)};
  }

  std::optional<Source> source(std::optional<pid_t> pid, std::optional<std::string> declared) const {
    return Input::sourceApplication(pid, declared, AppKit::NSWorkspace(service_));
  }

  tolvane::testing::TemporaryFolder folder_;
  std::filesystem::path editorBundle_;
  std::filesystem::path blankBundle_;
  std::shared_ptr<FakeWorkspaceService> service_ = std::make_shared<FakeWorkspaceService>();
};

TEST_F(ClipboardSourceTest, TheCopyingApplicationIsFoundByProcessIdThenTypingFocusThenFrontmost) {
  const Source copier{"/Apps/Copier.app", "Copier", "com.example.copier"};
  const Source typist{"/Apps/Typist.app", "Typist", "com.example.typist"};
  struct Case {
    std::optional<pid_t> pid;
    Source expected;
  };
  for (const auto& c : {Case{10, copier}, Case{0, typist}, Case{-5, typist}, Case{std::nullopt, typist},
                        // A process id that no running application has.
                        Case{99, typist}}) {
    EXPECT_EQ(source(c.pid, std::nullopt), c.expected) << (c.pid ? *c.pid : -1000);
  }
  // Without a usable typing focus, the frontmost application, named after
  // its bundle's file name (it reports no name and its bundle is not on disk).
  for (std::optional<pid_t> focus : {std::optional<pid_t>(), std::optional<pid_t>(0), std::optional<pid_t>(77)}) {
    service_->setTypingFocus(focus);
    EXPECT_EQ(source(0, std::nullopt), (Source{"/Apps/Front.app", "Front", std::nullopt}));
  }
  service_->setFrontmost(std::nullopt);
  EXPECT_EQ(source(0, std::nullopt), std::nullopt);
}

TEST_F(ClipboardSourceTest, ADeclaredBundleIdentifierIsTrimmedAndNamesTheBundle) {
  std::string editorPath = editorBundle_.string();
  std::string blankPath = blankBundle_.string();
  struct Case {
    std::string declared;
    std::optional<pid_t> pid;
    std::optional<Source> expected;
  };
  const std::vector<Case> cases{
      // The bundle's display name (trimmed) and identifier win over the copier's.
      {" com.example.editor\n", 10, Source{editorPath, "Editor Pro", "com.example.editor"}},
      // Display names of white space only give the bundle name.
      {"com.example.blank", 10, Source{blankPath, "Blank", "com.example.blank"}},
      // A bundle that does not open: the application's name, the declared identifier.
      {"\tcom.example.gone ", 10, Source{"/nowhere/Gone Tool.app", "Copier", "com.example.gone"}},
      // An identifier the workspace does not know, or an empty one, is dropped.
      {"com.example.unknown", 10, Source{"/Apps/Copier.app", "Copier", "com.example.copier"}},
      {" \n", 10, Source{"/Apps/Copier.app", "Copier", "com.example.copier"}},
  };
  for (const auto& c : cases) EXPECT_EQ(source(c.pid, c.declared), c.expected) << c.declared;
  // ... and without an application, the bundle's file name.
  service_->setTypingFocus(std::nullopt);
  service_->setFrontmost(std::nullopt);
  EXPECT_EQ(source(std::nullopt, "com.example.gone"),
            (Source{"/nowhere/Gone Tool.app", "Gone Tool", "com.example.gone"}));
}

TEST_F(ClipboardSourceTest, AnApplicationWithoutBundleLocationIsFoundByItsIdentifier) {
  service_->addRunningApplication(application(40, std::nullopt, "com.example.editor", std::nullopt));
  service_->addRunningApplication(application(50, std::nullopt, std::nullopt, "Nameless"));
  EXPECT_EQ(source(40, std::nullopt), (Source{editorBundle_.string(), "Editor Pro", "com.example.editor"}));
  EXPECT_EQ(source(50, std::nullopt), std::nullopt);
}

TEST_F(ClipboardSourceTest, TheArgumentCopiesItemsAndKeepsAHelperSource) {
  using ContentType = Input::Entry::ContentType;
  capture::Entry universal{
      {{{{"hello", capture::ContentType::text, "text/plain"},
         {"aGk=", capture::ContentType::blob, "image/png"},
         {"/tmp/tolvane/123", capture::ContentType::url, "text/plain"}}},
       {{}}},
      capture::Source{"com.tolvane.apple-universal-clipboard", "Universal Clipboard", std::nullopt},
      10,
      "com.example.editor"};
  auto input = Input::make(universal, "macos:1", AppKit::NSWorkspace(service_));
  EXPECT_EQ(input.entry.items,
            (std::vector<Input::Entry::Item>{{{{"hello", ContentType::text, "text/plain"},
                                               {"aGk=", ContentType::blob, "image/png"},
                                               {"/tmp/tolvane/123", ContentType::url, "text/plain"}}},
                                             {{}}}));
  EXPECT_EQ(
      JSON::encoder().encode(input),
      R"({"entry":{"items":[{"representations":[{"content":"hello","contentType":"text","mimeType":"text\/plain"},)"
      R"({"content":"aGk=","contentType":"blob","mimeType":"image\/png"},)"
      R"({"content":"\/tmp\/tolvane\/123","contentType":"url","mimeType":"text\/plain"}]},{"representations":[]}],)"
      R"("observationId":"macos:1","source":{"url":"com.tolvane.apple-universal-clipboard",)"
      R"("name":"Universal Clipboard"}}})");

  // Without any application: no "source" key.
  service_->setTypingFocus(std::nullopt);
  service_->setFrontmost(std::nullopt);
  capture::Entry orphan{{}, std::nullopt, std::nullopt, std::nullopt};
  EXPECT_EQ(JSON::encoder().encode(Input::make(orphan, "macos:2", AppKit::NSWorkspace(service_))),
            R"({"entry":{"items":[],"observationId":"macos:2"}})");
  capture::Entry copied{{}, std::nullopt, 10, std::nullopt};
  EXPECT_EQ(
      JSON::encoder().encode(Input::make(copied, std::nullopt, AppKit::NSWorkspace(service_))),
      R"({"entry":{"items":[],"source":{"url":"\/Apps\/Copier.app","name":"Copier","bundleId":"com.example.copier"}}})");
}

}  // namespace
