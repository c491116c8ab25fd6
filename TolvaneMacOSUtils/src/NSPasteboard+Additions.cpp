#include "TolvaneMacOSUtils/NSPasteboard+Additions.hpp"

#include <algorithm>
#include <string>

#include "Foundation/FatalError.hpp"

namespace tolvane {

AppKit::NSPasteboardType NSPasteboardType::literal(std::string_view text) {
  if (text.empty()) Foundation::fatalError("A pasteboard type cannot be empty");
  return AppKit::NSPasteboardType(std::string(text));
}

std::set<AppKit::NSPasteboardType> NSPasteboard::ignoredPasteboardTypes() { return {NSPasteboardType::remote}; }

std::vector<AppKit::NSPasteboardType> NSPasteboard::typesOfEveryItem(const AppKit::NSPasteboard& pasteboard) {
  std::vector<AppKit::NSPasteboardType> types;
  auto items = pasteboard.pasteboardItems();
  if (!items) return types;
  for (const auto& item : *items) {
    for (auto& type : item->types()) {
      if (std::find(types.begin(), types.end(), type) == types.end()) types.push_back(std::move(type));
    }
  }
  return types;
}

std::optional<std::vector<std::shared_ptr<AppKit::NSPasteboardItem>>> NSPasteboard::duplicateItems(
    AppKit::NSPasteboard& pasteboard, const std::set<AppKit::NSPasteboardType>& ignoring) {
  auto items = pasteboard.pasteboardItems();
  if (!items || items->empty()) return std::nullopt;
  if (!ignoring.empty()) {
    for (const auto& item : *items) {
      for (const auto& type : item->types()) {
        if (ignoring.contains(type)) return std::nullopt;
      }
    }
  }
  std::vector<std::shared_ptr<AppKit::NSPasteboardItem>> copies;
  copies.reserve(items->size());
  for (const auto& item : *items) {
    auto copy = AppKit::NSPasteboardItem::make();
    for (const auto& type : item->types()) {
      // A type whose data cannot be read is left out of the copy.
      if (auto data = item->dataForType(type)) copy->setData(*data, type);
    }
    copies.push_back(std::move(copy));
  }
  return copies;
}

bool NSPasteboard::restoreItems(AppKit::NSPasteboard& pasteboard,
                                const std::vector<std::shared_ptr<AppKit::NSPasteboardItem>>& items,
                                const std::set<AppKit::NSPasteboardType>& marking) {
  pasteboard.clearContents();
  if (items.empty()) return true;
  for (const auto& type : marking) {
    bool carried = false;
    for (const auto& item : items) {
      auto types = item->types();
      carried = carried || std::find(types.begin(), types.end(), type) != types.end();
    }
    if (!carried) items.front()->setData(Foundation::Data(), type);
  }
  return pasteboard.writeObjects(items);
}

}  // namespace tolvane
