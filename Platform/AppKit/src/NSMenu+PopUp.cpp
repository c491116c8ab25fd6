#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "AppKit/NSApplication.hpp"
#include "AppKit/NSMenu.hpp"
#include "Dispatch/DispatchQueue.hpp"
#include "Dispatch/MainThreadPrecondition.hpp"
#include "Foundation/FatalError.hpp"
#include "Foundation/NoDestructor.hpp"

namespace AppKit {

namespace {

// How long a test's pop-up waits for each next handler before it stops the
// test: the world's answer crosses from its own queue.
constexpr std::chrono::seconds kTestAnswerBound{10};

// One popped-up menu waiting for the window server's report; `answer` is
// set once (a chosen path, or none for a dismissal).
struct PopUpWaiter {
  std::optional<std::optional<std::vector<std::string>>> answer;
};

// The pop-ups waiting now, the latest last (a pop-up opened while another
// waits nests inside its main loop). Main thread only; never destroyed: a
// report may arrive while the process exits.
std::vector<std::shared_ptr<PopUpWaiter>>& popUpWaiters() {
  static Foundation::NoDestructor<std::vector<std::shared_ptr<PopUpWaiter>>> waiters;
  return *waiters;
}

// The item the pointer reaches along `path` from `menu`, with its menu and
// index; none when a title is not there, is hidden, or a step has no
// submenu.
std::optional<std::pair<std::shared_ptr<NSMenu>, std::size_t>> itemAlong(std::shared_ptr<NSMenu> menu,
                                                                         const std::vector<std::string>& path) {
  for (std::size_t level = 0; level < path.size() && menu; ++level) {
    auto item = menu->itemWithTitle(path[level]);
    if (!item || item->isHidden()) return std::nullopt;
    if (level + 1 == path.size()) {
      auto index = menu->indexOfItem(item);
      if (!index) return std::nullopt;
      return std::make_pair(menu, *index);
    }
    menu = item->submenu();
  }
  return std::nullopt;
}

}  // namespace

bool NSMenu::popUpMenuPositioningItem(const std::shared_ptr<NSMenuItem>& item, Foundation::CGPoint location,
                                      const std::shared_ptr<NSView>& view) {
  Dispatch::preconditionMainThread("NSMenu");
  if (item || view) Foundation::fatalError("popUpMenuPositioningItem takes no positioning item and no view here");
  auto self = shared_from_this();
  auto application = NSApplication::shared();
  auto& waiters = popUpWaiters();
  // The window server shows one context menu at a time: the newer one
  // dismisses any that still waits.
  for (const auto& waiting : waiters) {
    if (!waiting->answer) waiting->answer.emplace(std::nullopt);
  }
  auto waiter = std::make_shared<PopUpWaiter>();
  waiters.push_back(waiter);
  struct Leave {
    std::shared_ptr<PopUpWaiter> waiter;
    ~Leave() { std::erase(popUpWaiters(), waiter); }
  } leave{waiter};

  open();
  application->connection()->send(PopUpMenu{snapshot(), location});
  auto answered = [&waiter] { return waiter->answer.has_value(); };
  if (application->connection()->trackingLoopsMayWait()) {
    // No time limit: the menu stays open for as long as the user keeps it
    // open, as the platform's tracking loop does; each turn of the loop
    // waits at most a day for its next handler.
    auto& context = Dispatch::DispatchQueue::mainContext();
    while (!answered() && !context.stopped()) {
      NSApplication::runMainLoopUntil(answered, std::chrono::hours(24));
    }
  } else if (!NSApplication::runMainLoopUntil(answered, kTestAnswerBound)) {
    // A test's window server: its control was queued before, or is on its
    // way from the world's queue; nothing else would ever answer.
    Foundation::fatalError("pop-up menu waiting for a choice no control queued");
  }
  close();
  if (!waiter->answer || !*waiter->answer) return false;
  auto chosen = itemAlong(self, **waiter->answer);
  if (!chosen) return false;
  return chosen->first->performActionForItem(chosen->second);
}

void NSMenu::windowServerPopUpClosed(const PopUpMenuClosed& closed) {
  Dispatch::preconditionMainThread("NSMenu");
  auto& waiters = popUpWaiters();
  for (auto waiter = waiters.rbegin(); waiter != waiters.rend(); ++waiter) {
    if ((*waiter)->answer) continue;
    (*waiter)->answer = closed.titlePath;
    return;
  }
}

}  // namespace AppKit
