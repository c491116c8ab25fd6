/*
 * Turns short calls in a layout closure into Auto Layout constraints between one bound item and
 * others. Single-attribute builders work out the constant and the relation, then pass through
 * `finish`, which configures, collects and records; pairs, sizes and pins build several
 * constraints at once and only collect them. Everything comes back inactive: the caller reads the
 * collected list after the closure has run and activates it in one batch. `LayoutDimension` stands
 * apart and makes constraints for one size anchor without any list.
 */
#pragma once

#include <cassert>
#include <cstdint>
#include <functional>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include "AppKit/NSLayoutConstraint.hpp"
#include "TolvaneSharedUI/ConstraintRecord.hpp"
#include "TolvaneSharedUI/PlatformView.hpp"

namespace tolvane::SharedUI {

using Foundation::CGFloat;

// Which edges `ViewLayout::edgeConstraints` makes.
enum class LayoutAxis : std::uint8_t { both, horizontal, vertical };

// The edge or edges a padding applies to. Compared by raw value, never by
// set membership: a value that combines bits (3, say) names no edge.
struct PaddingOption {
  // Each factory below has a value of its own, and `all` is no union of the others: a list holding
  // only `all` does not answer to `top`.
  std::int64_t rawValue = 0;
  static constexpr PaddingOption top() { return {1}; }
  static constexpr PaddingOption bottom() { return {2}; }
  static constexpr PaddingOption left() { return {4}; }
  static constexpr PaddingOption right() { return {8}; }
  static constexpr PaddingOption horizontal() { return {16}; }
  static constexpr PaddingOption vertical() { return {32}; }
  static constexpr PaddingOption all() { return {64}; }
  // Compares `rawValue`; the lookups in `ViewLayout::pin` rest on this exact match.
  friend constexpr bool operator==(PaddingOption, PaddingOption) = default;
};

// An inset in points for the edges of `option`.
struct Padding {
  // Positive values move the edge inwards; `pin` negates the inset itself for the right and bottom
  // edges.
  CGFloat constant = 0;
  // Left at its default, the raw value is 0, which equals none of the named options, so `pin`
  // passes over such a padding.
  PaddingOption option;
  bool operator==(const Padding&) const = default;
};

// One size anchor, from which inactive constraints are made that are
// neither collected nor recorded; each runs `configure` before it is
// returned.
struct LayoutDimension {
  using Configure = std::function<void(AppKit::NSLayoutConstraint&)>;
  // The left-hand side of every relation made below.
  AppKit::NSLayoutDimension dimension;

  // Gives dimension = other × multiplier + constant. With other at 200, a multiplier of 0.5 and a
  // constant of 10 the result is 110.
  NSLayoutConstraintPointer equalTo(const AppKit::NSLayoutDimension& other, CGFloat multiplier = 1,
                                    CGFloat constant = 0, const Configure& configure = {}) const {
    return configured(dimension.constraintEqualToAnchor(other, multiplier, constant), configure);
  }
  NSLayoutConstraintPointer greaterThanOrEqualTo(const AppKit::NSLayoutDimension& other, CGFloat multiplier = 1,
                                                 CGFloat constant = 0, const Configure& configure = {}) const {
    return configured(dimension.constraintGreaterThanOrEqualToAnchor(other, multiplier, constant), configure);
  }
  NSLayoutConstraintPointer lessThanOrEqualTo(const AppKit::NSLayoutDimension& other, CGFloat multiplier = 1,
                                              CGFloat constant = 0, const Configure& configure = {}) const {
    return configured(dimension.constraintLessThanOrEqualToAnchor(other, multiplier, constant), configure);
  }
  // A lone number is a fixed size in points, not a multiplier: `equalTo(0.5)` asks for half a
  // point.
  NSLayoutConstraintPointer equalTo(CGFloat constant, const Configure& configure = {}) const {
    return configured(dimension.constraintEqualToConstant(constant), configure);
  }
  NSLayoutConstraintPointer greaterThanOrEqualTo(CGFloat constant, const Configure& configure = {}) const {
    return configured(dimension.constraintGreaterThanOrEqualToConstant(constant), configure);
  }
  NSLayoutConstraintPointer lessThanOrEqualTo(CGFloat constant, const Configure& configure = {}) const {
    return configured(dimension.constraintLessThanOrEqualToConstant(constant), configure);
  }

 private:
  // Shared last step of the methods above. The constraint is still inactive when `configure` sees
  // it, so a priority can be lowered here before activation.
  static NSLayoutConstraintPointer configured(NSLayoutConstraintPointer constraint, const Configure& configure) {
    // The default argument is an empty function; calling one throws `std::bad_function_call`,
    // hence the test.
    if (configure) configure(*constraint);
    return constraint;
  }
};

// The builder that a layout closure receives: bound to one item (the first
// item of every constraint it makes), it collects the constraints made
// through it in creation order and activates none. The single-attribute
// builders also write their constraint into the item's record slot
// (`ConstraintRecord.hpp`) when the item is a view or a guide. Lives for
// one run of a builder closure; main thread only.
//
// How a builder's constant enters its constraint: item = other + constant,
// except that `trailing`'s item form (equal and greater or equal) negates
// it, so a positive value insets the trailing edge. The item forms of
// `left`, `right`, `top` and `bottom` with an inequality, `trailing` with
// less or equal, and `centerX` with any relation are made with constant 0
// (callers pass 0 there; another value stops a debug build). The item form
// of `right` writes no record slot.
template <Layoutable T>
class ViewLayout {
 public:
  using Axis = LayoutAxis;
  using Relation = AppKit::NSLayoutRelation;
  using Configure = std::function<void(AppKit::NSLayoutConstraint&)>;
  using Attribute = AppKit::NSLayoutAttribute;

  // Keeps a reference and no ownership, so the item must outlive the layout.
  explicit ViewLayout(T& layoutable) : layoutable_(layoutable) {}

  T& layoutable() const { return layoutable_; }
  // A reference to the live list: it grows with later builder calls and ends with the layout. A
  // caller that needs the constraints afterwards has to copy it, as the entry points do by
  // returning `Constraints` by value.
  const Constraints& constraints() const { return constraints_; }

  // Runs `configure` on a constraint made elsewhere and appends it (not
  // recorded).
  void add(const NSLayoutConstraintPointer& constraint, const Configure& configure = {}) {
    // Dereferences the pointer, so a constraint passed together with a `configure` must not be
    // null.
    if (configure) configure(*constraint);
    // Meant for constraints that are not yet in the list, such as those of `LayoutDimension` or
    // `edgeConstraints`. One returned by a builder like `left` is already there and would be
    // listed twice.
    constraints_.push_back(constraint);
  }

  // --- Attribute builders (item form, anchor form) ---------------------------------

  template <Layoutable O>
  NSLayoutConstraintPointer left(O& other, CGFloat constant = 0, Relation relation = Relation::equal,
                                 const Configure& configure = {}) {
    // The three rules stand for equal, greater or equal, and less or equal, in that order.
    // `left(other, 12)` gives left = other.left + 12, while an inequality in this form takes 0.
    return single(Attribute::left, layoutable_.leftAnchor(), other.leftAnchor(), relation,
                  itemConstant(constant, relation, Rule::plus, Rule::open, Rule::open), true, configure);
  }
  // The anchor forms skip `itemConstant`: the constant enters with its own sign for every
  // relation. An inequality with an offset, such as left ≥ other.left + 12, is therefore written
  // with the anchor.
  NSLayoutConstraintPointer left(const AppKit::NSLayoutXAxisAnchor& anchor, CGFloat constant = 0,
                                 Relation relation = Relation::equal, const Configure& configure = {}) {
    return single(Attribute::left, layoutable_.leftAnchor(), anchor, relation, constant, true, configure);
  }
  // The constant is added, not turned into an inset: 12 points inside the other item's right edge
  // is `right(other, -12)`. The `false` below skips the record, so a constraint already in the
  // `right` slot stays there.
  template <Layoutable O>
  NSLayoutConstraintPointer right(O& other, CGFloat constant = 0, Relation relation = Relation::equal,
                                  const Configure& configure = {}) {
    return single(Attribute::right, layoutable_.rightAnchor(), other.rightAnchor(), relation,
                  itemConstant(constant, relation, Rule::plus, Rule::open, Rule::open), false, configure);
  }
  // Unlike the item form this one is recorded, so code that later reads the `right` slot depends
  // on which of the two forms was used.
  NSLayoutConstraintPointer right(const AppKit::NSLayoutXAxisAnchor& anchor, CGFloat constant = 0,
                                  Relation relation = Relation::equal, const Configure& configure = {}) {
    return single(Attribute::right, layoutable_.rightAnchor(), anchor, relation, constant, true, configure);
  }
  template <Layoutable O>
  NSLayoutConstraintPointer top(O& other, CGFloat constant = 0, Relation relation = Relation::equal,
                                const Configure& configure = {}) {
    return single(Attribute::top, layoutable_.topAnchor(), other.topAnchor(), relation,
                  itemConstant(constant, relation, Rule::plus, Rule::open, Rule::open), true, configure);
  }
  NSLayoutConstraintPointer top(const AppKit::NSLayoutYAxisAnchor& anchor, CGFloat constant = 0,
                                Relation relation = Relation::equal, const Configure& configure = {}) {
    return single(Attribute::top, layoutable_.topAnchor(), anchor, relation, constant, true, configure);
  }
  // Y anchors grow downwards, so a positive constant puts the bottom edge below the other's.
  // `bottom(other, -12)` is the 12-point inset.
  template <Layoutable O>
  NSLayoutConstraintPointer bottom(O& other, CGFloat constant = 0, Relation relation = Relation::equal,
                                   const Configure& configure = {}) {
    return single(Attribute::bottom, layoutable_.bottomAnchor(), other.bottomAnchor(), relation,
                  itemConstant(constant, relation, Rule::plus, Rule::open, Rule::open), true, configure);
  }
  NSLayoutConstraintPointer bottom(const AppKit::NSLayoutYAxisAnchor& anchor, CGFloat constant = 0,
                                   Relation relation = Relation::equal, const Configure& configure = {}) {
    return single(Attribute::bottom, layoutable_.bottomAnchor(), anchor, relation, constant, true, configure);
  }
  // Takes a constant with every relation: `leading(other, 8, Relation::greaterThanOrEqual)` gives
  // leading ≥ other.leading + 8.
  template <Layoutable O>
  NSLayoutConstraintPointer leading(O& other, CGFloat constant = 0, Relation relation = Relation::equal,
                                    const Configure& configure = {}) {
    return single(Attribute::leading, layoutable_.leadingAnchor(), other.leadingAnchor(), relation,
                  itemConstant(constant, relation, Rule::plus, Rule::plus, Rule::plus), true, configure);
  }
  NSLayoutConstraintPointer leading(const AppKit::NSLayoutXAxisAnchor& anchor, CGFloat constant = 0,
                                    Relation relation = Relation::equal, const Configure& configure = {}) {
    return single(Attribute::leading, layoutable_.leadingAnchor(), anchor, relation, constant, true, configure);
  }
  // Sign differs from the other item forms: `trailing(other, 12)` gives trailing = other.trailing
  // - 12, an inset.
  template <Layoutable O>
  NSLayoutConstraintPointer trailing(O& other, CGFloat constant = 0, Relation relation = Relation::equal,
                                     const Configure& configure = {}) {
    return single(Attribute::trailing, layoutable_.trailingAnchor(), other.trailingAnchor(), relation,
                  itemConstant(constant, relation, Rule::minus, Rule::minus, Rule::open), true, configure);
  }
  // No negation here: `trailing(other.trailingAnchor(), 12)` ends 12 points past the anchor, so
  // swapping one form for the other means flipping the sign of the constant.
  NSLayoutConstraintPointer trailing(const AppKit::NSLayoutXAxisAnchor& anchor, CGFloat constant = 0,
                                     Relation relation = Relation::equal, const Configure& configure = {}) {
    return single(Attribute::trailing, layoutable_.trailingAnchor(), anchor, relation, constant, true, configure);
  }
  // Every relation has the `open` rule, so this form only centres exactly. An offset from the
  // centre goes through the anchor form, or through `centerY`'s item form on the other axis.
  template <Layoutable O>
  NSLayoutConstraintPointer centerX(O& other, CGFloat constant = 0, Relation relation = Relation::equal,
                                    const Configure& configure = {}) {
    return single(Attribute::centerX, layoutable_.centerXAnchor(), other.centerXAnchor(), relation,
                  itemConstant(constant, relation, Rule::open, Rule::open, Rule::open), true, configure);
  }
  NSLayoutConstraintPointer centerX(const AppKit::NSLayoutXAxisAnchor& anchor, CGFloat constant = 0,
                                    Relation relation = Relation::equal, const Configure& configure = {}) {
    return single(Attribute::centerX, layoutable_.centerXAnchor(), anchor, relation, constant, true, configure);
  }
  // All three rules are `plus`, so unlike `centerX` an offset works here: `centerY(other, 5)` sits
  // 5 points lower than the other's centre.
  template <Layoutable O>
  NSLayoutConstraintPointer centerY(O& other, CGFloat constant = 0, Relation relation = Relation::equal,
                                    const Configure& configure = {}) {
    return single(Attribute::centerY, layoutable_.centerYAnchor(), other.centerYAnchor(), relation,
                  itemConstant(constant, relation, Rule::plus, Rule::plus, Rule::plus), true, configure);
  }
  NSLayoutConstraintPointer centerY(const AppKit::NSLayoutYAxisAnchor& anchor, CGFloat constant = 0,
                                    Relation relation = Relation::equal, const Configure& configure = {}) {
    return single(Attribute::centerY, layoutable_.centerYAnchor(), anchor, relation, constant, true, configure);
  }

  // Width and height: another item's (× multiplier + constant), a
  // dimension's (the same), or a constant.
  template <Layoutable O>
  NSLayoutConstraintPointer width(O& other, CGFloat multiplier = 1, CGFloat constant = 0,
                                  Relation relation = Relation::equal, const Configure& configure = {}) {
    // Delegates to the overload for a dimension and does no collecting of its own; otherwise the
    // constraint would be listed twice.
    return width(other.widthAnchor(), multiplier, constant, relation, configure);
  }
  NSLayoutConstraintPointer width(const AppKit::NSLayoutDimension& dimension, CGFloat multiplier = 1,
                                  CGFloat constant = 0, Relation relation = Relation::equal,
                                  const Configure& configure = {}) {
    return finish(Attribute::width,
                  dimensionConstraint(layoutable_.widthAnchor(), &dimension, relation, multiplier, constant), true,
                  configure);
  }
  // A plain number lands here and not in the template above, since `Layoutable` demands a class
  // type. `width(100)` is a size of 100 points, whereas in `width(other, 100)` the number is a
  // multiplier.
  NSLayoutConstraintPointer width(CGFloat constant, Relation relation = Relation::equal,
                                  const Configure& configure = {}) {
    // The null pointer selects the constant branch of `dimensionConstraint`, where the multiplier
    // of 1 goes unused.
    return finish(Attribute::width, dimensionConstraint(layoutable_.widthAnchor(), nullptr, relation, 1, constant),
                  true, configure);
  }
  template <Layoutable O>
  NSLayoutConstraintPointer height(O& other, CGFloat multiplier = 1, CGFloat constant = 0,
                                   Relation relation = Relation::equal, const Configure& configure = {}) {
    return height(other.heightAnchor(), multiplier, constant, relation, configure);
  }
  NSLayoutConstraintPointer height(const AppKit::NSLayoutDimension& dimension, CGFloat multiplier = 1,
                                   CGFloat constant = 0, Relation relation = Relation::equal,
                                   const Configure& configure = {}) {
    return finish(Attribute::height,
                  dimensionConstraint(layoutable_.heightAnchor(), &dimension, relation, multiplier, constant), true,
                  configure);
  }
  // Follows `width` in every respect: `height(44, Relation::greaterThanOrEqual)` sets a minimum
  // height and writes the `height` slot.
  NSLayoutConstraintPointer height(CGFloat constant, Relation relation = Relation::equal,
                                   const Configure& configure = {}) {
    return finish(Attribute::height, dimensionConstraint(layoutable_.heightAnchor(), nullptr, relation, 1, constant),
                  true, configure);
  }

  // --- Position pairs: two required equal constraints, offsets unchanged, not recorded ---

  template <Layoutable O>
  Constraints topLeft(O& other, CGFloat first = 0, CGFloat second = 0) {
    // `first` belongs to the vertical attribute and `second` to the horizontal one:
    // `topLeft(other, 8, 20)` sits 8 points below the top and 20 right of the left edge.
    return pair(layoutable_.topAnchor(), other.topAnchor(), first, layoutable_.leftAnchor(), other.leftAnchor(),
                second);
  }
  template <Layoutable O>
  Constraints topLeading(O& other, CGFloat first = 0, CGFloat second = 0) {
    return pair(layoutable_.topAnchor(), other.topAnchor(), first, layoutable_.leadingAnchor(), other.leadingAnchor(),
                second);
  }
  template <Layoutable O>
  Constraints topCenter(O& other, CGFloat first = 0, CGFloat second = 0) {
    return pair(layoutable_.topAnchor(), other.topAnchor(), first, layoutable_.centerXAnchor(), other.centerXAnchor(),
                second);
  }
  template <Layoutable O>
  Constraints topRight(O& other, CGFloat first = 0, CGFloat second = 0) {
    return pair(layoutable_.topAnchor(), other.topAnchor(), first, layoutable_.rightAnchor(), other.rightAnchor(),
                second);
  }
  // `second` is added as given, unlike the constant of `trailing`'s item form. An inset of 12 from
  // the trailing edge is `topTrailing(other, 8, -12)`.
  template <Layoutable O>
  Constraints topTrailing(O& other, CGFloat first = 0, CGFloat second = 0) {
    return pair(layoutable_.topAnchor(), other.topAnchor(), first, layoutable_.trailingAnchor(), other.trailingAnchor(),
                second);
  }
  template <Layoutable O>
  Constraints centerLeft(O& other, CGFloat first = 0, CGFloat second = 0) {
    return pair(layoutable_.centerYAnchor(), other.centerYAnchor(), first, layoutable_.leftAnchor(), other.leftAnchor(),
                second);
  }
  template <Layoutable O>
  Constraints centerLeading(O& other, CGFloat first = 0, CGFloat second = 0) {
    return pair(layoutable_.centerYAnchor(), other.centerYAnchor(), first, layoutable_.leadingAnchor(),
                other.leadingAnchor(), second);
  }
  // The order of the offsets is turned round here: `first` is horizontal and `second` vertical,
  // while the other pairs start with the vertical one.
  template <Layoutable O>
  Constraints center(O& other, CGFloat first = 0, CGFloat second = 0) {
    return pair(layoutable_.centerXAnchor(), other.centerXAnchor(), first, layoutable_.centerYAnchor(),
                other.centerYAnchor(), second);
  }
  template <Layoutable O>
  Constraints centerRight(O& other, CGFloat first = 0, CGFloat second = 0) {
    return pair(layoutable_.centerYAnchor(), other.centerYAnchor(), first, layoutable_.rightAnchor(),
                other.rightAnchor(), second);
  }
  template <Layoutable O>
  Constraints centerTrailing(O& other, CGFloat first = 0, CGFloat second = 0) {
    return pair(layoutable_.centerYAnchor(), other.centerYAnchor(), first, layoutable_.trailingAnchor(),
                other.trailingAnchor(), second);
  }
  template <Layoutable O>
  Constraints bottomLeft(O& other, CGFloat first = 0, CGFloat second = 0) {
    return pair(layoutable_.bottomAnchor(), other.bottomAnchor(), first, layoutable_.leftAnchor(), other.leftAnchor(),
                second);
  }
  template <Layoutable O>
  Constraints bottomLeading(O& other, CGFloat first = 0, CGFloat second = 0) {
    return pair(layoutable_.bottomAnchor(), other.bottomAnchor(), first, layoutable_.leadingAnchor(),
                other.leadingAnchor(), second);
  }
  template <Layoutable O>
  Constraints bottomCenter(O& other, CGFloat first = 0, CGFloat second = 0) {
    return pair(layoutable_.bottomAnchor(), other.bottomAnchor(), first, layoutable_.centerXAnchor(),
                other.centerXAnchor(), second);
  }
  // Both edges lie at the far end of their axis, so insets are negative: `bottomRight(other, -10,
  // -10)` keeps 10 points clear on both sides.
  template <Layoutable O>
  Constraints bottomRight(O& other, CGFloat first = 0, CGFloat second = 0) {
    return pair(layoutable_.bottomAnchor(), other.bottomAnchor(), first, layoutable_.rightAnchor(), other.rightAnchor(),
                second);
  }
  template <Layoutable O>
  Constraints bottomTrailing(O& other, CGFloat first = 0, CGFloat second = 0) {
    return pair(layoutable_.bottomAnchor(), other.bottomAnchor(), first, layoutable_.trailingAnchor(),
                other.trailingAnchor(), second);
  }

  // --- Sizes and pins (not recorded) ------------------------------------------------------

  // Width and height as constants.
  Constraints size(CGFloat width, CGFloat height) {
    // Made straight from the anchors, bypassing `finish`, so the `width` and `height` slots keep
    // what they held.
    Constraints made{layoutable_.widthAnchor().constraintEqualToConstant(width),
                     layoutable_.heightAnchor().constraintEqualToConstant(height)};
    append(made);
    return made;
  }
  // Width and height as multiples of `other`'s.
  template <Layoutable O>
  Constraints size(CGFloat width, CGFloat height, O& other) {
    // The two numbers are factors here, not points. With `other` at 400 by 300, `size(0.5, 1,
    // other)` gives 200 by 300, while `size(0.5, 1)` would ask for half a point by one.
    Constraints made{layoutable_.widthAnchor().constraintEqualToAnchor(other.widthAnchor(), width, 0),
                     layoutable_.heightAnchor().constraintEqualToAnchor(other.heightAnchor(), height, 0)};
    append(made);
    return made;
  }

  // Left and right at `constant` inside `other`; with a maximum width,
  // leading and trailing at priority 750, width ≤ maximum and the centres
  // equal.
  template <Layoutable O>
  Constraints pinHorizontally(O& other, CGFloat constant = 0, std::optional<CGFloat> maxWidth = std::nullopt) {
    // Returns two constraints without a maximum and four with one: leading, trailing, width,
    // centre. A caller that picks one by index has to allow for both shapes.
    Constraints made = horizontalPins(other, constant, constant, maxWidth, true, true);
    append(made);
    return made;
  }
  // The same with top, bottom, the height and centre y.
  template <Layoutable O>
  Constraints pinVertically(O& other, CGFloat constant = 0, std::optional<CGFloat> maxHeight = std::nullopt) {
    // Without a maximum top and bottom are required; with one they yield to the height limit.
    Constraints made = verticalPins(other, constant, constant, maxHeight, true, true);
    append(made);
    return made;
  }

  // Required edge constraints at `constant` inside `other`: left and right,
  // top and bottom, or both pairs. Not appended to the list.
  template <Layoutable O>
  Constraints edgeConstraints(O& other, Axis axis = Axis::both, CGFloat constant = 0) {
    Constraints made;
    // Testing for the excluded axis lets `both` pass this condition and the next, so it yields
    // left, right, top, bottom in that order.
    if (axis != Axis::vertical) {
      made.push_back(layoutable_.leftAnchor().constraintEqualToAnchor(other.leftAnchor(), constant));
      // The inset is negated at the far edge. In an `other` 200 wide, a constant of 10 puts the
      // item from 10 to 190, which makes it 180 wide.
      made.push_back(layoutable_.rightAnchor().constraintEqualToAnchor(other.rightAnchor(), -constant));
    }
    if (axis != Axis::horizontal) {
      made.push_back(layoutable_.topAnchor().constraintEqualToAnchor(other.topAnchor(), constant));
      made.push_back(layoutable_.bottomAnchor().constraintEqualToAnchor(other.bottomAnchor(), -constant));
    }
    // Since nothing is appended, a layout closure that calls this directly has to pass the result
    // to `add`, or the entry points will not activate it. `pin` does the appending itself.
    return made;
  }

  // Pins the item inside `other`: with an `all` padding its one inset on
  // all four edges (nothing else is consulted); otherwise the horizontal
  // constraints (a `horizontal` padding's inset on both sides unless
  // excluded, else `left` and `right` each unless excluded; with a maximum
  // width leading and trailing at 750 plus width ≤ maximum and equal
  // centres) and then the vertical ones the same way. An option's inset is
  // that of the first padding with exactly that option (0 when none).
  template <Layoutable O>
  Constraints pin(O& other, const std::vector<Padding>& paddings = {},
                  const std::vector<PaddingOption>& exclusions = {}, std::optional<CGFloat> maxWidth = std::nullopt,
                  std::optional<CGFloat> maxHeight = std::nullopt) {
    // Kept apart from `inset`, whose 0 cannot tell a padding of 0 from a missing one. A
    // `horizontal` padding of 0 still counts as given and overrides `left` and `right`.
    auto has = [&paddings](PaddingOption option) {
      for (const auto& padding : paddings) {
        if (padding.option == option) return true;
      }
      return false;
    };
    // The first match wins: with `left` 8 followed by `left` 20 the inset is 8; the two are not
    // added up.
    auto inset = [&paddings](PaddingOption option) -> CGFloat {
      for (const auto& padding : paddings) {
        if (padding.option == option) return padding.constant;
      }
      return 0;
    };
    // Also an exact match: excluding `all` does not exclude any single edge, because no branch
    // below asks for it.
    auto excluded = [&exclusions](PaddingOption option) {
      for (const auto& exclusion : exclusions) {
        if (exclusion == option) return true;
      }
      return false;
    };
    // Comes first because `all` overrules the rest: other paddings, exclusions and both maximums
    // have no effect, and the result is always four required edges.
    if (has(PaddingOption::all())) {
      Constraints made = edgeConstraints(other, Axis::both, inset(PaddingOption::all()));
      append(made);
      return made;
    }
    Constraints made;
    Constraints part;
    // With `horizontal` 16 and `left` 4 both sides get 16 and the 4 is ignored. Excluding
    // `horizontal` only drops that padding: control goes to the other branch, where left and right
    // are still pinned by their own insets.
    if (!excluded(PaddingOption::horizontal()) && has(PaddingOption::horizontal())) {
      CGFloat c = inset(PaddingOption::horizontal());
      part = horizontalPins(other, c, c, maxWidth, true, true);
    } else {
      // An excluded edge gets no constraint, while an edge without a padding is pinned at 0.
      // Paddings `left` 12 and `right` 8 with `top` excluded give left + 12, right - 8 and bottom
      // at 0, three constraints in all.
      part = horizontalPins(other, inset(PaddingOption::left()), inset(PaddingOption::right()), maxWidth,
                            !excluded(PaddingOption::left()), !excluded(PaddingOption::right()));
    }
    made.insert(made.end(), part.begin(), part.end());
    if (!excluded(PaddingOption::vertical()) && has(PaddingOption::vertical())) {
      CGFloat c = inset(PaddingOption::vertical());
      // `part` is overwritten, which is why the horizontal constraints were copied into `made`
      // before this point.
      part = verticalPins(other, c, c, maxHeight, true, true);
    } else {
      part = verticalPins(other, inset(PaddingOption::top()), inset(PaddingOption::bottom()), maxHeight,
                          !excluded(PaddingOption::top()), !excluded(PaddingOption::bottom()));
    }
    made.insert(made.end(), part.begin(), part.end());
    // The helpers do not append, so this single call puts each constraint into the list once,
    // horizontal ones first.
    append(made);
    return made;
  }

 private:
  // How an item form treats its constant: keep it, negate it, or accept none. Each builder names
  // one rule per relation.
  enum class Rule : std::uint8_t { plus, minus, open };

  // The constant of an item form, by its rule for the relation.
  static CGFloat itemConstant(CGFloat constant, Relation relation, Rule equal, Rule greater, Rule less) {
    // Whatever is neither equal nor greater or equal takes the `less` rule. For `trailing` with
    // 12, equal and greater or equal pick `minus` and give -12, while less or equal picks `open`.
    Rule rule = relation == Relation::equal ? equal : relation == Relation::greaterThanOrEqual ? greater : less;
    switch (rule) {
      case Rule::plus:
        return constant;
      case Rule::minus:
        return -constant;
      case Rule::open:
        // The callers of this system pass 0 to these forms.
        assert(constant == 0 && "this form of the layout builder takes no constant");
        // In a build with NDEBUG the assertion is gone and a constant other than 0 ends here as 0:
        // `left(other, 12, Relation::greaterThanOrEqual)` becomes left ≥ other.left.
        return 0;
    }
    // Every rule returns inside the switch; the language still lets control run past it for a
    // value outside the enumeration, so a return is needed.
    return constant;
  }

  // Both anchors must have the same type, so a horizontal anchor cannot be tied to a vertical one:
  // the template fails to deduce `Anchor`.
  template <class Anchor>
  static NSLayoutConstraintPointer anchorConstraint(const Anchor& anchor, const Anchor& other, Relation relation,
                                                    CGFloat constant) {
    switch (relation) {
      case Relation::lessThanOrEqual:
        return anchor.constraintLessThanOrEqualToAnchor(other, constant);
      case Relation::greaterThanOrEqual:
        return anchor.constraintGreaterThanOrEqualToAnchor(other, constant);
      // Leaves the switch for the return below it, so the equal form is also the fallback and
      // every path returns a constraint.
      case Relation::equal:
        break;
    }
    return anchor.constraintEqualToAnchor(other, constant);
  }

  // `other` is a pointer so that "no other dimension" can be expressed. It is read only during the
  // call, so the address of a caller's parameter is enough.
  static NSLayoutConstraintPointer dimensionConstraint(const AppKit::NSLayoutDimension& anchor,
                                                       const AppKit::NSLayoutDimension* other, Relation relation,
                                                       CGFloat multiplier, CGFloat constant) {
    // Has to be settled first, since the second switch dereferences `other`. The multiplier plays
    // no part in this branch.
    if (!other) {
      switch (relation) {
        case Relation::lessThanOrEqual:
          return anchor.constraintLessThanOrEqualToConstant(constant);
        case Relation::greaterThanOrEqual:
          return anchor.constraintGreaterThanOrEqualToConstant(constant);
        case Relation::equal:
          break;
      }
      return anchor.constraintEqualToConstant(constant);
    }
    switch (relation) {
      case Relation::lessThanOrEqual:
        return anchor.constraintLessThanOrEqualToAnchor(*other, multiplier, constant);
      case Relation::greaterThanOrEqual:
        return anchor.constraintGreaterThanOrEqualToAnchor(*other, multiplier, constant);
      case Relation::equal:
        break;
    }
    return anchor.constraintEqualToAnchor(*other, multiplier, constant);
  }

  template <class Anchor>
  NSLayoutConstraintPointer single(Attribute attribute, const Anchor& anchor, const Anchor& other, Relation relation,
                                   CGFloat constant, bool record, const Configure& configure) {
    // Turns anchors into a constraint and leaves the rest to `finish`, which the width and height
    // builders reach without this step because they need a multiplier.
    return finish(attribute, anchorConstraint(anchor, other, relation, constant), record, configure);
  }

  // Steps 2 to 5 of every single-attribute builder: configure, collect,
  // record, return.
  NSLayoutConstraintPointer finish(Attribute attribute, NSLayoutConstraintPointer constraint, bool record,
                                   const Configure& configure) {
    // Runs before the constraint is collected or recorded. If `configure` throws, neither the list
    // nor the slot has changed.
    if (configure) configure(*constraint);
    // The list keeps every constraint, the slot only the latest. After `leading(a)` and
    // `leading(b)` both are in the list and would both be activated, while the slot holds the
    // second.
    constraints_.push_back(constraint);
    // `Layoutable` asks only for the anchors, so `T` need not be an `NSLayoutItem`. Deciding this
    // at compile time keeps the call, which takes an `NSLayoutItem&`, out of such instantiations.
    if constexpr (std::is_base_of_v<AppKit::NSLayoutItem, T>) {
      if (record) recordConstraint(layoutable_, attribute, constraint);
    }
    // Points to the same object as the list, so a closure can keep it and adjust the constraint
    // later.
    return constraint;
  }

  // The second pair of anchors has types of its own because the two halves run along different
  // axes. The offsets go in with their own signs.
  template <class Anchor>
  Constraints pair(const Anchor& a1, const Anchor& b1, CGFloat first, const auto& a2, const auto& b2, CGFloat second) {
    Constraints made{a1.constraintEqualToAnchor(b1, first), a2.constraintEqualToAnchor(b2, second)};
    append(made);
    return made;
  }

  // Copies the pointers, so the returned vector and the list share the constraints.
  void append(const Constraints& made) { constraints_.insert(constraints_.end(), made.begin(), made.end()); }

  static NSLayoutConstraintPointer prioritized(NSLayoutConstraintPointer constraint, AppKit::NSLayoutPriority p) {
    // Done while the constraint is inactive: AppKit does not allow an installed constraint to
    // change from required to optional.
    constraint->setPriority(p);
    return constraint;
  }

  // The horizontal part of a pin (not appended): left and right, or with a
  // maximum width leading and trailing at 750, width ≤ maximum and centre x.
  template <Layoutable O>
  Constraints horizontalPins(O& other, CGFloat start, CGFloat end, std::optional<CGFloat> maxWidth, bool withStart,
                             bool withEnd) {
    Constraints made;
    // Without a maximum the edges stay required and are left and right. With one they become
    // leading and trailing, so `start` follows the reading direction there.
    if (!maxWidth) {
      if (withStart) made.push_back(layoutable_.leftAnchor().constraintEqualToAnchor(other.leftAnchor(), start));
      if (withEnd) made.push_back(layoutable_.rightAnchor().constraintEqualToAnchor(other.rightAnchor(), -end));
      return made;
    }
    if (withStart) {
      // The edges must be able to give way. With `other` 1000 wide, insets of 20 and a maximum of
      // 600, they ask for 960; the required limit wins and the item is 600 wide with 200 free on
      // each side. In 500 points they get their 460.
      made.push_back(prioritized(layoutable_.leadingAnchor().constraintEqualToAnchor(other.leadingAnchor(), start),
                                 AppKit::NSLayoutPriorityDefaultHigh));
    }
    if (withEnd) {
      made.push_back(prioritized(layoutable_.trailingAnchor().constraintEqualToAnchor(other.trailingAnchor(), -end),
                                 AppKit::NSLayoutPriorityDefaultHigh));
    }
    // Added even when both edges are excluded: the item is then limited and centred but not
    // stretched towards the edges.
    made.push_back(layoutable_.widthAnchor().constraintLessThanOrEqualToConstant(*maxWidth));
    made.push_back(layoutable_.centerXAnchor().constraintEqualToAnchor(other.centerXAnchor()));
    return made;
  }

  // The vertical counterpart of `horizontalPins`, also without appending. Both branches use top
  // and bottom, as the vertical axis has no reading direction.
  template <Layoutable O>
  Constraints verticalPins(O& other, CGFloat start, CGFloat end, std::optional<CGFloat> maxHeight, bool withStart,
                           bool withEnd) {
    Constraints made;
    if (!maxHeight) {
      if (withStart) made.push_back(layoutable_.topAnchor().constraintEqualToAnchor(other.topAnchor(), start));
      if (withEnd) made.push_back(layoutable_.bottomAnchor().constraintEqualToAnchor(other.bottomAnchor(), -end));
      return made;
    }
    if (withStart) {
      // With `other` 800 high, insets of 24 and a maximum of 500, the edges ask for 752, the limit
      // holds the item at 500 and the centre leaves 150 above and below.
      made.push_back(prioritized(layoutable_.topAnchor().constraintEqualToAnchor(other.topAnchor(), start),
                                 AppKit::NSLayoutPriorityDefaultHigh));
    }
    if (withEnd) {
      made.push_back(prioritized(layoutable_.bottomAnchor().constraintEqualToAnchor(other.bottomAnchor(), -end),
                                 AppKit::NSLayoutPriorityDefaultHigh));
    }
    made.push_back(layoutable_.heightAnchor().constraintLessThanOrEqualToConstant(*maxHeight));
    // Required, so it decides the position once the limit stops the edges from being met.
    made.push_back(layoutable_.centerYAnchor().constraintEqualToAnchor(other.centerYAnchor()));
    return made;
  }

  // A reference member: the layout cannot be assigned to or bound to another item later.
  T& layoutable_;
  // In creation order, which is the order the entry points hand on for activation. The pointers
  // are strong, so the list keeps a constraint alive until the layout ends, even if nothing else
  // holds it.
  Constraints constraints_;
};

}  // namespace tolvane::SharedUI
