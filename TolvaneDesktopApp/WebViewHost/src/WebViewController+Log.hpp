#pragma once

#include <string_view>

#include "TolvaneLog/SourceCodeLocation.hpp"

namespace tolvane::webview_controller_detail {

// The location of a record of the web view controller: its file
// "TolvaneDesktopApp/WebViewController" and the named function (static
// text), at the caller's line.
inline Log::SourceCodeLocation in(std::string_view function,
                                  Log::SourceCodeLocation location = Log::SourceCodeLocation::current()) {
  location.file = Log::FileID("TolvaneDesktopApp/WebViewController");
  location.function = function;
  return location;
}

}  // namespace tolvane::webview_controller_detail
