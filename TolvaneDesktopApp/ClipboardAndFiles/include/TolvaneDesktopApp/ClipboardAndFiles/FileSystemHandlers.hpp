#pragma once

#include "TolvaneIPC/RequestHandlerRegistry.hpp"

namespace tolvane::ClipboardAndFiles {

// Puts the "fileSystem" handlers into their slots.
RequestHandlerSlots& replaceFileSystemHandlers(RequestHandlerSlots& slots);

}  // namespace tolvane::ClipboardAndFiles
