#include "Foundation/NoDestructor.hpp"
#include "TolvaneDesktopApp/Records/Log+App.hpp"
#include "TolvaneDesktopApp/SystemHandlers/SharingServiceHandlers.hpp"
#include "TolvaneLog/CommonError.hpp"

namespace tolvane::SystemHandlers {

void throwNoValidSharingItems() { throw CommonError(Log::Domains::App{}, "No valid items available to share"); }

const std::map<std::string, std::string, std::less<>>& sharingServiceApplicationPaths() {
  // The platform's names and paths, byte for byte.
  static const Foundation::NoDestructor<std::map<std::string, std::string, std::less<>>> paths(
      std::map<std::string, std::string, std::less<>>{
          {"com.apple.freeform.sharingextension", "/System/Applications/Freeform.app"},
          {"com.apple.journal.JournalShareExtension", "/System/Applications/Journal.app"},
          {"com.apple.Notes.SharingExtension", "/System/Applications/Notes.app"},
          {"com.apple.reminders.sharingextension", "/System/Applications/Reminders.app"},
          {"com.apple.share.AirDrop.send", "/System/Library/CoreServices/Finder.app/Contents/Applications/AirDrop.app"},
          {"com.apple.share.Mail.compose", "/System/Applications/Mail.app"},
          {"com.apple.share.Messages.window", "/System/Applications/Messages.app"},
          {"com.apple.share.System.add-to-iphoto", "/System/Applications/Photos.app"},
          {"com.apple.shortcuts.Run-Workflow", "/System/Applications/Shortcuts.app"},
      });
  return *paths;
}

}  // namespace tolvane::SystemHandlers
