/*
 * Keeps an in-memory registry of classes, methods, keys and on/off switches that answers whether a
 * private interface exists and which class supplies it. The constructor loads the built-in tables,
 * and shared() then lets the definers add their implementations before anyone can use the
 * registry. Lookups climb from a class through its superclasses and pass over whatever is switched
 * off. Method exchanges are logged so that restoreDefaults() can undo them. Shared state is
 * guarded by mutex_; findImplementation(), findKey() and the Locked helpers expect the caller to
 * hold it.
 */
#include "AppKit/PrivateApi.hpp"

#include <array>
#include <memory>
#include <string>
#include <utility>

#include "Foundation/NoDestructor.hpp"

namespace AppKit {

namespace {

// The stand-in framework's classes that the private interfaces hang on,
// each with its superclass.
constexpr std::array<std::pair<std::string_view, std::string_view>, 13> kClasses = {{
    {"NSObject", ""},
    {"NSResponder", "NSObject"},
    {"NSView", "NSResponder"},
    {"NSThemeFrame", "NSView"},
    {"NSPopoverFrame", "NSView"},
    {"NSVisualEffectView", "NSView"},
    {"NSGlassEffectView", "NSView"},
    {"NSWindow", "NSResponder"},
    {"NSPanel", "NSWindow"},
    {"NSPopover", "NSResponder"},
    {"NSViewController", "NSResponder"},
    {"NSSharingServicePicker", "NSObject"},
    // The layer framework's private particle behaviours.
    {"CAEmitterBehavior", "NSObject"},
}};

// Every private entry that the system probes, present by default: the
// frame views and their private methods, the replacement methods the UI
// kit adds to views, the private window setters and full-screen question,
// the window's, the popover's and the glass view's private keys, and the
// private event calls.
constexpr std::array<std::string_view, 36> kEntries = {
    "NSThemeFrame",
    "CAEmitterBehavior",
    "+[CAEmitterBehavior behaviorWithType:]",
    "NSPopoverFrame",
    "-[NSThemeFrame _cornerRadius]",
    "-[NSThemeFrame _getCachedDefaultWindowCornerRadius]",
    "-[NSThemeFrame _updateButtons]",
    "-[NSThemeFrame _shouldFlipTrafficLightsForRTL]",
    "-[NSThemeFrame _handlePossibleDoubleClickForEvent:]",
    "-[NSPopoverFrame _copyFrameMaskPathInRect:]",
    "-[NSView tolvane_NSThemeFrame_cornerRadius]",
    "-[NSView tolvane_NSThemeFrame_updateButtons]",
    "-[NSView tolvane_NSThemeFrame_shouldFlipTrafficLightsForRTL]",
    "-[NSView tolvane_NSPopover_copyFrameMaskPathInRect:]",
    "-[NSWindow _setSharesParentFirstResponder:]",
    "-[NSWindow _setForceMainAppearance:]",
    "-[NSWindow _allowedInOtherAppsFullScreenSpaceWithCollectionBehavior:]",
    "-[NSGlassEffectView setStyle:]",
    "NSWindow._popover",
    "NSWindow._titlebarContainerView",
    "NSWindow._themeFrame",
    "NSPopoverFrame.anchorSize",
    "NSGlassEffectView._adaptiveAppearance",
    "-[NSGlassEffectView set_variant:]",
    "NSPopover.shouldHideAnchor",
    "NSPopover._popoverWindow",
    "NSPopover._positioningView",
    "NSPopover.anchorEdge",
    "NSSharingServicePicker.menu",
    "CGEventCreate",
    "CGEventCreateData",
    "CGEventCreateFromData",
    "CGEventSetIntegerValueField",
    "CGEventSetDoubleValueField",
    "CGEventPost",
};

// Spells a method as the switch table does: "NSThemeFrame" and "_updateButtons" give
// "-[NSThemeFrame _updateButtons]". The spelling must match exactly, since an entry that is not
// found counts as present. Only the instance form is built; a "+[" entry has to be asked for by
// its full name.
std::string methodEntry(std::string_view className, std::string_view selector) {
  std::string entry = "-[";
  entry += className;
  entry += ' ';
  entry += selector;
  entry += ']';
  return entry;
}

// Spells a key as the switch table does: "NSWindow" and "_popover" give "NSWindow._popover".
std::string keyEntry(std::string_view className, std::string_view key) {
  std::string entry(className);
  entry += '.';
  entry += key;
  return entry;
}

// Classes deeper than this are a broken table, not a real hierarchy.
constexpr int kMaximumClassDepth = 256;

}  // namespace

namespace private_api_detail {
// The system implementations of the frame views' and windows' private
// methods (NSThemeFrame.cpp).
void defineThemeFrameMethods(PrivateApi& api);
// The popover frame's method and the popovers' private keys (NSPopover.cpp).
void definePopoverMethods(PrivateApi& api);
void defineGlassEffectMethods(PrivateApi& api);
// The window's title-bar key and full-screen question (NSWindow+Chrome.cpp).
void defineWindowChromeMethods(PrivateApi& api);
// The sharing service picker's "menu" key (NSSharingServicePicker.cpp).
void defineSharingServicePickerKeys(PrivateApi& api);
}  // namespace private_api_detail

PrivateApi& PrivateApi::shared() {
  // Never destroyed: installers and pool threads may ask while the process
  // exits.
  static Foundation::NoDestructor<PrivateApi> registry;
  // The static's initialiser runs once and other threads wait for it, so no caller sees a
  // half-filled registry. A definer must use the reference it is given: calling shared() from
  // inside one would re-enter this initialiser, which is undefined behaviour.
  static const bool defined = [] {
    private_api_detail::defineThemeFrameMethods(*registry);
    private_api_detail::definePopoverMethods(*registry);
    private_api_detail::defineGlassEffectMethods(*registry);
    private_api_detail::defineWindowChromeMethods(*registry);
    private_api_detail::defineSharingServicePickerKeys(*registry);
    return true;
  }();
  (void)defined;
  return *registry;
}

PrivateApi::PrivateApi() {
  for (const auto& [name, superclass] : kClasses) {
    // The table writes "no superclass" as an empty string. Turning it into nullopt lets
    // superclass() report none for a root class instead of an empty name.
    classes_.emplace(std::string(name),
                     superclass.empty() ? std::nullopt : std::optional<std::string>(std::string(superclass)));
  }
  for (auto entry : kEntries) switches_.emplace(std::string(entry), true);
}

// The first declaration wins: declaring a known class again leaves its superclass as it was.
void PrivateApi::declareClass(std::string_view name, std::optional<std::string_view> superclass) {
  std::lock_guard lock(mutex_);
  classes_.try_emplace(std::string(name),
                       superclass ? std::optional<std::string>(std::string(*superclass)) : std::nullopt);
}

void PrivateApi::declareEntries(const std::vector<std::string_view>& entries) {
  std::lock_guard lock(mutex_);
  // try_emplace leaves a known entry alone, so declaring it again does not turn a switched-off
  // entry back on.
  for (auto entry : entries) switches_.try_emplace(std::string(entry), true);
}

// Lists the known names whether they are switched on or off.
std::vector<std::string> PrivateApi::entries() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> names;
  names.reserve(switches_.size());
  for (const auto& [name, present] : switches_) names.push_back(name);
  return names;
}

// An entry is absent only if it is listed and switched off; an unlisted name counts as present.
// That is why a class such as NSView, which has no switch, passes this test.
bool PrivateApi::isPresentLocked(std::string_view entry) const {
  auto found = switches_.find(entry);
  return found == switches_.end() || found->second;
}

bool PrivateApi::isPresent(std::string_view entry) const {
  std::lock_guard lock(mutex_);
  return isPresentLocked(entry);
}

void PrivateApi::setPresent(std::string_view entry, bool present) {
  std::lock_guard lock(mutex_);
  auto found = switches_.find(entry);
  // Stricter than isPresent(): a misspelt name stops the program here, where it would otherwise
  // change nothing unnoticed.
  if (found == switches_.end()) Foundation::fatalError("Unknown private interface " + std::string(entry));
  found->second = present;
}

// Switches, exchanges and once tokens are reset. Declared classes and entries stay, and so does
// the exchange observer, which is not told about the undoing.
void PrivateApi::restoreDefaults() {
  std::lock_guard lock(mutex_);
  for (auto& [name, present] : switches_) present = true;
  // Undone newest first, so a method exchanged twice ends where it began.
  for (auto it = exchanges_.rbegin(); it != exchanges_.rend(); ++it) {
    // With A=a, B=b, C=c, exchanging A with B and then A with C leaves A=c, B=a, C=b. Undoing A
    // with C gives A=b, B=a, C=c, and undoing A with B restores all three. The opposite order
    // would leave A=b, B=c, C=a.
    auto& first = methods_[{it->first.className, it->first.selector}];
    auto& second = methods_[{it->second.className, it->second.selector}];
    std::swap(first, second);
  }
  exchanges_.clear();
  // Forgotten together with the exchanges: a once() body that installed an exchange must be able
  // to run again, or its exchange could not come back after a reset.
  onceFlags_.clear();
}

std::optional<std::string> PrivateApi::classNamed(std::string_view name) const {
  std::lock_guard lock(mutex_);
  // The class must be both declared and switched on. The first test matters because an undeclared
  // name alone would count as present.
  if (!classes_.contains(name) || !isPresentLocked(name)) return std::nullopt;
  return std::string(name);
}

// Returns nullopt both for a root class and for an unknown one, and takes no notice of switches.
std::optional<std::string> PrivateApi::superclass(std::string_view className) const {
  std::lock_guard lock(mutex_);
  auto found = classes_.find(className);
  return found == classes_.end() ? std::nullopt : found->second;
}

// Climbs the superclass links, ignoring switches. NSPanel is a kind of NSResponder: the rounds
// compare NSPanel, NSWindow, then NSResponder. The depth limit also ends the loop if declared
// classes form a cycle.
bool PrivateApi::isKindOf(std::string_view className, std::string_view ancestor) const {
  std::lock_guard lock(mutex_);
  std::string current(className);
  for (int depth = 0; depth < kMaximumClassDepth; ++depth) {
    // Compared before the class is looked up, so a name is a kind of itself even when undeclared.
    if (current == ancestor) return true;
    auto found = classes_.find(current);
    if (found == classes_.end() || !found->second) return false;
    current = *found->second;
  }
  return false;
}

// Finds the nearest implementation that is switched on. The result points into methods_, so it may
// be used only while mutex_ is held. definingClass may be null and is written only on success.
const std::any* PrivateApi::findImplementation(std::string_view className, std::string_view selector,
                                               std::string* definingClass) const {
  std::string current(className);
  for (int depth = 0; depth < kMaximumClassDepth; ++depth) {
    auto method = methods_.find({current, std::string(selector)});
    // A switched-off method does not end the search: the climb goes on, and a superclass's
    // implementation can answer instead.
    if (method != methods_.end() && isPresentLocked(methodEntry(current, selector))) {
      if (definingClass != nullptr) *definingClass = current;
      return &method->second;
    }
    auto found = classes_.find(current);
    if (found == classes_.end() || !found->second) return nullptr;
    current = *found->second;
  }
  return nullptr;
}

// The class asked about must be declared and switched on; the class switches of its ancestors are
// not consulted.
std::optional<PrivateApiMethod> PrivateApi::instanceMethodLocked(std::string_view className,
                                                                 std::string_view selector) const {
  if (!classes_.contains(className) || !isPresentLocked(className)) return std::nullopt;
  std::string definingClass;
  if (findImplementation(className, selector, &definingClass) == nullptr) return std::nullopt;
  // Names the class that holds the implementation, not the one asked about, because
  // exchangeImplementations() needs the exact slot. Exchanging an inherited method therefore also
  // affects other classes that inherit it.
  return PrivateApiMethod{definingClass, std::string(selector)};
}

std::optional<PrivateApiMethod> PrivateApi::instanceMethod(std::string_view className,
                                                           std::string_view selector) const {
  std::lock_guard lock(mutex_);
  return instanceMethodLocked(className, selector);
}

void PrivateApi::exchangeImplementations(const PrivateApiMethod& first, const PrivateApiMethod& second) {
  // Exchanging a method with itself is neither logged nor reported to the observer.
  if (first == second) return;
  std::function<void(const PrivateApiExchange&)> observer;
  PrivateApiExchange exchange{first, second};
  {
    std::lock_guard lock(mutex_);
    // Looks at the exact class only, without climbing. Both slots are checked before the swap, so
    // a missing one never leaves half an exchange.
    auto firstSlot = methods_.find({first.className, first.selector});
    auto secondSlot = methods_.find({second.className, second.selector});
    if (firstSlot == methods_.end() || secondSlot == methods_.end()) {
      Foundation::fatalError("Exchanging the implementations of a method that does not exist");
    }
    std::swap(firstSlot->second, secondSlot->second);
    exchanges_.push_back(exchange);
    // Copied under the lock and called after it is released, so the observer can call back into
    // the registry without deadlocking on mutex_.
    observer = observer_;
  }
  if (observer) observer(exchange);
}

std::vector<PrivateApiExchange> PrivateApi::exchanges() const {
  std::lock_guard lock(mutex_);
  return exchanges_;
}

void PrivateApi::setExchangeObserver(std::function<void(const PrivateApiExchange&)> observer) {
  std::lock_guard lock(mutex_);
  observer_ = std::move(observer);
}

// Climbs like findImplementation(), with the same limit on how long the pointer may be used.
// Switching off "NSWindow._popover" also hides that key from NSPanel, unless NSPanel has one of
// its own.
const PrivateApi::Key* PrivateApi::findKey(std::string_view className, std::string_view key) const {
  std::string current(className);
  for (int depth = 0; depth < kMaximumClassDepth; ++depth) {
    auto found = keys_.find({current, std::string(key)});
    if (found != keys_.end() && isPresentLocked(keyEntry(current, key))) return &found->second;
    auto cls = classes_.find(current);
    if (cls == classes_.end() || !cls->second) return nullptr;
    current = *cls->second;
  }
  return nullptr;
}

bool PrivateApi::hasKeyLocked(std::string_view className, std::string_view key) const {
  // Unlike instanceMethodLocked(), this lets an undeclared class through; it then has only the
  // keys stored under its own name.
  if (classes_.contains(className) && !isPresentLocked(className)) return false;
  return findKey(className, key) != nullptr;
}

bool PrivateApi::hasKey(std::string_view className, std::string_view key) const {
  std::lock_guard lock(mutex_);
  return hasKeyLocked(className, key);
}

// Runs body once per token and returns true only to the call that ran it. Threads arriving with
// the same token wait for it to finish and get false. If body throws, the exception reaches the
// caller and the token stays unused, so a later call tries again. A body must not call once() with
// its own token.
bool PrivateApi::once(std::string_view token, const std::function<void()>& body) {
  std::shared_ptr<std::once_flag> flag;
  {
    std::lock_guard lock(mutex_);
    auto& slot = onceFlags_[std::string(token)];
    if (!slot) slot = std::make_shared<std::once_flag>();
    // The shared flag outlives its map slot, so restoreDefaults() may clear onceFlags_ while a
    // body runs. The body runs without mutex_ held and can therefore call
    // exchangeImplementations().
    flag = slot;
  }
  bool ran = false;
  std::call_once(*flag, [&] {
    ran = true;
    body();
  });
  return ran;
}

void PrivateApi::unrecognizedSelector(std::string_view className, std::string_view selector) {
  Foundation::NSException::raise("NSInvalidArgumentException",
                                 methodEntry(className, selector) + ": unrecognized selector sent to instance");
}

void PrivateApi::unknownKey(std::string_view className, std::string_view key) {
  // For class NSWindow and key foo, the text starts with "[<NSWindow> valueForUndefinedKey:]" and
  // ends with "for the key foo."
  Foundation::NSException::raise("NSUnknownKeyException", "[<" + std::string(className) +
                                                              "> valueForUndefinedKey:]: this class is not key value "
                                                              "coding-compliant for the key " +
                                                              std::string(key) + ".");
}

}  // namespace AppKit
