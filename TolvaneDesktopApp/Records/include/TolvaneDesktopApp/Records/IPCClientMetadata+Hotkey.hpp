#pragma once

#include "TolvaneDesktopApp/Records/IPCClientMetadata.hpp"
#include "TolvaneKit/Coding/Codable.hpp"
#include "TolvaneMacOSUtils/Shortcut/Shortcut.hpp"

namespace tolvane {

// The wire form of one hotkey: a scope and a shortcut, coded by hand as the
// hotkey object {"locality": "Local"|"Global", "kind": {...}} (see
// IPCClientMetadata+Hotkey.cpp for the kind object). The decoder reads
// single taps, double taps and single-step shortcuts and refuses multi-step
// ones, which only the encoder writes. A plain value.
struct IPCClientMetadata::Hotkey {
  Keyboard::Scope scope = Keyboard::Scope::local;
  Keyboard::Shortcut shortcut;
  bool operator==(const Hotkey&) const = default;
};

// Decoding failures are data-corrupted errors at the key that holds the bad
// text; the shortcut factories' own errors pass through unchanged.
void encode(Encoder& encoder, const IPCClientMetadata::Hotkey& hotkey);
IPCClientMetadata::Hotkey decode(Decoder& decoder, Tag<IPCClientMetadata::Hotkey>);
constexpr TypeNameDeclaration codingTypeName(Tag<IPCClientMetadata::Hotkey>) {
  return {"TolvaneDesktopApp", "IPCClientMetadata.Hotkey"};
}

// The kind encoder: writes the kind object's "type" and "shortcut" into an
// open keyed container. Menu item shortcuts write their "kind" with it too.
// A shortcut without a writable modifier (a single or double tap of caps
// lock alone) or a multi-step shortcut without steps fails as an invalid
// value.
void encodeHotkeyKind(KeyedEncodingContainer& kind, const Keyboard::Shortcut& shortcut);
// The same from a shortcut's kind, which may also be one that the shortcut
// factories never make (a multi-step kind of one step or none).
void encodeHotkeyKind(KeyedEncodingContainer& kind, const Keyboard::Shortcut::Kind& shortcutKind);

}  // namespace tolvane
