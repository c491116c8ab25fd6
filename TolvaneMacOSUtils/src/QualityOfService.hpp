#pragma once

#include "Dispatch/DispatchQoS.hpp"
#include "Foundation/NSTask.hpp"
#include "TolvaneKit/Concurrency/Task.hpp"

namespace tolvane {

// The quality-of-service class of a caller's priority, the one rule of the
// child processes' and the watchers' queues: below medium utility, high and
// above user-interactive, default in between.
enum class QualityOfServiceClass : std::uint8_t { utility, default_, userInteractive };

inline QualityOfServiceClass qualityOfServiceClass(TaskPriority priority) {
  auto raw = static_cast<std::uint8_t>(priority);
  if (raw < static_cast<std::uint8_t>(TaskPriority::medium)) return QualityOfServiceClass::utility;
  if (raw >= static_cast<std::uint8_t>(TaskPriority::high)) return QualityOfServiceClass::userInteractive;
  return QualityOfServiceClass::default_;
}

inline Dispatch::DispatchQoS dispatchQoS(QualityOfServiceClass qos) {
  switch (qos) {
    case QualityOfServiceClass::utility:
      return Dispatch::DispatchQoS::utility;
    case QualityOfServiceClass::userInteractive:
      return Dispatch::DispatchQoS::userInteractive;
    case QualityOfServiceClass::default_:
      break;
  }
  return Dispatch::DispatchQoS::default_;
}

inline Foundation::NSTask::QualityOfService taskQoS(QualityOfServiceClass qos) {
  switch (qos) {
    case QualityOfServiceClass::utility:
      return Foundation::NSTask::QualityOfService::utility;
    case QualityOfServiceClass::userInteractive:
      return Foundation::NSTask::QualityOfService::userInteractive;
    case QualityOfServiceClass::default_:
      break;
  }
  return Foundation::NSTask::QualityOfService::default_;
}

}  // namespace tolvane
