/*
 * Wraps the installed KeyTranslator in the C-style UCKeyTranslate interface: arguments are
 * checked, the translator writes into local values, and these are then copied to the caller's
 * pointers. The translator sits in a process-wide atomic slot, and translating while it is empty
 * is fatal.
 */
#include "Carbon/UnicodeKeyTranslation.hpp"

#include <algorithm>
#include <atomic>
#include <utility>

#include "Foundation/FatalError.hpp"
#include "Foundation/NoDestructor.hpp"

namespace Carbon {

namespace {

std::atomic<std::shared_ptr<KeyTranslator>>& translatorSlot() {
  static Foundation::NoDestructor<std::atomic<std::shared_ptr<KeyTranslator>>> slot;
  return *slot;
}

}  // namespace

void installKeyTranslator(std::shared_ptr<KeyTranslator> translator) { translatorSlot().store(std::move(translator)); }

OSStatus UCKeyTranslate(std::span<const std::uint8_t> layout, std::uint16_t virtualKeyCode, std::uint16_t keyAction,
                        std::uint32_t modifierKeyState, std::uint32_t keyboardType, OptionBits keyTranslateOptions,
                        std::uint32_t* deadKeyState, UniCharCount maxStringLength, UniCharCount* actualStringLength,
                        UniChar* unicodeString) {
  // A null buffer is accepted only with a maximum length of 0.
  if (!deadKeyState || !actualStringLength || (maxStringLength > 0 && !unicodeString)) return paramErr;
  auto translator = translatorSlot().load();
  if (!translator) Foundation::fatalError("No key translator installed");
  std::u16string output;
  // The translator works on a copy, so a failed translation leaves the caller's dead-key state as
  // it was.
  std::uint32_t state = *deadKeyState;
  OSStatus status = translator->translate(layout, virtualKeyCode, keyAction, modifierKeyState, keyboardType,
                                          keyTranslateOptions, state, output);
  if (status != noErr) {
    *actualStringLength = 0;
    return status;
  }
  *deadKeyState = state;
  *actualStringLength = output.size();
  // Length and dead-key state are already written here; only the buffer stays untouched. With room
  // for 2 and the text "abc", the caller gets the error and a length of 3.
  if (output.size() > maxStringLength) return kUCOutputBufferTooSmall;
  std::copy(output.begin(), output.end(), unicodeString);
  return noErr;
}

}  // namespace Carbon
