/*
 * Keeps the choice of microphone: a flag for following the system default, a selected device id
 * and a priority order, all mirrored in the user defaults. A typical path enumerates the capture
 * devices, adds unknown ones to the order, resolves the device to use and stores a snapshot of the
 * result. Device change notifications are debounced into one cancellable task, which compares a
 * new snapshot with the stored one and notifies only when they differ. The async methods run their
 * work as one step on the actor, where this state is read and written.
 */
#include <algorithm>
#include <set>
#include <utility>

#include "CoreFoundation/PropertyList.hpp"
#include "DictationManagerSteps.hpp"
#include "TolvaneDesktopApp/MediaAndDictation/DictationManager.hpp"

namespace tolvane::MediaAndDictation {

namespace {

// The device-change debounce: waits 200 ms on the manager's clock, then
// checks, unless a newer change cancelled it first. Holds the manager
// weakly.
Async<void> debouncedDeviceCheck(std::weak_ptr<DictationManager> weak, std::shared_ptr<const Clock> clock,
                                 std::function<Async<void>(std::shared_ptr<DictationManager>)> check) {
  try {
    // A cancelled sleep is the normal end of a superseded check, so it finishes quietly instead of
    // surfacing as an error.
    co_await clock->sleep(std::chrono::milliseconds(200));
  } catch (const Foundation::CancellationError&) {
    co_return;
  }
  // The cancel can also land after the sleep has ended, when nothing throws any more; without this
  // test the old check would still run beside the newer one.
  if (CurrentTask::isCancelled()) co_return;
  auto self = weak.lock();
  if (!self) co_return;
  co_await check(std::move(self));
}

}  // namespace

InputDeviceSettings DictationManager::inputDeviceSettings() const {
  return InputDeviceSettings{useSystemDefaultInput_, selectedInputDeviceId_, inputDevicePriorityOrder_};
}

// Reads the three keys independently, so a missing or mistyped value does not affect the others.
// Without a defaults store the members keep their present values.
void DictationManager::loadInputDeviceSettings() {
  auto& defaults = environment_.defaults;
  if (!defaults) return;
  // A value of another type counts as missing: the flag then becomes true and is written back, so
  // the next load finds a proper bool.
  if (auto flag = defaults->objectForKey(kUseSystemDefaultInputKey); flag && flag->get<bool>() != nullptr) {
    useSystemDefaultInput_ = *flag->get<bool>();
  } else {
    useSystemDefaultInput_ = true;
    defaults->setObject(CoreFoundation::PropertyList(true), kUseSystemDefaultInputKey);
  }
  if (auto selected = defaults->objectForKey(kSelectedInputDeviceIDKey); selected && selected->get<std::string>())
    selectedInputDeviceId_ = *selected->get<std::string>();
  inputDevicePriorityOrder_.clear();
  if (auto order = defaults->objectForKey(kInputDevicePriorityOrderKey)) {
    if (const auto* array = order->get<CoreFoundation::PropertyList::Array>()) {
      std::vector<std::string> texts;
      // The order is all or nothing: one entry that is not a string discards the list, so "a", 5,
      // "b" loads as an empty order and not as "a", "b".
      bool allTexts = true;
      for (const auto& entry : *array) {
        if (const auto* text = entry.get<std::string>()) {
          texts.push_back(*text);
        } else {
          allTexts = false;
        }
      }
      if (allTexts) inputDevicePriorityOrder_ = std::move(texts);
    }
  }
}

void DictationManager::persistInputDeviceSettings() {
  auto& defaults = environment_.defaults;
  if (!defaults) return;
  defaults->setObject(CoreFoundation::PropertyList(useSystemDefaultInput_), kUseSystemDefaultInputKey);
  CoreFoundation::PropertyList::Array order;
  for (const auto& id : inputDevicePriorityOrder_) order.emplace_back(id);
  defaults->setObject(CoreFoundation::PropertyList(std::move(order)), kInputDevicePriorityOrderKey);
  if (selectedInputDeviceId_) {
    defaults->setObject(CoreFoundation::PropertyList(*selectedInputDeviceId_), kSelectedInputDeviceIDKey);
  } else {
    // The key has to go when there is no selection, or the next load would bring back the id of an
    // earlier choice.
    defaults->removeObjectForKey(kSelectedInputDeviceIDKey);
  }
}

std::vector<CaptureDevice> DictationManager::enumerateDevices() {
  if (!environment_.capture) return {};
  return availableInputDevices(*environment_.capture);
}

// Appends unknown ids at the end and leaves known ones at their rank: the order B, A with the
// devices A, C, B becomes B, A, C. Nothing is removed, so an unplugged device finds its old place
// when it returns.
void DictationManager::recordNewInputDevices(const std::vector<CaptureDevice>& devices) {
  bool appended = false;
  for (const auto& device : devices) {
    if (std::find(inputDevicePriorityOrder_.begin(), inputDevicePriorityOrder_.end(), device.uniqueID) ==
        inputDevicePriorityOrder_.end()) {
      inputDevicePriorityOrder_.push_back(device.uniqueID);
      appended = true;
    }
  }
  if (appended) persistInputDeviceSettings();
}

// Resolves which of the given devices to record from. This can write as well: with the system
// default off, a result that differs from the stored selection replaces it, in memory and in the
// defaults.
std::optional<std::string> DictationManager::effectiveInputDeviceId(const std::vector<CaptureDevice>& devices) {
  std::vector<std::string> ids;
  ids.reserve(devices.size());
  for (const auto& device : devices) ids.push_back(device.uniqueID);
  const auto systemDefault = environment_.capture ? environment_.capture->defaultAudioDevice() : std::nullopt;
  if (useSystemDefaultInput_) {
    // The system default counts only if it is among the given devices; otherwise the first of them
    // stands in.
    if (systemDefault && std::find(ids.begin(), ids.end(), systemDefault->uniqueID) != ids.end())
      return systemDefault->uniqueID;
    if (devices.empty()) return std::nullopt;
    return devices.front().uniqueID;
  }
  auto candidate = preferredInputDeviceId(devices, inputDevicePriorityOrder_);
  if (!candidate) candidate = fallbackInputDeviceId(devices, ids, systemDefault);
  // Compares optionals, so finding no candidate clears a stored selection too, while an unchanged
  // one costs no write.
  if (candidate != selectedInputDeviceId_) {
    selectedInputDeviceId_ = candidate;
    persistInputDeviceSettings();
  }
  return candidate;
}

InputDevicesStateSnapshot DictationManager::inputDevicesStateSnapshot(const std::vector<CaptureDevice>& devices) {
  auto listed = listedInputDevices(devices, effectiveInputDeviceId(devices));
  // Sorted by id so that the same devices enumerated in another sequence give an equal snapshot;
  // handleInputDevicesChanged relies on this to stay quiet.
  std::sort(listed.begin(), listed.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
  return InputDevicesStateSnapshot{std::move(listed), useSystemDefaultInput_, inputDevicePriorityOrder_};
}

InputDeviceLoggingContext DictationManager::loggingContext(const std::vector<CaptureDevice>& devices) {
  const auto systemDefault = environment_.capture ? environment_.capture->defaultAudioDevice() : std::nullopt;
  return inputDeviceLoggingContext(devices, inputDeviceSettings(), std::nullopt, systemDefault);
}

// Updates the selection and the snapshot without notifying, which makes the present devices the
// baseline for the next change check.
void DictationManager::refreshInputDevices() {
  const auto devices = enumerateDevices();
  // Runs before the preference is looked up, so that a device seen for the first time already has
  // a place in the order.
  recordNewInputDevices(devices);
  if (!useSystemDefaultInput_) {
    selectedInputDeviceId_ = preferredInputDeviceId(devices, inputDevicePriorityOrder_);
    persistInputDeviceSettings();
  }
  lastInputDevicesStateSnapshot_ = inputDevicesStateSnapshot(devices);
}

void DictationManager::startObservingInputDeviceChanges() {
  if (!environment_.capture) return;
  std::weak_ptr<DictationManager> weak = weak_from_this();
  environment_.capture->addDeviceChangeListener([weak] {
    if (auto self = weak.lock()) self->startOnActor([](DictationManager& m) { m.scheduleInputDevicesChanged(); });
  });
}

// Restarts the debounce on each call: changes at 0, 50 and 120 ms lead to one check at about 320
// ms.
void DictationManager::scheduleInputDevicesChanged() {
  if (inputDevicesChangedTask_) inputDevicesChangedTask_->cancel();
  std::function<Async<void>(std::shared_ptr<DictationManager>)> check = [](std::shared_ptr<DictationManager> self) {
    return self->handleInputDevicesChanged();
  };
  auto run = [weak = weak_from_this(), clock = environment_.clock, check]() {
    return debouncedDeviceCheck(weak, clock, check);
  };
  // Started on the actor's executor, because the check touches the manager's state directly.
  inputDevicesChangedTask_ =
      startDetachedTask(std::move(run), TaskOptions{std::nullopt, std::nullopt, actor_.executor()});
}

Async<void> DictationManager::handleInputDevicesChanged() {
  // Runs on the actor: the debounce task was started there. `this` is held
  // by the caller's strong reference while this runs.
  const auto devices = enumerateDevices();
  recordNewInputDevices(devices);
  if (!useSystemDefaultInput_) {
    auto preferred = preferredInputDeviceId(devices, inputDevicePriorityOrder_);
    if (preferred != selectedInputDeviceId_) {
      selectedInputDeviceId_ = preferred;
      persistInputDeviceSettings();
    }
  }
  auto snapshot = inputDevicesStateSnapshot(devices);
  // The same state as before ends here, for example when a device vanished and came back within
  // the debounce. With no snapshot stored yet, the change is reported.
  if (lastInputDevicesStateSnapshot_ && *lastInputDevicesStateSnapshot_ == snapshot) co_return;
  lastInputDevicesStateSnapshot_ = std::move(snapshot);
  if (environment_.sendInputDevicesChanged) co_await environment_.sendInputDevicesChanged();
}

// Records new devices and may correct the selection, although it is a query. It leaves the stored
// snapshot alone, so a change first seen here is still reported by the next device check.
Async<InputDevicesState> DictationManager::inputDevicesState() {
  auto self = shared_from_this();
  auto operation = [self]() {
    return runIsolatedStep<InputDevicesState>(self, [](DictationManager& m) {
      const auto devices = m.enumerateDevices();
      m.recordNewInputDevices(devices);
      const auto selected = m.effectiveInputDeviceId(devices);
      return InputDevicesState{listedInputDevices(devices, selected), m.useSystemDefaultInput_,
                               m.inputDevicePriorityOrder_};
    });
  };
  co_return co_await actor_.isolated(std::move(operation));
}

Async<void> DictationManager::setUseSystemDefaultInput(bool value) {
  auto self = shared_from_this();
  auto operation = [self, value]() {
    return runIsolatedStep<bool>(self, [value](DictationManager& m) {
      m.useSystemDefaultInput_ = value;
      const auto devices = m.enumerateDevices();
      // Only turning the flag off recomputes the selection; turning it on leaves the stored id
      // untouched.
      if (!value) m.selectedInputDeviceId_ = preferredInputDeviceId(devices, m.inputDevicePriorityOrder_);
      m.persistInputDeviceSettings();
      // The new state becomes the baseline, so a later device check does not report this change as
      // its own.
      m.lastInputDevicesStateSnapshot_ = m.inputDevicesStateSnapshot(devices);
      return true;
    });
  };
  (void)co_await actor_.isolated(std::move(operation));
}

Async<void> DictationManager::setInputDevicePriorityOrder(std::vector<std::string> order) {
  auto self = shared_from_this();
  auto operation = [self, order = std::move(order)]() mutable {
    return runIsolatedStep<bool>(self, [order = std::move(order)](DictationManager& m) {
      // The given ids come first, then the known ones the caller left out, so a partial order
      // loses nothing: C, A over the stored A, B, C gives C, A, B. Empty ids are dropped, and of
      // repeated ids the first counts.
      std::vector<std::string> merged;
      std::set<std::string> seen;
      const auto add = [&merged, &seen](const std::string& id) {
        if (!id.empty() && seen.insert(id).second) merged.push_back(id);
      };
      for (const auto& id : order) add(id);
      for (const auto& id : m.inputDevicePriorityOrder_) add(id);
      m.inputDevicePriorityOrder_ = std::move(merged);
      const auto devices = m.enumerateDevices();
      m.recordNewInputDevices(devices);
      if (!m.useSystemDefaultInput_)
        m.selectedInputDeviceId_ = preferredInputDeviceId(devices, m.inputDevicePriorityOrder_);
      // Needed even after recordNewInputDevices, which saves only when it appends something.
      m.persistInputDeviceSettings();
      m.lastInputDevicesStateSnapshot_ = m.inputDevicesStateSnapshot(devices);
      return true;
    });
  };
  (void)co_await actor_.isolated(std::move(operation));
}

}  // namespace tolvane::MediaAndDictation
