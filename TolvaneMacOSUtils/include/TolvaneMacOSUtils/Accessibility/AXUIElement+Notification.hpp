#pragma once

// The notification names and the records a notification stream yields,
// the parameterized attributes, and the orientation and table index values.

#include <concepts>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "CoreFoundation/CFAttributedString.hpp"
#include "CoreFoundation/PropertyList.hpp"
#include "Foundation/Data.hpp"
#include "Foundation/Geometry.hpp"
#include "TolvaneMacOSUtils/Accessibility/AXUIElement+TableIndex.hpp"
#include "TolvaneMacOSUtils/Accessibility/AXUIElement.hpp"
#include "TolvaneMacOSUtils/Accessibility/AXValueCodec.hpp"

namespace tolvane {

// The name of an accessibility notification, as registered with an
// observer; nothing is checked. The predefined ones are static members.
struct AXUIElement::Notification {
  std::string name;

  explicit Notification(std::string name) : name(std::move(name)) {}

  static Notification mainWindowChanged() { return Notification("AXMainWindowChanged"); }
  static Notification focusedWindowChanged() { return Notification("AXFocusedWindowChanged"); }
  static Notification focusedElementChanged() { return Notification("AXFocusedUIElementChanged"); }
  static Notification applicationActivated() { return Notification("AXApplicationActivated"); }
  static Notification applicationDeactivated() { return Notification("AXApplicationDeactivated"); }
  static Notification applicationHidden() { return Notification("AXApplicationHidden"); }
  static Notification applicationShown() { return Notification("AXApplicationShown"); }
  static Notification windowCreated() { return Notification("AXWindowCreated"); }
  static Notification windowMoved() { return Notification("AXWindowMoved"); }
  static Notification windowResized() { return Notification("AXWindowResized"); }
  static Notification windowDeminiaturized() { return Notification("AXWindowDeminiaturized"); }
  static Notification windowMiniaturized() { return Notification("AXWindowMiniaturized"); }
  static Notification drawerCreated() { return Notification("AXDrawerCreated"); }
  static Notification sheetCreated() { return Notification("AXSheetCreated"); }
  static Notification helpTagCreated() { return Notification("AXHelpTagCreated"); }
  static Notification elementCreated() { return Notification("AXCreated"); }
  static Notification elementDestroyed() { return Notification("AXUIElementDestroyed"); }
  static Notification elementValueChanged() { return Notification("AXValueChanged"); }
  static Notification elementBusyStatusChanged() { return Notification("AXElementBusyChanged"); }
  static Notification elementResized() { return Notification("AXResized"); }
  static Notification elementMoved() { return Notification("AXMoved"); }
  static Notification menuOpened() { return Notification("AXMenuOpened"); }
  static Notification menuClosed() { return Notification("AXMenuClosed"); }
  static Notification menuItemSelected() { return Notification("AXMenuItemSelected"); }
  static Notification rowCountChanged() { return Notification("AXRowCountChanged"); }
  static Notification rowCollapsed() { return Notification("AXRowCollapsed"); }
  static Notification rowExpanded() { return Notification("AXRowExpanded"); }
  static Notification selectedCellsChanged() { return Notification("AXSelectedCellsChanged"); }
  static Notification layoutChanged() { return Notification("AXLayoutChanged"); }
  static Notification unitsChanged() { return Notification("AXUnitsChanged"); }
  static Notification selectedChildrenMoved() { return Notification("AXSelectedChildrenMoved"); }
  static Notification selectedChildrenChanged() { return Notification("AXSelectedChildrenChanged"); }
  static Notification announcementRequested() { return Notification("AXAnnouncementRequested"); }
  static Notification selectedColumnsChanged() { return Notification("AXSelectedColumnsChanged"); }
  static Notification selectedRowsChanged() { return Notification("AXSelectedRowsChanged"); }
  static Notification selectedTextChanged() { return Notification("AXSelectedTextChanged"); }
  static Notification titleChanged() { return Notification("AXTitleChanged"); }

  bool operator==(const Notification&) const = default;

  struct SimplePayload;
  struct InfoPayload;
};

// What a notification stream yields: the notification and its element;
// `InfoPayload` adds the platform's information dictionary (empty when the
// platform gave none). The stream's caller picks the record.
struct AXUIElement::Notification::SimplePayload {
  Notification name;
  AXUIElement element;
};
struct AXUIElement::Notification::InfoPayload {
  Notification name;
  AXUIElement element;
  CoreFoundation::PropertyList::Dictionary userInfo;
};

// The records that are payloads (the payload protocol: `name` and
// `element`, in that order).
template <class T>
concept AXNotificationPayload = requires(const T& payload) {
  { payload.name } -> std::convertible_to<AXUIElement::Notification>;
  { payload.element } -> std::convertible_to<AXUIElement>;
};

// The name of a parameterized attribute read with a parameter `P` for a
// value `T`; nothing is checked. The predefined ones are static members of
// `ParameterizedAttribute<>`.
template <class P, class T>
struct AXUIElement::ParameterizedAttribute {
  static_assert(AXEncodable<P> && AXDecodable<P> && AXEncodable<T> && AXDecodable<T>,
                "a parameterized attribute's types convert both ways");

  std::string name;

  explicit ParameterizedAttribute(std::string name) : name(std::move(name)) {}
  bool operator==(const ParameterizedAttribute&) const = default;
};

template <>
struct AXUIElement::ParameterizedAttribute<void, void> {
  static ParameterizedAttribute<Foundation::CFRange, std::shared_ptr<const CoreFoundation::CFAttributedString>>
  attributedStringForRange() {
    return ParameterizedAttribute<Foundation::CFRange, std::shared_ptr<const CoreFoundation::CFAttributedString>>(
        "AXAttributedStringForRange");
  }
  static ParameterizedAttribute<Foundation::CFRange, Foundation::CGRect> boundsForRange() {
    return ParameterizedAttribute<Foundation::CFRange, Foundation::CGRect>("AXBoundsForRange");
  }
  static ParameterizedAttribute<std::vector<std::int64_t>, AXUIElement> cellForColumnAndRow() {
    return ParameterizedAttribute<std::vector<std::int64_t>, AXUIElement>("AXCellForColumnAndRow");
  }
  static ParameterizedAttribute<std::int64_t, std::int64_t> lineForIndex() {
    return ParameterizedAttribute<std::int64_t, std::int64_t>("AXLineForIndex");
  }
  static ParameterizedAttribute<std::int64_t, Foundation::CFRange> rangeForIndex() {
    return ParameterizedAttribute<std::int64_t, Foundation::CFRange>("AXRangeForIndex");
  }
  static ParameterizedAttribute<std::int64_t, Foundation::CFRange> rangeForLine() {
    return ParameterizedAttribute<std::int64_t, Foundation::CFRange>("AXRangeForLine");
  }
  static ParameterizedAttribute<Foundation::CGPoint, Foundation::CFRange> rangeForPosition() {
    return ParameterizedAttribute<Foundation::CGPoint, Foundation::CFRange>("AXRangeForPosition");
  }
  static ParameterizedAttribute<Foundation::CFRange, Foundation::Data> rtff() {
    return ParameterizedAttribute<Foundation::CFRange, Foundation::Data>("AXRTFForRange");
  }
  static ParameterizedAttribute<Foundation::CFRange, Foundation::CFRange> styleRangeForIndex() {
    return ParameterizedAttribute<Foundation::CFRange, Foundation::CFRange>("AXStyleRangeForIndex");
  }
  static ParameterizedAttribute<Foundation::CFRange, std::string> stringForRange() {
    return ParameterizedAttribute<Foundation::CFRange, std::string>("AXStringForRange");
  }
  static ParameterizedAttribute<Foundation::CGPoint, Foundation::CGPoint> layoutPointForScreenPoint() {
    return ParameterizedAttribute<Foundation::CGPoint, Foundation::CGPoint>("AXLayoutPointForScreenPoint");
  }
  static ParameterizedAttribute<Foundation::CGPoint, Foundation::CGPoint> screenPointForLayoutPoint() {
    return ParameterizedAttribute<Foundation::CGPoint, Foundation::CGPoint>("AXScreenPointForLayoutPoint");
  }
  static ParameterizedAttribute<Foundation::CGSize, Foundation::CGSize> layoutSizeForScreenSize() {
    return ParameterizedAttribute<Foundation::CGSize, Foundation::CGSize>("AXLayoutSizeForScreenSize");
  }
  static ParameterizedAttribute<Foundation::CGSize, Foundation::CGSize> screenSizeForLayoutSize() {
    return ParameterizedAttribute<Foundation::CGSize, Foundation::CGSize>("AXScreenSizeForLayoutSize");
  }
};

}  // namespace tolvane

template <>
struct std::hash<tolvane::AXUIElement::Notification> {
  std::size_t operator()(const tolvane::AXUIElement::Notification& notification) const noexcept {
    return std::hash<std::string>{}(notification.name);
  }
};

template <class P, class T>
struct std::hash<tolvane::AXUIElement::ParameterizedAttribute<P, T>> {
  std::size_t operator()(const tolvane::AXUIElement::ParameterizedAttribute<P, T>& attribute) const noexcept {
    return std::hash<std::string>{}(attribute.name);
  }
};
