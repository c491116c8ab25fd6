/*
 * Reads and changes the simulated pasteboard through labelled queries that run a closure on the
 * World, and sets how a text field behaves. The reads look at the general pasteboard, and
 * plainText is built on items rather than on a query of its own.
 */
#include "SimulatedDesktopTesting/PasteboardControls.hpp"

#include <utility>

#include "SimulatedDesktop/World.hpp"
#include "SimulatedDesktop/WorldAccessibility.hpp"
#include "SimulatedDesktop/WorldPasteboard.hpp"

namespace SimulatedDesktop::testing {

std::int64_t PasteboardControls::copyText(const std::string& text, const std::vector<std::string>& otherTypes) {
  return link_->query("copy text",
                      [&text, &otherTypes](World& world) { return world.pasteboard().copyText(0, text, otherTypes); });
}

std::int64_t PasteboardControls::changeCount() {
  return link_->query("pasteboard change count",
                      [](World& world) { return world.pasteboard().changeCount(std::string(kGeneralPasteboard)); });
}

std::vector<PasteboardItemRecord> PasteboardControls::items() {
  return link_->query("pasteboard items",
                      [](World& world) { return world.pasteboard().items(std::string(kGeneralPasteboard)); });
}

std::optional<std::string> PasteboardControls::plainText() {
  for (const auto& item : items()) {
    for (const auto& entry : item.entries) {
      // The first plain-text entry that has data wins, in item order. An entry that names the type
      // but has no data is passed over, so a later item can still supply the text.
      if (entry.type == kPlainTextType && entry.data) return entry.data->toString();
    }
  }
  return std::nullopt;
}

void PasteboardControls::setConduct(pid_t pid, std::uint64_t element, TextFieldConduct conduct) {
  link_->query("set text field conduct", [pid, element, conduct](World& world) {
    // A field is identified by process and element together.
    world.accessibility().setTextFieldConduct({pid, element}, conduct);
  });
}

}  // namespace SimulatedDesktop::testing
