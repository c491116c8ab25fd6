// The steps that every placeholder shares; each subsystem's placeholders
// are in a file of their own (Placeholders+GlobalHotkeys.cpp, …). The records keep
// this file's id.
#include "TolvaneDesktopApp/Neighbours/PlaceholderSteps.hpp"

#include <string>

#include "TolvaneDesktopApp/Records/Log+App.hpp"
#include "TolvaneLog/Logger.hpp"

namespace tolvane {

void PlaceholderSteps::reached(std::string_view step) {
  {
    std::lock_guard lock(mutex_);
    if (!reached_.emplace(step).second) return;
  }
  Log::logger::info(Log::Domains::App{}, std::string(step) + " not available yet");
}

bool PlaceholderSteps::wasReached(std::string_view step) const {
  std::lock_guard lock(mutex_);
  return reached_.find(step) != reached_.end();
}

}  // namespace tolvane
