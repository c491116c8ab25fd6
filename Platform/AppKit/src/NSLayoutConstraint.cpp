/*
 * Makes layout constraints between item attributes and installs them in views. Anchors pair a weak
 * item entry with an attribute and funnel into make(), which calls constraintWithItem. The result
 * stays inactive until setActive finds the nearest view that holds both items and adds the
 * constraint there. Constraints refer to their items and holder weakly, so each use has to cope
 * with one that is gone.
 */
#include "AppKit/NSLayoutConstraint.hpp"

#include <fmt/format.h>

#include "AppKit/NSView.hpp"
#include "Dispatch/DispatchQueue.hpp"
#include "Dispatch/MainThreadPrecondition.hpp"
#include "Foundation/FatalError.hpp"
#include "Foundation/NSException.hpp"

namespace AppKit {

namespace {

// Null in two cases: the entry has expired, or no shared_ptr owns the item, since sharedItem goes
// through weak_from_this.
std::shared_ptr<NSLayoutItem> ownedItem(const std::weak_ptr<NSLayoutItem>& entry) {
  auto alive = entry.lock();
  return alive ? alive->sharedItem() : nullptr;
}

std::uint64_t& batchCount() {
  static std::uint64_t count = 0;  // main thread only
  return count;
}

}  // namespace

// --- NSLayoutItem -------------------------------------------------------------------

NSLayoutXAxisAnchor NSLayoutItem::leadingAnchor() { return {layoutEntry(), NSLayoutAttribute::leading}; }
NSLayoutXAxisAnchor NSLayoutItem::trailingAnchor() { return {layoutEntry(), NSLayoutAttribute::trailing}; }
NSLayoutXAxisAnchor NSLayoutItem::leftAnchor() { return {layoutEntry(), NSLayoutAttribute::left}; }
NSLayoutXAxisAnchor NSLayoutItem::rightAnchor() { return {layoutEntry(), NSLayoutAttribute::right}; }
NSLayoutYAxisAnchor NSLayoutItem::topAnchor() { return {layoutEntry(), NSLayoutAttribute::top}; }
NSLayoutYAxisAnchor NSLayoutItem::bottomAnchor() { return {layoutEntry(), NSLayoutAttribute::bottom}; }
// Sizes get a dimension anchor, which unlike the axis anchors can also be held to a plain constant
// or scaled by a multiplier.
NSLayoutDimension NSLayoutItem::widthAnchor() { return {layoutEntry(), NSLayoutAttribute::width}; }
NSLayoutDimension NSLayoutItem::heightAnchor() { return {layoutEntry(), NSLayoutAttribute::height}; }
NSLayoutXAxisAnchor NSLayoutItem::centerXAnchor() { return {layoutEntry(), NSLayoutAttribute::centerX}; }
NSLayoutYAxisAnchor NSLayoutItem::centerYAnchor() { return {layoutEntry(), NSLayoutAttribute::centerY}; }

// Keys are compared by address, not by what they point to. A null value removes the entry, so a
// null from associatedObject means that nothing is set.
void NSLayoutItem::setAssociatedObject(const void* key, std::shared_ptr<void> value) {
  Dispatch::preconditionMainThread("NSLayoutConstraint");
  if (!value) {
    associatedObjects_.erase(key);
    return;
  }
  associatedObjects_.insert_or_assign(key, std::move(value));
}

std::shared_ptr<void> NSLayoutItem::associatedObject(const void* key) const {
  Dispatch::preconditionMainThread("NSLayoutConstraint");
  auto it = associatedObjects_.find(key);
  return it == associatedObjects_.end() ? nullptr : it->second;
}

// weak_from_this gives null for an item that no shared_ptr owns, where shared_from_this would
// throw.
std::shared_ptr<NSLayoutItem> NSLayoutItem::sharedItem() {
  return std::dynamic_pointer_cast<NSLayoutItem>(weak_from_this().lock());
}

// --- Anchors -------------------------------------------------------------------------

std::shared_ptr<NSLayoutItem> NSLayoutAnchor::item() const { return ownedItem(item_); }

bool NSLayoutAnchor::isOf(const NSLayoutItem& item) const {
  // The entry is locked before the addresses are compared, as a new item could sit at the address
  // of one that is gone.
  auto alive = item_.lock();
  return alive && alive.get() == &item;
}

std::shared_ptr<NSLayoutConstraint> NSLayoutAnchor::make(NSLayoutRelation relation, const NSLayoutAnchor* other,
                                                         CGFloat multiplier, CGFloat constant) const {
  Dispatch::preconditionMainThread("NSLayoutConstraint");
  auto first = item_.lock();
  // An anchor that outlived its item ends the process here instead of giving a null constraint
  // that callers would have to check for.
  if (!first) Foundation::fatalError("A constraint's anchor belongs to an item that is gone");
  NSLayoutItem* second = nullptr;
  // Keeps the locked entry until constraintWithItem has used the raw pointer taken from it.
  // Without another anchor both stay null and the constraint has a single item.
  std::shared_ptr<NSLayoutItem> secondAlive;
  if (other) {
    secondAlive = other->item_.lock();
    if (!secondAlive) Foundation::fatalError("A constraint's anchor belongs to an item that is gone");
    second = secondAlive.get();
  }
  return NSLayoutConstraint::constraintWithItem(*first, attribute_, relation, second,
                                                other ? other->attribute_ : NSLayoutAttribute::notAnAttribute,
                                                multiplier, constant);
}

// Each axis type accepts only anchors of its own type, so tying a leading edge to a top edge does
// not compile. The multiplier is fixed at 1, as positions are only offset.
#define TOLVANE_AXIS_ANCHOR(Type)                                                                                     \
  std::shared_ptr<NSLayoutConstraint> Type::constraintEqualToAnchor(const Type& other, CGFloat constant) const {      \
    return make(NSLayoutRelation::equal, &other, 1, constant);                                                        \
  }                                                                                                                   \
  std::shared_ptr<NSLayoutConstraint> Type::constraintGreaterThanOrEqualToAnchor(const Type& other, CGFloat constant) \
      const {                                                                                                         \
    return make(NSLayoutRelation::greaterThanOrEqual, &other, 1, constant);                                           \
  }                                                                                                                   \
  std::shared_ptr<NSLayoutConstraint> Type::constraintLessThanOrEqualToAnchor(const Type& other, CGFloat constant)    \
      const {                                                                                                         \
    return make(NSLayoutRelation::lessThanOrEqual, &other, 1, constant);                                              \
  }
TOLVANE_AXIS_ANCHOR(NSLayoutXAxisAnchor)
TOLVANE_AXIS_ANCHOR(NSLayoutYAxisAnchor)
#undef TOLVANE_AXIS_ANCHOR

std::shared_ptr<NSLayoutConstraint> NSLayoutDimension::constraintEqualToAnchor(const NSLayoutDimension& other,
                                                                               CGFloat multiplier,
                                                                               CGFloat constant) const {
  // Reads as this = multiplier * other + constant: with 0.5 and 10, an item tied to one 200 wide
  // is to be 110 wide.
  return make(NSLayoutRelation::equal, &other, multiplier, constant);
}
std::shared_ptr<NSLayoutConstraint> NSLayoutDimension::constraintGreaterThanOrEqualToAnchor(
    const NSLayoutDimension& other, CGFloat multiplier, CGFloat constant) const {
  return make(NSLayoutRelation::greaterThanOrEqual, &other, multiplier, constant);
}
std::shared_ptr<NSLayoutConstraint> NSLayoutDimension::constraintLessThanOrEqualToAnchor(const NSLayoutDimension& other,
                                                                                         CGFloat multiplier,
                                                                                         CGFloat constant) const {
  return make(NSLayoutRelation::lessThanOrEqual, &other, multiplier, constant);
}
std::shared_ptr<NSLayoutConstraint> NSLayoutDimension::constraintEqualToConstant(CGFloat constant) const {
  // Without a second item the multiplier of 1 has nothing to scale, and the constant is the size
  // itself.
  return make(NSLayoutRelation::equal, nullptr, 1, constant);
}
std::shared_ptr<NSLayoutConstraint> NSLayoutDimension::constraintGreaterThanOrEqualToConstant(CGFloat constant) const {
  return make(NSLayoutRelation::greaterThanOrEqual, nullptr, 1, constant);
}
std::shared_ptr<NSLayoutConstraint> NSLayoutDimension::constraintLessThanOrEqualToConstant(CGFloat constant) const {
  return make(NSLayoutRelation::lessThanOrEqual, nullptr, 1, constant);
}

// --- NSLayoutConstraint ------------------------------------------------------------------

std::shared_ptr<NSLayoutConstraint> NSLayoutConstraint::constraintWithItem(
    NSLayoutItem& firstItem, NSLayoutAttribute firstAttribute, NSLayoutRelation relation, NSLayoutItem* secondItem,
    NSLayoutAttribute secondAttribute, CGFloat multiplier, CGFloat constant) {
  Dispatch::preconditionMainThread("NSLayoutConstraint");
  std::shared_ptr<NSLayoutConstraint> constraint(new NSLayoutConstraint);
  constraint->first_ = firstItem.layoutEntry();
  if (secondItem) {
    constraint->second_ = secondItem->layoutEntry();
    // Remembers that a second item was given even after its weak entry expires, so setActive can
    // tell an item that is gone from one that never was.
    constraint->hasSecondItem_ = true;
  }
  constraint->firstAttribute_ = firstAttribute;
  // A second attribute passed without a second item is discarded.
  constraint->secondAttribute_ = secondItem ? secondAttribute : NSLayoutAttribute::notAnAttribute;
  constraint->relation_ = relation;
  constraint->multiplier_ = multiplier;
  constraint->constant_ = constant;
  return constraint;
}

std::shared_ptr<NSLayoutItem> NSLayoutConstraint::firstItem() const { return ownedItem(first_); }
std::shared_ptr<NSLayoutItem> NSLayoutConstraint::secondItem() const { return ownedItem(second_); }

bool NSLayoutConstraint::firstItemIs(const NSLayoutItem& item) const {
  auto alive = first_.lock();
  return alive && alive.get() == &item;
}

bool NSLayoutConstraint::secondItemIs(const NSLayoutItem& item) const {
  auto alive = second_.lock();
  return alive && alive.get() == &item;
}

// There is no separate flag: a constraint is active while the entry of the view that holds it is
// alive, so it turns inactive by itself when that view goes.
bool NSLayoutConstraint::isActive() const { return !holder_.expired(); }

// Null while the constraint is inactive, and also when no shared_ptr owns the holding view.
std::shared_ptr<NSView> NSLayoutConstraint::installedView() const {
  auto alive = holder_.lock();
  return alive ? std::dynamic_pointer_cast<NSView>(alive->sharedItem()) : nullptr;
}

void NSLayoutConstraint::setActive(bool active) {
  Dispatch::preconditionMainThread("NSLayoutConstraint");
  // A repeated call does nothing, so an active constraint is not added to a view twice.
  if (active == isActive()) return;
  if (!active) {
    auto alive = holder_.lock();
    if (alive) static_cast<NSView*>(alive->layoutOwningView())->removeConstraint(shared_from_this());
    return;
  }
  auto first = first_.lock();
  auto second = second_.lock();
  NSView* firstView = first ? first->layoutOwningView() : nullptr;
  NSView* secondView = second ? second->layoutOwningView() : nullptr;
  NSView* holder = nullptr;
  // A constraint made with two items needs a view for both. If the second is gone, holder stays
  // null and the exception below follows, and the constraint is not treated as one with a single
  // item.
  if (firstView && (!hasSecondItem_ || secondView)) {
    if (!hasSecondItem_) {
      holder = firstView;
    } else {
      // Climbs from the first view to the nearest one that contains the second. For siblings A and
      // B in P, A does not contain B but P does, so P holds the constraint; if B lies inside A, A
      // holds it.
      for (auto* v = firstView; v; v = v->superviewPointer()) {
        if (secondView->isDescendantOf(*v)) {
          holder = v;
          break;
        }
      }
    }
  }
  if (!holder) {
    // Raised before any view is touched, so the constraint stays inactive.
    Foundation::NSException::raise(
        "NSGenericException",
        "Unable to activate constraint because its items have no common ancestor; they are in different view "
        "hierarchies (or not in a view at all).");
  }
  holder->addConstraint(shared_from_this());
}

void NSLayoutConstraint::activateConstraints(const std::vector<std::shared_ptr<NSLayoutConstraint>>& constraints) {
  Dispatch::preconditionMainThread("NSLayoutConstraint");
  // Counts calls, not constraints: a list of five adds 1, and so does an empty one. Direct
  // setActive calls and deactivations are not counted.
  ++batchCount();
  for (const auto& constraint : constraints) {
    // Null entries are skipped. If one constraint raises, those before it stay active and those
    // after it are not reached.
    if (constraint) constraint->setActive(true);
  }
}

void NSLayoutConstraint::deactivateConstraints(const std::vector<std::shared_ptr<NSLayoutConstraint>>& constraints) {
  Dispatch::preconditionMainThread("NSLayoutConstraint");
  for (const auto& constraint : constraints) {
    if (constraint) constraint->setActive(false);
  }
}

std::uint64_t NSLayoutConstraint::activationBatchCount() { return batchCount(); }

}  // namespace AppKit
