/*
 * Holds the user scripts and message handlers offered to pages; changes to them belong on the main
 * thread. The add methods for handlers end in addRegistration, which keeps each pair of name and
 * content world unique; handler changes then call notifyChanged so that live views send the new
 * list to their pages. Script changes notify no one: WKWebView sends the scripts along at the next
 * load or handler change.
 */
#include "WebKit/WKScriptMessageHandler.hpp"

#include <algorithm>
#include <utility>

#include "Dispatch/MainThreadPrecondition.hpp"
#include "Foundation/NSException.hpp"
#include "WebKitPrivateApi.hpp"

namespace WebKit {

WKScriptMessageHandler::~WKScriptMessageHandler() = default;
WKScriptMessageHandlerWithReply::~WKScriptMessageHandlerWithReply() = default;

void WKUserContentController::addUserScript(std::shared_ptr<WKUserScript> script) {
  Dispatch::preconditionMainThread("WKUserContentController");
  if (script) userScripts_.push_back(std::move(script));
}

void WKUserContentController::removeAllUserScripts() {
  Dispatch::preconditionMainThread("WKUserContentController");
  userScripts_.clear();
}

void WKUserContentController::addScriptMessageHandler(std::shared_ptr<WKScriptMessageHandler> handler,
                                                      std::string name) {
  addScriptMessageHandler(std::move(handler), WKContentWorld::page(), std::move(name));
}

void WKUserContentController::addScriptMessageHandler(std::shared_ptr<WKScriptMessageHandler> handler,
                                                      WKContentWorld world, std::string name) {
  // One of the two handler slots is filled: the plain one here, the replying one in
  // addScriptMessageHandlerWithReply. WKWebView::pageDidReceiveMessage branches on which it is.
  addRegistration(Registration{std::move(name), std::move(world), std::move(handler), nullptr});
}

void WKUserContentController::addScriptMessageHandlerWithReply(std::shared_ptr<WKScriptMessageHandlerWithReply> handler,
                                                               WKContentWorld world, std::string name) {
  addRegistration(Registration{std::move(name), std::move(world), nullptr, std::move(handler)});
}

void WKUserContentController::addRegistration(Registration registration) {
  Dispatch::preconditionMainThread("WKUserContentController");
  // Both checks come before the list is touched, so a refused handler leaves it unchanged and no
  // observer runs.
  if (!registration.handler && !registration.replying) {
    Foundation::NSException::raise("NSInvalidArgumentException", "The script message handler is nil");
  }
  // `this->` is needed because the parameter hides the method of the same name. Only the pair must
  // be new: "log" in the page world and "log" in a second world can coexist.
  if (this->registration(registration.name, registration.world) != nullptr) {
    Foundation::NSException::raise("NSInvalidArgumentException", "Attempt to add script message handler with name '" +
                                                                     registration.name + "' when one already exists.");
  }
  registrations_.push_back(std::move(registration));
  notifyChanged();
}

void WKUserContentController::removeScriptMessageHandler(const std::string& name) {
  removeScriptMessageHandler(name, WKContentWorld::page());
}

void WKUserContentController::removeScriptMessageHandler(const std::string& name, const WKContentWorld& world) {
  Dispatch::preconditionMainThread("WKUserContentController");
  auto removed = std::erase_if(registrations_,
                               [&](const Registration& entry) { return entry.name == name && entry.world == world; });
  // Removing a name that was not there stays silent, sparing views a needless push.
  if (removed > 0) notifyChanged();
}

void WKUserContentController::removeAllScriptMessageHandlers() {
  Dispatch::preconditionMainThread("WKUserContentController");
  if (registrations_.empty()) return;
  registrations_.clear();
  notifyChanged();
}

// The pointer leads into the vector, so use it before the next add or remove, which may move or
// destroy the entry.
const WKUserContentController::Registration* WKUserContentController::registration(const std::string& name,
                                                                                   const WKContentWorld& world) const {
  auto found = std::find_if(registrations_.begin(), registrations_.end(),
                            [&](const Registration& entry) { return entry.name == name && entry.world == world; });
  return found == registrations_.end() ? nullptr : &*found;
}

// An observer returns false when it is to be dropped; the one WKWebView adds does so once its view
// is gone.
void WKUserContentController::addChangeObserver(std::function<bool()> observer) {
  observers_.push_back(std::move(observer));
}

void WKUserContentController::notifyChanged() {
  // An observer may add or remove handlers; it sees a copy of the list.
  auto observers = observers_;
  std::vector<std::function<bool()>> alive;
  for (auto& observer : observers) {
    if (observer()) alive.push_back(std::move(observer));
  }
  observers_ = std::move(alive);
}

}  // namespace WebKit
