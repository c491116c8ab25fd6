#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace AppKit {

// An undo manager as far as the system uses one: what can be undone and
// redone, and doing it. Each registered action is a pair of closures (undo,
// redo); undoing one makes it redoable and a new registration clears the
// redo stack, as the platform's does. Main thread only, like its owner.
class NSUndoManager {
 public:
  // Registers an action that `undo` reverts and `redo` performs again.
  void registerUndo(std::string actionName, std::function<void()> undo = {}, std::function<void()> redo = {});

  bool canUndo() const { return !undoStack_.empty(); }
  bool canRedo() const { return !redoStack_.empty(); }
  std::size_t undoCount() const { return undoStack_.size(); }
  std::size_t redoCount() const { return redoStack_.size(); }
  // The name of the action the next undo reverts; empty when there is none.
  std::string undoActionName() const;

  // Reverts the latest action; nothing when there is none.
  void undo();
  // Performs the latest undone action again; nothing when there is none.
  void redo();
  void removeAllActions();

 private:
  struct Action {
    std::string name;
    std::function<void()> undo;
    std::function<void()> redo;
  };
  std::vector<Action> undoStack_;
  std::vector<Action> redoStack_;
};

}  // namespace AppKit
