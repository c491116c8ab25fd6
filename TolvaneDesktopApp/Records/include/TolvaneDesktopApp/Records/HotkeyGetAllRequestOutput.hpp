#pragma once

#include <string>
#include <vector>

#include "TolvaneDesktopApp/Records/IPCClientMetadata+Hotkey.hpp"

namespace tolvane {

// The reply of "hotkey.getAll": every hotkey the user assigned, in the
// backend's order. Decoded only. An entry that does not decode is logged
// ("Failed to decode hotkey entry; skipping", a warning in the application's
// domain) and dropped; a reply without "hotkeys" fails as a whole.
struct HotkeyGetAllRequestOutput {
  struct HotkeyItem {
    // The command the hotkey runs.
    std::string id;
    IPCClientMetadata::Hotkey hotkey;
    bool operator==(const HotkeyItem&) const = default;
  };

  std::vector<HotkeyItem> hotkeys;
  bool operator==(const HotkeyGetAllRequestOutput&) const = default;
};
BOOST_DESCRIBE_STRUCT(HotkeyGetAllRequestOutput::HotkeyItem, (), (id, hotkey))

HotkeyGetAllRequestOutput decode(Decoder& decoder, Tag<HotkeyGetAllRequestOutput>);
constexpr TypeNameDeclaration codingTypeName(Tag<HotkeyGetAllRequestOutput>) {
  return {"TolvaneDesktopApp", "HotkeyGetAllRequestOutput"};
}
constexpr TypeNameDeclaration codingTypeName(Tag<HotkeyGetAllRequestOutput::HotkeyItem>) {
  return {"TolvaneDesktopApp", "HotkeyGetAllRequestOutput.HotkeyItem"};
}

}  // namespace tolvane
