#include <gtest/gtest.h>

#include <memory>

#include "AppKit/NSWorkspace.hpp"
#include "AppKitTesting/FakeWorkspaceService.hpp"

namespace {

using AppKit::NSRunningApplication;
using AppKit::NSWorkspace;
using AppKit::testing::FakeWorkspaceService;

TEST(NSWorkspaceTest, AsksItsService) {
  auto service = std::make_shared<FakeWorkspaceService>();
  NSRunningApplication editor{42, Foundation::URL::fileURL("/Applications/Editor.app", true), "com.example.editor",
                              "Editor"};
  service->addRunningApplication(editor);
  service->setFrontmost(42);
  service->registerApplication("com.example.editor", *editor.bundleURL);
  service->setTypingFocus(42);
  NSWorkspace workspace(service);

  EXPECT_EQ(workspace.runningApplication(42), editor);
  EXPECT_EQ(workspace.runningApplication(43), std::nullopt);
  EXPECT_EQ(workspace.frontmostApplication(), editor);
  EXPECT_EQ(workspace.urlForApplication("com.example.editor"), editor.bundleURL);
  EXPECT_EQ(workspace.urlForApplication("com.example.other"), std::nullopt);
  EXPECT_EQ(workspace.typingFocusProcessIdentifier(), 42);
}

TEST(NSWorkspaceTest, SharedIsTheInstalledService) {
  auto first = std::make_shared<FakeWorkspaceService>();
  first->setTypingFocus(1);
  auto second = std::make_shared<FakeWorkspaceService>();
  second->setTypingFocus(2);
  NSWorkspace::install(first);
  EXPECT_EQ(NSWorkspace::shared().typingFocusProcessIdentifier(), 1);
  NSWorkspace::install(second);
  EXPECT_EQ(NSWorkspace::shared().typingFocusProcessIdentifier(), 2);
  NSWorkspace::install(nullptr);
}

TEST(NSWorkspaceDeathTest, SharedWithoutAServiceStops) {
  NSWorkspace::install(nullptr);
  EXPECT_DEATH((void)NSWorkspace::shared(), "No workspace service is installed");
}

}  // namespace
