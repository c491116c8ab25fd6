#include "TolvaneDesktopApp/WindowManagement/WindowManagement+StageManager.hpp"

#include "TolvaneKit/Concurrency/MainActor.hpp"

namespace tolvane::WindowManagement {
namespace {

// Touched on the main actor only, so it needs no lock; a plain value that
// nothing destroys.
bool respectStageManagerFlag = false;

}  // namespace

bool respectStageManager() {
  MainActor::preconditionIsolated();
  return respectStageManagerFlag;
}

void setRespectStageManager(bool respect) {
  MainActor::preconditionIsolated();
  respectStageManagerFlag = respect;
}

}  // namespace tolvane::WindowManagement
