#pragma once

// The typed names of the accessibility interface: actions and attributes
// (with the value type an attribute carries), and the conversion of result
// codes (AXUIElement+Error.hpp).

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "ApplicationServices/AccessibilityNames.hpp"
#include "Foundation/FatalError.hpp"
#include "Foundation/Geometry.hpp"
#include "Foundation/URL.hpp"
#include "TolvaneMacOSUtils/Accessibility/AXUIElement.hpp"
#include "TolvaneMacOSUtils/Accessibility/AXValueCodec.hpp"

namespace tolvane {

// The name of an action, as the platform spells it; nothing is checked.
// The predefined ones are `AXUIElement::Action::press()` and its siblings.
struct AXUIElement::Action {
  std::string name;

  explicit Action(std::string name) : name(std::move(name)) {}

  static Action cancel() { return Action("AXCancel"); }
  static Action confirm() { return Action("AXConfirm"); }
  static Action decrement() { return Action("AXDecrement"); }
  static Action increment() { return Action("AXIncrement"); }
  static Action press() { return Action("AXPress"); }
  static Action pick() { return Action("AXPick"); }
  static Action raise() { return Action("AXRaise"); }
  static Action showAlternateUI() { return Action("AXShowAlternateUI"); }
  static Action showDefaultUI() { return Action("AXShowDefaultUI"); }
  static Action showMenu() { return Action("AXShowMenu"); }
  static Action scrollDownByPage() { return Action("AXScrollDownByPage"); }
  static Action scrollLeftByPage() { return Action("AXScrollLeftByPage"); }
  static Action scrollRightByPage() { return Action("AXScrollRightByPage"); }
  static Action scrollUpByPage() { return Action("AXScrollUpByPage"); }
  static Action zoomWindow() { return Action("AXZoomWindow"); }

  bool operator==(const Action&) const = default;
};

// The name of an attribute whose value is a `T`; `T` only fixes how the
// value converts. The name must not be empty (a programming error that
// stops the process). The predefined attributes are static members of
// `AXUIElement::Attribute<>` (`Attribute<>::title()`), made anew on each
// call; some carry the types the system declared for them, odd as they are
// (`linkedElements` one element, `documentURL` a text,
// `runningApplications` a list of elements).
template <class T>
struct AXUIElement::Attribute {
  static_assert(AXEncodable<T> && AXDecodable<T>, "an attribute's value converts both ways");

  std::string name;

  explicit Attribute(std::string name) : name(std::move(name)) {
    if (this->name.empty()) Foundation::fatalError("An attribute name must not be empty");
  }

  bool operator==(const Attribute&) const = default;
};

// The predefined attributes.
template <>
struct AXUIElement::Attribute<void> {
  static Attribute<ApplicationServices::NSAccessibilityRole> role() {
    return Attribute<ApplicationServices::NSAccessibilityRole>("AXRole");
  }
  static Attribute<ApplicationServices::NSAccessibilityRole> windowRole() {
    return Attribute<ApplicationServices::NSAccessibilityRole>("AXWindow");
  }
  static Attribute<AXUIElement> windowElement() { return Attribute<AXUIElement>("AXWindow"); }
  static Attribute<ApplicationServices::NSAccessibilitySubrole> subrole() {
    return Attribute<ApplicationServices::NSAccessibilitySubrole>("AXSubrole");
  }
  static Attribute<std::string> roleDescription() { return Attribute<std::string>("AXRoleDescription"); }
  static Attribute<std::string> title() { return Attribute<std::string>("AXTitle"); }
  static Attribute<std::string> description() { return Attribute<std::string>("AXDescription"); }
  static Attribute<std::string> help() { return Attribute<std::string>("AXHelp"); }
  static Attribute<std::string> identifier() { return Attribute<std::string>("AXIdentifier"); }
  static Attribute<AXUIElement> parentElement() { return Attribute<AXUIElement>("AXParent"); }
  static Attribute<AXUIElement> topLevelElement() { return Attribute<AXUIElement>("AXTopLevelUIElement"); }
  static Attribute<AXUIElement> titleElement() { return Attribute<AXUIElement>("AXTitleUIElement"); }
  static Attribute<AXUIElement> linkedElements() { return Attribute<AXUIElement>("AXLinkedUIElements"); }
  static Attribute<std::vector<AXUIElement>> childElements() {
    return Attribute<std::vector<AXUIElement>>("AXChildren");
  }
  static Attribute<std::vector<AXUIElement>> visibleChildElements() {
    return Attribute<std::vector<AXUIElement>>("AXVisibleChildren");
  }
  static Attribute<std::vector<AXUIElement>> rowElements() { return Attribute<std::vector<AXUIElement>>("AXRows"); }
  static Attribute<std::vector<AXUIElement>> visibleRowElements() {
    return Attribute<std::vector<AXUIElement>>("AXVisibleRows");
  }
  static Attribute<std::vector<AXUIElement>> representativeTitleOfElements() {
    return Attribute<std::vector<AXUIElement>>("AXServesAsTitleForUIElements");
  }
  static Attribute<std::vector<AXUIElement>> sharedFocusElements() {
    return Attribute<std::vector<AXUIElement>>("AXSharedFocusElements");
  }
  static Attribute<std::vector<AXUIElement>> selectedChildElements() {
    return Attribute<std::vector<AXUIElement>>("AXSelectedChildren");
  }
  static Attribute<std::uint64_t> insertionPointLineNumber() {
    return Attribute<std::uint64_t>("AXInsertionPointLineNumber");
  }
  static Attribute<bool> isEnabled() { return Attribute<bool>("AXEnabled"); }
  static Attribute<bool> isFocused() { return Attribute<bool>("AXFocused"); }
  static Attribute<Foundation::CGPoint> position() { return Attribute<Foundation::CGPoint>("AXPosition"); }
  static Attribute<Foundation::CGSize> size() { return Attribute<Foundation::CGSize>("AXSize"); }
  static Attribute<std::string> valueDescription() { return Attribute<std::string>("AXValueDescription"); }
  static Attribute<bool> isValueWrapping() { return Attribute<bool>("AXValueWraps"); }
  static Attribute<std::string> selectedText() { return Attribute<std::string>("AXSelectedText"); }
  static Attribute<Foundation::CFRange> visibleCharacterRange() {
    return Attribute<Foundation::CFRange>("AXVisibleCharacterRange");
  }
  static Attribute<Foundation::CFRange> selectedTextRange() {
    return Attribute<Foundation::CFRange>("AXSelectedTextRange");
  }
  static Attribute<Foundation::CFRange> sharedCharacterRange() {
    return Attribute<Foundation::CFRange>("AXSharedCharacterRange");
  }
  static Attribute<std::vector<Foundation::CFRange>> selectedTextRanges() {
    return Attribute<std::vector<Foundation::CFRange>>("AXSelectedTextRanges");
  }
  static Attribute<std::int64_t> charactersCount() { return Attribute<std::int64_t>("AXNumberOfCharacters"); }
  static Attribute<std::vector<AXUIElement>> sharedTextElements() {
    return Attribute<std::vector<AXUIElement>>("AXSharedTextUIElements");
  }
  static Attribute<bool> isMainWindow() { return Attribute<bool>("AXMain"); }
  static Attribute<bool> isModalWindow() { return Attribute<bool>("AXModal"); }
  static Attribute<bool> isMinimized() { return Attribute<bool>("AXMinimized"); }
  static Attribute<AXUIElement> closeButtonElement() { return Attribute<AXUIElement>("AXCloseButton"); }
  static Attribute<AXUIElement> zoomButtonElement() { return Attribute<AXUIElement>("AXZoomButton"); }
  static Attribute<AXUIElement> minimizeButtonElement() { return Attribute<AXUIElement>("AXMinimizeButton"); }
  static Attribute<AXUIElement> toolbarButtonElement() { return Attribute<AXUIElement>("AXToolbarButton"); }
  static Attribute<AXUIElement> fullscreenButtonElement() { return Attribute<AXUIElement>("AXFullScreenButton"); }
  static Attribute<AXUIElement> proxyElement() { return Attribute<AXUIElement>("AXProxy"); }
  static Attribute<AXUIElement> growAreaElement() { return Attribute<AXUIElement>("AXGrowArea"); }
  static Attribute<AXUIElement> defaultButtonElement() { return Attribute<AXUIElement>("AXDefaultButton"); }
  static Attribute<AXUIElement> cancelButtonElement() { return Attribute<AXUIElement>("AXCancelButton"); }
  static Attribute<std::string> menuItemCommandCharacter() { return Attribute<std::string>("AXMenuItemCmdChar"); }
  static Attribute<std::string> menuItemCommandGlyph() { return Attribute<std::string>("AXMenuItemCmdGlyph"); }
  static Attribute<std::string> menuItemMarkCharacter() { return Attribute<std::string>("AXMenuItemMarkChar"); }
  static Attribute<std::int64_t> menuItemCommandVirtualKey() {
    return Attribute<std::int64_t>("AXMenuItemCmdVirtualKey");
  }
  static Attribute<ApplicationServices::AXMenuItemModifiers> menuItemCommandModifiers() {
    return Attribute<ApplicationServices::AXMenuItemModifiers>("AXMenuItemCmdModifiers");
  }
  static Attribute<AXUIElement> menuItemPrimaryElement() {
    return Attribute<AXUIElement>("AXMenuItemPrimaryUIElement");
  }
  static Attribute<AXUIElement> menuBar() { return Attribute<AXUIElement>("AXMenuBar"); }
  static Attribute<AXUIElement> mainWindow() { return Attribute<AXUIElement>("AXMainWindow"); }
  static Attribute<AXUIElement> focusedWindow() { return Attribute<AXUIElement>("AXFocusedWindow"); }
  static Attribute<AXUIElement> focusedElement() { return Attribute<AXUIElement>("AXFocusedUIElement"); }
  static Attribute<AXUIElement> menuBarExtras() { return Attribute<AXUIElement>("AXExtrasMenuBar"); }
  static Attribute<std::vector<AXUIElement>> windows() { return Attribute<std::vector<AXUIElement>>("AXWindows"); }
  static Attribute<bool> isFrontMost() { return Attribute<bool>("AXFrontmost"); }
  static Attribute<bool> isHidden() { return Attribute<bool>("AXHidden"); }
  static Attribute<AXUIElement> hoursFieldElement() { return Attribute<AXUIElement>("AXHourField"); }
  static Attribute<AXUIElement> minutesFieldElement() { return Attribute<AXUIElement>("AXMinuteField"); }
  static Attribute<AXUIElement> secondsFieldElement() { return Attribute<AXUIElement>("AXSecondField"); }
  static Attribute<AXUIElement> hourAMPMFieldElement() { return Attribute<AXUIElement>("AXAMPMField"); }
  static Attribute<AXUIElement> dayFieldElement() { return Attribute<AXUIElement>("AXDayField"); }
  static Attribute<AXUIElement> monthFieldElement() { return Attribute<AXUIElement>("AXMonthField"); }
  static Attribute<AXUIElement> yearFieldElement() { return Attribute<AXUIElement>("AXYearField"); }
  static Attribute<AXUIElement> focusedApplication() { return Attribute<AXUIElement>("AXFocusedApplication"); }
  static Attribute<AXUIElement> horizontalScrollbarElement() { return Attribute<AXUIElement>("AXHorizontalScrollBar"); }
  static Attribute<AXUIElement> verticalScrollbarElement() { return Attribute<AXUIElement>("AXVerticalScrollBar"); }
  static Attribute<AXUIElement> headerElement() { return Attribute<AXUIElement>("AXHeader"); }
  static Attribute<AXUIElement> incrementor() { return Attribute<AXUIElement>("AXIncrementor"); }
  static Attribute<AXUIElement> decrementor() { return Attribute<AXUIElement>("AXDecrementButton"); }
  static Attribute<AXUIElement> incrementButtonElement() { return Attribute<AXUIElement>("AXIncrementButton"); }
  static Attribute<AXUIElement> columnTitleElement() { return Attribute<AXUIElement>("AXColumnTitles"); }
  static Attribute<AXUIElement::Orientation> orientation() {
    return Attribute<AXUIElement::Orientation>("AXOrientation");
  }
  static Attribute<bool> isEdited() { return Attribute<bool>("AXEdited"); }
  static Attribute<bool> isOverflowButton() { return Attribute<bool>("AXOverflowButton"); }
  static Attribute<bool> isExpanded() { return Attribute<bool>("AXExpanded"); }
  static Attribute<bool> isSelected() { return Attribute<bool>("AXSelected"); }
  static Attribute<bool> isBusy() { return Attribute<bool>("AXElementBusy"); }
  static Attribute<bool> isTransient() { return Attribute<bool>("AXAlternateUIVisible"); }
  static Attribute<std::vector<AXUIElement>> tabElements() { return Attribute<std::vector<AXUIElement>>("AXTabs"); }
  static Attribute<std::vector<AXUIElement>> splitterElements() {
    return Attribute<std::vector<AXUIElement>>("AXSplitters");
  }
  static Attribute<std::vector<AXUIElement>> contentElements() {
    return Attribute<std::vector<AXUIElement>>("AXContents");
  }
  static Attribute<std::vector<AXUIElement>> nexContentElements() {
    return Attribute<std::vector<AXUIElement>>("AXNextContents");
  }
  static Attribute<std::vector<AXUIElement>> previousContentElements() {
    return Attribute<std::vector<AXUIElement>>("AXPreviousContents");
  }
  static Attribute<std::vector<AXUIElement>> labelElements() {
    return Attribute<std::vector<AXUIElement>>("AXLabelUIElements");
  }
  static Attribute<std::vector<AXUIElement>> dockMenuElements() {
    return Attribute<std::vector<AXUIElement>>("AXShownMenuUIElement");
  }
  static Attribute<std::vector<AXUIElement>> runningApplications() {
    return Attribute<std::vector<AXUIElement>>("AXIsApplicationRunning");
  }
  static Attribute<std::string> fileName() { return Attribute<std::string>("AXFilename"); }
  static Attribute<std::string> documentURL() { return Attribute<std::string>("AXDocument"); }
  static Attribute<Foundation::URL> url() { return Attribute<Foundation::URL>("AXURL"); }
  static Attribute<bool> isEnhancedUI() { return Attribute<bool>("AXEnhancedUserInterface"); }
  static Attribute<bool> isManuallyAccessible() { return Attribute<bool>("AXManualAccessibility"); }
  static Attribute<bool> isFullscreenWindow() { return Attribute<bool>("AXFullScreen"); }
  static Attribute<std::vector<std::uint32_t>> windowIDs() {
    return Attribute<std::vector<std::uint32_t>>("AXWindowsIDs");
  }
  static Attribute<std::string> domID() { return Attribute<std::string>("AXDOMIdentifier"); }
  // The attributes whose value type the caller chooses.
  template <class T>
  static Attribute<T> value() {
    return Attribute<T>("AXValue");
  }
  template <class T>
  static Attribute<T> allowedValues() {
    return Attribute<T>("AXAllowedValues");
  }
  template <class T>
  static Attribute<T> minValue() {
    return Attribute<T>("AXMinValue");
  }
  template <class T>
  static Attribute<T> maxValue() {
    return Attribute<T>("AXMaxValue");
  }
  template <class T>
  static Attribute<T> valueIncrement() {
    return Attribute<T>("AXValueIncrement");
  }
  template <class T>
  static Attribute<T> labelValue() {
    return Attribute<T>("AXLabelValue");
  }
};

}  // namespace tolvane

template <class T>
struct std::hash<tolvane::AXUIElement::Attribute<T>> {
  std::size_t operator()(const tolvane::AXUIElement::Attribute<T>& attribute) const noexcept {
    return std::hash<std::string>{}(attribute.name);
  }
};

template <>
struct std::hash<tolvane::AXUIElement::Action> {
  std::size_t operator()(const tolvane::AXUIElement::Action& action) const noexcept {
    return std::hash<std::string>{}(action.name);
  }
};
