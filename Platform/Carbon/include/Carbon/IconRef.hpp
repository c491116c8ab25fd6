#pragma once

#include <memory>
#include <string>

#include "Carbon/TextInputSources.hpp"

namespace Carbon {

// An icon reference (`IconRef`): the icon family it stands for, here the
// file its pictures are read from. Null is no icon. A plain value.
struct OpaqueIconRef {
  std::string path;
};
using IconRef = std::shared_ptr<const OpaqueIconRef>;

// The source's icon reference (its "TISPropertyIconRef"); null when it has
// none, or when the property is not a file.
// NOLINTNEXTLINE(readability-identifier-naming): the platform's name
IconRef TISGetInputSourceIconRef(const TISInputSourceRef& source);

}  // namespace Carbon
