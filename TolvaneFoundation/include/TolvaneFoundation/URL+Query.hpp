#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "Foundation/URL.hpp"

// The query items of a URL ("a=1&b=2"), read and written with their
// percent-escapes decoded ("+" stays "+"). Names compare exactly.
namespace tolvane {

// The values of the items named `name`, in order; items of that name
// without a value are skipped.
std::vector<std::string> queryValues(const Foundation::URL& url, std::string_view name);

// Replaces the items named `name` (also those without a value) by one item
// per value, appended at the end in order. When no item is left, the URL
// loses its query, question mark included.
void setQueryValues(Foundation::URL& url, std::string_view name, const std::vector<std::string>& values);

// Returns the URL without its query; everything else stays.
Foundation::URL strippingQueries(const Foundation::URL& url);

}  // namespace tolvane
