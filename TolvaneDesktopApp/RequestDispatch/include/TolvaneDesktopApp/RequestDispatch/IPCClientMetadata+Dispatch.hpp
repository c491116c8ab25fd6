#pragma once

// The dispatchers of `IPCClientMetadata`, and the program's catalogue of
// outgoing methods over it. A sender includes this header.

#include <string>
#include <utility>
#include <vector>

#include "TolvaneDesktopApp/Records/AiRequests.hpp"
#include "TolvaneDesktopApp/Records/AuthRequests.hpp"
#include "TolvaneDesktopApp/Records/ClipboardRequests.hpp"
#include "TolvaneDesktopApp/Records/FocusRequests.hpp"
#include "TolvaneDesktopApp/Records/GeneralRequests.hpp"
#include "TolvaneDesktopApp/Records/HotkeyGetAllRequestOutput.hpp"
#include "TolvaneDesktopApp/Records/IPCClientMetadata+SystemPermission.hpp"
#include "TolvaneDesktopApp/Records/IPCClientMetadata.hpp"
#include "TolvaneDesktopApp/Records/ImageRequests.hpp"
#include "TolvaneDesktopApp/Records/IndexerRequests.hpp"
#include "TolvaneDesktopApp/Records/MenuBarRequests.hpp"
#include "TolvaneDesktopApp/Records/NotesRequests.hpp"
#include "TolvaneDesktopApp/Records/ReleasesRequests.hpp"
#include "TolvaneDesktopApp/Records/SettingsGetGeneralSettingsRequestOutput.hpp"
#include "TolvaneDesktopApp/Records/SettingsGetInternalExtensionSettingsRequestOutput.hpp"
#include "TolvaneDesktopApp/Records/SnippetsRequests.hpp"
#include "TolvaneDesktopApp/Records/SystemNotificationsRequests.hpp"
#include "TolvaneDesktopApp/Records/SystemRequests.hpp"
#include "TolvaneDesktopApp/Records/ThemesRequests.hpp"
#include "TolvaneDesktopApp/Records/UserDefaultsRequests.hpp"
#include "TolvaneDesktopApp/Records/WindowManagementRequests.hpp"
#include "TolvaneDesktopApp/RequestDispatch/ApplicationContext.hpp"
#include "TolvaneDesktopApp/RequestDispatch/SendRequest.hpp"
#include "TolvaneIPC/IPCClientSchema.hpp"

namespace tolvane {

template <class Output, class Input>
Async<Output> IPCClientMetadata::request(IPCComponent destination, std::string method, Input input) {
  auto sending = sendRequest<Output>(ApplicationContext::current(), CallerIsolation(), destination, std::move(method),
                                     std::move(input));
  co_return co_await std::move(sending);
}

template <class Input>
Async<void> IPCClientMetadata::send(IPCComponent destination, std::string method, Input input) {
  auto sending = sendRequest<void>(ApplicationContext::current(), CallerIsolation(), destination, std::move(method),
                                   std::move(input));
  // NOLINTNEXTLINE(bugprone-use-after-move): clang 14 counts a co_await as a use of every parameter.
  co_await std::move(sending);
}

template <class Input>
Async<void> IPCClientMetadata::notify(std::vector<IPCComponent> destinations, std::string method, Input input) {
  // An input that cannot be encoded goes out without data, which the pages
  // read as null. The backend never gets a native notification.
  Foundation::Data data;
  try {
    data = Foundation::Data::fromString(JSON::encoder().encode(input));
  } catch (...) {
    data = Foundation::Data();
  }
  std::vector<FrontendIdentifier> pages;
  for (const auto& destination : destinations) {
    if (auto page = destination.frontendIdentifier()) pages.push_back(*page);
  }
  // NOLINTNEXTLINE(bugprone-use-after-move): clang 14 counts a co_await as a use of every parameter.
  if (pages.empty()) co_return;
  // NOLINTNEXTLINE(bugprone-use-after-move): clang 14 counts a co_await as a use of every parameter.
  auto dispatcher = ApplicationContext::current()->webViewDispatcher();
  try {
    auto forwarding = dispatcher->forwardNotification(std::move(method), std::move(data), std::move(pages));
    co_await std::move(forwarding);
  } catch (...) {
    // The dispatcher reports its own failures; a notification never fails
    // its sender.
  }
}

// The program's catalogue of outgoing methods.
using IPCClient = IPCClientSchema<IPCClientMetadata>;

}  // namespace tolvane
