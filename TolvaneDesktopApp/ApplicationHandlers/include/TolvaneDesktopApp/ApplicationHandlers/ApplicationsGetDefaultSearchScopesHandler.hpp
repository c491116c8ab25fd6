#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "TolvaneIPC/IPCComponent.hpp"
#include "TolvaneIPC/RequestHandlerRegistry.hpp"
#include "TolvaneKit/Concurrency/Task.hpp"
#include "TolvaneMacOSUtils/FileSystem/FileSystem+RootVisitor.hpp"

namespace tolvane::ApplicationHandlers {

// "applications.getDefaultSearchScopes": the folders the application index
// searches by default, the watchdog's user and system scopes, each once, as
// a bare list of paths in no particular order. Runs on the request's
// executor.
struct ApplicationsGetDefaultSearchScopesHandler {
  using Output = std::vector<std::string>;
  static constexpr std::string_view method = "applications.getDefaultSearchScopes";
  static Async<Output> handle(IPCComponent source);

  // The path of each distinct scope (scopes are equal by URL), in their
  // first order.
  static std::vector<std::string> paths(const std::vector<FileSystem::RootScope>& scopes);
};

}  // namespace tolvane::ApplicationHandlers
