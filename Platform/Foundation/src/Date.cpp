#include "Foundation/Date.hpp"

#include <time.h>

namespace Foundation {

Date Date::now() {
  timespec spec{};
  clock_gettime(CLOCK_REALTIME, &spec);
  return fromTimeIntervalSince1970(static_cast<double>(spec.tv_sec) + static_cast<double>(spec.tv_nsec) / 1e9);
}

}  // namespace Foundation
