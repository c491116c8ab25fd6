#pragma once

#include <cstdint>

namespace AppKit {

// The platform's feedback patterns and performance times, with its numbers.
enum class NSHapticFeedbackPattern : std::int64_t { generic = 0, alignment = 1, levelChange = 2 };
enum class NSHapticFeedbackPerformanceTime : std::int64_t { defaultTime = 0, now = 1, drawCompleted = 2 };

// What performs a haptic feedback: the trackpad, through the window server,
// which records it. Main thread only.
class NSHapticFeedbackPerformer {
 public:
  virtual ~NSHapticFeedbackPerformer() = default;
  virtual void perform(NSHapticFeedbackPattern pattern, NSHapticFeedbackPerformanceTime performanceTime) = 0;
};

// The feedback manager: its default performer sends each feedback to the
// shared application's window server.
class NSHapticFeedbackManager {
 public:
  static NSHapticFeedbackPerformer& defaultPerformer();
};

}  // namespace AppKit
