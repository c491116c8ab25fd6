#pragma once

#include <boost/describe.hpp>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "AppKit/NSPasteboardType.hpp"
#include "AppKit/NSRunningApplication.hpp"
#include "AppKit/NSWindow.hpp"
#include "Foundation/Data.hpp"
#include "TolvaneKit/Concurrency/Task.hpp"

// Reading another application's selection by making it copy onto the
// general pasteboard, and putting the user's pasteboard back afterwards.
// Everything here runs on the main actor.
namespace tolvane::ApplicationHandlers {

// Where the copy command goes: one of our own windows (its first
// responder), or another application (none when no source was found: the
// key events then go into the user's event stream).
struct CopyTarget {
  struct Window {
    std::shared_ptr<AppKit::NSWindow> window;
  };
  struct Application {
    std::optional<AppKit::NSRunningApplication> application;
  };
  std::variant<Window, Application> value;

  static CopyTarget window(std::shared_ptr<AppKit::NSWindow> window) { return {Window{std::move(window)}}; }
  static CopyTarget application(std::optional<AppKit::NSRunningApplication> application) {
    return {Application{std::move(application)}};
  }
};

// What a content capture read: the plain text, its HTML when not empty,
// and the web page's custom data when it parsed. The output of
// "applications.getSelectedContent"; absent fields are left out of the
// JSON object.
struct SelectedContent {
  std::string text;
  std::optional<std::string> html;
  std::optional<std::map<std::string, std::string>> customData;
  bool operator==(const SelectedContent&) const = default;
};
BOOST_DESCRIBE_STRUCT(SelectedContent, (), (text, html, customData))

// The type under which Chromium-based applications put a page's custom
// MIME data beside a copied selection.
const AppKit::NSPasteboardType& webCustomDataType();

// Makes the target copy and returns the copied plain text (white space
// alone counts); throws "Unable to retrieve selected text via clipboard"
// when nothing usable arrives within 23 polls 10 ms apart, the
// cancellation error, or the copy command's error. The pasteboard holds
// what it held before on every way out but a failed command and a
// cancellation before it (then it is untouched).
Async<std::string> selectedTextByClipboard(CopyTarget target);
// The same with the HTML and the web custom data; throws "Unable to
// retrieve selected content via clipboard".
Async<SelectedContent> selectedContentByClipboard(CopyTarget target);

// Issues the copy command: `copy:` on an own window's first responder when
// it answers it (no key event), else ⌘C to the application (our own for a
// window), by key equivalent and then by key code 8. Returns without
// waiting for its effect; throws the second posting's error.
void sendCopyCommand(const CopyTarget& target);

// Reads the custom data pickle: a skipped 4-byte header, a count of at most
// 64 entries, then key and value strings (a UTF-16 unit count, the UTF-16LE
// units, padding to a multiple of 4), all integers unsigned 32-bit
// little-endian. Nothing for a short or bad read or no entries; a later key
// replaces an earlier one.
std::optional<std::map<std::string, std::string>> parseWebCustomData(const Foundation::Data& data);

}  // namespace tolvane::ApplicationHandlers
