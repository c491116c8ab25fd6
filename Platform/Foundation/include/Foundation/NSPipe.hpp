#pragma once

#include <functional>
#include <memory>
#include <mutex>

#include "Foundation/Data.hpp"

namespace Foundation {

// An open file descriptor and what the platform's file handle does with it:
// read what is available, close, and call a readability handler on the
// platform's descriptor thread whenever data (or the end of the file) is
// waiting. Owned through `shared_ptr`; the descriptor is closed by `close()`
// or, at the latest, when the handle is destroyed. Safe from any thread.
class NSFileHandle : public std::enable_shared_from_this<NSFileHandle> {
 public:
  // Takes ownership of `descriptor`.
  static std::shared_ptr<NSFileHandle> make(int descriptor);
  ~NSFileHandle();
  NSFileHandle(const NSFileHandle&) = delete;
  NSFileHandle& operator=(const NSFileHandle&) = delete;

  // The descriptor, or -1 once closed.
  int fileDescriptor() const;

  // Returns the bytes that can be read now without waiting; empty data means
  // the end of the file. A reading handle waits for the first byte only when
  // nothing is available and the writer is still open. Throws the POSIX
  // error of a failed read.
  Data availableData();

  // Writes all of `data`; throws the POSIX error of a failed write.
  void write(const Data& data);

  // Closes the descriptor (once; later calls do nothing). Throws the POSIX
  // error of a failed close; the descriptor is gone either way.
  void close();

  // Sets (or, with an empty function, removes) the handler that runs on the
  // platform's descriptor thread each time the handle is readable; it is
  // not called again until it has returned. Removing it from another thread
  // while it runs lets that call finish.
  void setReadabilityHandler(std::function<void(const std::shared_ptr<NSFileHandle>&)> handler);

 private:
  explicit NSFileHandle(int descriptor) : descriptor_(descriptor) {}

  mutable std::mutex mutex_;
  int descriptor_;
  std::uint64_t registration_ = 0;
};

// A one-way channel between processes: a reading and a writing file
// handle. Both descriptors are closed on exec, so a child gets only the end
// it is given as a standard stream. Owned through `shared_ptr`.
class NSPipe {
 public:
  // Makes a pipe; throws the POSIX error when the system has no descriptor
  // left.
  static std::shared_ptr<NSPipe> make();

  const std::shared_ptr<NSFileHandle>& fileHandleForReading() const { return reading_; }
  const std::shared_ptr<NSFileHandle>& fileHandleForWriting() const { return writing_; }

 private:
  NSPipe(std::shared_ptr<NSFileHandle> reading, std::shared_ptr<NSFileHandle> writing)
      : reading_(std::move(reading)), writing_(std::move(writing)) {}

  std::shared_ptr<NSFileHandle> reading_;
  std::shared_ptr<NSFileHandle> writing_;
};

}  // namespace Foundation
