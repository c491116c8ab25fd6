#include "TolvaneDesktopApp/Snippets/SnippetActor.hpp"

namespace tolvane::SnippetActor {

const Actor& shared() {
  // Never destroyed: tasks on the pool may reach it during exit.
  static const auto* const actor = new Actor("SnippetActor");
  return *actor;
}

}  // namespace tolvane::SnippetActor
