#pragma once

#include <concepts>

#include "AppKit/NSLayoutConstraint.hpp"
#include "AppKit/NSLayoutGuide.hpp"
#include "AppKit/NSView.hpp"

namespace tolvane::SharedUI {

using Foundation::CGFloat;

// The platform's view class, by the module's name for it.
using PlatformView = AppKit::NSView;
using NSLayoutConstraintPointer = std::shared_ptr<AppKit::NSLayoutConstraint>;
using Constraints = std::vector<NSLayoutConstraintPointer>;

// Anything that can be constrained: a class whose instances answer the ten
// anchors. Views (`PlatformView`) and layout guides conform, each with its
// own anchors.
template <class T>
concept Layoutable = std::is_class_v<T> && requires(T& item) {
  { item.leadingAnchor() } -> std::same_as<AppKit::NSLayoutXAxisAnchor>;
  { item.trailingAnchor() } -> std::same_as<AppKit::NSLayoutXAxisAnchor>;
  { item.leftAnchor() } -> std::same_as<AppKit::NSLayoutXAxisAnchor>;
  { item.rightAnchor() } -> std::same_as<AppKit::NSLayoutXAxisAnchor>;
  { item.topAnchor() } -> std::same_as<AppKit::NSLayoutYAxisAnchor>;
  { item.bottomAnchor() } -> std::same_as<AppKit::NSLayoutYAxisAnchor>;
  { item.widthAnchor() } -> std::same_as<AppKit::NSLayoutDimension>;
  { item.heightAnchor() } -> std::same_as<AppKit::NSLayoutDimension>;
  { item.centerXAnchor() } -> std::same_as<AppKit::NSLayoutXAxisAnchor>;
  { item.centerYAnchor() } -> std::same_as<AppKit::NSLayoutYAxisAnchor>;
};

}  // namespace tolvane::SharedUI
