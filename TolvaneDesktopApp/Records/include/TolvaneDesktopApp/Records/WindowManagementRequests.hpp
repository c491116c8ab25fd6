#pragma once

#include <optional>
#include <string>

#include "TolvaneDesktopApp/Records/WindowManagement+Bounds.hpp"
#include "TolvaneIPC/AnyCodableValue.hpp"
#include "TolvaneKit/Coding/Codable.hpp"

namespace tolvane {

// "windowManagement.resolveLayoutBounds": asks the main page to turn a
// layout into bounds for a screen and a window size. Encoded only.
struct WindowManagementResolveLayoutBoundsRequestInput {
  // The layout as the requester gave it, passed through unchanged.
  struct LayoutFields {
    std::string position;
    AnyCodableValue size;
    AnyCodableValue offset;
    bool ignoreGap = false;
    bool operator==(const LayoutFields&) const = default;
  };
  // A size in points.
  struct ScreenSize {
    double width = 0;
    double height = 0;
    bool operator==(const ScreenSize&) const = default;
  };

  LayoutFields layout;
  // The target screen's visible frame.
  ScreenSize desktopSize;
  // The window's current frame.
  ScreenSize windowSize;
  bool operator==(const WindowManagementResolveLayoutBoundsRequestInput&) const = default;
};
BOOST_DESCRIBE_STRUCT(WindowManagementResolveLayoutBoundsRequestInput::LayoutFields, (),
                      (position, size, offset, ignoreGap))
BOOST_DESCRIBE_STRUCT(WindowManagementResolveLayoutBoundsRequestInput::ScreenSize, (), (width, height))
BOOST_DESCRIBE_STRUCT(WindowManagementResolveLayoutBoundsRequestInput, (), (layout, desktopSize, windowSize))

// The page's resolved bounds. Decoded only.
struct WindowManagementResolveLayoutBoundsRequestOutput {
  WindowManagement::Bounds bounds;
  // Read but not used.
  std::optional<std::string> desktopId;
  bool operator==(const WindowManagementResolveLayoutBoundsRequestOutput&) const = default;
};
BOOST_DESCRIBE_STRUCT(WindowManagementResolveLayoutBoundsRequestOutput, (), (bounds, desktopId))

constexpr TypeNameDeclaration codingTypeName(Tag<WindowManagementResolveLayoutBoundsRequestOutput>) {
  return {"TolvaneDesktopApp", "WindowManagementResolveLayoutBoundsRequestOutput"};
}

}  // namespace tolvane
