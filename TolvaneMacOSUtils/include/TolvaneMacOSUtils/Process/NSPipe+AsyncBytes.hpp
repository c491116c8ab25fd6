#pragma once

#include <cstdint>
#include <memory>

#include "Foundation/NSPipe.hpp"
#include "TolvaneKit/Concurrency/AsyncStream.hpp"

namespace tolvane::NSPipe {

// The bytes that arrive on a pipe, one at a time, as an asynchronous
// sequence. Each iterator reads the pipe's reading end through its
// readability handler (unbounded buffering) and ends at the end of the
// file; when it ends or its consumer goes away, the handler is removed.
struct AsyncBytes {
  std::shared_ptr<Foundation::NSPipe> pipe;

  AsyncStream<std::uint8_t> makeAsyncIterator() const;
};

// Returns the pipe's bytes as an asynchronous sequence.
inline AsyncBytes bytes(std::shared_ptr<Foundation::NSPipe> pipe) { return AsyncBytes{std::move(pipe)}; }

}  // namespace tolvane::NSPipe
