#pragma once

#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "CoreServices/Metadata.hpp"
#include "SimulatedDesktop/WorldLink.hpp"

namespace SimulatedDesktop {

// The metadata index over the world (`WorldLaunchServices`' index): every
// bundle the world knows is an item with "kMDItemPath", and
// "kMDItemLastUsedDate" and "kMDItemDisplayName" when the world has them.
// Each answer is a synchronous world query, so it may be asked from any
// thread but the world's. Shares the link.
class SimulatedMetadataIndex final : public CoreServices::MetadataIndexService {
 public:
  explicit SimulatedMetadataIndex(std::shared_ptr<WorldLink> link);

  std::vector<CoreServices::MDItemAttributes> items(std::string_view queryText) const override;
  std::optional<CoreServices::MDItemAttributes> item(std::string_view path) const override;

 private:
  std::shared_ptr<WorldLink> link_;
};

}  // namespace SimulatedDesktop
