#include <optional>
#include <string>
#include <utility>

#include "Dispatch/MainThreadPrecondition.hpp"
#include "Foundation/Error.hpp"
#include "MainWindow+Log.hpp"
#include "TolvaneDesktopApp/WebViewWindows/Application+Windows.hpp"
#include "TolvaneIPC/JSON.hpp"

// The notes page's data before its first script runs: the backend's value,
// passed through unread.
namespace tolvane::WebViewWindows {

Async<std::optional<AnyCodableValue>> ApplicationWindows::fetchNotesWindowData(std::optional<std::string> noteId) {
  Dispatch::preconditionMainThread("Application.Delegate.Windows");
  auto requests = dependencies_.requests;
  try {
    auto fetching = requests->notesWindowData(std::move(noteId));
    co_return co_await std::move(fetching);
  } catch (...) {
    auto failure = Foundation::currentError();
    mainWindowLog::error("Failed to fetch notes window data", failure);
  }
  co_return std::nullopt;
}

Async<std::optional<std::string>> ApplicationWindows::makeNotesBootJSON(std::optional<std::string> noteId) {
  Dispatch::preconditionMainThread("Application.Delegate.Windows");
  auto self = shared_from_this();
  auto fetching = fetchNotesWindowData(std::move(noteId));
  auto data = co_await std::move(fetching);
  if (!data) co_return std::nullopt;
  // Only the shared encoder's text goes into the page's script, never the
  // bytes the backend sent: the value was decoded and is written anew.
  try {
    co_return json_text_detail::validUTF8(JSON::encoder().encode(*data));
  } catch (...) {
    auto failure = Foundation::currentError();
    mainWindowLog::error("Failed to encode notes window data for boot injection", failure);
  }
  co_return std::nullopt;
}

}  // namespace tolvane::WebViewWindows
