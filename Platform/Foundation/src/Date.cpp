#include "Foundation/Date.hpp"

#include <time.h>

namespace Foundation {

Date Date::now() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return fromTimeIntervalSince1970(static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9);
}

}  // namespace Foundation
