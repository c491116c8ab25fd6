#pragma once

#include <memory>
#include <optional>
#include <utility>

#include "Observation/ObservationRegistrar.hpp"
#include "SwiftUI/Binding.hpp"
#include "TolvaneFoundation/Defaults.hpp"
#include "TolvaneKit/Concurrency/MainActor+Task.hpp"
#include "TolvaneKit/Concurrency/MainActor.hpp"
#include "TolvaneKit/Concurrency/Task.hpp"

namespace tolvane {

// One entry of a typed defaults store as observable state for the user
// interface: it keeps the entry's value (its default while the entry is
// absent, unreadable or removed), announces every change of it through its
// observation registrar, writes every value it is given into the store, and
// follows the changes that other code makes to the entry.
//
// Main actor: made, read and written on the main thread; its follow task
// runs there. Owned by `std::shared_ptr` (its owners and the bindings made
// from it); the follow task holds it weakly, and releasing the last owner
// cancels the task, whose store observation then ends.
//
// Writing back what the store reports cannot loop: the store tells its
// observers only of real changes, so the write-back of the value just read
// changes nothing and is not reported again.
template <class Value>
class DefaultsObservable : public std::enable_shared_from_this<DefaultsObservable<Value>> {
 public:
  // Reads the entry (logging an unreadable one) without writing anything,
  // and starts following it.
  static std::shared_ptr<DefaultsObservable> make(Defaults::Key<Value> key, Value defaultValue, Defaults defaults) {
    MainActor::preconditionIsolated();
    std::shared_ptr<DefaultsObservable> object(
        new DefaultsObservable(std::move(key), std::move(defaultValue), std::move(defaults)));
    object->startFollowing();
    return object;
  }

  ~DefaultsObservable() {
    if (task_) task_->cancel();
  }
  DefaultsObservable(const DefaultsObservable&) = delete;
  DefaultsObservable& operator=(const DefaultsObservable&) = delete;

  // The current value; the read is recorded for observation tracking.
  const Value& wrappedValue() const {
    MainActor::preconditionIsolated();
    registrar_.access("wrappedValue");
    return wrappedValue_;
  }
  // Announces and keeps the new value, then stores it in the entry (never
  // removing it; an encoding failure is logged there and the value kept).
  void setWrappedValue(Value value) {
    MainActor::preconditionIsolated();
    registrar_.withMutation("wrappedValue", [&] { wrappedValue_ = std::move(value); });
    defaults_.setValue(key_, std::optional<Value>(wrappedValue_));
  }
  // Changes the value in place, then sets it as above.
  template <class F>
  void modifyWrappedValue(F&& change) {
    MainActor::preconditionIsolated();
    Value value = wrappedValue_;
    std::forward<F>(change)(value);
    setWrappedValue(std::move(value));
  }

  // A binding for controls: its getter gives the value, its setter writes
  // only the entry; the value follows when the store's change reaches the
  // follow task. Both run on the main actor and hold the object.
  SwiftUI::Binding<Value> projectedValue() {
    auto self = this->shared_from_this();
    return SwiftUI::Binding<Value>([self] { return self->wrappedValue(); },
                                   [self](Value value) {
                                     MainActor::preconditionIsolated();
                                     self->defaults_.setValue(self->key_, std::optional<Value>(std::move(value)));
                                   });
  }

  const Defaults::Key<Value>& key() const { return key_; }
  const Value& defaultValue() const { return default_; }

 private:
  DefaultsObservable(Defaults::Key<Value> key, Value defaultValue, Defaults defaults)
      : defaults_(std::move(defaults)),
        default_(std::move(defaultValue)),
        key_(std::move(key)),
        // Straight into the value: nobody is told and nothing is written.
        wrappedValue_(defaults_.value(key_).value_or(default_)) {}

  // Follows the entry on the main actor, holding the object weakly; ends
  // when the object is gone or the task is cancelled (by the destructor).
  void startFollowing() {
    std::weak_ptr<DefaultsObservable> weak = this->shared_from_this();
    task_ = MainActor::startTask(
        [weak, key = key_, defaults = defaults_]() -> Async<void> {
          auto stream = defaults.notifications(key);
          while (auto element = co_await stream.next()) {
            auto self = weak.lock();
            if (!self) co_return;
            self->setWrappedValue(element->has_value() ? std::move(**element) : self->default_);
          }
        },
        "DefaultsObservable");
  }

  Defaults defaults_;
  Value default_;
  Defaults::Key<Value> key_;
  Value wrappedValue_;
  std::optional<Task<void>> task_;
  Observation::ObservationRegistrar registrar_;
};

}  // namespace tolvane
