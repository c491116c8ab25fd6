/*
 * Converts a message endpoint to and from text: "backend" alone, or "frontend:" followed by a
 * page's raw value. Parsing accepts just the forms that rawValue writes, so the two round-trip.
 */
#include "TolvaneIPC/IPCComponent.hpp"

namespace tolvane {

namespace {
constexpr std::string_view kBackend = "backend";
constexpr std::string_view kFrontend = "frontend";
}  // namespace

std::optional<FrontendIdentifier> IPCComponent::frontendIdentifier() const {
  if (const auto* frontend = std::get_if<Frontend>(&value_)) return frontend->identifier;
  return std::nullopt;
}

std::string IPCComponent::rawValue() const {
  if (const auto* frontend = std::get_if<Frontend>(&value_)) {
    return std::string(kFrontend) + ":" + std::string(tolvane::rawValue(frontend->identifier));
  }
  return std::string(kBackend);
}

std::optional<IPCComponent> IPCComponent::fromRawValue(std::string_view text) {
  // The first colon splits, so "frontend:notes" gives "frontend" and "notes". Without a colon,
  // find returns npos and substr(0, npos) keeps the whole text.
  auto colon = text.find(':');
  std::string_view prefix = text.substr(0, colon);
  if (prefix == kBackend) {
    if (colon == std::string_view::npos) return backend();
    return std::nullopt;
  }
  if (prefix == kFrontend && colon != std::string_view::npos) {
    if (auto identifier = tolvane::fromRawValue<FrontendIdentifier>(text.substr(colon + 1))) {
      return frontend(*identifier);
    }
  }
  return std::nullopt;
}

}  // namespace tolvane
