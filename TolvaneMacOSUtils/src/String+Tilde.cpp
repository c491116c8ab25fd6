#include "TolvaneMacOSUtils/String+Tilde.hpp"

#include "Foundation/SystemFacts.hpp"
#include "TolvaneKit/Text/String.hpp"

namespace tolvane {

namespace {

constexpr std::string_view kFileScheme = "file://";

bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

}  // namespace

void expandTilde(std::string& text) {
  std::size_t position = startsWith(text, kFileScheme) ? kFileScheme.size() : 0;
  if (position >= text.size()) return;
  // A whole character must be the tilde: a tilde carrying a combining mark
  // is another character.
  auto rest = characters(std::string_view(text).substr(position));
  if (rest.empty() || rest.front() != "~") return;
  text.replace(position, 1, Foundation::homeDirectoryForCurrentUser());
}

std::string expandingTilde(std::string_view text) {
  std::string result(text);
  expandTilde(result);
  return result;
}

void abbreviateWithTilde(std::string& text) {
  if (startsWith(text, kFileScheme)) text.erase(0, kFileScheme.size());
  std::string home = Foundation::homeDirectoryForCurrentUser();
  if (!startsWith(text, home)) return;
  if (text.size() != home.size() && text[home.size()] != '/') return;
  text.replace(0, home.size(), "~");
}

std::string abbreviatingWithTilde(std::string_view text) {
  std::string result(text);
  abbreviateWithTilde(result);
  return result;
}

}  // namespace tolvane
