#pragma once

#include <any>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Foundation/Geometry.hpp"
#include "Foundation/URL.hpp"

namespace AppKit {

// The operations a drag offers or a destination accepts (the platform's bits).
struct NSDragOperation {
  std::uint64_t rawValue = 0;
  static constexpr NSDragOperation none() { return {0}; }
  static constexpr NSDragOperation copy() { return {1}; }
  static constexpr NSDragOperation link() { return {2}; }
  static constexpr NSDragOperation generic() { return {4}; }
  static constexpr NSDragOperation privateOperation() { return {8}; }
  static constexpr NSDragOperation move() { return {16}; }
  static constexpr NSDragOperation deleteOperation() { return {32}; }
  static constexpr NSDragOperation every() { return {0xFFFFFFFFFFFFFFFFULL}; }
  friend constexpr NSDragOperation operator|(NSDragOperation a, NSDragOperation b) { return {a.rawValue | b.rawValue}; }
  friend constexpr bool operator==(NSDragOperation, NSDragOperation) = default;
};

// The reading option that keeps only file URLs.
inline constexpr std::string_view NSPasteboardURLReadingFileURLsOnlyKey = "NSPasteboardURLReadingFileURLsOnlyKey";

// What a drag destination learns of the drag in progress: where it is (in
// window coordinates), what its source allows, the types on its
// pasteboard and its number. The drag session of the simulation fills it
// (a subclass may carry more). Main thread only.
class NSDraggingInfo {
 public:
  NSDraggingInfo() = default;
  NSDraggingInfo(Foundation::CGPoint location, NSDragOperation sourceOperationMask,
                 std::vector<std::string> pasteboardTypes, std::int64_t sequenceNumber = 0)
      : location_(location),
        sourceOperationMask_(sourceOperationMask),
        pasteboardTypes_(std::move(pasteboardTypes)),
        sequenceNumber_(sequenceNumber) {}
  virtual ~NSDraggingInfo() = default;

  virtual Foundation::CGPoint draggingLocation() const { return location_; }
  virtual NSDragOperation draggingSourceOperationMask() const { return sourceOperationMask_; }
  virtual const std::vector<std::string>& draggingPasteboardTypes() const { return pasteboardTypes_; }
  virtual std::int64_t draggingSequenceNumber() const { return sequenceNumber_; }

  // The dragging pasteboard's items read as URL objects (each `std::any`
  // holds a `Foundation::URL`), as `readObjectsForClasses:` with the URL
  // class gives them; with `fileURLsOnly` (the reading option
  // `NSPasteboardURLReadingFileURLsOnlyKey`) only file URLs. Nothing when
  // the pasteboard holds no URL.
  virtual std::optional<std::vector<std::any>> readURLObjects(bool fileURLsOnly) const;
  // The URLs on the dragging pasteboard (the drag session sets them).
  void setDraggedURLs(std::vector<Foundation::URL> urls) { urls_ = std::move(urls); }

 private:
  Foundation::CGPoint location_;
  NSDragOperation sourceOperationMask_;
  std::vector<std::string> pasteboardTypes_;
  std::int64_t sequenceNumber_ = 0;
  std::vector<Foundation::URL> urls_;
};

}  // namespace AppKit
