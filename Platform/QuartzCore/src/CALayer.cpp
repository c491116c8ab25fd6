/*
 * Keeps a layer's model values, its place in the tree and the list of its running animations. A
 * setter that changes an animatable value stores it and reports the old one; unless the
 * transaction or the delegate objects, that adds an animation from what shows now to the new
 * value. Each added animation is cloned and tied to a timer, and it leaves the running state
 * either by completing or by being stopped. What shows at a moment is computed on demand, by
 * applying the list to a copy of the model values. The list is changed before a delegate hears of
 * a stop, so delegates may call back into the layer.
 */
#include "QuartzCore/CALayer.hpp"

#include <boost/asio/post.hpp>

#include <algorithm>
#include <cmath>
#include <utility>

#include "Dispatch/DispatchQueue.hpp"
#include "Dispatch/MainThreadPrecondition.hpp"
#include "Foundation/FatalError.hpp"
#include "QuartzCore/CATransaction.hpp"

namespace QuartzCore {

namespace {

// Gives an empty text for an animation that is not tied to one property, such as a group.
std::string keyPathOf(const CAAnimation& animation) {
  if (const auto* property = dynamic_cast<const CAPropertyAnimation*>(&animation)) return property->keyPath();
  return {};
}

// Leaves `field` as it was when the value holds another type.
template <class T>
bool assign(const CAValue& value, T& field) {
  if (const auto* typed = std::get_if<T>(&value)) {
    field = *typed;
    return true;
  }
  return false;
}

}  // namespace

CALayer::~CALayer() {
  // Animations of a layer that goes away end silently. A layer that dies
  // off the main thread (at exit, say) leaves its timers alone: their
  // completions find no layer and do nothing.
  if (!Dispatch::DispatchQueue::isMainThread()) return;
  for (auto& running : animations_) {
    if (running.timer) running.timer->cancel(running.token);
  }
}

void CALayer::setBounds(Foundation::CGRect bounds) {
  Dispatch::preconditionMainThread("CALayer");
  if (bounds == bounds_) return;
  // The old value has to be taken before the assignment, and the report has to come after it,
  // since `didChange` reads the new value by key. The other animated setters follow the same
  // order.
  CAValue old = bounds_;
  bounds_ = bounds;
  didChange("bounds", old);
}

void CALayer::setPosition(Foundation::CGPoint position) {
  Dispatch::preconditionMainThread("CALayer");
  if (position == position_) return;
  CAValue old = position_;
  position_ = position;
  didChange("position", old);
}

void CALayer::setAnchorPoint(Foundation::CGPoint anchorPoint) {
  Dispatch::preconditionMainThread("CALayer");
  if (anchorPoint == anchorPoint_) return;
  CAValue old = anchorPoint_;
  anchorPoint_ = anchorPoint;
  didChange("anchorPoint", old);
}

void CALayer::setTransform(const CATransform3D& transform) {
  Dispatch::preconditionMainThread("CALayer");
  if (transform == transform_) return;
  CAValue old = transform_;
  transform_ = transform;
  didChange("transform", old);
}

// Derived from position, anchor point and size; the transform plays no part. With position (100,
// 50), anchor (0.5, 0.5) and size 40 × 20, the origin is (80, 40).
Foundation::CGRect CALayer::frame() const {
  return {{position_.x - anchorPoint_.x * bounds_.size.width, position_.y - anchorPoint_.y * bounds_.size.height},
          bounds_.size};
}

void CALayer::setFrame(Foundation::CGRect frame) {
  Dispatch::preconditionMainThread("CALayer");
  auto rect = Foundation::CGRectStandardize(frame);
  // The bounds keep their origin and take only the size. Size and position are reported as
  // separate changes, so one new frame can start two animations, "bounds" and "position".
  setBounds({bounds_.origin, rect.size});
  setPosition({rect.origin.x + anchorPoint_.x * rect.size.width, rect.origin.y + anchorPoint_.y * rect.size.height});
}

void CALayer::setOpacity(float opacity) {
  Dispatch::preconditionMainThread("CALayer");
  if (opacity == opacity_) return;
  // Boxed as a double because the value type has no float; `valueForKey` does the same, so both
  // ends of the animation are numbers.
  CAValue old = static_cast<double>(opacity_);
  opacity_ = opacity;
  didChange("opacity", old);
}

void CALayer::setHidden(bool hidden) {
  Dispatch::preconditionMainThread("CALayer");
  // Hiding is not animated: a layer shows or it does not.
  hidden_ = hidden;
}

void CALayer::setBackgroundColor(std::optional<CGColor> color) {
  Dispatch::preconditionMainThread("CALayer");
  if (color == backgroundColor_) return;
  CAValue old = boxColor(backgroundColor_);
  backgroundColor_ = color;
  didChange("backgroundColor", old);
}

void CALayer::setBorderColor(std::optional<CGColor> color) {
  Dispatch::preconditionMainThread("CALayer");
  if (color == borderColor_) return;
  CAValue old = boxColor(borderColor_);
  borderColor_ = color;
  didChange("borderColor", old);
}

void CALayer::setBorderWidth(CGFloat width) {
  Dispatch::preconditionMainThread("CALayer");
  if (width == borderWidth_) return;
  CAValue old = borderWidth_;
  borderWidth_ = width;
  didChange("borderWidth", old);
}

void CALayer::setCornerRadius(CGFloat radius) {
  Dispatch::preconditionMainThread("CALayer");
  if (radius == cornerRadius_) return;
  CAValue old = cornerRadius_;
  cornerRadius_ = radius;
  didChange("cornerRadius", old);
}

void CALayer::addSublayer(const std::shared_ptr<CALayer>& layer) {
  Dispatch::preconditionMainThread("CALayer");
  if (!layer) return;
  // If the layer is already a child here, this index is one too high once it has been removed;
  // `insertSublayer` clamps it.
  insertSublayer(layer, sublayers_.size());
}

void CALayer::insertSublayer(const std::shared_ptr<CALayer>& layer, std::size_t index) {
  Dispatch::preconditionMainThread("CALayer");
  if (!layer || layer.get() == this) return;
  // `layer` may refer to an entry of the very list that the removal erases from, so a reference of
  // our own keeps the layer alive.
  auto keep = layer;
  keep->removeFromSuperlayer();
  // The index counts after the removal: moving A to index 2 in [A, B, C] gives [B, C, A].
  index = std::min(index, sublayers_.size());
  sublayers_.insert(sublayers_.begin() + static_cast<std::ptrdiff_t>(index), keep);
  keep->superlayer_ = weak_from_this();
}

void CALayer::removeFromSuperlayer() {
  Dispatch::preconditionMainThread("CALayer");
  auto parent = superlayer_.lock();
  superlayer_.reset();
  if (!parent) return;
  // The parent's list may hold the last reference to this layer, so nothing may touch its members
  // after this.
  std::erase_if(parent->sublayers_, [this](const std::shared_ptr<CALayer>& layer) { return layer.get() == this; });
}

void CALayer::didChange(std::string_view key, const CAValue& oldValue) {
  // Presentation copies are filled through the ordinary setters; without this check they would
  // start animations of their own.
  if (isPresentationCopy_) return;
  if (CATransaction::disableActions()) return;
  CALayerAction action = CALayerAction::defaultAction;
  if (auto delegate = delegate_.lock()) action = delegate->actionForLayer(*this, key);
  if (action == CALayerAction::none) return;
  double duration = CATransaction::animationDuration();
  // Written so that NaN ends here too, along with zero and negative durations; the change then
  // shows at once.
  if (!(duration > 0)) return;
  // From what shows now (a running animation of the key included) to the
  // new model value.
  CAValue from = oldValue;
  // If opacity is fading from 1 to 0 and shows 0.5 when it is set back to 1, the new animation
  // starts at 0.5 rather than jumping to 0. Only an animation stored under the property's own name
  // is noticed here.
  if (animationForKey(key)) {
    if (auto shown = presentation()) from = shown->valueForKey(key);
  }
  auto animation = std::make_shared<CABasicAnimation>(std::string(key));
  animation->setFromValue(std::move(from));
  animation->setToValue(valueForKey(key));
  animation->setDuration(duration);
  animation->setTimingFunction(CATransaction::animationTimingFunction());
  // Stored under the property's name, so it takes the place of an earlier implicit animation of
  // the same property.
  addAnimation(animation, std::string(key));
}

void CALayer::addAnimation(const std::shared_ptr<CAAnimation>& animation, std::optional<std::string> key) {
  Dispatch::preconditionMainThread("CALayer");
  if (!animation) return;
  // The list holds the clone, so it is the clone that `animationForKey` returns and that the
  // delegate is given.
  auto copy = animation->clone();
  std::string name = key ? *key : "animation-" + std::to_string(nextAnimationKey_++);
  // An animation already under this name is stopped first, and its delegate hears that it did not
  // finish.
  removeAnimationForKey(name);
  auto timer = animationTimer();
  double now = timer->currentTime();
  double begin = copy->beginTime() > 0 ? copy->beginTime() : now;
  double duration = copy->effectiveDuration();
  // With begin 10, duration 3 and now 11, 2 seconds remain. A begin still to come adds its delay,
  // and an animation already over gets a wait of zero.
  double remaining = std::max(0.0, begin + duration - now);
  AnimationRecord record{copy->kind(), keyPathOf(*copy), name_.value_or(""), duration};
  // Completion finds its entry by the clone rather than by name, so a late one cannot end an
  // animation that has since taken the same name. The weak reference keeps the timer from
  // prolonging the layer's life.
  auto token = timer->start(std::move(record), animationDuration(remaining), [layer = weak_from_this(), copy]() {
    if (auto owner = layer.lock()) owner->animationCompleted(copy);
  });
  CATransaction::noteAnimationAdded(remaining);
  // The timer is kept beside its token because another may be installed meanwhile, and the token
  // means something only to the one that issued it.
  animations_.push_back(Running{name, copy, begin, duration, token, timer});
  if (copy->delegate() && Dispatch::DispatchQueue::hasMain()) {
    // Told after the change that added it, as the platform does at commit.
    // One removed meanwhile already heard its stop and never starts.
    boost::asio::post(Dispatch::DispatchQueue::main().executor(), [layer = weak_from_this(), copy] {
      auto owner = layer.lock();
      if (!owner) return;
      bool running = std::any_of(owner->animations_.begin(), owner->animations_.end(),
                                 [&copy](const Running& entry) { return entry.animation == copy && !entry.completed; });
      if (running) copy->delegate()->animationDidStart(*copy);
    });
  }
}

std::shared_ptr<CAAnimation> CALayer::animationForKey(std::string_view key) const {
  for (const auto& running : animations_) {
    if (running.key == key) return running.animation;
  }
  return nullptr;
}

std::vector<std::string> CALayer::animationKeys() const {
  std::vector<std::string> keys;
  keys.reserve(animations_.size());
  for (const auto& running : animations_) keys.push_back(running.key);
  return keys;
}

void CALayer::removeAnimationForKey(std::string_view key) {
  Dispatch::preconditionMainThread("CALayer");
  auto it = std::find_if(animations_.begin(), animations_.end(),
                         [key](const Running& running) { return running.key == key; });
  if (it == animations_.end()) return;
  // Moved out and erased before stopping, since the delegate may add or remove animations and so
  // invalidate the iterator.
  Running running = std::move(*it);
  animations_.erase(it);
  stop(std::move(running), false);
}

void CALayer::removeAllAnimations() {
  Dispatch::preconditionMainThread("CALayer");
  // The list is emptied before the first delegate is told; an animation added from such a callback
  // goes into the new list and survives this call.
  auto removed = std::move(animations_);
  animations_.clear();
  for (auto& running : removed) stop(std::move(running), false);
}

void CALayer::stop(Running running, bool finished) {
  if (running.timer) running.timer->cancel(running.token);
  // A completed animation that was kept has already reported its stop, so removing it later stays
  // silent.
  if (running.completed) return;
  if (auto delegate = running.animation->delegate()) delegate->animationDidStop(*running.animation, finished);
}

void CALayer::animationCompleted(const std::shared_ptr<CAAnimation>& animation) {
  auto it = std::find_if(animations_.begin(), animations_.end(),
                         [&animation](const Running& running) { return running.animation == animation; });
  if (it == animations_.end() || it->completed) return;
  if (animation->isRemovedOnCompletion()) {
    animations_.erase(it);
  } else {
    // The entry stays in the list so that its fill mode can go on showing the end value; the mark
    // prevents a second stop message.
    it->completed = true;
  }
  if (auto delegate = animation->delegate()) delegate->animationDidStop(*animation, true);
}

std::shared_ptr<CALayer> CALayer::presentation() const {
  auto copy = makeEmptyCopy();
  // Set before values are applied below, so that the setters used there start no animations.
  copy->isPresentationCopy_ = true;
  copyPropertiesTo(*copy);
  if (animations_.empty()) return copy;
  double now = CACurrentMediaTime();
  for (const auto& running : animations_) {
    double local = now - running.begin;
    if (local < 0) continue;
    // With begin 5, duration 1 and now 7, the local time is 2: it is held at 1 when the fill mode
    // keeps the end, and otherwise the model value shows again.
    if (local > running.duration) {
      const auto& fill = running.animation->fillMode();
      if (fill != "forwards" && fill != "both") continue;
      local = running.duration;
    }
    for (const auto& key : running.animation->animatedKeyPaths()) {
      // The value is read from the copy, so animations of the same key build on each other in the
      // order they were added.
      auto value = running.animation->valueAt(key, local, copy->valueForKey(key));
      if (value) copy->setValueForKey(key, *value);
    }
  }
  return copy;
}

// Assigns fields directly, so nothing is reported as changed. A new property has to be listed here
// to show in a presentation copy, and in both key methods below to be animated. Sublayers,
// delegate and running animations are left out.
void CALayer::copyPropertiesTo(CALayer& copy) const {
  copy.name_ = name_;
  copy.bounds_ = bounds_;
  copy.position_ = position_;
  copy.anchorPoint_ = anchorPoint_;
  copy.transform_ = transform_;
  copy.autoresizingMask_ = autoresizingMask_;
  copy.geometryFlipped_ = geometryFlipped_;
  copy.opacity_ = opacity_;
  copy.hidden_ = hidden_;
  copy.backgroundColor_ = backgroundColor_;
  copy.borderColor_ = borderColor_;
  copy.borderWidth_ = borderWidth_;
  copy.cornerRadius_ = cornerRadius_;
  copy.masksToBounds_ = masksToBounds_;
  copy.backgroundFilters_ = backgroundFilters_;
}

CAValue CALayer::valueForKey(std::string_view key) const {
  if (key == "opacity") return static_cast<double>(opacity_);
  if (key == "position") return position_;
  if (key == "bounds") return bounds_;
  if (key == "anchorPoint") return anchorPoint_;
  if (key == "backgroundColor") return boxColor(backgroundColor_);
  if (key == "borderColor") return boxColor(borderColor_);
  if (key == "borderWidth") return borderWidth_;
  if (key == "cornerRadius") return cornerRadius_;
  if (key == "hidden") return hidden_;
  if (key == "transform") return transform_;
  // The same nil also stands for an unset colour, so the result alone does not tell whether the
  // key is known.
  return std::monostate{};
}

// The result says whether the key is known, not whether something changed: a number key given a
// point returns true and keeps its value.
bool CALayer::setValueForKey(std::string_view key, const CAValue& value) {
  Dispatch::preconditionMainThread("CALayer");
  if (key == "opacity") {
    if (const auto* number = std::get_if<double>(&value)) setOpacity(static_cast<float>(*number));
    return true;
  }
  if (key == "position") {
    if (const auto* point = std::get_if<Foundation::CGPoint>(&value)) setPosition(*point);
    return true;
  }
  if (key == "bounds") {
    if (const auto* rect = std::get_if<Foundation::CGRect>(&value)) setBounds(*rect);
    return true;
  }
  if (key == "anchorPoint") {
    if (const auto* point = std::get_if<Foundation::CGPoint>(&value)) setAnchorPoint(*point);
    return true;
  }
  if (key == "backgroundColor") {
    // Unlike the number and point keys, a colour key is cleared by a value of the wrong kind,
    // because unboxing gives no colour for it.
    setBackgroundColor(unboxColor(value));
    return true;
  }
  if (key == "borderColor") {
    setBorderColor(unboxColor(value));
    return true;
  }
  if (key == "borderWidth") {
    if (const auto* number = std::get_if<double>(&value)) setBorderWidth(*number);
    return true;
  }
  if (key == "cornerRadius") {
    if (const auto* number = std::get_if<double>(&value)) setCornerRadius(*number);
    return true;
  }
  if (key == "hidden") {
    bool hidden = hidden_;
    if (assign(value, hidden)) setHidden(hidden);
    return true;
  }
  if (key == "transform") {
    // Takes either kind of transform; a value holds one kind at a time, so at most one of the two
    // lines acts.
    if (const auto* transform = std::get_if<CATransform3D>(&value)) setTransform(*transform);
    if (const auto* transform = std::get_if<CGAffineTransform>(&value)) setAffineTransform(*transform);
    return true;
  }
  return false;
}

}  // namespace QuartzCore
