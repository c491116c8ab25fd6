#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "SimulatedDesktop/WorldElementDescription.hpp"
#include "SimulatedDesktop/WorldLink.hpp"
#include "SimulatedDesktop/WorldPasteboard.hpp"

namespace SimulatedDesktop::testing {

// The world's pasteboards from the test thread (each a synchronous world
// query): copies by a process outside the world, what the general
// pasteboard holds, and the conduct of a simulated text field.
class PasteboardControls {
 public:
  explicit PasteboardControls(std::shared_ptr<WorldLink> link) : link_(std::move(link)) {}

  // A process outside the world copies `text` (with the other types, empty
  // data); returns the new change count.
  std::int64_t copyText(const std::string& text, const std::vector<std::string>& otherTypes = {});
  // The general pasteboard's change count and items as the world holds them.
  std::int64_t changeCount();
  std::vector<PasteboardItemRecord> items();
  // The data of the first plain-text entry that has data; nothing when none.
  std::optional<std::string> plainText();
  // The conduct of text field `element` of `pid` (the editor's field is 1).
  void setConduct(pid_t pid, std::uint64_t element, TextFieldConduct conduct);

 private:
  std::shared_ptr<WorldLink> link_;
};

}  // namespace SimulatedDesktop::testing
