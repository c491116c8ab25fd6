#include "AppKit/NSUndoManager.hpp"

#include <utility>

namespace AppKit {

void NSUndoManager::registerUndo(std::string actionName, std::function<void()> undo, std::function<void()> redo) {
  undoStack_.push_back(Action{std::move(actionName), std::move(undo), std::move(redo)});
  redoStack_.clear();
}

std::string NSUndoManager::undoActionName() const {
  return undoStack_.empty() ? std::string() : undoStack_.back().name;
}

void NSUndoManager::undo() {
  if (undoStack_.empty()) return;
  auto action = std::move(undoStack_.back());
  undoStack_.pop_back();
  if (action.undo) action.undo();
  redoStack_.push_back(std::move(action));
}

void NSUndoManager::redo() {
  if (redoStack_.empty()) return;
  auto action = std::move(redoStack_.back());
  redoStack_.pop_back();
  if (action.redo) action.redo();
  undoStack_.push_back(std::move(action));
}

void NSUndoManager::removeAllActions() {
  undoStack_.clear();
  redoStack_.clear();
}

}  // namespace AppKit
