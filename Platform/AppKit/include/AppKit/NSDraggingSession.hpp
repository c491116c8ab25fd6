#pragma once

#include <any>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "AppKit/NSDraggingInfo.hpp"
#include "AppKit/NSImage.hpp"
#include "AppKit/NSPasteboard.hpp"
#include "AppKit/NSPasteboardType.hpp"
#include "Foundation/Error.hpp"
#include "Foundation/Geometry.hpp"
#include "Foundation/URL.hpp"

namespace AppKit {

class NSDraggingSession;
class NSFilePromiseProvider;
struct DraggingSessionReleased;

// The types a file promise puts on the dragging pasteboard before a drop
// target asks for the file.
inline const NSPasteboardType NSPasteboardTypeFilePromiseContentType{"com.apple.pasteboard.promised-file-content-type"};
inline const NSPasteboardType NSPasteboardTypeFilePromiseURL{"com.apple.pasteboard.promised-file-url"};

// What writes a dragging item's data: a pasteboard item made by the
// application, or a file promise.
using NSPasteboardWriter = std::variant<std::shared_ptr<NSPasteboardItem>, std::shared_ptr<NSFilePromiseProvider>>;

// One thing a drag carries: its writer, and where and how it is drawn
// while dragged (its frame in the view's coordinates, an image as its
// contents). A plain value; main thread only.
class NSDraggingItem {
 public:
  explicit NSDraggingItem(NSPasteboardWriter writer) : item_(std::move(writer)) {}

  const NSPasteboardWriter& item() const { return item_; }
  Foundation::CGRect draggingFrame() const { return draggingFrame_; }
  const std::shared_ptr<NSImage>& contents() const { return contents_; }
  // Sets the frame and the image drawn in it (`setDraggingFrame:contents:`).
  void setDraggingFrame(Foundation::CGRect frame, std::shared_ptr<NSImage> contents) {
    draggingFrame_ = frame;
    contents_ = std::move(contents);
  }

 private:
  NSPasteboardWriter item_;
  Foundation::CGRect draggingFrame_;
  std::shared_ptr<NSImage> contents_;
};

// Where a drag's destination is, for the source's operation mask (the
// platform's raw values).
enum class NSDraggingContext : std::int64_t { outsideApplication = 0, withinApplication = 1 };

// The source of a dragging session: what it allows, and what it hears of
// the session's start and end. The session keeps it until the session
// ends. Main thread only.
class NSDraggingSource {
 public:
  virtual ~NSDraggingSource() = default;
  // `draggingSession:willBeginAtPoint:` (screen coordinates).
  virtual void draggingSessionWillBeginAtPoint(NSDraggingSession& /*session*/, Foundation::CGPoint /*point*/) {}
  // `draggingSession:sourceOperationMaskForDraggingContext:`, asked when a
  // destination decides.
  virtual NSDragOperation draggingSessionSourceOperationMaskForDraggingContext(NSDraggingSession& session,
                                                                               NSDraggingContext context) = 0;
  // `draggingSession:endedAtPoint:operation:` (none when nothing took it).
  virtual void draggingSessionEndedAtPoint(NSDraggingSession& /*session*/, Foundation::CGPoint /*point*/,
                                           NSDragOperation /*operation*/) {}
};

// Names and writes the files that file promises stand for. A provider holds
// its delegate weakly. `fileNameForType` is called on the main thread;
// `writePromiseToURL` may be called on any thread and may answer on any
// thread, exactly once.
class NSFilePromiseProviderDelegate {
 public:
  using Completion = std::function<void(Foundation::AnyError error)>;
  virtual ~NSFilePromiseProviderDelegate() = default;
  // `filePromiseProvider:fileNameForType:`: the promised file's name.
  virtual std::string filePromiseProviderFileNameForType(NSFilePromiseProvider& provider,
                                                         const std::string& fileType) = 0;
  // `filePromiseProvider:writePromiseToURL:completionHandler:`: writes the
  // file at `url` (in the folder the drop target chose) and answers no
  // error or the failure.
  virtual void filePromiseProviderWritePromiseToURL(NSFilePromiseProvider& provider, const Foundation::URL& url,
                                                    Completion completion) = 0;
};

// A file promise: the uniform type of the file to come, its delegate and
// the application's user info. Subclasses may offer more types. Made
// shared; main thread only, its user info readable on any thread once set.
class NSFilePromiseProvider : public std::enable_shared_from_this<NSFilePromiseProvider> {
 public:
  NSFilePromiseProvider(std::string fileType, std::weak_ptr<NSFilePromiseProviderDelegate> delegate)
      : fileType_(std::move(fileType)), delegate_(std::move(delegate)) {}
  virtual ~NSFilePromiseProvider() = default;
  NSFilePromiseProvider(const NSFilePromiseProvider&) = delete;
  NSFilePromiseProvider& operator=(const NSFilePromiseProvider&) = delete;

  const std::string& fileType() const { return fileType_; }
  std::shared_ptr<NSFilePromiseProviderDelegate> delegate() const { return delegate_.lock(); }
  const std::any& userInfo() const { return userInfo_; }
  void setUserInfo(std::any userInfo) { userInfo_ = std::move(userInfo); }

  // The types it writes: the two promise types.
  virtual std::vector<NSPasteboardType> writableTypesForPasteboard() const;
  // The property list (its bytes) for `type`; the promise types have none
  // here: the destination asks the delegate.
  virtual std::optional<Foundation::Data> pasteboardPropertyListForType(const NSPasteboardType& type) const;
  // The writing options for `type` (the platform's bits; 0: none).
  virtual std::uint64_t writingOptionsForType(const NSPasteboardType& type) const;

 private:
  std::string fileType_;
  std::weak_ptr<NSFilePromiseProviderDelegate> delegate_;
  std::any userInfo_;
};

// A drag in progress, begun by `NSView::beginDraggingSession`: its items,
// its source (kept until it ends) and its number. The window server carries
// it with the pointer; when the pointer is released the destination there
// decides with the source's mask (copy, or none), a copy asks each file
// promise to write into the destination's folder, and the source hears the
// end. Main thread only.
class NSDraggingSession : public std::enable_shared_from_this<NSDraggingSession> {
 public:
  NSDraggingSession(std::int64_t number, std::vector<NSDraggingItem> items, std::shared_ptr<NSDraggingSource> source);

  const std::vector<NSDraggingItem>& draggingItems() const { return items_; }
  std::int64_t draggingSequenceNumber() const { return number_; }
  // Where the pointer is (screen coordinates).
  Foundation::CGPoint draggingLocation() const { return location_; }

  // The sessions in progress of this process (the window server names one
  // by its number).
  static std::vector<std::shared_ptr<NSDraggingSession>> sessionsInProgress();
  // The window server released the pointer carrying a session: decides,
  // asks the promises, ends the session (the application calls it).
  static void windowServerReleased(const DraggingSessionReleased& released);

  // Starts the session: registers it, tells the window server, tells the
  // source (`NSView::beginDraggingSession` calls it).
  void begin(Foundation::CGPoint screenLocation);

 private:
  void release(const DraggingSessionReleased& released);

  std::int64_t number_;
  std::vector<NSDraggingItem> items_;
  std::shared_ptr<NSDraggingSource> source_;
  Foundation::CGPoint location_;
};

}  // namespace AppKit
