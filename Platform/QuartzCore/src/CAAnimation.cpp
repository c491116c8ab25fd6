/*
 * Works out what an animation shows at a given local time: the time becomes a fraction of the
 * duration, the timing function bends it into progress, and the progress picks a value between two
 * ends. An empty result means the animation has no say over the key path asked for, so the caller
 * keeps the value it had. Groups hand the question to their children in order, each child building
 * on the result of those before it.
 */
#include "QuartzCore/CAAnimation.hpp"

#include <algorithm>
#include <cmath>

namespace QuartzCore {

namespace {

bool isNumber(const CAValue& value) { return std::holds_alternative<double>(value); }

}  // namespace

double CAAnimation::effectiveDuration() const {
  // The platform's rule: an animation without a duration of its own lasts
  // a quarter of a second.
  return std::isfinite(duration_) && duration_ > 0 ? duration_ : 0.25;
}

double CAAnimation::progressAt(double localTime) const {
  double duration = effectiveDuration();
  // With no duration set, a local time of 0.1 gives 0.1 / 0.25 = 0.4.
  double t = std::clamp(localTime / duration, 0.0, 1.0);
  // The clamp lets NaN through, since each comparison with it is false; such a time counts as the
  // end.
  if (std::isnan(t)) t = 1;
  return timingFunction_ ? timingFunction_->progress(t) : t;
}

std::optional<CAValue> CAAnimation::valueAt(const std::string& /*keyPath*/, double /*localTime*/,
                                            const CAValue& /*model*/) const {
  return std::nullopt;
}

std::optional<CAValue> CABasicAnimation::valueAt(const std::string& keyPath, double localTime,
                                                 const CAValue& model) const {
  if (keyPath != this->keyPath()) return std::nullopt;
  bool hasFrom = !std::holds_alternative<std::monostate>(from_);
  bool hasTo = !std::holds_alternative<std::monostate>(to_);
  bool hasBy = !std::holds_alternative<std::monostate>(by_);
  CAValue from = hasFrom ? from_ : model;
  CAValue to = model;
  // An end value wins over `by`. From 10 with a `by` of 5 the end is 15; a `by` that is not a
  // number leaves the model value as the end.
  if (hasTo) {
    to = to_;
  } else if (hasBy && isNumber(from) && isNumber(by_)) {
    to = std::get<double>(from) + std::get<double>(by_);
  }
  if (!hasFrom && !hasTo && hasBy && isNumber(model) && isNumber(by_)) {
    // Only `by`: from the model value by that much.
    to = std::get<double>(model) + std::get<double>(by_);
  }
  return interpolate(from, to, progressAt(localTime));
}

std::optional<CAValue> CAKeyframeAnimation::valueAt(const std::string& keyPath, double localTime,
                                                    const CAValue& /*model*/) const {
  if (keyPath != this->keyPath() || values_.empty()) return std::nullopt;
  // A single value holds throughout; returning here also keeps `count - 1` below from being zero.
  if (values_.size() == 1) return values_.front();
  double p = progressAt(localTime);
  std::size_t count = values_.size();
  auto timeOf = [&](std::size_t i) {
    // Key times count only when there is one for each value; otherwise the values are spread
    // evenly, three of them at 0, 0.5 and 1.
    if (keyTimes_.size() == count) return keyTimes_[i];
    return static_cast<double>(i) / static_cast<double>(count - 1);
  };
  for (std::size_t i = 1; i < count; ++i) {
    double start = timeOf(i - 1);
    double end = timeOf(i);
    // The last segment also takes progress beyond its end, which a timing function that overshoots
    // can give. For values 0, 10, 30 and progress 0.75, the second segment matches with a local
    // fraction of 0.5, giving 20.
    if (p <= end || i == count - 1) {
      double span = end - start;
      double local = span > 0 ? std::clamp((p - start) / span, 0.0, 1.0) : 1.0;
      if (timingFunctions_.size() == count - 1) local = timingFunctions_[i - 1].progress(local);
      return interpolate(values_[i - 1], values_[i], local);
    }
  }
  return values_.back();
}

CAAnimationGroup::CAAnimationGroup(const CAAnimationGroup& other) : CAAnimation(other) {
  // A group's copy copies its children too, as adding it to a layer does.
  for (const auto& child : other.animations_) {
    if (child) animations_.push_back(child->clone());
  }
}

std::optional<CAValue> CAAnimationGroup::valueAt(const std::string& keyPath, double localTime,
                                                 const CAValue& model) const {
  std::optional<CAValue> result;
  CAValue current = model;
  for (const auto& child : animations_) {
    if (!child) continue;
    // A child's begin time counts from the start of the group.
    double childTime = localTime - child->beginTime();
    if (childTime < 0) continue;
    double childDuration = child->effectiveDuration();
    if (childTime > childDuration) {
      const auto& fill = child->fillMode();
      if (fill != "forwards" && fill != "both") continue;
      childTime = childDuration;
    }
    if (auto value = child->valueAt(keyPath, childTime, current)) {
      // The next child sees this value as its model value, so on a shared key path the later child
      // builds on or replaces the earlier one.
      current = *value;
      result = std::move(*value);
    }
  }
  return result;
}

std::vector<std::string> CAAnimationGroup::animatedKeyPaths() const {
  std::vector<std::string> keys;
  for (const auto& child : animations_) {
    if (!child) continue;
    for (auto& key : child->animatedKeyPaths()) {
      if (std::find(keys.begin(), keys.end(), key) == keys.end()) keys.push_back(std::move(key));
    }
  }
  return keys;
}

}  // namespace QuartzCore
