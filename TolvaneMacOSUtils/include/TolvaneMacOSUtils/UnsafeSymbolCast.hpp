#pragma once

#include <optional>
#include <string>
#include <type_traits>

namespace tolvane {

namespace symbol_detail {
// Returns the address of a C function by name in the image at `imagePath`,
// or in the main program and what it has loaded when no path is given;
// nothing when the image does not open or has no such symbol. The image's
// handle is closed before returning.
void* lookUpSymbol(const std::string& name, const std::optional<std::string>& imagePath);
}  // namespace symbol_detail

// Finds a C function by name at run time and returns it as a function
// pointer of the requested type, or nothing. Unchecked: the caller vouches
// that the symbol has that type. The handle is closed before returning, so
// only images the process had already loaded (the main program's, the
// libraries it links) stay usable.
template <class Function>
requires std::is_function_v<Function> std::optional<Function*> unsafeSymbolCast(
    const std::string& name, const std::optional<std::string>& imagePath = std::nullopt) {
  void* address = symbol_detail::lookUpSymbol(name, imagePath);
  if (!address) return std::nullopt;
  return reinterpret_cast<Function*>(address);
}

}  // namespace tolvane
