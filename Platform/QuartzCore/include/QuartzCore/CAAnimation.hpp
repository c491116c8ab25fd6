#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "QuartzCore/CAMediaTimingFunction.hpp"
#include "QuartzCore/CAValue.hpp"
#include "QuartzCore/CGPath.hpp"

namespace QuartzCore {

class CAAnimation;

// What an animation tells its delegate, on the main actor: that it began,
// and that it stopped, finished (its time ran out) or not (removed first).
// Held strongly by the animation, as the platform does.
class CAAnimationDelegate {
 public:
  virtual ~CAAnimationDelegate() = default;
  virtual void animationDidStart(CAAnimation& /*animation*/) {}
  virtual void animationDidStop(CAAnimation& /*animation*/, bool /*finished*/) {}
};

// An animation of layer properties: its timing (duration, timing function,
// begin time), whether it is removed when it completes, its fill mode and
// delegate. A layer copies an animation when it is added (`clone`), so
// changing it afterwards changes nothing that runs. Main thread only.
class CAAnimation {
 public:
  CAAnimation() = default;
  CAAnimation(const CAAnimation&) = default;
  CAAnimation& operator=(const CAAnimation&) = delete;
  virtual ~CAAnimation() = default;

  // The record kind of the timer's log ("CABasicAnimation").
  virtual std::string kind() const { return "CAAnimation"; }
  virtual std::shared_ptr<CAAnimation> clone() const { return std::make_shared<CAAnimation>(*this); }

  // Seconds; 0 means the platform's default of 0.25 s (`effectiveDuration`).
  double duration() const { return duration_; }
  void setDuration(double duration) { duration_ = duration; }
  double effectiveDuration() const;
  // Media time at which it begins; 0 means when it is added.
  double beginTime() const { return beginTime_; }
  void setBeginTime(double beginTime) { beginTime_ = beginTime; }
  const std::optional<CAMediaTimingFunction>& timingFunction() const { return timingFunction_; }
  void setTimingFunction(std::optional<CAMediaTimingFunction> function) { timingFunction_ = std::move(function); }
  bool isRemovedOnCompletion() const { return removedOnCompletion_; }
  void setRemovedOnCompletion(bool value) { removedOnCompletion_ = value; }
  // "removed" (the default), "forwards", "backwards", "both".
  const std::string& fillMode() const { return fillMode_; }
  void setFillMode(std::string mode) { fillMode_ = std::move(mode); }
  const std::shared_ptr<CAAnimationDelegate>& delegate() const { return delegate_; }
  void setDelegate(std::shared_ptr<CAAnimationDelegate> delegate) { delegate_ = std::move(delegate); }

  // The value this animation gives `keyPath` at `localTime` seconds after
  // its begin (already within its duration), over the model value `model`;
  // nothing when it does not animate that key path.
  virtual std::optional<CAValue> valueAt(const std::string& keyPath, double localTime, const CAValue& model) const;
  // The key paths it animates.
  virtual std::vector<std::string> animatedKeyPaths() const { return {}; }

 protected:
  // The progress at `localTime`, after the timing function.
  double progressAt(double localTime) const;

 private:
  double duration_ = 0;
  double beginTime_ = 0;
  std::optional<CAMediaTimingFunction> timingFunction_;
  bool removedOnCompletion_ = true;
  std::string fillMode_ = "removed";
  std::shared_ptr<CAAnimationDelegate> delegate_;
};

// An animation of one key path ("opacity", "position", "strokeColor").
class CAPropertyAnimation : public CAAnimation {
 public:
  explicit CAPropertyAnimation(std::string keyPath = {}) : keyPath_(std::move(keyPath)) {}
  CAPropertyAnimation(const CAPropertyAnimation&) = default;
  std::string kind() const override { return "CAPropertyAnimation"; }
  std::shared_ptr<CAAnimation> clone() const override { return std::make_shared<CAPropertyAnimation>(*this); }
  const std::string& keyPath() const { return keyPath_; }
  void setKeyPath(std::string keyPath) { keyPath_ = std::move(keyPath); }
  std::vector<std::string> animatedKeyPaths() const override { return {keyPath_}; }

 private:
  std::string keyPath_;
};

// From one value to another (a missing end is the model value; `by` adds
// to the start where both are numbers).
class CABasicAnimation : public CAPropertyAnimation {
 public:
  explicit CABasicAnimation(std::string keyPath = {}) : CAPropertyAnimation(std::move(keyPath)) {}
  CABasicAnimation(const CABasicAnimation&) = default;
  std::string kind() const override { return "CABasicAnimation"; }
  std::shared_ptr<CAAnimation> clone() const override { return std::make_shared<CABasicAnimation>(*this); }

  const CAValue& fromValue() const { return from_; }
  void setFromValue(CAValue value) { from_ = std::move(value); }
  const CAValue& toValue() const { return to_; }
  void setToValue(CAValue value) { to_ = std::move(value); }
  const CAValue& byValue() const { return by_; }
  void setByValue(CAValue value) { by_ = std::move(value); }

  std::optional<CAValue> valueAt(const std::string& keyPath, double localTime, const CAValue& model) const override;

 private:
  CAValue from_;
  CAValue to_;
  CAValue by_;
};

// Through a list of values at key times (fractions of the duration, evenly
// spaced when none are given), each segment paced by its own timing
// function when there is one per segment (else linearly).
class CAKeyframeAnimation : public CAPropertyAnimation {
 public:
  explicit CAKeyframeAnimation(std::string keyPath = {}) : CAPropertyAnimation(std::move(keyPath)) {}
  CAKeyframeAnimation(const CAKeyframeAnimation&) = default;
  std::string kind() const override { return "CAKeyframeAnimation"; }
  std::shared_ptr<CAAnimation> clone() const override { return std::make_shared<CAKeyframeAnimation>(*this); }

  const std::vector<CAValue>& values() const { return values_; }
  void setValues(std::vector<CAValue> values) { values_ = std::move(values); }
  const std::vector<double>& keyTimes() const { return keyTimes_; }
  void setKeyTimes(std::vector<double> keyTimes) { keyTimes_ = std::move(keyTimes); }
  const std::vector<CAMediaTimingFunction>& timingFunctions() const { return timingFunctions_; }
  void setTimingFunctions(std::vector<CAMediaTimingFunction> functions) { timingFunctions_ = std::move(functions); }
  // A path to move a point along instead of the values (recorded: the
  // presentation follows `values`, as a path's points are not sampled).
  const std::optional<CGPath>& path() const { return path_; }
  void setPath(std::optional<CGPath> path) { path_ = std::move(path); }
  // "linear" (the default), "discrete", "paced", "cubic", "cubicPaced".
  const std::string& calculationMode() const { return calculationMode_; }
  void setCalculationMode(std::string mode) { calculationMode_ = std::move(mode); }

  std::optional<CAValue> valueAt(const std::string& keyPath, double localTime, const CAValue& model) const override;

 private:
  std::vector<CAValue> values_;
  std::vector<double> keyTimes_;
  std::vector<CAMediaTimingFunction> timingFunctions_;
  std::optional<CGPath> path_;
  std::string calculationMode_ = "linear";
};

// Several animations on one timeline: each child runs on the group's time
// and is cut off where the group ends. Only the group is timed and told
// to its delegate; the children's delegates are not called.
class CAAnimationGroup : public CAAnimation {
 public:
  CAAnimationGroup() = default;
  CAAnimationGroup(const CAAnimationGroup& other);
  std::string kind() const override { return "CAAnimationGroup"; }
  std::shared_ptr<CAAnimation> clone() const override { return std::make_shared<CAAnimationGroup>(*this); }

  const std::vector<std::shared_ptr<CAAnimation>>& animations() const { return animations_; }
  void setAnimations(std::vector<std::shared_ptr<CAAnimation>> animations) { animations_ = std::move(animations); }

  std::optional<CAValue> valueAt(const std::string& keyPath, double localTime, const CAValue& model) const override;
  std::vector<std::string> animatedKeyPaths() const override;

 private:
  std::vector<std::shared_ptr<CAAnimation>> animations_;
};

}  // namespace QuartzCore
