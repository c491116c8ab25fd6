#include "TolvaneDesktopApp/ClipboardAndFiles/FileSystemDragStartHandler.hpp"

#include <unistd.h>

#include <any>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "AppKit/NSApplication.hpp"
#include "AppKit/NSDraggingSession.hpp"
#include "AppKit/NSPasteboard.hpp"
#include "AppKit/NSView.hpp"
#include "AppKit/NSViewController.hpp"
#include "AppKit/NSWindow.hpp"
#include "ApplicationServices/CGEvent.hpp"
#include "FileSystemPaths.hpp"
#include "TolvaneDesktopApp/ClipboardAndFiles/ClipboardAndFiles+Services.hpp"
#include "TolvaneDesktopApp/ClipboardAndFiles/FilePromiseWriter.hpp"
#include "TolvaneDesktopApp/ClipboardAndFiles/FileSystemDragImages.hpp"
#include "TolvaneDesktopApp/ClipboardAndFiles/FileSystemDragNames.hpp"
#include "TolvaneDesktopApp/Records/Log+App.hpp"
#include "TolvaneKit/Concurrency/Continuation.hpp"
#include "TolvaneKit/Concurrency/MainActor+Task.hpp"
#include "TolvaneKit/Concurrency/TaskTimeout.hpp"
#include "TolvaneKit/Values/RawRepresentable.hpp"
#include "TolvaneLog/CommonError.hpp"
#include "UniformTypeIdentifiers/UTType.hpp"

namespace tolvane::ClipboardAndFiles {

namespace {

using ItemType = FileSystemDragStartHandler::ItemType;

constexpr RawTextTable<ItemType, 3> kDragItemTypes{{{
    {ItemType::file, "file"},
    {ItemType::text, "text"},
    {ItemType::url, "url"},
}}};

constexpr std::uint16_t kEscapeKeyCode = 53;
// How long a drag image waits for a URL's contents before it shows the
// labelled icon instead.
constexpr Duration kURLReadLimit = std::chrono::seconds(2);

// The user info of a URL's file promise: what to download and the name the
// page asked for.
struct FilePromiseUserInfo {
  Foundation::URL url;
  std::optional<std::string> fileName;
};

// Names and writes the promised files of one session; no state of its own.
class FilePromiseProviderDelegate final : public AppKit::NSFilePromiseProviderDelegate {
 public:
  std::string filePromiseProviderFileNameForType(AppKit::NSFilePromiseProvider& provider,
                                                 const std::string& /*fileType*/) override {
    const auto* info = std::any_cast<FilePromiseUserInfo>(&provider.userInfo());
    if (info == nullptr) return "image";
    return promisedFileName(info->url, info->fileName);
  }

  void filePromiseProviderWritePromiseToURL(AppKit::NSFilePromiseProvider& provider, const Foundation::URL& url,
                                            Completion completion) override {
    const auto* info = std::any_cast<FilePromiseUserInfo>(&provider.userInfo());
    if (info == nullptr) {
      completion(nullptr);
      return;
    }
    // Its own task off the main actor, as the read may be a download; it
    // ends by itself once the file is written or refused.
    auto reader = services().readURLContents;
    startDetachedTask(
        [reader, source = info->url, destination = url, completion = std::move(completion)]() -> Async<void> {
          Foundation::AnyError failure;
          try {
            writePromisedFile(reader(source), destination);
          } catch (const Foundation::Error& error) {
            failure = error.clone();
          }
          completion(failure);
          co_return;
        },
        TaskOptions{std::nullopt, TaskPriority::userInitiated, {}});
  }
};

// A file promise for a URL, which also puts the URL itself on the
// pasteboard for a drop target that takes URLs.
class FilePromiseProvider final : public AppKit::NSFilePromiseProvider {
 public:
  using AppKit::NSFilePromiseProvider::NSFilePromiseProvider;

  std::vector<AppKit::NSPasteboardType> writableTypesForPasteboard() const override {
    auto types = AppKit::NSFilePromiseProvider::writableTypesForPasteboard();
    types.push_back(AppKit::NSPasteboardTypeURL);
    return types;
  }
  std::optional<Foundation::Data> pasteboardPropertyListForType(const AppKit::NSPasteboardType& type) const override {
    if (type == AppKit::NSPasteboardTypeURL) {
      if (const auto* info = std::any_cast<FilePromiseUserInfo>(&userInfo())) {
        return Foundation::Data::fromString(info->url.absoluteString());
      }
    }
    return AppKit::NSFilePromiseProvider::pasteboardPropertyListForType(type);
  }
  std::uint64_t writingOptionsForType(const AppKit::NSPasteboardType& type) const override {
    if (type == AppKit::NSPasteboardTypeURL) return 0;
    return AppKit::NSFilePromiseProvider::writingOptionsForType(type);
  }
};

// The session's source: allows a copy until Escape, watches the keys while
// the session lives, and shows the window again when the drag ends. Main
// actor only; the session keeps it, and its end removes the monitors.
class FileSystemDraggingSource final : public AppKit::NSDraggingSource,
                                       public std::enable_shared_from_this<FileSystemDraggingSource> {
 public:
  FileSystemDraggingSource(const std::shared_ptr<AppKit::NSWindow>& window,
                           std::vector<std::shared_ptr<void>> retainedObjects)
      : window_(window), retainedObjects_(std::move(retainedObjects)) {}
  ~FileSystemDraggingSource() override {
    auto application = AppKit::NSApplication::shared();
    for (const auto& monitor : eventMonitors_) application->removeMonitor(monitor);
  }
  FileSystemDraggingSource(const FileSystemDraggingSource&) = delete;
  FileSystemDraggingSource& operator=(const FileSystemDraggingSource&) = delete;

  void draggingSessionWillBeginAtPoint(AppKit::NSDraggingSession& /*session*/, Foundation::CGPoint /*point*/) override {
    installKeyMonitors();
  }
  AppKit::NSDragOperation draggingSessionSourceOperationMaskForDraggingContext(
      AppKit::NSDraggingSession& /*session*/, AppKit::NSDraggingContext /*context*/) override {
    return didCancel_ ? AppKit::NSDragOperation::none() : AppKit::NSDragOperation::copy();
  }
  void draggingSessionEndedAtPoint(AppKit::NSDraggingSession& /*session*/, Foundation::CGPoint /*point*/,
                                   AppKit::NSDragOperation /*operation*/) override {
    if (auto window = window_.lock()) window->makeKeyAndOrderFront();
  }

 private:
  void installKeyMonitors() {
    if (!eventMonitors_.empty()) return;
    auto application = AppKit::NSApplication::shared();
    std::weak_ptr<FileSystemDraggingSource> weak = weak_from_this();
    eventMonitors_.push_back(
        application->addGlobalMonitorForEvents(AppKit::NSEvent::EventTypeMask::keyDown(), [weak](const auto& event) {
          if (auto source = weak.lock()) source->keyDown(event);
        }));
    eventMonitors_.push_back(
        application->addLocalMonitorForEvents(AppKit::NSEvent::EventTypeMask::keyDown(),
                                              [weak](const AppKit::NSEvent& event) -> std::optional<AppKit::NSEvent> {
                                                if (auto source = weak.lock()) source->keyDown(event);
                                                return event;
                                              }));
  }

  // Escape cancels once: the drag becomes refused everywhere, and the
  // session is sent an Escape of its own so it ends. That posted Escape,
  // like any later one, changes nothing.
  void keyDown(const AppKit::NSEvent& event) {
    if (event.type != AppKit::NSEvent::EventType::keyDown || event.keyCode != kEscapeKeyCode || didCancel_) return;
    didCancel_ = true;
    postEscapeKey();
  }

  static void postEscapeKey() {
    namespace AS = ApplicationServices;
    auto source = AS::CGEventSourceCreate(AS::kCGEventSourceStateHIDSystemState);
    auto down = AS::CGEventCreateKeyboardEvent(source, kEscapeKeyCode, true);
    auto up = AS::CGEventCreateKeyboardEvent(source, kEscapeKeyCode, false);
    if (!down || !up) return;
    AS::CGEventSetFlags(down, AS::CGEventFlags{0});
    AS::CGEventSetFlags(up, AS::CGEventFlags{0});
    AS::CGEventPostToPid(::getpid(), down);
    AS::CGEventPostToPid(::getpid(), up);
  }

  std::weak_ptr<AppKit::NSWindow> window_;
  std::vector<std::shared_ptr<void>> retainedObjects_;
  bool didCancel_ = false;
  std::vector<std::shared_ptr<AppKit::NSApplication::EventMonitor>> eventMonitors_;
};

// The window and event a drag starts from.
struct DragOrigin {
  std::shared_ptr<AppKit::NSWindow> window;
  std::shared_ptr<AppKit::NSView> view;
  AppKit::NSEvent event;
};

DragOrigin dragOrigin() {
  auto window = services().keyWindow();
  std::shared_ptr<AppKit::NSView> view;
  if (window) {
    if (const auto& controller = window->contentViewController()) view = controller->view();
  }
  if (!window || !view) throw CommonError(Log::Domains::App{}, "Unable to find window for dragging session");
  const auto& event = AppKit::NSApplication::shared()->currentEvent();
  if (!event) throw CommonError(Log::Domains::App{}, "Unable to retrieve current event for dragging session");
  return {window, view, *event};
}

// One URL read that its requester may stop waiting for: the first of the
// read's end and the wait's cancellation resumes the waiter, once; the other
// changes nothing. Awaiting the read's task itself would not do, as that
// wait ends only with the task, so a time limit could not cut it short.
class PendingURLRead {
 public:
  using Contents = std::optional<Foundation::Data>;

  // The read ended: its contents, or nothing when it failed.
  void finish(Contents contents) {
    std::optional<Continuation<Contents>> waiter;
    {
      std::lock_guard lock(mutex_);
      if (ended_) return;
      ended_ = true;
      contents_ = std::move(contents);
      waiter.swap(waiter_);
    }
    if (waiter) waiter->resume(std::move(contents_));
  }
  // The wait was cancelled (its time ran out, or the request's did): the
  // waiter goes on without the read, which ends by itself.
  void cancel() {
    std::optional<Continuation<Contents>> waiter;
    {
      std::lock_guard lock(mutex_);
      if (ended_) return;
      ended_ = true;
      cancelled_ = true;
      waiter.swap(waiter_);
    }
    if (waiter) waiter->resumeThrowing(Foundation::CancellationError());
  }
  void wait(Continuation<Contents> waiter) {
    {
      std::lock_guard lock(mutex_);
      if (!ended_) {
        waiter_ = std::move(waiter);
        return;
      }
    }
    if (cancelled_) {
      waiter.resumeThrowing(Foundation::CancellationError());
    } else {
      waiter.resume(std::move(contents_));
    }
  }

 private:
  std::mutex mutex_;
  bool ended_ = false;
  bool cancelled_ = false;
  Contents contents_;
  std::optional<Continuation<Contents>> waiter_;
};

// Reads a URL's contents on the shared pool, waiting at most the limit;
// nothing when the read fails or takes longer (the read is then left to
// end by itself, its answer dropped).
Async<std::optional<Foundation::Data>> contentsWithinLimit(Foundation::URL url) {
  auto reader = services().readURLContents;
  auto clock = services().clock;
  auto pending = std::make_shared<PendingURLRead>();
  startDetachedTask([reader, url, pending]() -> Async<void> {
    PendingURLRead::Contents contents;
    try {
      contents = reader(url);
    } catch (const Foundation::Error&) {
      contents.reset();
    }
    pending->finish(std::move(contents));
    co_return;
  });
  auto waiting = [pending]() -> Async<PendingURLRead::Contents> {
    auto request = [pending] {
      return withCheckedContinuation<PendingURLRead::Contents>(
          "contentsWithinLimit",
          [pending](Continuation<PendingURLRead::Contents> waiter) { pending->wait(std::move(waiter)); });
    };
    auto onCancel = [pending] { pending->cancel(); };
    auto contents = co_await withTaskCancellationHandler(std::move(request), std::move(onCancel));
    co_return contents;
  };
  std::optional<Foundation::Data> contents;
  try {
    contents = co_await withTaskTimeout(kURLReadLimit, std::nullopt, clock, std::move(waiting));
  } catch (const Foundation::CancellationError&) {
    throw;
  } catch (const Foundation::Error&) {
    contents.reset();
  }
  co_return contents;
}

std::optional<AppKit::NSDraggingItem> draggingItem(const FileSystemDragStartHandler::Item& item,
                                                   const std::optional<Foundation::Data>& contents,
                                                   const std::shared_ptr<FilePromiseProviderDelegate>& delegate,
                                                   Foundation::CGPoint location) {
  std::optional<AppKit::NSPasteboardWriter> writer;
  std::shared_ptr<AppKit::NSImage> image;
  switch (item.type) {
    case ItemType::file: {
      if (!item.path) return std::nullopt;
      auto url = requestFileURL(*item.path);
      auto pasteboardItem = AppKit::NSPasteboardItem::make();
      pasteboardItem->setString(url.absoluteString(), AppKit::NSPasteboardTypeFileURL);
      writer = pasteboardItem;
      // The simulated file system keeps no localized names: the last path
      // component is what the platform shows when it has none.
      image = labeledIconImage(workspaceIconForFile(url.path()), url.lastPathComponent());
      break;
    }
    case ItemType::text: {
      if (!item.content) return std::nullopt;
      auto pasteboardItem = AppKit::NSPasteboardItem::make();
      pasteboardItem->setString(*item.content, AppKit::NSPasteboardTypeString);
      writer = pasteboardItem;
      image = textDragImage(*item.content);
      break;
    }
    case ItemType::url: {
      if (!item.url) return std::nullopt;
      auto provider = std::make_shared<FilePromiseProvider>(UniformTypeIdentifiers::UTType::image().identifier(),
                                                            std::weak_ptr<FilePromiseProviderDelegate>(delegate));
      provider->setUserInfo(FilePromiseUserInfo{*item.url, item.fileName});
      writer = std::shared_ptr<AppKit::NSFilePromiseProvider>(provider);
      image = urlDragImage(contents, *item.url, promisedFileName(*item.url, item.fileName));
      break;
    }
  }
  AppKit::NSDraggingItem dragging(std::move(*writer));
  dragging.setDraggingFrame({location, image->size()}, image);
  return dragging;
}

}  // namespace

std::string_view rawValue(FileSystemDragStartHandler::ItemType value) { return kDragItemTypes.text(value); }
std::optional<FileSystemDragStartHandler::ItemType> fromRawValue(Tag<FileSystemDragStartHandler::ItemType>,
                                                                 std::string_view text) {
  return kDragItemTypes.find(text);
}

Async<void> FileSystemDragStartHandler::handle(Input input, IPCComponent /*source*/) {
  // The window and event first: without them nothing is built or read.
  auto checking = MainActor::startTask([]() -> Async<void> {
    (void)dragOrigin();
    co_return;
  });
  co_await checking.value();
  std::vector<std::optional<Foundation::Data>> contents(input.items.size());
  for (std::size_t index = 0; index < input.items.size(); ++index) {
    const auto& item = input.items[index];
    if (item.type != ItemType::url || !item.url) continue;
    auto read = co_await contentsWithinLimit(*item.url);
    contents[index] = std::move(read);
  }
  auto starting = MainActor::startTask([input = std::move(input), contents = std::move(contents)]() -> Async<void> {
    auto origin = dragOrigin();
    auto location = origin.view->convertPointFromView(origin.event.locationInWindow, nullptr);
    auto delegate = std::make_shared<FilePromiseProviderDelegate>();
    std::vector<AppKit::NSDraggingItem> items;
    for (std::size_t index = 0; index < input.items.size(); ++index) {
      if (auto item = draggingItem(input.items[index], contents[index], delegate, location)) {
        items.push_back(std::move(*item));
      }
    }
    if (items.empty()) co_return;
    auto flags = origin.event.modifierFlags;
    origin.window->orderOut();
    auto optionHeld = flags.contains(AppKit::NSEvent::ModifierFlags::option());
    auto source = std::make_shared<FileSystemDraggingSource>(optionHeld ? nullptr : origin.window,
                                                             std::vector<std::shared_ptr<void>>{delegate});
    origin.view->beginDraggingSession(std::move(items), origin.event, std::move(source));
    co_return;
  });
  co_await starting.value();
}

}  // namespace tolvane::ClipboardAndFiles
