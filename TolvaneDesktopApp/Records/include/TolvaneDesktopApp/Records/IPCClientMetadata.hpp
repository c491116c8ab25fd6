#pragma once

namespace tolvane {

// The client type of the outgoing IPC catalogue (`IPCClientSchema`). So far
// it holds the wire form of a hotkey (IPCClientMetadata+Hotkey.hpp); the
// catalogue's argument and reply types and its dispatchers join it with the
// typed request dispatch.
struct IPCClientMetadata {
  struct Hotkey;
};

}  // namespace tolvane
