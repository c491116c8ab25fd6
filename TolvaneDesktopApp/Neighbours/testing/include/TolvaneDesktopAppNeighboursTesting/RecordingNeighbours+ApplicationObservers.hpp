/*
 * Declares the recording doubles for the application object and for the automatic quitting service
 * that it hands out. Each set-up call becomes a line in a transcript that the doubles share, so a
 * test can check the order of steps across both. The application object makes its quitting service
 * on demand and passes on its own transcript. What a line of text cannot hold, the snippet
 * configurations, is kept in a field for the test to read.
 */
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Foundation/Error.hpp"
#include "TolvaneDesktopApp/ApplicationObservers/ApplicationObject.hpp"
#include "TolvaneDesktopAppNeighboursTesting/Transcript.hpp"

namespace tolvane::testing {

// Records its start and each update of its rules; it keeps no rules and quits no application.
// `RecordingApplicationObject` makes it, but it can also stand alone over any transcript.
class RecordingAutoQuitApplicationService final : public AutoQuitApplicationServiceInterface {
 public:
  explicit RecordingAutoQuitApplicationService(std::shared_ptr<Transcript> transcript)
      : transcript_(std::move(transcript)) {}
  void start() override;
  void update(std::vector<Rule> rules) override;

 private:
  std::shared_ptr<Transcript> transcript_;
};

// The application object: records every set-up; `setUpLaunchAtLogin`
// throws `launchAtLoginError` when one is set.
class RecordingApplicationObject final : public ApplicationObject {
 public:
  // `startTime` is fixed for the object's life; a test that does not care about it gets 0.
  explicit RecordingApplicationObject(std::shared_ptr<Transcript> transcript, double startTime = 0)
      : transcript_(std::move(transcript)), startTime_(startTime) {}

  // Reading the start time leaves no line in the transcript.
  double startTime() const override { return startTime_; }
  void setUpLogOptions() override;
  void setUpFileLog() override;
  void setUpSentry() override;
  void setUpAppRelocationMonitor() override;
  void registerDefaults() override;
  void setUpWebKitLogging() override;
  Async<void> setUpLaunchAtLogin(bool enabled) override;
  void setUpTidyMenuBar(bool enabled) override;
  void setUpHyperKey(std::optional<HID::Key> key, bool includeShift,
                     std::optional<HyperKey::QuickPressAction> quickPressAction) override;
  void setUpClipboard(bool enabled) override;
  void setUpSnippetActorsObserver(SnippetActor::Configuration configuration) override;
  Async<void> setUpNotesMenuBarToggle(bool enabled, bool showToggle) override;
  // Gives the same service on every call, so callers share one double.
  std::shared_ptr<AutoQuitApplicationServiceInterface> autoQuitApplicationService() override;
  void setAppTogglerBehavior(AppToggler::Behavior behavior) override;
  void setUpCommandEscapeSubscription() override;
  void installFrontmostEntityHistory(std::size_t capacity) override;
  void setUpApplicationsObserver() override;
  void setUpFrontmostAppObserver() override;
  void setUpSecureInputMonitor() override;
  void setUpMenuBarOwningAppObserver() override;
  Async<void> setUpKeyboardLayoutObserver() override;
  void setupSessionObserver() override;
  void setupNetworkObserver() override;
  void setUpPowerSourceObserver() override;
  void setUpEventStoreObserver() override;
  void setUpContactsObserver() override;
  void setUpSystemIconStyleObserver() override;
  void setUpPermissionsMonitor() override;
  Async<void> cleanUpMenuBarForTermination() override;

  // Empty by default, so the call succeeds unless a test sets an error first.
  Foundation::AnyError launchAtLoginError;
  // The configurations the snippet observer was started with.
  std::vector<SnippetActor::Configuration> snippetConfigurations;

 private:
  // Can be const although it adds a line: the constness covers the pointer, not the transcript it
  // points to.
  void record(std::string line) const { transcript_->record(std::move(line)); }

  std::shared_ptr<Transcript> transcript_;
  double startTime_;
  // Null until `autoQuitApplicationService` is first called.
  std::shared_ptr<RecordingAutoQuitApplicationService> autoQuit_;
};

}  // namespace tolvane::testing
