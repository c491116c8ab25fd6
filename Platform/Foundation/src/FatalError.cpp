/*
 * Prints a message to stderr with the place of the failure and then ends the process with abort(),
 * after cutting the source path down to a module and file name.
 */
#include "Foundation/FatalError.hpp"

#include <cstdio>
#include <cstdlib>

namespace Foundation {

std::string moduleFileName(std::string_view path) {
  std::string_view module;
  std::string_view rest = path;
  // Keep the part from the module folder on: the folder before "src/" or "include/".
  for (std::string_view marker :
       {std::string_view("/src/"), std::string_view("/include/"), std::string_view("/tests/")}) {
    // The last match of a marker counts, and the first marker that matches wins. For
    // "/w/Platform/Foundation/src/FatalError.cpp" the search left of the marker finds the slash
    // before "Foundation", which gives "Foundation/FatalError"; a path without a marker keeps its
    // bare file name.
    if (auto at = path.rfind(marker); at != std::string_view::npos) {
      auto start = path.rfind('/', at == 0 ? 0 : at - 1);
      module = path.substr(start == std::string_view::npos ? 0 : start + 1,
                           at - (start == std::string_view::npos ? 0 : start + 1));
      rest = path.substr(at + marker.size());
      break;
    }
  }
  if (auto slash = rest.rfind('/'); slash != std::string_view::npos) rest = rest.substr(slash + 1);
  if (auto dot = rest.rfind('.'); dot != std::string_view::npos && dot > 0) rest = rest.substr(0, dot);
  std::string result;
  if (!module.empty()) {
    result.append(module);
    result.push_back('/');
  }
  result.append(rest);
  return result;
}

void fatalError(std::string_view message, std::source_location location) {
  std::fprintf(stderr, "%s:%u: Fatal error: %.*s\n", moduleFileName(location.file_name()).c_str(),
               static_cast<unsigned>(location.line()), static_cast<int>(message.size()), message.data());
  std::fflush(stderr);
  std::abort();
}

}  // namespace Foundation
