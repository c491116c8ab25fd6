/*
 * Checks the mapping from each listed page to its file name, its title and its address in the
 * bundle. One table drives the first two tests, so a row added there is covered by both. The last
 * test covers pages that have no file and a bundle that lacks the file, both of which end the
 * process.
 */
#include "TolvaneDesktopApp/WebViewHost/FrontendIdentifier+Page.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>

#include "TolvaneKitTesting/TemporaryFolder.hpp"

namespace tolvane {
namespace {

struct PageCase {
  FrontendIdentifier page;
  // The file name without ".html". Empty for a page that has no production address.
  std::optional<std::string> file;
  // Independent of the file: the playground has a file but no title.
  std::optional<std::string> title;
};

const PageCase kPages[] = {
    {FrontendIdentifier::main, "main-window", "Main"},
    {FrontendIdentifier::ai, "ai-chat-window", "AI Chat"},
    {FrontendIdentifier::settings, "settings-window", "Settings"},
    {FrontendIdentifier::themeStudio, "theme-studio-window", "Theme Studio"},
    {FrontendIdentifier::playground, "playground-window", std::nullopt},
    {FrontendIdentifier::welcome, "welcome-window", "Welcome"},
    {FrontendIdentifier::hud, std::nullopt, std::nullopt},
    {FrontendIdentifier::notes, "notes-window", "Notes"},
    {FrontendIdentifier::feedback, "feedback-window", "Send Feedback"},
    {FrontendIdentifier::quickLook, std::nullopt, std::nullopt},
};

// Turns the view into an owned string, so that both sides of the comparison have the same type,
// and keeps "no value" apart from an empty text.
std::optional<std::string> text(std::optional<std::string_view> value) {
  return value ? std::optional<std::string>(*value) : std::nullopt;
}

TEST(FrontendIdentifierPageTests, everyPageHasItsFileAndTitle) {
  for (const auto& page : kPages) {
    SCOPED_TRACE(std::string(rawValue(page.page)));
    EXPECT_EQ(text(pageFileName(page.page)), page.file);
    EXPECT_EQ(text(title(page.page)), page.title);
  }
}

TEST(FrontendIdentifierPageTests, aPageURLIsTheFileInTheBundlesFrontendFolder) {
  testing::TemporaryFolder bundle("webview-pages");
  std::filesystem::create_directories(bundle / "frontend");
  for (const auto& page : kPages) {
    // The files have to exist before productionURL is called, since it ends the process when the
    // page file is missing.
    if (page.file) std::ofstream(bundle.path() / "frontend" / (*page.file + ".html")) << "<script></script>";
  }
  for (const auto& page : kPages) {
    if (!page.file) continue;
    SCOPED_TRACE(*page.file);
    auto url = productionURL(page.page, bundle.path());
    EXPECT_TRUE(url.isFileURL());
    auto path = std::filesystem::path(url.path());
    EXPECT_EQ(path.filename(), *page.file + ".html");
    EXPECT_EQ(path.parent_path().filename(), "frontend");
    // Together with the two checks above, this pins the whole path: for notes it is the bundle
    // folder, then "frontend", then "notes-window.html".
    EXPECT_EQ(path.parent_path().parent_path(), bundle.path());
  }
}

TEST(FrontendIdentifierPageTests, pagesWithoutAFileStopTheProcess) {
  // In this style the child process runs the test binary afresh up to the death statement, which
  // avoids forking a process whose threads may hold locks.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  testing::TemporaryFolder bundle("webview-pages");
  EXPECT_DEATH(productionURL(FrontendIdentifier::hud, bundle.path()), "No prod URL for hud");
  EXPECT_DEATH(productionURL(FrontendIdentifier::quickLook, bundle.path()), "No prod URL for quickLook");
  // A bundle without the page file is a broken installation.
  EXPECT_DEATH(productionURL(FrontendIdentifier::notes, bundle.path()), "notes-window.html");
}

}  // namespace
}  // namespace tolvane
