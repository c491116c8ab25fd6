/*
 * Stands in for the backend and the app delegate so that settings harmonisation can run in a test.
 * The backend double hands itself out through coordinator(), and send() then turns a request into
 * a key, records it, and answers from the scripted replies or throws. The delegate double writes
 * into a transcript shared with the other recording neighbours, so the order of calls across them
 * can be compared. Call setSelf() and script the replies before harmonisation starts.
 */
#pragma once

#include <boost/json.hpp>

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "TolvaneDesktopApp/Harmonization/SettingsHarmonization.hpp"
#include "TolvaneDesktopApp/RequestDispatch/BackendHandle.hpp"
#include "TolvaneDesktopAppNeighboursTesting/RecordingNeighbours.hpp"
#include "TolvaneHostShared/HostErrors.hpp"

namespace tolvane::testing {

// The backend as settings harmonisation meets it: replies scripted per
// method, or per method and extension for "settings.getInternalExtensionSettings"
// ("settings.getInternalExtensionSettings e:t:notes"); anything unscripted
// fails as the backend's own error would. Records every request in arrival
// order under the same key. Any thread.
class StandInBackend final : public CoordinatorInterface, public BackendHandle {
 public:
  void reply(const std::string& key, std::string json) {
    std::lock_guard lock(mutex_);
    // A second reply under the same key replaces the first, so a test can script everything and
    // then override one answer.
    replies_[key] = std::move(json);
  }
  void forget(const std::string& key) {
    std::lock_guard lock(mutex_);
    replies_.erase(key);
  }
  std::vector<std::string> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }

  Async<std::shared_ptr<CoordinatorInterface>> coordinator() override { co_return self_.lock(); }
  // Held weakly, because a shared pointer to itself would keep the object alive for ever. Until
  // this is called, coordinator() returns a null pointer.
  void setSelf(const std::shared_ptr<StandInBackend>& self) { self_ = self; }

  Async<CoordinatorState> getState() override { co_return CoordinatorState::running; }
  Async<CoordinatorSendResponse> send(std::optional<std::string>, std::string method, Foundation::Data data,
                                      std::optional<double>, std::optional<SentryTrace>) override {
    auto key = method;
    // Parsing comes before recording, so data that is not valid JSON throws here and leaves no
    // entry in requests_.
    auto input = boost::json::parse(data.toString());
    if (input.is_object()) {
      if (const auto* extension = input.as_object().if_contains("extensionId")) {
        key += " " + std::string(extension->as_string());
      }
    }
    std::optional<std::string> answer;
    {
      // The key is recorded before the lookup, so requests that go on to fail are counted too. The
      // answer is copied out, so nothing refers into the map after the lock is released.
      std::lock_guard lock(mutex_);
      requests_.push_back(key);
      if (auto found = replies_.find(key); found != replies_.end()) answer = found->second;
    }
    if (!answer) throw SendError(SendError::RequestError("No reply for " + key));
    co_return CoordinatorSendResponse{Foundation::Data::fromString(*answer), std::nullopt};
  }
  Async<void> start() override { co_return; }
  Async<TerminationOutcome> stop() override { co_return TerminationOutcome{0, true}; }

 private:
  mutable std::mutex mutex_;
  std::map<std::string, std::string> replies_;
  std::vector<std::string> requests_;
  std::weak_ptr<StandInBackend> self_;
};

// The delegate's own pieces, recorded into the neighbours' transcript.
class RecordingHarmonizationDelegate final : public SettingsHarmonizationDelegate {
 public:
  explicit RecordingHarmonizationDelegate(std::shared_ptr<Transcript> transcript)
      : transcript_(std::move(transcript)) {}
  void setAppearance(std::optional<std::string_view> appearanceName) override {
    transcript_->record("Delegate.setAppearance(" + std::string(appearanceName.value_or("none")) + ")");
  }
  void setStatusBarItemVisible(bool visible) override {
    transcript_->record(std::string("Delegate.setStatusBarItemVisible(") + (visible ? "true" : "false") + ")");
  }
  void updateStatusBarShortcut() override { transcript_->record("Delegate.updateStatusBarShortcut()"); }

 private:
  std::shared_ptr<Transcript> transcript_;
};

}  // namespace tolvane::testing
