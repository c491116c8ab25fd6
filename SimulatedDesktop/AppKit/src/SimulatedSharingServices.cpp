/*
 * Answers questions about sharing services from the world's records and reports shares and shown
 * pickers back to it. Records pass through one conversion, which also paints each icon as a plain
 * square of a single colour. Looking up services and sharing wait for the world's reply, while
 * showing a picker is only posted.
 */
#include "SimulatedDesktop/SimulatedSharingServices.hpp"

#include <fmt/format.h>

#include <cstdint>

#include "SimulatedDesktop/WorldWorkspaceRequests.hpp"

namespace SimulatedDesktop {

namespace {

std::string_view sharingEdgeName(AppKit::NSRectEdge edge) {
  switch (edge) {
    case AppKit::NSRectEdge::minX:
      return "minX";
    case AppKit::NSRectEdge::minY:
      return "minY";
    case AppKit::NSRectEdge::maxX:
      return "maxX";
    case AppKit::NSRectEdge::maxY:
      return "maxY";
  }
  // Reached only by a value outside the four enumerators, for example one made by a cast.
  return "unknown";
}

}  // namespace

// A record without a usable icon still yields a description; its icon size and pixels just keep
// their defaults.
AppKit::NSSharingServiceDescription SimulatedSharingServices::describe(const SharingServiceRecord& record) {
  AppKit::NSSharingServiceDescription description;
  description.name = record.name;
  description.title = record.title;
  // The seed's check keeps the side within 1…256 and four channels in 0…255.
  if (record.icon && record.icon->size > 0 && record.icon->color.size() == 4) {
    auto side = record.icon->size;
    auto alpha = static_cast<std::uint32_t>(record.icon->color[3]);
    std::uint8_t pixel[4];
    for (int channel = 0; channel < 3; ++channel) {
      // Colour channels are multiplied by alpha and rounded down, giving premultiplied RGBA. A
      // colour of 200, 100, 50 with alpha 128 is stored as 100, 50, 25, 128. The product is at
      // most 255 * 255, well within 32 bits.
      pixel[channel] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(record.icon->color[channel]) * alpha / 255);
    }
    pixel[3] = static_cast<std::uint8_t>(alpha);
    description.iconWidth = side;
    description.iconHeight = side;
    // Four bytes for each pixel with no row padding: a side of 16 takes 1024 bytes.
    description.iconPixels.reserve(static_cast<std::size_t>(side * side * 4));
    for (std::int64_t index = 0; index < side * side; ++index) {
      description.iconPixels.insert(description.iconPixels.end(), pixel, pixel + 4);
    }
  }
  return description;
}

std::vector<AppKit::NSSharingServiceDescription> SimulatedSharingServices::proposedServices(
    const std::vector<std::string>& kinds) const {
  std::vector<AppKit::NSSharingServiceDescription> described;
  for (const auto& record : link_->query(ProposedSharingServices{kinds})) described.push_back(describe(record));
  return described;
}

std::optional<AppKit::NSSharingServiceDescription> SimulatedSharingServices::serviceNamed(
    const std::string& name) const {
  auto found = link_->query(SharingServiceNamed{name});
  // An unknown name is passed on as no service, not as an empty description.
  if (!found) return std::nullopt;
  return describe(*found);
}

bool SimulatedSharingServices::share(const std::string& service, std::size_t count) const {
  return link_->query(ShareItems{self_, service, static_cast<std::uint64_t>(count)});
}

void SimulatedSharingServices::pickerShown(std::size_t count, Foundation::CGRect rect, AppKit::NSRectEdge edge) const {
  // The rectangle travels as text in the order x, y, width, height, such as "10.5,20.5,30.5,40.5".
  link_->post(
      SharingPickerShown{self_, static_cast<std::uint64_t>(count), std::string(sharingEdgeName(edge)),
                         fmt::format("{},{},{},{}", rect.origin.x, rect.origin.y, rect.size.width, rect.size.height)});
}

}  // namespace SimulatedDesktop
