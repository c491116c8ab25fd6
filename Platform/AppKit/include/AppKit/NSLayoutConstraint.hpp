#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Foundation/Geometry.hpp"
#include "Foundation/NSObject.hpp"

namespace AppKit {

using Foundation::CGFloat;

class NSLayoutConstraint;
class NSLayoutDimension;
class NSLayoutXAxisAnchor;
class NSLayoutYAxisAnchor;
class NSView;

// The attributes of a constraint (the platform's raw values).
enum class NSLayoutAttribute : std::int64_t {
  notAnAttribute = 0,
  left = 1,
  right = 2,
  top = 3,
  bottom = 4,
  leading = 5,
  trailing = 6,
  width = 7,
  height = 8,
  centerX = 9,
  centerY = 10,
  lastBaseline = 11,
  firstBaseline = 12,
};

// The relations of a constraint (the platform's raw values).
enum class NSLayoutRelation : std::int64_t { lessThanOrEqual = -1, equal = 0, greaterThanOrEqual = 1 };

// A constraint's priority, 1 to 1000.
using NSLayoutPriority = float;
inline constexpr NSLayoutPriority NSLayoutPriorityRequired = 1000;
inline constexpr NSLayoutPriority NSLayoutPriorityDefaultHigh = 750;
inline constexpr NSLayoutPriority NSLayoutPriorityDragThatCanResizeWindow = 510;
inline constexpr NSLayoutPriority NSLayoutPriorityDefaultLow = 250;
inline constexpr NSLayoutPriority NSLayoutPriorityFittingSizeCompression = 50;

// What constraints constrain: a view or a layout guide. It answers its ten
// anchors, names the view its constraints are installed under
// (`layoutOwningView`), and carries associated objects (values attached by
// other code under a key of its own, living as long as the item). Made
// shared (`std::make_shared`); main thread only.
class NSLayoutItem : public Foundation::NSObject {
 public:
  NSLayoutItem() = default;
  ~NSLayoutItem() override = default;

  NSLayoutXAxisAnchor leadingAnchor();
  NSLayoutXAxisAnchor trailingAnchor();
  NSLayoutXAxisAnchor leftAnchor();
  NSLayoutXAxisAnchor rightAnchor();
  NSLayoutYAxisAnchor topAnchor();
  NSLayoutYAxisAnchor bottomAnchor();
  NSLayoutDimension widthAnchor();
  NSLayoutDimension heightAnchor();
  NSLayoutXAxisAnchor centerXAnchor();
  NSLayoutYAxisAnchor centerYAnchor();

  // The view in whose tree the item's constraints live: a view itself, a
  // guide's owning view (nothing for a guide without one). Not handed out:
  // valid only during the caller's own call.
  virtual NSView* layoutOwningView() = 0;

  // The platform's associated objects: `value` is kept under `key` (any
  // address private to the caller) until replaced or the item goes; an
  // empty value removes the entry.
  void setAssociatedObject(const void* key, std::shared_ptr<void> value);
  std::shared_ptr<void> associatedObject(const void* key) const;

  // An owning reference to this item, or nothing while it is not (or no
  // longer) owned by a `std::shared_ptr`.
  std::shared_ptr<NSLayoutItem> sharedItem();

 protected:
  friend class NSLayoutAnchor;
  friend class NSLayoutConstraint;
  // A reference that ends as soon as the item starts to die; available from
  // the constructor on. The most derived class's destructor ends it first
  // (`endLayoutEntries`).
  std::weak_ptr<NSLayoutItem> layoutEntry() { return std::shared_ptr<NSLayoutItem>(liveness_, this); }
  void endLayoutEntries() { liveness_.reset(); }

 private:
  std::shared_ptr<const void> liveness_ = std::make_shared<char>();
  std::map<const void*, std::shared_ptr<void>> associatedObjects_;
};

// An anchor: one attribute of one item, from which constraints are made.
// A plain value that refers to its item weakly.
class NSLayoutAnchor {
 public:
  NSLayoutAttribute attribute() const { return attribute_; }
  // The item, or nothing when it is gone or not owned.
  std::shared_ptr<NSLayoutItem> item() const;
  // Whether the anchor is of `item`.
  bool isOf(const NSLayoutItem& item) const;

 protected:
  NSLayoutAnchor(std::weak_ptr<NSLayoutItem> item, NSLayoutAttribute attribute)
      : item_(std::move(item)), attribute_(attribute) {}
  std::shared_ptr<NSLayoutConstraint> make(NSLayoutRelation relation, const NSLayoutAnchor* other, CGFloat multiplier,
                                           CGFloat constant) const;

 private:
  friend class NSLayoutItem;
  std::weak_ptr<NSLayoutItem> item_;
  NSLayoutAttribute attribute_;
};

// A horizontal position anchor (leading, trailing, left, right, centre x).
class NSLayoutXAxisAnchor : public NSLayoutAnchor {
 public:
  std::shared_ptr<NSLayoutConstraint> constraintEqualToAnchor(const NSLayoutXAxisAnchor& other,
                                                              CGFloat constant = 0) const;
  std::shared_ptr<NSLayoutConstraint> constraintGreaterThanOrEqualToAnchor(const NSLayoutXAxisAnchor& other,
                                                                           CGFloat constant = 0) const;
  std::shared_ptr<NSLayoutConstraint> constraintLessThanOrEqualToAnchor(const NSLayoutXAxisAnchor& other,
                                                                        CGFloat constant = 0) const;

 private:
  friend class NSLayoutItem;
  using NSLayoutAnchor::NSLayoutAnchor;
};

// A vertical position anchor (top, bottom, centre y).
class NSLayoutYAxisAnchor : public NSLayoutAnchor {
 public:
  std::shared_ptr<NSLayoutConstraint> constraintEqualToAnchor(const NSLayoutYAxisAnchor& other,
                                                              CGFloat constant = 0) const;
  std::shared_ptr<NSLayoutConstraint> constraintGreaterThanOrEqualToAnchor(const NSLayoutYAxisAnchor& other,
                                                                           CGFloat constant = 0) const;
  std::shared_ptr<NSLayoutConstraint> constraintLessThanOrEqualToAnchor(const NSLayoutYAxisAnchor& other,
                                                                        CGFloat constant = 0) const;

 private:
  friend class NSLayoutItem;
  using NSLayoutAnchor::NSLayoutAnchor;
};

// A size anchor (width, height): against another dimension (times a
// multiplier, plus a constant) or a constant alone.
class NSLayoutDimension : public NSLayoutAnchor {
 public:
  std::shared_ptr<NSLayoutConstraint> constraintEqualToAnchor(const NSLayoutDimension& other, CGFloat multiplier = 1,
                                                              CGFloat constant = 0) const;
  std::shared_ptr<NSLayoutConstraint> constraintGreaterThanOrEqualToAnchor(const NSLayoutDimension& other,
                                                                           CGFloat multiplier = 1,
                                                                           CGFloat constant = 0) const;
  std::shared_ptr<NSLayoutConstraint> constraintLessThanOrEqualToAnchor(const NSLayoutDimension& other,
                                                                        CGFloat multiplier = 1,
                                                                        CGFloat constant = 0) const;
  std::shared_ptr<NSLayoutConstraint> constraintEqualToConstant(CGFloat constant) const;
  std::shared_ptr<NSLayoutConstraint> constraintGreaterThanOrEqualToConstant(CGFloat constant) const;
  std::shared_ptr<NSLayoutConstraint> constraintLessThanOrEqualToConstant(CGFloat constant) const;

 private:
  friend class NSLayoutItem;
  using NSLayoutAnchor::NSLayoutAnchor;
};

// A constraint as a record (no layout solver): first item and attribute,
// relation, optional second item and attribute, multiplier, a constant that
// may change, a priority, an identifier, and whether it is active. Active
// means installed: activation puts it into the `constraints` of the
// nearest common ancestor of its items' views (the first item's own view
// when there is no second item); deactivation takes it out. Activating a
// constraint whose items share no ancestor raises "NSGenericException", as
// the platform does. Items are held weakly; the view that holds a
// constraint keeps it. Made shared; main thread only.
class NSLayoutConstraint : public std::enable_shared_from_this<NSLayoutConstraint> {
 public:
  // The platform's general initialiser; `secondItem` may be null.
  static std::shared_ptr<NSLayoutConstraint> constraintWithItem(NSLayoutItem& firstItem,
                                                                NSLayoutAttribute firstAttribute,
                                                                NSLayoutRelation relation, NSLayoutItem* secondItem,
                                                                NSLayoutAttribute secondAttribute, CGFloat multiplier,
                                                                CGFloat constant);

  // The items, or nothing when gone or not owned.
  std::shared_ptr<NSLayoutItem> firstItem() const;
  std::shared_ptr<NSLayoutItem> secondItem() const;
  bool firstItemIs(const NSLayoutItem& item) const;
  bool secondItemIs(const NSLayoutItem& item) const;
  bool hasSecondItem() const { return hasSecondItem_; }
  NSLayoutAttribute firstAttribute() const { return firstAttribute_; }
  NSLayoutAttribute secondAttribute() const { return secondAttribute_; }
  NSLayoutRelation relation() const { return relation_; }
  CGFloat multiplier() const { return multiplier_; }
  CGFloat constant() const { return constant_; }
  void setConstant(CGFloat constant) { constant_ = constant; }
  NSLayoutPriority priority() const { return priority_; }
  void setPriority(NSLayoutPriority priority) { priority_ = priority; }
  const std::optional<std::string>& identifier() const { return identifier_; }
  void setIdentifier(std::optional<std::string> identifier) { identifier_ = std::move(identifier); }

  bool isActive() const;
  // Installs it on the nearest common ancestor, or takes it out.
  void setActive(bool active);
  // The view it is installed on, or nothing while inactive.
  std::shared_ptr<NSView> installedView() const;

  // Activates (deactivates) each constraint in order.
  static void activateConstraints(const std::vector<std::shared_ptr<NSLayoutConstraint>>& constraints);
  static void deactivateConstraints(const std::vector<std::shared_ptr<NSLayoutConstraint>>& constraints);

  // How many batch activations ran (`activateConstraints`), for tests that
  // check that a layout is activated in one call.
  static std::uint64_t activationBatchCount();

 private:
  friend class NSView;
  NSLayoutConstraint() = default;

  std::weak_ptr<NSLayoutItem> first_;
  std::weak_ptr<NSLayoutItem> second_;
  bool hasSecondItem_ = false;
  NSLayoutAttribute firstAttribute_ = NSLayoutAttribute::notAnAttribute;
  NSLayoutAttribute secondAttribute_ = NSLayoutAttribute::notAnAttribute;
  NSLayoutRelation relation_ = NSLayoutRelation::equal;
  CGFloat multiplier_ = 1;
  CGFloat constant_ = 0;
  NSLayoutPriority priority_ = NSLayoutPriorityRequired;
  std::optional<std::string> identifier_;
  // The view that holds it (a weak entry; empty while inactive).
  std::weak_ptr<NSLayoutItem> holder_;
};

}  // namespace AppKit
