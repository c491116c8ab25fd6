/*
 * Carries a drag from a view to its release. beginDraggingSession makes a numbered session, and
 * begin puts it in the list of live sessions and tells the window server. windowServerReleased
 * later finds it by number and has it settle the operation, call in the file promises, report the
 * end and drop its source. The list owns the session in between, so it lives on even if the caller
 * discards the returned pointer.
 */
#include "AppKit/NSDraggingSession.hpp"

#include <algorithm>
#include <set>
#include <utility>

#include "AppKit/NSApplication.hpp"
#include "AppKit/NSView.hpp"
#include "AppKit/NSWindow.hpp"
#include "AppKit/WindowServerConnection.hpp"
#include "Dispatch/MainThreadPrecondition.hpp"
#include "Foundation/NoDestructor.hpp"

namespace AppKit {

namespace {

// The sessions in progress, main thread only; never destroyed, as the
// sources they keep may outlive the process's statics.
std::vector<std::shared_ptr<NSDraggingSession>>& liveSessions() {
  static Foundation::NoDestructor<std::vector<std::shared_ptr<NSDraggingSession>>> sessions;
  return *sessions;
}

// Numbers count up from 1. The window server's release names a session by this number alone, so
// two live sessions must not share one.
std::int64_t nextSessionNumber() {
  static std::int64_t next = 1;
  return next++;
}

}  // namespace

std::vector<NSPasteboardType> NSFilePromiseProvider::writableTypesForPasteboard() const {
  return {NSPasteboardTypeFilePromiseContentType, NSPasteboardTypeFilePromiseURL};
}

std::optional<Foundation::Data> NSFilePromiseProvider::pasteboardPropertyListForType(
    const NSPasteboardType& type) const {
  // Only the content type has data to give, namely the file type; the promise URL type is listed
  // as writable but answers nullopt.
  if (type == NSPasteboardTypeFilePromiseContentType) return Foundation::Data::fromString(fileType_);
  return std::nullopt;
}

std::uint64_t NSFilePromiseProvider::writingOptionsForType(const NSPasteboardType& /*type*/) const { return 0; }

NSDraggingSession::NSDraggingSession(std::int64_t number, std::vector<NSDraggingItem> items,
                                     std::shared_ptr<NSDraggingSource> source)
    : number_(number), items_(std::move(items)), source_(std::move(source)) {}

std::vector<std::shared_ptr<NSDraggingSession>> NSDraggingSession::sessionsInProgress() {
  Dispatch::preconditionMainThread("NSDraggingSession");
  // Returned as a copy, so a caller can walk it while sessions begin or end.
  return liveSessions();
}

void NSDraggingSession::begin(Foundation::CGPoint screenLocation) {
  location_ = screenLocation;
  // Needs a session that a shared_ptr already owns, so this cannot move into the constructor.
  liveSessions().push_back(shared_from_this());
  BeginDraggingSession told;
  told.session = number_;
  told.items = static_cast<std::int64_t>(items_.size());
  // The set drops duplicates and sorts: two promise items count as 2 promises, yet their types are
  // listed once.
  std::set<std::string> types;
  for (const auto& item : items_) {
    if (const auto* provider = std::get_if<std::shared_ptr<NSFilePromiseProvider>>(&item.item())) {
      ++told.promises;
      for (const auto& type : (*provider)->writableTypesForPasteboard()) types.insert(type.rawValue);
    } else if (const auto* pasteboardItem = std::get_if<std::shared_ptr<NSPasteboardItem>>(&item.item())) {
      for (const auto& type : (*pasteboardItem)->types()) types.insert(type.rawValue);
    }
  }
  told.types.assign(types.begin(), types.end());
  NSApplication::shared()->connection()->send(std::move(told));
  if (source_) source_->draggingSessionWillBeginAtPoint(*this, screenLocation);
}

void NSDraggingSession::windowServerReleased(const DraggingSessionReleased& released) {
  Dispatch::preconditionMainThread("NSDraggingSession");
  auto& sessions = liveSessions();
  auto found = std::find_if(sessions.begin(), sessions.end(),
                            [&](const auto& session) { return session->number_ == released.session; });
  // A release for a session that is unknown or has already ended is ignored.
  if (found == sessions.end()) return;
  // Taken out first: the source's end may begin another session.
  auto session = *found;
  // The local pointer keeps the session alive through release() once the list has let it go.
  sessions.erase(found);
  session->release(released);
}

void NSDraggingSession::release(const DraggingSessionReleased& released) {
  location_ = released.location;
  // The destination takes a copy when the source still allows one.
  auto operation = NSDragOperation::none();
  if (released.accepted && source_) {
    auto mask =
        source_->draggingSessionSourceOperationMaskForDraggingContext(*this, NSDraggingContext::outsideApplication);
    // Tests the copy bit alone, so a mask that allows other operations too still gives copy, and
    // one without it leaves none.
    if ((mask.rawValue & NSDragOperation::copy().rawValue) != 0) operation = NSDragOperation::copy();
  }
  std::int64_t asked = 0;
  if (operation == NSDragOperation::copy() && !released.promiseFolder.empty()) {
    auto folder = Foundation::URL::fileURL(released.promiseFolder, true);
    for (const auto& item : items_) {
      const auto* provider = std::get_if<std::shared_ptr<NSFilePromiseProvider>>(&item.item());
      if (provider == nullptr) continue;
      auto delegate = (*provider)->delegate();
      if (!delegate) continue;
      auto name = delegate->filePromiseProviderFileNameForType(**provider, (*provider)->fileType());
      // Counts only promises that have a delegate to write them: of three promise items, one
      // without a delegate, 2 are reported.
      ++asked;
      // The destination does not wait for the file; what the delegate
      // answers is its own concern.
      delegate->filePromiseProviderWritePromiseToURL(**provider, folder.appendingPathComponent(name),
                                                     [](const Foundation::AnyError& /*error*/) {});
    }
  }
  NSApplication::shared()->connection()->send(EndDraggingSession{number_, operation.rawValue, asked});
  // The source hears of the end after the window server does, and before source_ is reset, since
  // this call still needs it.
  if (source_) source_->draggingSessionEndedAtPoint(*this, location_, operation);
  // The session lets its source go now.
  source_.reset();
}

std::shared_ptr<NSDraggingSession> NSView::beginDraggingSession(std::vector<NSDraggingItem> items, const NSEvent& event,
                                                                std::shared_ptr<NSDraggingSource> source) {
  Dispatch::preconditionMainThread("NSView");
  auto session = std::make_shared<NSDraggingSession>(nextSessionNumber(), std::move(items), std::move(source));
  // Without a window the event's location is used as it stands. With one, the frame's origin is
  // added: a window at (100, 200) and an event at (10, 20) give (110, 220).
  Foundation::CGPoint screen = event.locationInWindow;
  if (auto owner = window()) {
    auto frame = owner->frame();
    screen = {frame.origin.x + event.locationInWindow.x, frame.origin.y + event.locationInWindow.y};
  }
  session->begin(screen);
  return session;
}

}  // namespace AppKit
