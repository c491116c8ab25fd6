#include <iterator>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Carbon/UnicodeKeyTranslation.hpp"
#include "Foundation/NoDestructor.hpp"
#include "Foundation/UTF16.hpp"
#include "TolvaneLog/Logger.hpp"
#include "TolvaneMacOSUtils/Keyboard/Keyboard.hpp"
#include "TolvaneMacOSUtils/Log+DesktopUtils.hpp"

namespace tolvane {

namespace {

using Mapping = Keyboard::Mapping;

// The function keys that are named rather than translated; F13 (105) has
// no row. Made once per process.
const std::map<std::uint8_t, std::string>& functionKeyNames() {
  static constexpr std::pair<std::uint8_t, std::string_view> kRows[] = {
      {122, "F1"},  {120, "F2"}, {99, "F3"},   {118, "F4"},  {96, "F5"},   {97, "F6"},   {98, "F7"},
      {100, "F8"},  {101, "F9"}, {109, "F10"}, {103, "F11"}, {111, "F12"}, {107, "F14"}, {113, "F15"},
      {106, "F16"}, {64, "F17"}, {79, "F18"},  {80, "F19"},  {90, "F20"}};
  static const Foundation::NoDestructor<std::map<std::uint8_t, std::string>> names(std::begin(kRows), std::end(kRows));
  return *names;
}

// One translation with no modifiers; nothing when the call fails.
std::optional<std::u16string> translate(const Foundation::Data& data, std::uint16_t keyCode, std::uint16_t action,
                                        std::uint32_t keyboardType, std::uint32_t& deadKeyState,
                                        Carbon::UniChar (&buffer)[16]) {
  Carbon::UniCharCount length = 0;
  auto status =
      Carbon::UCKeyTranslate(data.bytes(), keyCode, action, 0, keyboardType, 0, &deadKeyState, 16, &length, buffer);
  if (status != Carbon::noErr) return std::nullopt;
  return std::u16string(buffer, length);
}

}  // namespace

Mapping::KeyCodes::KeyCodes(std::uint8_t code, bool isDeadKey) : isDeadKey_(isDeadKey), nextEmpty_(1) {
  codes_[0] = code;
}

void Mapping::KeyCodes::append(std::uint8_t code) {
  if (nextEmpty_ >= kCapacity) throw ExcessiveKeyCodes();
  codes_[nextEmpty_++] = code;
}

std::string Mapping::KeyCodes::description() const {
  std::string text = "[";
  for (std::size_t index = 0; index < size(); ++index) {
    if (index > 0) text += ", ";
    text += std::to_string(codes_[index]);
  }
  return text + "]";
}

static_assert(sizeof(Keyboard::Mapping::KeyCodes) == 8, "KeyCodes is eight bytes");

Mapping::Mapping(Foundation::Data data, std::uint32_t physicalLayout)
    : data_(std::move(data)), keyboardType_(physicalLayout) {
  if (data_.bytes().empty()) throw InitializationError(InitializationError::Kind::emptyLayoutData);
  Carbon::UniChar buffer[16] = {};
  std::vector<std::pair<std::uint8_t, std::uint32_t>> deadKeys;
  std::vector<std::uint8_t> spaceKeys;
  const auto& names = functionKeyNames();
  for (std::uint16_t code = 0; code <= 127; ++code) {
    std::uint32_t deadKeyState = 0;
    auto text = translate(data_, code, Carbon::kUCKeyActionDown, keyboardType_, deadKeyState, buffer);
    auto keyCode = static_cast<std::uint8_t>(code);
    if (deadKeyState != 0) {
      deadKeys.emplace_back(keyCode, deadKeyState);
      continue;
    }
    if (auto name = names.find(keyCode); name != names.end()) {
      if (!text || text->empty() || *text == u"\x10")
        keyCodeToEquivalent_[keyCode] = KeyEquivalent{name->second, false};
      continue;
    }
    if (!text || text->empty()) continue;
    keyCodeToEquivalent_[keyCode] = KeyEquivalent{Foundation::utf8FromUTF16(*text), false};
    if (*text == u" ") spaceKeys.push_back(keyCode);
  }
  for (const auto& [keyCode, state] : deadKeys) {
    std::optional<std::u16string> mark;
    for (auto space : spaceKeys) {
      std::uint32_t deadKeyState = state;
      auto text = translate(data_, space, Carbon::kUCKeyActionDown, keyboardType_, deadKeyState, buffer);
      if (text && !text->empty()) {
        mark = std::move(text);
        break;
      }
    }
    if (!mark) {
      std::uint32_t deadKeyState = state;
      auto text = translate(data_, keyCode, Carbon::kUCKeyActionDisplay, keyboardType_, deadKeyState, buffer);
      if (text && !text->empty()) mark = std::move(text);
    }
    if (mark) keyCodeToEquivalent_[keyCode] = KeyEquivalent{Foundation::utf8FromUTF16(*mark), true};
  }
  for (const auto& [keyCode, equivalent] : keyCodeToEquivalent_) {
    auto found = equivalentToKeyCode_.find(equivalent.equivalent);
    if (found == equivalentToKeyCode_.end()) {
      equivalentToKeyCode_.emplace(equivalent.equivalent, KeyCodes(keyCode, equivalent.isDeadKey));
      continue;
    }
    try {
      found->second.append(keyCode);
    } catch (const KeyCodes::ExcessiveKeyCodes& error) {
      // Key codes and the texts keys type never reach the log, so the
      // record names neither the dropped code nor its text.
      Log::logger::debug(Log::Domains::DesktopUtils{},
                         Log::Message("Excessive amount of key codes for same key equivalent"), error.clone(), false);
    }
  }
}

}  // namespace tolvane
