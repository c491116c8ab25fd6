/*
 * Lets registry tests observe and disturb the registry's dealings with its subscribers without a
 * real desktop. The fixture seeds a simulated desktop, installs simulated Carbon and resets the
 * shared registry with a factory that builds recording subscribers. Fixture, factory and
 * subscribers share one journal: tests put names into its failure sets before a call and read its
 * lines afterwards. When a subscription ends for good, its handler first erases the subscriber's
 * entry and then asks the registry to drop the subscriber if it is unused.
 */
#pragma once

// A subscriber that records what the registry asks of it, made by a factory
// that a test installs in the shared registry.
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "SimulatedDesktop/SimulatedCarbon.hpp"
#include "SimulatedDesktop/WorldSeed.hpp"
#include "SimulatedDesktopTesting/DesktopFixture.hpp"
#include "TolvaneLog/SystemLog.hpp"
#include "TolvaneLogTesting/RecordingSystemLog.hpp"
#include "TolvaneMacOSUtils/Shortcut/Shortcut+Registry.hpp"
#include "TolvaneMacOSUtils/Shortcut/Shortcut+Subscription.hpp"

namespace tolvane::testing {

// A shortcut's text without blanks, as the journal names it ("⌘K", "⌘#40").
inline std::string journalName(const Keyboard::Shortcut& shortcut) {
  // The failure sets are searched with this form as well, so a name put there with a blank in it
  // would never match.
  auto text = shortcut.description();
  std::erase(text, ' ');
  return text;
}

// What every recording subscriber of one test did, in order ("pause ⌘K").
struct SubscriberJournal {
  std::vector<std::string> lines;
  // Raised by the factory just before it builds a subscriber, and not when the factory is told to
  // throw. A value of 1 after two subscriptions therefore shows that they share one.
  int made = 0;
  // Shortcut texts whose next call fails with `unsupportedShortcut`.
  std::set<std::string> failMake;
  // A name stays in its set until a test takes it out, so each matching call throws. Pause and
  // resume throw a Carbon deregistration error, adapt a key code error.
  std::set<std::string> failPause;
  std::set<std::string> failResume;
  std::set<std::string> failAdapt;

  std::vector<std::string> linesStartingWith(const std::string& prefix) const {
    std::vector<std::string> found;
    for (const auto& line : lines) {
      // A backward search from position 0 can match only at the start, which makes this a prefix
      // test.
      if (line.rfind(prefix, 0) == 0) found.push_back(line);
    }
    return found;
  }
};

class RecordingSubscriber final : public Keyboard::Shortcut::Subscriber,
                                  public std::enable_shared_from_this<RecordingSubscriber> {
 public:
  using Shortcut = Keyboard::Shortcut;
  using Subscription = Keyboard::Shortcut::Subscription;

  // The name is computed from the member, since the parameter has been moved from by then. This
  // relies on shortcut_ being declared before name_, as members are initialised in declaration
  // order.
  RecordingSubscriber(Shortcut shortcut, std::shared_ptr<SubscriberJournal> journal)
      : shortcut_(std::move(shortcut)), name_(journalName(shortcut_)), journal_(std::move(journal)) {}
  // The journal is shared, so this line can still be read once the subscriber is gone.
  ~RecordingSubscriber() override { journal_->lines.push_back("gone " + name_); }

  const Shortcut& shortcut() const override { return shortcut_; }
  bool isEmpty() const override { return entries_.empty(); }

  std::shared_ptr<Subscription> makeSubscription(Keyboard::Scope scope) override {
    // Thrown before an entry is stored, so a refused call leaves the list of subscriptions as it
    // was.
    if (journal_->failMake.contains(name_)) throw Subscription::Error::unsupportedShortcut(shortcut_);
    auto subscription = Subscription::make(shortcut_, scope);
    auto id = subscription->id();
    // Held weakly: the caller owns the subscription, and a strong pointer here would keep it alive
    // after the caller dropped it.
    entries_.push_back(Entry{id, subscription});
    // By value: the entry's id, the shortcut and the subscriber weakly.
    subscription->setCancellationHandler(
        [weak = weak_from_this(), id, shortcut = shortcut_, journal = journal_](bool isFinal) {
          journal->lines.push_back(std::string(isFinal ? "ended " : "moved ") + journalName(shortcut));
          // A cancellation that is not final is only recorded. The entry stays and the registry is
          // not asked to remove anything.
          if (!isFinal) return;
          // Erasing comes first, so that isEmpty() is already true for the last subscription when
          // the registry is asked. The locked pointer lives only for this statement and no longer
          // holds the subscriber during that call.
          if (auto self = weak.lock()) std::erase_if(self->entries_, [id](const Entry& e) { return e.id == id; });
          Keyboard::Shortcut::Registry::shared().removeSubscriberIfUnused(shortcut);
        });
    return subscription;
  }
  void adapt(const std::shared_ptr<const Keyboard>& selected, const std::shared_ptr<const Keyboard>& ascii) override {
    journal_->lines.push_back("adapt " + name_ + " " + selected->uniqueId() + " " + ascii->uniqueId());
    if (journal_->failAdapt.contains(name_)) throw Subscription::Error::keyCodeNotFound("k");
  }
  void setPaused(bool paused) override {
    // Written before the failure check, so a pause or resume that throws still shows up in the
    // journal.
    journal_->lines.push_back((paused ? "pause " : "resume ") + name_);
    auto& failing = paused ? journal_->failPause : journal_->failResume;
    if (failing.contains(name_)) throw Subscription::Error::carbonDeregistrationFailed(-9878);
  }
  void setDidConsumeModifierInCombo() override { journal_->lines.push_back("consumed " + name_); }

  // Hands an event to every live subscription, as a firing does.
  std::vector<bool> fire(const Keyboard::RawEvent& raw) {
    std::vector<bool> answers;
    // Loops over a copy, because a handler may cancel its subscription during delivery and that
    // erases from entries_. Expired entries give no answer, so the result can be shorter than the
    // list.
    for (const auto& entry : std::vector<Entry>(entries_)) {
      if (auto subscription = entry.subscription.lock()) answers.push_back(subscription->deliver(raw));
    }
    return answers;
  }

 private:
  struct Entry {
    std::uint64_t id;
    std::weak_ptr<Subscription> subscription;
  };
  Shortcut shortcut_;
  std::string name_;
  std::shared_ptr<SubscriberJournal> journal_;
  std::vector<Entry> entries_;
};

// A desktop with the default keyboard (U.S. selected; U.S. International;
// Russian; a Japanese input mode) and a shared registry whose subscribers
// record into `journal_`.
class RegistryFixture : public SimulatedDesktop::testing::DesktopFixture {
 protected:
  RegistryFixture() {
    Log::setSystemLogs(Log::SystemSettings(false, false));
    seed(SimulatedDesktop::defaultWorldSeedText());
    SimulatedDesktop::installCarbon(sharedLink(), ::getpid());
    Keyboard::Shortcut::Registry::resetForTesting(
        [journal = journal_](
            const Keyboard::Shortcut& shortcut, const std::shared_ptr<const Keyboard>&,
            const std::shared_ptr<const Keyboard>&) -> std::shared_ptr<Keyboard::Shortcut::Subscriber> {
          // The prefixed name makes the factory itself throw, before a subscriber is made or
          // counted. The bare name lets the factory succeed and makes makeSubscription() throw
          // instead.
          if (journal->failMake.contains("factory " + journalName(shortcut))) {
            throw Keyboard::Shortcut::Subscription::Error::keyCodeNotFound("factory");
          }
          ++journal->made;
          return std::make_shared<RecordingSubscriber>(shortcut, journal);
        });
  }
  // Takes the recording factory out of the shared registry, which outlives the fixture, while the
  // journal and the logging scope still exist.
  ~RegistryFixture() override { Keyboard::Shortcut::Registry::resetForTesting(); }

  static Keyboard::Shortcut::Registry& registry() { return Keyboard::Shortcut::Registry::shared(); }
  std::shared_ptr<RecordingSubscriber> recorder(const Keyboard::Shortcut& shortcut) {
    // Null when the registry hands back null or a subscriber of another type, so a test must check
    // the result before using it.
    return std::dynamic_pointer_cast<RecordingSubscriber>(registry().subscriber(shortcut));
  }

  std::shared_ptr<SubscriberJournal> journal_ = std::make_shared<SubscriberJournal>();
  LoggingScope logging_;
};

}  // namespace tolvane::testing
