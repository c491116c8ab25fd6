#include "TolvaneKit/Build/BuildURLScheme.hpp"

#include "Foundation/FatalError.hpp"
#include "Foundation/NoDestructor.hpp"
#include "TolvaneKit/Build/BuildIdentity.hpp"

namespace tolvane {

BuildURLScheme::BuildURLScheme(std::string rawValue) : rawValue_(std::move(rawValue)) {
  if (rawValue_.empty()) Foundation::fatalError("Empty build URL scheme");
}

const BuildURLScheme& BuildURLScheme::tolvane() {
  // Computed once, at the first read, from this program's own build text;
  // never destroyed, since pool threads may still build addresses while the
  // program exits.
  static const Foundation::NoDestructor<BuildURLScheme> scheme([] {
    const char* text = _build_urlScheme();
    return BuildURLScheme(text ? text : "");
  }());
  return *scheme;
}

}  // namespace tolvane
