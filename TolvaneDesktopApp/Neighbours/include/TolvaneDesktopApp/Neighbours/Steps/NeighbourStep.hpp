#pragma once

#include <string>
#include <string_view>

namespace tolvane {

// One operation of a neighbouring subsystem in the system's spelling, from
// which a placeholder's record and a recording double's transcript line are
// both made: its owner, its member and its selector's labels ("(_:)",
// "(id:)", "()"; none for a property). The step headers beside this one
// hold one interface's steps each.
struct NeighbourStep {
  std::string_view owner;
  std::string_view member;
  std::string_view labels;

  // The name a placeholder logs: "MainWindow.setShortcut(_:)".
  std::string selector() const { return name() + std::string(labels); }
  // A call as a recording writes it: "MainWindow.setShortcut(none)".
  std::string call(std::string_view arguments = {}) const { return name() + "(" + std::string(arguments) + ")"; }
  // A property set as a recording writes it: "MainWindow.uiZoom = 1.5".
  std::string set(std::string_view value) const { return name() + " = " + std::string(value); }
  // The same member of another owner (the name a recording gives it).
  constexpr NeighbourStep of(std::string_view otherOwner) const { return {otherOwner, member, labels}; }

 private:
  std::string name() const { return std::string(owner) + "." + std::string(member); }
};

}  // namespace tolvane
