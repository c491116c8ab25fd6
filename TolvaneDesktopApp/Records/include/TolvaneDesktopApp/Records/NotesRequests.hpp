#pragma once

#include <optional>
#include <string>

#include "TolvaneIPC/AnyCodableValue.hpp"
#include "TolvaneKit/Coding/Codable.hpp"

// The records of the "notes" requests. Both are encoded only; the replies
// of "notes.getWindowData" and "notes.getCurrentWindowData" are free-form
// values (`AnyCodableValue`) that boot the notes page.
namespace tolvane {

// "notes.getWindowData": which note's window data to fetch.
struct NotesGetWindowDataRequestInput {
  std::optional<std::string> noteId;
  bool operator==(const NotesGetWindowDataRequestInput&) const = default;
};
BOOST_DESCRIBE_STRUCT(NotesGetWindowDataRequestInput, (), (noteId))

// "notes.navigateToNote": the note the notes page shows.
struct NotesNavigateToNoteRequestInput {
  std::string noteId;
  // Window data handed to the page with the note.
  std::optional<AnyCodableValue> windowData;
  bool operator==(const NotesNavigateToNoteRequestInput&) const = default;
};
BOOST_DESCRIBE_STRUCT(NotesNavigateToNoteRequestInput, (), (noteId, windowData))

}  // namespace tolvane
