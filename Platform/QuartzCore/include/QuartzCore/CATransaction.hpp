#pragma once

#include <functional>
#include <optional>

#include "QuartzCore/CAMediaTimingFunction.hpp"

namespace QuartzCore {

// Batches of layer changes. Each property change of a layer runs in the
// innermost open transaction (or the implicit one, which ends with the
// main loop's turn): its duration (0.25 s by default) and timing function
// shape the implicit animation, `disableActions` turns implicit animations
// off, and the completion block runs once every animation added while the
// transaction was open has completed (at once, on the next turn, when none
// was). Nested transactions take their parent's settings until they set
// their own. Main thread only.
class CATransaction {
 public:
  static void begin();
  // Ends the innermost explicit transaction; without one it does nothing.
  static void commit();
  // Ends the implicit transaction now (its completion block is scheduled).
  static void flush();

  static double animationDuration();
  static void setAnimationDuration(double duration);
  static std::optional<CAMediaTimingFunction> animationTimingFunction();
  static void setAnimationTimingFunction(std::optional<CAMediaTimingFunction> function);
  static bool disableActions();
  static void setDisableActions(bool disable);
  static void setCompletionBlock(std::function<void()> block);

  // The longest animation (seconds) added while the innermost transaction
  // was open; 0 when none was.
  static double pendingAnimationDuration();

  // Called by layers: an animation of `duration` seconds was added in the
  // current transaction, so its completion block waits for it.
  static void noteAnimationAdded(double duration);
};

}  // namespace QuartzCore
