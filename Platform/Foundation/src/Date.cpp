/*
 * Reads the system's realtime clock and turns its seconds and nanoseconds into a Date.
 */
#include "Foundation/Date.hpp"

#include <time.h>

namespace Foundation {

Date Date::now() {
  timespec current{};
  clock_gettime(CLOCK_REALTIME, &current);
  return fromTimeIntervalSince1970(static_cast<double>(current.tv_sec) + static_cast<double>(current.tv_nsec) / 1e9);
}

}  // namespace Foundation
