#include "TolvaneMacOSAccessibility/NavigationWorker.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <map>
#include <string_view>

#include "AppKit/NSWorkspace.hpp"
#include "MainThread.hpp"
#include "TolvaneKit/Concurrency/MainActor.hpp"
#include "TolvaneLog/Logger.hpp"
#include "TolvaneMacOSAccessibility/Log+Accessibility.hpp"
#include "TolvaneMacOSUtils/Accessibility/AXUIElement+Error.hpp"
#include "TolvaneMacOSUtils/Accessibility/AXUIElement+Names.hpp"
#include "TolvaneMacOSUtils/Accessibility/AXUIElement+Operations.hpp"

namespace tolvane::MacOSAccessibility {

namespace {

using Attr = AXUIElement::Attribute<>;

constexpr std::uint32_t kFirstMadeUpWindowNumber = 1'000'000;

// A read that fails or finds nothing counts as absent.
template <class T>
std::optional<T> tolerantNavigationValue(const AXUIElement& element, const AXUIElement::Attribute<T>& attribute) {
  try {
    return element.attribute(attribute);
  } catch (...) {
    return std::nullopt;
  }
}

// A window element with its direct window number (asked with the other
// elements of its application in one exchange).
struct NavigationElement {
  AXUIElement element;
  std::optional<std::uint32_t> number;
};

std::vector<NavigationElement> numberedElements(const std::vector<AXUIElement>& elements) {
  auto numbers = AXUIElement::directWindowIDs(elements);
  std::vector<NavigationElement> numbered;
  numbered.reserve(elements.size());
  for (std::size_t i = 0; i < elements.size(); ++i) numbered.push_back({elements[i], numbers.at(i)});
  return numbered;
}

bool framesMatch(const Foundation::CGRect& a, const Foundation::CGRect& b) {
  auto close = [](double x, double y) { return std::fabs(x - y) <= 1.0; };
  return close(a.origin.x, b.origin.x) && close(a.origin.y, b.origin.y) && close(a.size.width, b.size.width) &&
         close(a.size.height, b.size.height);
}

// The application's windows with its focused window added when the list
// lacks it (by element, or by a window number both report). Both lists are
// read in one exchange, and every number in one more; a failed read counts
// as absent.
std::vector<NavigationElement> windowsWithFocused(const AXUIElement& application) {
  std::vector<AXUIElement> windows;
  std::optional<AXUIElement> focused;
  try {
    auto [listed, focusedWindow] = application.attributes(true, Attr::windows(), Attr::focusedWindow());
    windows = listed.value_or(std::vector<AXUIElement>{});
    focused = focusedWindow;
  } catch (...) {
  }
  if (focused) windows.push_back(*focused);
  auto numbered = numberedElements(windows);
  if (!focused) return numbered;
  auto focusedEntry = numbered.back();
  numbered.pop_back();
  bool listed = std::any_of(numbered.begin(), numbered.end(), [&](const NavigationElement& window) {
    if (window.element == focusedEntry.element) return true;
    return focusedEntry.number && window.number && *window.number == *focusedEntry.number;
  });
  if (!listed) numbered.push_back(focusedEntry);
  return numbered;
}

// The first element reporting `number`, else (with bounds) the first one
// reporting no number whose frame lies within 1 point of them.
std::optional<std::size_t> matchWindow(const std::vector<NavigationElement>& elements, std::uint32_t number,
                                       const std::optional<Foundation::CGRect>& bounds) {
  for (std::size_t i = 0; i < elements.size(); ++i) {
    if (elements[i].number == number) return i;
  }
  if (!bounds) return std::nullopt;
  for (std::size_t i = 0; i < elements.size(); ++i) {
    if (elements[i].number) continue;
    auto frame = elements[i].element.windowFrame();
    if (frame && framesMatch(*frame, *bounds)) return i;
  }
  return std::nullopt;
}

std::string windowIdText(std::int64_t pid, std::uint32_t number) {
  return std::to_string(pid) + "_" + std::to_string(number);
}

template <class T>
std::optional<T> parseDecimal(std::string_view text) {
  T value{};
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// "<pid>_<number>": exactly two non-empty pieces, a signed and an unsigned
// 32-bit decimal.
std::optional<std::pair<std::int32_t, std::uint32_t>> parseWindowId(const std::string& windowId) {
  std::vector<std::string_view> pieces;
  std::string_view rest(windowId);
  while (!rest.empty()) {
    auto cut = rest.find('_');
    auto piece = rest.substr(0, cut);
    if (!piece.empty()) pieces.push_back(piece);
    if (cut == std::string_view::npos) break;
    rest.remove_prefix(cut + 1);
  }
  if (pieces.size() != 2) return std::nullopt;
  auto pid = parseDecimal<std::int32_t>(pieces[0]);
  auto number = parseDecimal<std::uint32_t>(pieces[1]);
  if (!pid || !number) return std::nullopt;
  return std::pair{*pid, *number};
}

// What the list reports of one window element, read in one exchange with
// the role and subrole that decide whether it is listed; a failed read
// counts as absent.
struct NavigationWindowReads {
  bool standard = false;
  std::string title;
  bool minimized = false;
  bool fullscreen = false;
};

struct IndexedWindow {
  NavigationElement window;
  NavigationWindowReads reads;
};

struct IndexEntry {
  XPC::Accessibility::Response::Navigation::Application application;
  std::vector<IndexedWindow> elements;
};

std::optional<XPC::Accessibility::Response::Navigation::Application> applicationRecord(
    const AppKit::NSRunningApplication& running) {
  if (!running.localizedName || !running.bundleURL) return std::nullopt;
  auto path = running.bundleURL->path();
  // A bundle's folder URL ends in "/"; the path the client shows does not.
  if (path.size() > 1 && path.back() == '/') path.pop_back();
  return XPC::Accessibility::Response::Navigation::Application{path, *running.localizedName, path,
                                                               *running.localizedName, running.bundleIdentifier};
}

NavigationWindowReads readNavigationWindow(const AXUIElement& element) {
  NavigationWindowReads reads;
  try {
    auto [role, subrole, title, minimized, fullscreen] = element.attributes(
        true, Attr::role(), Attr::subrole(), Attr::title(), Attr::isMinimized(), Attr::isFullscreenWindow());
    reads.standard = role && subrole && role->rawValue == "AXWindow" &&
                     (subrole->rawValue == "AXStandardWindow" || subrole->rawValue == "AXDialog");
    reads.title = title.value_or("");
    reads.minimized = minimized.value_or(false);
    reads.fullscreen = fullscreen.value_or(false);
  } catch (...) {
  }
  return reads;
}

}  // namespace

std::string NavigationWorker::Error::debugDescription() const {
  switch (kind_) {
    case Kind::accessibilityPermissionMissing:
      return "accessibilityPermissionMissing";
    case Kind::windowNotFound:
      return "windowNotFound(" + windowId_ + ")";
    case Kind::closeButtonNotFound:
      return "closeButtonNotFound(" + windowId_ + ")";
  }
  return "unknown";
}

NavigationWorker::NavigationWorker() = default;

NavigationWorker::~NavigationWorker() {
  Log::logger::debug(Log::Domains::Accessibility{}, "NavigationWorker deinitialized");
}

std::vector<NavigationWorker::Window> NavigationWorker::getAllWindows(const std::vector<SystemWindow>& windows) {
  requireMainThread();
  if (!AXUIElement::isProcessTrusted()) throw Error::accessibilityPermissionMissing();
  windowCache_.clear();

  auto workspace = AppKit::NSWorkspace::shared();
  std::map<std::int32_t, IndexEntry> index;
  for (const auto& running : workspace.runningApplications()) {
    if (running.activationPolicy != AppKit::NSApplicationActivationPolicy::regular) continue;
    auto record = applicationRecord(running);
    if (!record) continue;
    std::vector<IndexedWindow> elements;
    for (auto& window : windowsWithFocused(AXUIElement::application(running.processIdentifier))) {
      auto reads = readNavigationWindow(window.element);
      if (reads.standard) elements.push_back({std::move(window), std::move(reads)});
    }
    index.insert_or_assign(running.processIdentifier, IndexEntry{std::move(*record), std::move(elements)});
  }

  std::vector<Window> list;
  std::set<std::int32_t> reported;
  for (const auto& entry : windows) {
    if (!entry.processIdentifier || !entry.layer || (*entry.layer != 0 && *entry.layer != 101)) continue;
    auto pid = *entry.processIdentifier;
    auto found = index.find(pid);
    if (found == index.end()) continue;
    auto& [application, elements] = found->second;
    if (!elements.empty()) {
      std::vector<NavigationElement> candidates;
      candidates.reserve(elements.size());
      for (const auto& indexed : elements) candidates.push_back(indexed.window);
      auto matched = matchWindow(candidates, entry.id, entry.bounds);
      if (!matched) continue;
      IndexedWindow found = elements[*matched];
      elements.erase(elements.begin() + static_cast<std::ptrdiff_t>(*matched));
      auto id = windowIdText(pid, entry.id);
      if (!found.window.number) windowCache_.insert_or_assign(id, found.window.element);
      std::string title = found.reads.title;
      if (title.empty()) title = entry.name.value_or("");
      if (title.empty()) title = application.name;
      list.push_back(Window{id, entry.id, pid, title, application, found.reads.minimized, found.reads.fullscreen});
      reported.insert(pid);
      continue;
    }
    if (reported.contains(pid)) continue;
    std::string title = entry.name.value_or("");
    if (title.empty()) title = application.name;
    list.push_back(Window{windowIdText(pid, entry.id), entry.id, pid, title, application, false, false});
    reported.insert(pid);
    index.erase(found);
  }

  std::uint32_t nextMadeUp = kFirstMadeUpWindowNumber;
  for (auto& [pid, entry] : index) {
    for (const auto& indexed : entry.elements) {
      auto number = indexed.window.number;
      std::uint32_t windowId = number ? *number : nextMadeUp++;
      auto id = windowIdText(pid, windowId);
      windowCache_.insert_or_assign(id, indexed.window.element);
      std::string title = indexed.reads.title;
      if (title.empty()) title = entry.application.name;
      list.push_back(
          Window{id, windowId, pid, title, entry.application, indexed.reads.minimized, indexed.reads.fullscreen});
    }
  }

  if (auto front = workspace.frontmostApplication(); front && !list.empty()) {
    auto owns = [&](const Window& window) { return window.processId == front->processIdentifier; };
    auto first = std::find_if(list.begin(), list.end(), owns);
    if (first != list.end() && first != list.begin() && std::count_if(list.begin(), list.end(), owns) == 1) {
      std::rotate(list.begin(), first, first + 1);
    }
  }
  return list;
}

std::optional<AXUIElement> NavigationWorker::findWindow(const std::string& windowId,
                                                        std::optional<Foundation::CGRect> bounds) const {
  auto parsed = parseWindowId(windowId);
  if (!parsed) return std::nullopt;
  if (auto cached = windowCache_.find(windowId); cached != windowCache_.end()) return cached->second;
  // The pid comes from the client: only a running application has windows.
  if (!AppKit::NSWorkspace::shared().runningApplication(parsed->first)) return std::nullopt;
  auto elements = windowsWithFocused(AXUIElement::application(parsed->first));
  auto matched = matchWindow(elements, parsed->second, bounds);
  if (!matched) return std::nullopt;
  return elements[*matched].element;
}

AXUIElement NavigationWorker::requireWindow(const std::string& windowId,
                                            std::optional<Foundation::CGRect> bounds) const {
  requireMainThread();
  if (!AXUIElement::isProcessTrusted()) throw Error::accessibilityPermissionMissing();
  auto window = findWindow(windowId, bounds);
  if (!window) throw Error::windowNotFound(windowId);
  return *window;
}

void NavigationWorker::switchToWindow(const std::string& windowId, std::optional<Foundation::CGRect> bounds) {
  auto window = requireWindow(windowId, bounds);
  if (tolerantNavigationValue(window, Attr::isMinimized()).value_or(false)) window.set(Attr::isMinimized(), false);
  window.action(AXUIElement::Action::raise());
}

void NavigationWorker::closeWindow(const std::string& windowId, std::optional<Foundation::CGRect> bounds) {
  auto window = requireWindow(windowId, bounds);
  auto button = tolerantNavigationValue(window, Attr::closeButtonElement());
  if (!button) throw Error::closeButtonNotFound(windowId);
  button->action(AXUIElement::Action::press());
}

void NavigationWorker::minimizeWindow(const std::string& windowId, std::optional<Foundation::CGRect> bounds) {
  auto window = requireWindow(windowId, bounds);
  window.set(Attr::isMinimized(), true);
}

void NavigationWorker::toggleFullscreen(const std::string& windowId, std::optional<Foundation::CGRect> bounds) {
  auto window = requireWindow(windowId, bounds);
  bool fullscreen = tolerantNavigationValue(window, Attr::isFullscreenWindow()).value_or(false);
  window.set(Attr::isFullscreenWindow(), !fullscreen);
}

NavigationWorker::Failure NavigationWorker::failure(const Foundation::Error& error) {
  if (const auto* own = dynamic_cast<const Error*>(&error)) {
    switch (own->kind()) {
      case Error::Kind::accessibilityPermissionMissing:
        return Failure::accessibilityPermissionMissing();
      case Error::Kind::windowNotFound:
        return Failure::windowNotFound();
      case Error::Kind::closeButtonNotFound:
        return Failure::closeButtonNotFound();
    }
  }
  return Failure::actionFailed(error.localizedDescription());
}

}  // namespace tolvane::MacOSAccessibility
