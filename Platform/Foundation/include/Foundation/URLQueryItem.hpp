#pragma once

#include <optional>
#include <string>

namespace Foundation {

// One item of a URL's query: a name and an optional value ("a=1" has the
// value "1", "a" has none). A plain value.
struct URLQueryItem {
  std::string name;
  std::optional<std::string> value;
  bool operator==(const URLQueryItem&) const = default;
};

}  // namespace Foundation
