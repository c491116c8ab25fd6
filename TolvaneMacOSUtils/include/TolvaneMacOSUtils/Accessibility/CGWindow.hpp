#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <optional>
#include <string>

#include "ApplicationServices/CGWindowList.hpp"
#include "CoreFoundation/PropertyList.hpp"
#include "Foundation/Geometry.hpp"
#include "TolvaneLog/SourceCodeLocation.hpp"

namespace tolvane {

// One entry of the window server's window list: the window's number and the
// entry's dictionary, read through typed accessors. A plain value that
// shares the list it came from (a snapshot taken when the list was asked
// for, so the accessors never read the live window). Any thread.
class CGWindow {
 public:
  class Sequence;

  // The windows of all applications, desktop elements excluded, or only
  // those on screen. Throws the module's `CommonError` "No GUI security
  // session or no window server running" when there is no list.
  static Sequence allWindows();
  static Sequence onScreenWindows();
  // The same over `service` (the installed one when null), for callers that
  // are given their window list.
  static Sequence windows(ApplicationServices::CGWindowListOption option,
                          const std::shared_ptr<const ApplicationServices::WindowListService>& service,
                          Log::SourceCodeLocation location = Log::SourceCodeLocation::current());

  // The record of one entry: nothing unless it is a dictionary with at least
  // one key and a number under kCGWindowNumber (read as a signed 32-bit
  // number, then taken as unsigned).
  static std::optional<CGWindow> make(std::shared_ptr<const CoreFoundation::PropertyList::Array> list,
                                      std::size_t index);

  ApplicationServices::CGWindowID id;

  // Each gives nothing when its key is missing or its value does not fit;
  // the first seven log a warning then.
  std::optional<pid_t> processIdentifier() const;
  std::optional<Foundation::CGRect> bounds() const;
  std::optional<std::uint32_t> backingStore() const;
  std::optional<std::int32_t> layer() const;
  std::optional<std::uint32_t> sharingType() const;
  std::optional<double> alpha() const;
  std::optional<std::int64_t> memoryUsage() const;
  std::optional<std::string> applicationName() const;
  std::optional<std::string> name() const;
  // A Boolean or a number (the window server gives Booleans).
  std::optional<bool> isOnScreen() const;
  std::optional<bool> isOnVideoMemory() const;

 private:
  CGWindow(ApplicationServices::CGWindowID id, std::shared_ptr<const CoreFoundation::PropertyList::Array> list,
           std::size_t index)
      : id(id), list_(std::move(list)), index_(index) {}
  const CoreFoundation::PropertyList* value(const char* key) const;

  std::shared_ptr<const CoreFoundation::PropertyList::Array> list_;
  std::size_t index_;
};

// The windows of one list, in the window server's order, each entry made a
// record only while iterating (entries that make none are skipped).
// Iterating again walks the same snapshot.
class CGWindow::Sequence {
 public:
  class Iterator {
   public:
    using iterator_category = std::input_iterator_tag;
    using value_type = CGWindow;
    using difference_type = std::ptrdiff_t;
    using pointer = const CGWindow*;
    using reference = const CGWindow&;

    Iterator() = default;
    Iterator(std::shared_ptr<const CoreFoundation::PropertyList::Array> list, std::size_t index);
    const CGWindow& operator*() const { return *current_; }
    const CGWindow* operator->() const { return &*current_; }
    Iterator& operator++();
    Iterator operator++(int) {
      auto copy = *this;
      ++*this;
      return copy;
    }
    friend bool operator==(const Iterator& lhs, const Iterator& rhs) { return lhs.index_ == rhs.index_; }

   private:
    void settle();
    std::shared_ptr<const CoreFoundation::PropertyList::Array> list_;
    std::size_t index_ = 0;
    std::optional<CGWindow> current_;
  };

  explicit Sequence(std::shared_ptr<const CoreFoundation::PropertyList::Array> list) : list_(std::move(list)) {}
  Iterator begin() const { return {list_, 0}; }
  Iterator end() const { return {nullptr, list_->size()}; }

 private:
  std::shared_ptr<const CoreFoundation::PropertyList::Array> list_;
};

}  // namespace tolvane
