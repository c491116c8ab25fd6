#include "TolvaneKit/Build/ReverseDNS.hpp"

#include <fmt/format.h>

#include "Foundation/FatalError.hpp"
#include "Foundation/NoDestructor.hpp"
#include "TolvaneKit/Build/BuildIdentity.hpp"

namespace tolvane {

namespace {

bool isNameLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

}  // namespace

std::string ReverseDNS::Error::debugDescription() const { return fmt::format("invalidComponent(\"{}\")", component_); }

bool ReverseDNS::isValid(std::string_view text) {
  // Every allowed character is one ASCII byte, so any byte outside the set
  // (including every byte of a non-ASCII character or of a character made of
  // several scalars) breaks the rule.
  if (text.empty()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (isNameLetter(c)) continue;
    if (c != '-' && c != '.') return false;
    if (i == 0 || i + 1 == text.size() || text[i - 1] == '.') return false;
  }
  return true;
}

ReverseDNS::ReverseDNS(const char* literal) : rawValue_(literal ? literal : "") {
  if (!isValid(rawValue_)) {
    Foundation::fatalError(fmt::format("Invalid reverse-DNS name '{}'", rawValue_));
  }
}

std::optional<ReverseDNS> ReverseDNS::from(std::string_view text) {
  if (!isValid(text)) return std::nullopt;
  return ReverseDNS(Unchecked{}, std::string(text));
}

std::optional<ReverseDNS> ReverseDNS::fromComponents(std::initializer_list<std::string_view> components) {
  if (components.size() == 0) return std::nullopt;
  std::string joined;
  for (std::string_view component : components) {
    if (!isValid(component)) return std::nullopt;
    if (!joined.empty()) joined.push_back('.');
    joined.append(component);
  }
  return ReverseDNS(Unchecked{}, std::move(joined));
}

ReverseDNS ReverseDNS::appendingComponents(std::span<const std::string_view> components) const {
  std::string result = rawValue_;
  for (std::string_view component : components) {
    if (component.empty()) continue;
    if (!isValid(component)) throw Error::invalidComponent(std::string(component));
    result.push_back('.');
    result.append(component);
  }
  return ReverseDNS(Unchecked{}, std::move(result));
}

ReverseDNS operator+(const ReverseDNS& lhs, const ReverseDNS& rhs) {
  return ReverseDNS(ReverseDNS::Unchecked{}, lhs.rawValue_ + "." + rhs.rawValue_);
}

ReverseDNS& ReverseDNS::operator+=(const ReverseDNS& other) {
  rawValue_.push_back('.');
  rawValue_.append(other.rawValue_);
  return *this;
}

const ReverseDNS& ReverseDNS::current() {
  // Computed once, at the first read, from this program's own build text;
  // never destroyed, since pool threads may still name the program while it
  // exits.
  static const Foundation::NoDestructor<ReverseDNS> name([] {
    const char* text = _build_identifier();
    if (text == nullptr || !isValid(text)) {
      Foundation::fatalError(fmt::format("Invalid bundle identifier '{}'", text ? text : "(null)"));
    }
    return ReverseDNS(Unchecked{}, text);
  }());
  return *name;
}

}  // namespace tolvane
