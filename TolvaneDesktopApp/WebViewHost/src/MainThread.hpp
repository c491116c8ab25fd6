#pragma once

#include <string>
#include <string_view>

#include "Dispatch/DispatchQueue.hpp"
#include "Foundation/FatalError.hpp"

namespace tolvane::webview_host_detail {

// The web view host's entry check: the caller is on the main thread
// (`where` names the type in the message).
inline void checkMainThread(std::string_view where) {
  if (!Dispatch::DispatchQueue::isMainThread()) {
    Foundation::fatalError(std::string(where) + " must be used from the main thread only");
  }
}

}  // namespace tolvane::webview_host_detail
