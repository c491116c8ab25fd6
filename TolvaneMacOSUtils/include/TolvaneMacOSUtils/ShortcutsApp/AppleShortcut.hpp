#pragma once

#include <boost/describe.hpp>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Foundation/Data.hpp"
#include "Foundation/Error.hpp"
#include "Foundation/URL.hpp"
#include "Foundation/UUID.hpp"
#include "TolvaneKit/Coding/TypeName.hpp"
#include "TolvaneKit/Concurrency/Clock.hpp"
#include "TolvaneKit/Concurrency/Task.hpp"

namespace tolvane {

class ScriptingBridgeShortcut;

// A shortcut of the Shortcuts app as the main application lists it. Encoded
// with its keys in field order, an absent optional left out.
struct AppleShortcut {
  struct Folder {
    std::optional<Foundation::UUID> id = {};
    std::string name = {};
    bool operator==(const Folder&) const = default;
  };

  // Absent when listed by name only, or when the app's id is no UUID.
  std::optional<Foundation::UUID> id = {};
  std::string name = {};
  // Known on the Scripting Bridge route only, as are the two below.
  std::optional<bool> acceptsInput = {};
  std::optional<Folder> folder = {};
  // The PNG copy of the shortcut's icon.
  std::optional<std::string> imagePath = {};
  bool operator==(const AppleShortcut&) const = default;

  // The record of a shortcut object (its properties read in field order).
  static AppleShortcut fromScriptingBridge(ScriptingBridgeShortcut& shortcut);

  // Where the bridge finds its tools and files: the command-line tool (the
  // system's "/usr/bin/shortcuts", absent on this machine), the private
  // folder of the input files (nothing: "<caches>/<bundle id>/tmp") and the
  // continuous clock of the listing's time limit (nothing: the
  // process's). Swapped whole; any thread.
  struct Settings {
    Foundation::URL tool = Foundation::URL::fileURL("/usr/bin/shortcuts");
    std::optional<std::filesystem::path> temporaryDirectory = std::nullopt;
    std::shared_ptr<const Clock> continuousClock = {};
  };
  static Settings settings();
  static void setSettings(Settings settings);

  class Bridge;
  // The one shared bridge, made on first use and never destroyed.
  static Bridge& bridge();
};

BOOST_DESCRIBE_STRUCT(AppleShortcut::Folder, (), (id, name))
constexpr TypeNameDeclaration codingTypeName(Tag<AppleShortcut::Folder>) {
  return {"TolvaneMacOSUtils", "AppleShortcut.Folder"};
}
BOOST_DESCRIBE_STRUCT(AppleShortcut, (), (id, name, acceptsInput, folder, imagePath))
constexpr TypeNameDeclaration codingTypeName(Tag<AppleShortcut>) { return {"TolvaneMacOSUtils", "AppleShortcut"}; }

// The bridge to the Shortcuts app: Scripting Bridge first (the Shortcuts
// Events application), the command-line tool when that fails. An actor: its
// calls run on its own queue; it keeps nothing between calls, so calls may
// interleave where one waits. The Scripting Bridge work blocks a pool
// thread of its own while the application answers; a listing gets 10 s of
// it, and a late one is discarded, not stopped.
class AppleShortcut::Bridge {
 public:
  class Error final : public Foundation::ErrorBase<Error> {
   public:
    enum class Case : std::uint8_t {
      commandLineFailed,
      appUnavailable,
      shortcutsUnavailable,
      shortcutsEmpty,
      shortcutNotFound,
      actionNotFound,
    };
    explicit Error(Case value) : value(value) {}
    Error(std::vector<std::string> arguments, std::string terminationStatus, std::optional<std::string> standardError)
        : value(Case::commandLineFailed),
          arguments(std::move(arguments)),
          terminationStatus(std::move(terminationStatus)),
          standardError(std::move(standardError)) {}

    Case value;
    // `commandLineFailed` only.
    std::vector<std::string> arguments;
    std::string terminationStatus;
    std::optional<std::string> standardError;

    std::string typeName() const override { return "TolvaneMacOSUtils.AppleShortcut.Bridge.Error"; }
    std::int64_t errorCode() const override { return static_cast<std::int64_t>(value); }
  };

  Async<std::vector<AppleShortcut>> getAll();
  Async<std::optional<Foundation::Data>> run(std::optional<Foundation::UUID> id, std::string name,
                                             std::optional<std::string> input);

  // The steps, for tests.
  static std::vector<AppleShortcut> getAllViaScriptingBridge();
  static std::optional<Foundation::Data> runViaScriptingBridge(std::optional<Foundation::UUID> id,
                                                               const std::string& name,
                                                               const std::optional<std::string>& input);
  static Async<std::vector<AppleShortcut>> getAllViaCommandLine(bool withIdentifiers);
  static Async<std::optional<Foundation::Data>> runViaCommandLine(std::optional<Foundation::UUID> id, std::string name,
                                                                  std::optional<std::string> input);
  // A line of the listing with identifiers: "<name> (<UUID>)".
  static std::optional<std::pair<Foundation::UUID, std::string>> parseIdentifiedLine(std::string_view line);
  // The text of a tool's end: "exited(<status>)" or "signaled(<signal>)".
  static std::string terminationStatus(std::int32_t status, std::int64_t reason);

  Bridge();

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace tolvane
