#pragma once

#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "AppKit/NSPasteboard.hpp"
#include "ApplicationServices/AXValue.hpp"
#include "ApplicationServices/CGEvent.hpp"
#include "ApplicationServices/EventService.hpp"
#include "EditorField.hpp"
#include "HelperWorldTest.hpp"
#include "SimulatedDesktop/SimulatedCarbon.hpp"
#include "SimulatedDesktop/SimulatedEventSystem.hpp"
#include "SimulatedDesktop/SimulatedPasteboard.hpp"
#include "SimulatedDesktop/World.hpp"
#include "SimulatedDesktop/WorldKeyboard.hpp"
#include "TolvaneKit/Concurrency/MainActor.hpp"
#include "TolvaneMacOSAccessibility/PasteboardItemProvider.hpp"
#include "TolvaneMacOSAccessibility/SnippetInjectionCoordinator.hpp"
#include "TolvaneMacOSUtils/Keyboard/Keyboard+Layouts.hpp"
#include "TolvaneMacOSUtils/XPC/XPC+Accessibility+SnippetInjection.hpp"

// A snippet injection test: a world of its own with a frontmost editor
// whose text field has the focus, the keyboard (layouts and posted events)
// and this process trusted, a coordinator of the test's own on virtual time.
class SnippetInjectionWorldTest : public HelperWorldTest {
 protected:
  using Payload = tolvane::XPC::Accessibility::Request::StartSnippetInjection::Payload;
  using Start = tolvane::XPC::Accessibility::Request::StartSnippetInjection;
  using InjectSnippet = tolvane::XPC::InjectSnippet;
  using Step = InjectSnippet::Step;
  using Source = InjectSnippet::CompletionSource;

  // One key event posted to a process.
  struct Key {
    pid_t pid = 0;
    std::uint16_t code = 0;
    bool down = false;
    std::uint64_t flags = 0;
    Foundation::CGPoint location;
    bool operator==(const Key&) const = default;
  };

  // One screen and the U.S. layout (the paste's "v" is looked up in it).
  static constexpr std::string_view kSeed = R"({"screens":[{"frame":{"x":0,"y":0,"width":1512,"height":982}}],
    "keyboard":{"inputSources":[{"id":"com.apple.keylayout.US","name":"U.S.","layout":"U.S.","asciiCapable":true,
    "languages":["en"]}],"selected":"com.apple.keylayout.US","keyboardType":40}})";

  SnippetInjectionWorldTest() : HelperWorldTest(kSeed) {
    SimulatedDesktop::installCarbon(sharedLink(), selfPid());
    AppKit::NSPasteboard::install(std::make_shared<SimulatedDesktop::SimulatedPasteboard>(sharedLink(), selfPid()));
    ApplicationServices::installEventService(
        std::make_shared<SimulatedDesktop::SimulatedEventSystem>(sharedLink(), selfPid()));
    scheduler_ = tolvane::MacOSAccessibility::PasteboardRestoreScheduler::make(
        {time().continuous(), tolvane::MainActor::executor(), nullptr});
    coordinator_ = tolvane::MacOSAccessibility::SnippetInjectionCoordinator::make(environment());
    editor_ = launchFrontmostEditor("com.example.Editor", "Editor");
  }
  // Lets a pending clipboard restore run: its task sleeps on this test's
  // clock, which ends with the test.
  void TearDown() override { runFor(std::chrono::seconds(1)); }

  ~SnippetInjectionWorldTest() override {
    tolvane::KeyboardLayouts::resetForTesting();
    ApplicationServices::installEventService(nullptr);
  }

  tolvane::MacOSAccessibility::SnippetInjectionEnvironment environment() {
    return {time().continuous(), time().suspending(), scheduler_, {}};
  }

  // The editor's field: its element and its state.
  ApplicationServices::AXUIElementRef field() const {
    return tolvane::MacOSAccessibility::testing::editorField(editor_);
  }
  void setField(const std::string& value, std::int64_t location, std::int64_t length = 0) {
    query("field", [this, value, location, length](SimulatedDesktop::World& world) {
      tolvane::MacOSAccessibility::testing::setFieldState(world, field(), value, location, length);
    });
  }
  std::optional<Foundation::CFRange> selection() {
    return query("selection", [this](SimulatedDesktop::World& world) {
      return tolvane::MacOSAccessibility::testing::fieldSelection(world, field());
    });
  }

  // Every key event posted to a process, in order.
  std::vector<Key> postedKeys() {
    return query("posted", [](SimulatedDesktop::World& world) {
      std::vector<Key> keys;
      for (const auto& posted : world.keyboard().postedEvents()) {
        if (!posted.entry.pid) continue;
        const auto& event = posted.event;
        keys.push_back(
            {*posted.entry.pid,
             static_cast<std::uint16_t>(event.getIntegerValueField(ApplicationServices::kCGKeyboardEventKeycode)),
             event.type() == ApplicationServices::kCGEventKeyDown, event.flags().rawValue, event.location()});
      }
      return keys;
    });
  }
  // The codes of the key-downs posted to a process, in order.
  std::vector<std::uint16_t> keyDowns() {
    std::vector<std::uint16_t> codes;
    for (const auto& key : postedKeys()) {
      if (key.down) codes.push_back(key.code);
    }
    return codes;
  }
  // How many events were posted into the event stream rather than to a pid.
  std::size_t eventsPostedToTheStream() {
    return query("stream", [](SimulatedDesktop::World& world) {
      std::size_t count = 0;
      for (const auto& posted : world.keyboard().postedEvents()) count += posted.entry.pid ? 0 : 1;
      return count;
    });
  }

  static Payload payload(std::string plainText, std::string replacementText = {}) {
    return tolvane::MacOSAccessibility::testing::snippetPayload(std::move(plainText), std::move(replacementText));
  }

  // Files a start on the test's coordinator; the reply lands in `replies`.
  void enqueue(Payload made, std::string id = "op-1") {
    coordinator_->enqueue(Start(std::move(id), std::move(made)), std::nullopt,
                          [this](InjectSnippet response) { replies_.push_back(std::move(response)); });
  }
  // Runs one injection to its reply (within 5 s of virtual time).
  InjectSnippet inject(Payload made, std::string id = "op-1") {
    auto before = replies_.size();
    enqueue(std::move(made), std::move(id));
    EXPECT_TRUE(runUntil([&] { return replies_.size() > before; }, std::chrono::seconds(5)));
    return replies_.empty() ? InjectSnippet{} : replies_.back();
  }

  std::shared_ptr<tolvane::MacOSAccessibility::PasteboardRestoreScheduler> scheduler_;
  std::shared_ptr<tolvane::MacOSAccessibility::SnippetInjectionCoordinator> coordinator_;
  std::vector<InjectSnippet> replies_;
  pid_t editor_ = 0;
};
