/*
 * Defines the quality-of-service value that queues carry, with a ready-made constant for each
 * class.
 */
#pragma once

#include <cstdint>

namespace Dispatch {

// A quality of service. Queues record it; the shared pool runs every class
// alike.
struct DispatchQoS {
  // The underscore in default_ is needed because default is a keyword.
  enum class QoSClass : std::uint8_t { unspecified, background, utility, default_, userInitiated, userInteractive };

  QoSClass qosClass = QoSClass::unspecified;
  int relativePriority = 0;

  // Only declared here, because the struct is still incomplete inside its own body; the
  // definitions follow it.
  static const DispatchQoS unspecified;
  static const DispatchQoS background;
  static const DispatchQoS utility;
  static const DispatchQoS default_;
  static const DispatchQoS userInitiated;
  static const DispatchQoS userInteractive;

  bool operator==(const DispatchQoS&) const = default;
};

// inline lets every source file that includes this header share one definition without a linker
// conflict.
inline const DispatchQoS DispatchQoS::unspecified{DispatchQoS::QoSClass::unspecified, 0};
inline const DispatchQoS DispatchQoS::background{DispatchQoS::QoSClass::background, 0};
inline const DispatchQoS DispatchQoS::utility{DispatchQoS::QoSClass::utility, 0};
inline const DispatchQoS DispatchQoS::default_{DispatchQoS::QoSClass::default_, 0};
inline const DispatchQoS DispatchQoS::userInitiated{DispatchQoS::QoSClass::userInitiated, 0};
inline const DispatchQoS DispatchQoS::userInteractive{DispatchQoS::QoSClass::userInteractive, 0};

}  // namespace Dispatch
