/*
 * Lets launch and settings code run against an application object whose set-ups have no effect.
 * Both classes report to a shared `PlaceholderSteps`, which remembers step names under a lock and
 * logs a name only the first time it arrives. A subclass can therefore replace set-ups one by one
 * while the others go on reporting to the same record.
 */
#pragma once

#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "TolvaneDesktopApp/ApplicationObservers/ApplicationObject.hpp"
#include "TolvaneDesktopApp/Neighbours/PlaceholderSteps.hpp"

namespace tolvane {

// The automatic quitting service until it exists: schedules nothing.
class PlaceholderAutoQuitApplicationService final : public AutoQuitApplicationServiceInterface {
 public:
  explicit PlaceholderAutoQuitApplicationService(std::shared_ptr<PlaceholderSteps> steps) : steps_(std::move(steps)) {}
  void start() override;
  void update(std::vector<Rule> rules) override;

 private:
  std::shared_ptr<PlaceholderSteps> steps_;
};

// The application object until the application observers exist: every
// set-up does nothing; the start time is the one given. The program's
// adapter derives from it and overrides the set-ups it performs for real.
class PlaceholderApplicationObject : public ApplicationObject {
 public:
  // `steps` must not be null, since `reached` dereferences it unchecked. The start time is fixed
  // here for the object's life; no clock is read.
  PlaceholderApplicationObject(std::shared_ptr<PlaceholderSteps> steps, double startTime)
      : steps_(std::move(steps)), startTime_(startTime) {}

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
  // Not const because it fills `autoQuit_` on first use. No lock guards that field, so calls
  // belong on the main actor.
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

 protected:
  // Const, so that const members of a subclass can report as well. The overload below records the
  // step's selector, so a step named by text or by object counts as one when the names match.
  void reached(std::string_view step) const { steps_->reached(step); }
  void reached(const NeighbourStep& step) const { steps_->reached(step); }

 private:
  std::shared_ptr<PlaceholderSteps> steps_;
  const double startTime_;
  std::shared_ptr<AutoQuitApplicationServiceInterface> autoQuit_;  // on the main actor, made on first use
};

}  // namespace tolvane
