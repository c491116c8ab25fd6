#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Foundation/Geometry.hpp"
#include "QuartzCore/AnimationTimer.hpp"
#include "QuartzCore/CAAnimation.hpp"
#include "QuartzCore/CATransform3D.hpp"
#include "QuartzCore/CAValue.hpp"
#include "QuartzCore/CGAffineTransform.hpp"
#include "QuartzCore/CGColor.hpp"

namespace QuartzCore {

class CALayer;

// How a layer's delegate answers the action for a changed property.
enum class CALayerAction : std::uint8_t {
  // No answer: the layer's own rule applies (a layer of its own animates
  // every animatable change within the transaction's duration).
  defaultAction,
  // The change is not animated (the platform's null action).
  none,
  // The change is animated within the transaction's duration.
  animate,
};

// The layer's delegate: decides whether property changes animate. A view
// that backs itself with a layer is its delegate and animates changes only
// inside an animation group that allows implicit animation. Held weakly.
class CALayerDelegate {
 public:
  virtual ~CALayerDelegate() = default;
  virtual CALayerAction actionForLayer(CALayer& /*layer*/, std::string_view /*key*/) {
    return CALayerAction::defaultAction;
  }
};

// The autoresizing mask of a layer (the platform's bits).
// An image filter a layer applies, as a record: the filter's name
// ("CIGaussianBlur") and its numeric inputs by key ("inputRadius"). Nothing
// is rendered; the records say what would be.
struct CIFilterRecord {
  std::string name;
  std::map<std::string, double> inputs;
  bool operator==(const CIFilterRecord&) const = default;
};

struct CAAutoresizingMask {
  std::uint32_t rawValue = 0;
  static constexpr CAAutoresizingMask minXMargin() { return {1U << 0}; }
  static constexpr CAAutoresizingMask widthSizable() { return {1U << 1}; }
  static constexpr CAAutoresizingMask maxXMargin() { return {1U << 2}; }
  static constexpr CAAutoresizingMask minYMargin() { return {1U << 3}; }
  static constexpr CAAutoresizingMask heightSizable() { return {1U << 4}; }
  static constexpr CAAutoresizingMask maxYMargin() { return {1U << 5}; }
  constexpr bool contains(CAAutoresizingMask other) const { return (rawValue & other.rawValue) == other.rawValue; }
  friend constexpr CAAutoresizingMask operator|(CAAutoresizingMask a, CAAutoresizingMask b) {
    return {a.rawValue | b.rawValue};
  }
  friend constexpr bool operator==(CAAutoresizingMask, CAAutoresizingMask) = default;
};

// A layer of the layer tree (model, not pixels): geometry (bounds,
// position, anchor point, affine transform; `frame` derived from them),
// appearance (opacity, hidden, background and border colour, border width,
// corner radius, masks to bounds, a mask layer), its sublayers, and the
// animations running on it. Changing an animatable property outside a
// transaction that disables actions adds an implicit animation (unless the
// delegate says otherwise); the model value changes at once, and
// `presentation()` gives the values shown at the current media time.
// Made shared (`std::make_shared`); a layer keeps its sublayers, its mask
// and its animations, and refers to its superlayer and delegate weakly.
// Main thread only.
class CALayer : public std::enable_shared_from_this<CALayer> {
 public:
  CALayer() = default;
  virtual ~CALayer();
  CALayer(const CALayer&) = delete;
  CALayer& operator=(const CALayer&) = delete;

  static std::shared_ptr<CALayer> layer() { return std::make_shared<CALayer>(); }
  // The class's name for records ("CALayer", "CAShapeLayer").
  virtual std::string className() const { return "CALayer"; }

  const std::optional<std::string>& name() const { return name_; }
  void setName(std::optional<std::string> name) { name_ = std::move(name); }

  // --- Geometry -------------------------------------------------------------
  Foundation::CGRect bounds() const { return bounds_; }
  void setBounds(Foundation::CGRect bounds);
  Foundation::CGPoint position() const { return position_; }
  void setPosition(Foundation::CGPoint position);
  Foundation::CGPoint anchorPoint() const { return anchorPoint_; }
  void setAnchorPoint(Foundation::CGPoint anchorPoint);
  // The layer's transform (key "transform"); the affine form reads and
  // sets its 2-D part.
  const CATransform3D& transform() const { return transform_; }
  void setTransform(const CATransform3D& transform);
  CGAffineTransform affineTransform() const { return CATransform3DGetAffineTransform(transform_); }
  void setAffineTransform(const CGAffineTransform& transform) {
    setTransform(CATransform3DMakeAffineTransform(transform));
  }
  // The rectangle in the superlayer's coordinates: the bounds placed with
  // their anchor point at the position (the transform is not applied).
  Foundation::CGRect frame() const;
  // Sets the bounds' size and the position for that rectangle.
  void setFrame(Foundation::CGRect frame);
  // Whether the sublayers' geometry runs top down (recorded only).
  bool isGeometryFlipped() const { return geometryFlipped_; }
  void setGeometryFlipped(bool value) { geometryFlipped_ = value; }
  CAAutoresizingMask autoresizingMask() const { return autoresizingMask_; }
  void setAutoresizingMask(CAAutoresizingMask mask) { autoresizingMask_ = mask; }

  // --- Appearance -------------------------------------------------------------
  float opacity() const { return opacity_; }
  void setOpacity(float opacity);
  bool isHidden() const { return hidden_; }
  void setHidden(bool hidden);
  const std::optional<CGColor>& backgroundColor() const { return backgroundColor_; }
  void setBackgroundColor(std::optional<CGColor> color);
  const std::optional<CGColor>& borderColor() const { return borderColor_; }
  void setBorderColor(std::optional<CGColor> color);
  CGFloat borderWidth() const { return borderWidth_; }
  void setBorderWidth(CGFloat width);
  CGFloat cornerRadius() const { return cornerRadius_; }
  void setCornerRadius(CGFloat radius);
  bool masksToBounds() const { return masksToBounds_; }
  void setMasksToBounds(bool value) { masksToBounds_ = value; }
  const std::shared_ptr<CALayer>& mask() const { return mask_; }
  void setMask(std::shared_ptr<CALayer> mask) { mask_ = std::move(mask); }
  // The filters applied to what lies behind the layer, in order (a blur of
  // the content behind a panel); none by default.
  const std::vector<CIFilterRecord>& backgroundFilters() const { return backgroundFilters_; }
  void setBackgroundFilters(std::vector<CIFilterRecord> filters) { backgroundFilters_ = std::move(filters); }

  // --- The tree ----------------------------------------------------------------
  std::shared_ptr<CALayer> superlayer() const { return superlayer_.lock(); }
  const std::vector<std::shared_ptr<CALayer>>& sublayers() const { return sublayers_; }
  // Adds `layer` on top of the sublayers (taking it from its old superlayer).
  void addSublayer(const std::shared_ptr<CALayer>& layer);
  void insertSublayer(const std::shared_ptr<CALayer>& layer, std::size_t index);
  void removeFromSuperlayer();

  std::shared_ptr<CALayerDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(const std::shared_ptr<CALayerDelegate>& delegate) { delegate_ = delegate; }

  // --- Animations -----------------------------------------------------------------
  // Adds a copy of `animation` under `key` (an empty key: one of its own),
  // replacing (and stopping, not finished) one under the same key. Its
  // begin time becomes now when it is 0; it completes after its duration
  // through the installed animation timer.
  void addAnimation(const std::shared_ptr<CAAnimation>& animation, std::optional<std::string> key = std::nullopt);
  std::shared_ptr<CAAnimation> animationForKey(std::string_view key) const;
  std::vector<std::string> animationKeys() const;
  // Stops the animation (its delegate hears "not finished"). An animation
  // stopped before its start was told is never told it started.
  void removeAnimationForKey(std::string_view key);
  void removeAllAnimations();

  // A copy of this layer (without sublayers, mask or animations) holding
  // the values its running animations give at the current media time.
  std::shared_ptr<CALayer> presentation() const;

  // --- Values by key --------------------------------------------------------------
  // The value of an animatable property by its key ("opacity", "position",
  // "bounds", "anchorPoint", "backgroundColor", "borderColor",
  // "borderWidth", "cornerRadius", "hidden", "transform"; subclasses add
  // theirs); nil for an unknown key.
  virtual CAValue valueForKey(std::string_view key) const;
  // Sets it (a value of another kind is ignored); returns whether the key
  // is one of the layer's.
  virtual bool setValueForKey(std::string_view key, const CAValue& value);

 protected:
  // Called by each property setter after the model value changed: adds the
  // implicit animation the transaction and the delegate ask for.
  void didChange(std::string_view key, const CAValue& oldValue);
  // Makes an empty layer of this class for `presentation`.
  virtual std::shared_ptr<CALayer> makeEmptyCopy() const { return std::make_shared<CALayer>(); }
  // Copies this layer's own properties into `copy` (a subclass adds its own).
  virtual void copyPropertiesTo(CALayer& copy) const;

 private:
  struct Running {
    std::string key;
    std::shared_ptr<CAAnimation> animation;
    double begin = 0;
    double duration = 0;
    AnimationTimer::Token token = 0;
    std::shared_ptr<AnimationTimer> timer;
    // Ran to its end and kept: its delegate heard the stop already.
    bool completed = false;
  };
  void animationCompleted(const std::shared_ptr<CAAnimation>& animation);
  static void stop(Running running, bool finished);

  std::optional<std::string> name_;
  Foundation::CGRect bounds_;
  Foundation::CGPoint position_;
  Foundation::CGPoint anchorPoint_{0.5, 0.5};
  CATransform3D transform_;
  CAAutoresizingMask autoresizingMask_;
  bool geometryFlipped_ = false;
  float opacity_ = 1;
  bool hidden_ = false;
  std::optional<CGColor> backgroundColor_;
  std::optional<CGColor> borderColor_;
  CGFloat borderWidth_ = 0;
  CGFloat cornerRadius_ = 0;
  std::vector<CIFilterRecord> backgroundFilters_;
  bool masksToBounds_ = false;
  std::shared_ptr<CALayer> mask_;
  std::weak_ptr<CALayer> superlayer_;
  std::vector<std::shared_ptr<CALayer>> sublayers_;
  std::weak_ptr<CALayerDelegate> delegate_;
  std::vector<Running> animations_;
  std::uint64_t nextAnimationKey_ = 1;
  // A presentation copy never animates.
  bool isPresentationCopy_ = false;
};

}  // namespace QuartzCore
