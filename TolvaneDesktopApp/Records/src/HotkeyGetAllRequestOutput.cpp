#include "TolvaneDesktopApp/Records/HotkeyGetAllRequestOutput.hpp"

#include "TolvaneDesktopApp/Records/Log+App.hpp"
#include "TolvaneLog/Logger.hpp"

namespace tolvane {

HotkeyGetAllRequestOutput decode(Decoder& decoder, Tag<HotkeyGetAllRequestOutput>) {
  auto object = decoder.container();
  auto list = object.nestedUnkeyedContainer("hotkeys");
  HotkeyGetAllRequestOutput output;
  while (!list.isAtEnd()) {
    auto index = list.currentIndex();
    try {
      output.hotkeys.push_back(list.decode<HotkeyGetAllRequestOutput::HotkeyItem>());
    } catch (const Foundation::Error&) {
      // One bad entry costs that entry only.
      Log::logger::warning(Log::Domains::App{}, "Failed to decode hotkey entry; skipping", Foundation::currentError());
      // A coder that stays on a failed element is moved past it. The element's
      // own decoder takes any value, also one that no free-form value can hold
      // (a number beyond a Double), so the skip itself never fails.
      if (list.currentIndex() == index) (void)list.superDecoder();
    }
  }
  return output;
}

}  // namespace tolvane
