#pragma once

#include <initializer_list>
#include <memory>
#include <optional>
#include <vector>

#include "TolvaneSharedUI/PlatformView.hpp"

namespace tolvane::SharedUI {

// The views a stack's content closure gives.
using PlatformViews = std::vector<std::shared_ptr<PlatformView>>;

// Builds the list of a stack's content: blocks concatenate their
// components in order, an absent optional component is an empty list, and
// a single view is a list of one.
struct PlatformViewBuilder {
  static PlatformViews buildBlock(std::initializer_list<PlatformViews> components) {
    PlatformViews views;
    for (const auto& component : components) views.insert(views.end(), component.begin(), component.end());
    return views;
  }
  static PlatformViews buildOptional(const std::optional<PlatformViews>& component) {
    return component ? *component : PlatformViews{};
  }
  static PlatformViews buildExpression(std::shared_ptr<PlatformView> view) {
    return view ? PlatformViews{std::move(view)} : PlatformViews{};
  }
};

}  // namespace tolvane::SharedUI
