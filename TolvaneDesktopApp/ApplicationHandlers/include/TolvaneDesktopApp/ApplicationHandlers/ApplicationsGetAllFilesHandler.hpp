#pragma once

#include <boost/describe.hpp>

#include <string>
#include <string_view>
#include <vector>

#include "Foundation/Bundle.hpp"
#include "Foundation/URL.hpp"
#include "TolvaneIPC/IPCComponent.hpp"
#include "TolvaneIPC/RequestHandlerRegistry.hpp"
#include "TolvaneKit/Concurrency/Task.hpp"

// The items an application has placed outside its bundle: one level of 36
// folders (the Library folders, the user's data, cache, configuration and
// state folders, the home folder, a few install locations), each entry
// whose name belongs to the application.
namespace tolvane::ApplicationHandlers {

// "applications.getAllFiles": the bundle first, then the matching entries
// of the roots, searched in one child task per chunk of roots (as many
// chunks as processor cores) and listed in the order the chunks end.
// Throws `CommonError` "Invalid application path" without a bundle.
struct ApplicationsGetAllFilesHandler {
  struct Input {
    std::string tolvaneAppId;
  };
  struct File {
    // The plain path; a folder's ends with "/".
    std::string path;
    std::string name;
    bool operator==(const File&) const = default;
  };
  struct Output {
    std::vector<File> files;
    bool operator==(const Output&) const = default;
  };

  static constexpr std::string_view method = "applications.getAllFiles";
  static Async<Output> handle(Input input, IPCComponent source);

  // The bundle's URL and then every related item; throws only the
  // cancellation error (tested before each root and each entry).
  static Async<std::vector<Foundation::URL>> findRelatedFiles(Foundation::Bundle bundle);

  // The 36 roots in their order: "/Library" with its 16 names, the user's
  // Library roots, the home folder, "/usr/local/bin", "/usr/local/share",
  // "/var/db/receipts". The user's roots come from one table: "Application
  // Support" is $XDG_DATA_HOME, "Caches" $XDG_CACHE_HOME, "Preferences"
  // $XDG_CONFIG_HOME (where the defaults' domain folders live), "Logs"
  // $XDG_STATE_HOME/Logs (each variable only when absolute, else its
  // default below the home folder), every other one "~/Library/<name>".
  static std::vector<std::string> relatedFileRoots();

  // The related entries of the roots, in order.
  static std::vector<Foundation::URL> relatedFiles(const std::vector<std::string>& roots,
                                                   const Foundation::Bundle& bundle);
  // One root's related entries (nothing for a missing or unreadable
  // folder); throws the cancellation error.
  static std::vector<Foundation::URL> relatedFiles(const std::string& root, const Foundation::Bundle& bundle);

  // Whether an entry name belongs to the bundle: its name (ignoring case);
  // else its identifier's prefix rules; else ".<name>." inside a name
  // ending with "plist".
  static bool belongs(std::string_view entryName, const Foundation::Bundle& bundle);
  // The identifier prefix rules (case ignored): the entry begins with the
  // identifier or its "group." form, no following dot needed; for the
  // program's own identifiers not its ".internal" and ".development"
  // editions; the second product's identifiers by their edition rules.
  static bool matchesBundleIdentifier(std::string_view identifier, std::string_view fileName);
  static bool matchesSecondProductIdentifier(std::string_view identifier, std::string_view fileName);

  // A folder path and a name joined with exactly one "/" between them.
  static std::string joinPath(std::string_view folder, std::string_view name);
};

BOOST_DESCRIBE_STRUCT(ApplicationsGetAllFilesHandler::Input, (), (tolvaneAppId))
BOOST_DESCRIBE_STRUCT(ApplicationsGetAllFilesHandler::File, (), (path, name))
BOOST_DESCRIBE_STRUCT(ApplicationsGetAllFilesHandler::Output, (), (files))

}  // namespace tolvane::ApplicationHandlers
