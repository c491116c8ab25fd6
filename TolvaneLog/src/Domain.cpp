/*
 * Gives KitUI an id from the calling file's module and a logger for runtime issues; asking for its
 * static id or base code ends the process.
 */
#include "TolvaneLog/Domain.hpp"

#include "Foundation/FatalError.hpp"
#include "TolvaneLog/Interpolation.hpp"

namespace tolvane::Log::Domains {

namespace {
constexpr std::string_view kKitUIMisuse = "KitUI should never be used as a normal domain";
}

// The logger reads id_, so id_ has to be initialised first.
KitUI::KitUI(FileID file) : id_(repairedUTF8(file.module())), logger_{"com.apple.runtime-issues", id_} {}

std::string_view KitUI::staticId() { Foundation::fatalError(kKitUIMisuse); }

std::int64_t KitUI::baseCode() const { Foundation::fatalError(kKitUIMisuse); }

}  // namespace tolvane::Log::Domains
