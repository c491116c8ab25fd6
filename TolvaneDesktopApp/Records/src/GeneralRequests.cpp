#include "TolvaneDesktopApp/Records/GeneralRequests.hpp"

#include <fmt/format.h>
#include <cmath>

#include "TolvaneKit/Text/String.hpp"
#include "TolvaneKit/Values/RawRepresentable.hpp"

namespace tolvane {

namespace {

using Appearance = GeneralUpdateWindowAppearanceRequestInput::Appearance;
using HyperKeyError = GeneralNotifyHyperKeyErrorRequestInput::HyperKeyError;
using Modifier = GeneralEmitKeyboardEventRequestInput::Modifier;
using Trigger = Keyboard::Modifiers::Trigger;

constexpr RawTextTable<Appearance, 2> kAppearances{{{
    {Appearance::light, "light"},
    {Appearance::dark, "dark"},
}}};

constexpr RawTextTable<HyperKeyError, 2> kHyperKeyErrors{{{
    {HyperKeyError::failedToStart, "failed-to-start"},
    {HyperKeyError::secureInputActive, "secure-input-active"},
}}};

// A colour component as a byte: times 255, rounded half away from zero.
std::optional<unsigned> colorByte(double component) {
  if (!std::isfinite(component) || component < 0 || component > 1) return std::nullopt;
  return static_cast<unsigned>(std::lround(component * 255));
}

std::optional<std::string> sideText(Trigger side) {
  switch (side) {
    case Trigger::left:
      return "left";
    case Trigger::right:
      return "right";
    case Trigger::any:
      return std::nullopt;
  }
  return std::nullopt;
}

// The file paths of a drop, as the page reads them.
struct DropData {
  std::vector<std::string> filePaths;
};
BOOST_DESCRIBE_STRUCT(DropData, (), (filePaths))

struct PushToTalkState {
  bool active = false;
};
BOOST_DESCRIBE_STRUCT(PushToTalkState, (), (active))

GeneralDispatchNativeEventRequestInput dragAndDrop(std::string name) {
  return {"drag-and-drop", std::move(name), std::nullopt};
}

}  // namespace

std::optional<std::string> GeneralUpdateSystemAccentColorRequestInput::hexText(double red, double green, double blue) {
  auto r = colorByte(red);
  auto g = colorByte(green);
  auto b = colorByte(blue);
  if (!r || !g || !b) return std::nullopt;
  return fmt::format("#{:02x}{:02x}{:02x}", *r, *g, *b);
}

void encode(Encoder& encoder, const GeneralUpdateSystemAccentColorRequestInput& input) {
  auto container = encoder.container();
  if (input.color) {
    container.encode(*input.color, "color");
  } else {
    container.encodeNil("color");
  }
}

std::optional<GeneralFrontmostAppUpdateRequestInput> GeneralFrontmostAppUpdateRequestInput::make(
    const AppKit::NSRunningApplication& application) {
  if (!application.bundleURL) return std::nullopt;
  const Foundation::URL& location = *application.bundleURL;
  std::string name =
      application.localizedName ? *application.localizedName : location.deletingPathExtension().lastPathComponent();
  return GeneralFrontmostAppUpdateRequestInput{std::move(name), std::string(trimmingTrailingSlash(location.path())),
                                               application.bundleIdentifier};
}

GeneralDispatchNativeEventRequestInput GeneralDispatchNativeEventRequestInput::dragEnter() {
  return dragAndDrop("drag-enter");
}
GeneralDispatchNativeEventRequestInput GeneralDispatchNativeEventRequestInput::dragExit() {
  return dragAndDrop("drag-exit");
}
GeneralDispatchNativeEventRequestInput GeneralDispatchNativeEventRequestInput::dragEnd() {
  return dragAndDrop("drag-end");
}
GeneralDispatchNativeEventRequestInput GeneralDispatchNativeEventRequestInput::drop(
    std::vector<std::string> filePaths) {
  auto event = dragAndDrop("drop");
  event.data = AnyEncodable(DropData{std::move(filePaths)});
  return event;
}
GeneralDispatchNativeEventRequestInput GeneralDispatchNativeEventRequestInput::pushToTalkStateChanged(bool active) {
  return {"dictation-hud", "push-to-talk-state-changed", AnyEncodable(PushToTalkState{active})};
}

void encode(Encoder& encoder, const GeneralDispatchNativeEventRequestInput& input) {
  auto container = encoder.container();
  container.encode(input.domain, "domain");
  container.encode(input.name, "name");
  if (input.data) container.container().encodeValue(input.data->ref(), "data");
}

std::vector<Modifier> Modifier::list(Keyboard::Modifiers modifiers) {
  std::vector<Modifier> list;
  if (auto side = modifiers.isCommand()) list.push_back({"Meta", sideText(*side)});
  if (auto side = modifiers.isOption()) list.push_back({"Alt", sideText(*side)});
  if (auto side = modifiers.isControl()) list.push_back({"Ctrl", sideText(*side)});
  if (auto side = modifiers.isShift()) list.push_back({"Shift", sideText(*side)});
  if (modifiers.isFunction()) list.push_back({"Fn", std::nullopt});
  return list;
}

std::string_view rawValue(Appearance value) { return kAppearances.text(value); }
std::optional<Appearance> fromRawValue(Tag<Appearance>, std::string_view text) { return kAppearances.find(text); }
std::string_view rawValue(HyperKeyError value) { return kHyperKeyErrors.text(value); }
std::optional<HyperKeyError> fromRawValue(Tag<HyperKeyError>, std::string_view text) {
  return kHyperKeyErrors.find(text);
}

}  // namespace tolvane
