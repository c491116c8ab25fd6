#include "TolvaneMacOSUtils/Process/NSPipe+AsyncBytes.hpp"

#include "Foundation/Error.hpp"

namespace tolvane::NSPipe {

AsyncStream<std::uint8_t> AsyncBytes::makeAsyncIterator() const {
  auto [stream, continuation] = AsyncStream<std::uint8_t>::makeStream();
  std::weak_ptr<Foundation::NSFileHandle> reading = pipe->fileHandleForReading();
  continuation.setOnTermination([reading](AsyncStreamTermination) {
    if (auto handle = reading.lock()) handle->setReadabilityHandler(nullptr);
  });
  pipe->fileHandleForReading()->setReadabilityHandler(
      [continuation = continuation](const std::shared_ptr<Foundation::NSFileHandle>& handle) {
        Foundation::Data data;
        try {
          data = handle->availableData();
        } catch (const Foundation::Error&) {
          // An unreadable pipe ends the sequence as its end of file would.
        }
        if (data.empty()) {
          continuation.finish();
          return;
        }
        for (auto byte : data) continuation.yield(byte);
      });
  return stream;
}

}  // namespace tolvane::NSPipe
