#include "TolvaneMacOSUtils/Keyboard/Keyboard.hpp"

#include <functional>
#include <utility>

namespace tolvane {

std::shared_ptr<const Keyboard> Keyboard::make(const TISInputSource& inputSource, std::uint8_t physicalLayout) {
  auto uniqueId = inputSource.identifier();
  auto bundleId = inputSource.bundleIdentifier();
  auto name = inputSource.localizedName();
  if (uniqueId.empty() && bundleId.empty() && name.empty()) return nullptr;
  auto kind = inputSource.kind();
  auto data = inputSource.unicodeKeyLayoutData();
  if (!data) return nullptr;
  try {
    auto mapping = std::make_shared<const Mapping>(std::move(*data), physicalLayout);
    return std::make_shared<const Keyboard>(std::move(uniqueId), std::move(bundleId), std::move(name), std::move(kind),
                                            std::move(mapping));
  } catch (const Mapping::InitializationError&) {
    return nullptr;
  }
}

Keyboard::Keyboard(std::string uniqueId, std::string bundleId, std::string name, TISInputSource::Kind kind,
                   std::shared_ptr<const Mapping> mapping)
    : uniqueId_(std::move(uniqueId)),
      bundleId_(std::move(bundleId)),
      name_(std::move(name)),
      kind_(std::move(kind)),
      mapping_(std::move(mapping)) {}

std::optional<TISInputSource> Keyboard::inputSource() const {
  auto sources = TISInputSource::availableInputSources(false, [this](TISInputSource::Filter& filter) {
    if (!uniqueId_.empty()) filter.identifier = uniqueId_;
    if (!bundleId_.empty()) filter.bundleIdentifier = bundleId_;
  });
  if (sources.empty()) return std::nullopt;
  if (sources.size() == 1) return sources.front();
  if (name_.empty()) return std::nullopt;
  for (const auto& source : sources) {
    if (source.localizedName() == name_) return source;
  }
  return std::nullopt;
}

bool Keyboard::matches(const TISInputSource& inputSource) const {
  return inputSource.identifier() == uniqueId_ && inputSource.bundleIdentifier() == bundleId_ &&
         inputSource.kind() == kind_;
}

std::optional<std::string> Keyboard::equivalentOfCode(std::uint8_t keyCode) const {
  const auto& map = mapping_->keyCodeToEquivalent();
  auto found = map.find(keyCode);
  if (found == map.end()) return std::nullopt;
  return found->second.equivalent;
}

Keyboard::Mapping::KeyCodes Keyboard::keyCodes(std::string_view equivalent) const {
  const auto& map = mapping_->equivalentToKeyCode();
  auto found = map.find(std::string(equivalent));
  return found == map.end() ? Mapping::KeyCodes() : found->second;
}

std::set<std::uint16_t> Keyboard::supportedKeyCodes() const {
  std::set<std::uint16_t> codes;
  for (const auto& [code, equivalent] : mapping_->keyCodeToEquivalent()) codes.insert(code);
  return codes;
}

std::set<std::string> Keyboard::supportedEquivalents() const {
  std::set<std::string> texts;
  for (const auto& [text, codes] : mapping_->equivalentToKeyCode()) texts.insert(text);
  return texts;
}

std::map<std::uint8_t, std::string> Keyboard::keyCodeToEquivalent() const {
  std::map<std::uint8_t, std::string> map;
  for (const auto& [code, equivalent] : mapping_->keyCodeToEquivalent()) map.emplace(code, equivalent.equivalent);
  return map;
}

std::map<std::string, std::vector<std::uint16_t>> Keyboard::equivalentToKeyCode() const {
  std::map<std::string, std::vector<std::uint16_t>> map;
  for (const auto& [text, codes] : mapping_->equivalentToKeyCode()) {
    map.emplace(text, std::vector<std::uint16_t>(codes.begin(), codes.end()));
  }
  return map;
}

std::string Keyboard::description() const {
  std::string suffix;
  std::string bare;
  if (!name_.empty()) {
    suffix = " (" + name_ + ")";
    bare = name_;
  } else if (!bundleId_.empty()) {
    suffix = " [" + bundleId_ + "]";
    bare = bundleId_;
  }
  if (uniqueId_.empty()) return bare;
  return uniqueId_ + suffix;
}

bool Keyboard::operator==(const Keyboard& other) const {
  return uniqueId_ == other.uniqueId_ && bundleId_ == other.bundleId_ && name_ == other.name_;
}

std::size_t Keyboard::hashValue() const {
  std::size_t seed = std::hash<std::string>{}(uniqueId_);
  seed = seed * 31 + std::hash<std::string>{}(bundleId_);
  return seed * 31 + std::hash<std::string>{}(name_);
}

}  // namespace tolvane
