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

std::optional<std::uint32_t> windowNumber(const AXUIElement& element) {
  try {
    return element.directWindowID();
  } catch (...) {
    return std::nullopt;
  }
}

bool framesMatch(const Foundation::CGRect& a, const Foundation::CGRect& b) {
  auto close = [](double x, double y) { return std::fabs(x - y) <= 1.0; };
  return close(a.origin.x, b.origin.x) && close(a.origin.y, b.origin.y) && close(a.size.width, b.size.width) &&
         close(a.size.height, b.size.height);
}

// The application's windows with its focused window added when the list
// lacks it (by element, or by a window number both report).
std::vector<AXUIElement> windowsWithFocused(const AXUIElement& application) {
  auto windows = tolerantNavigationValue(application, Attr::windows()).value_or(std::vector<AXUIElement>{});
  if (auto focused = tolerantNavigationValue(application, Attr::focusedWindow())) {
    auto focusedNumber = windowNumber(*focused);
    bool listed = std::any_of(windows.begin(), windows.end(), [&](const AXUIElement& window) {
      if (window == *focused) return true;
      auto number = windowNumber(window);
      return focusedNumber && number && *number == *focusedNumber;
    });
    if (!listed) windows.push_back(*focused);
  }
  return windows;
}

// The first element reporting `number`, else (with bounds) the first one
// reporting no number whose frame lies within 1 point of them.
std::optional<std::size_t> matchWindow(const std::vector<AXUIElement>& elements, std::uint32_t number,
                                       const std::optional<Foundation::CGRect>& bounds) {
  for (std::size_t i = 0; i < elements.size(); ++i) {
    if (windowNumber(elements[i]) == number) return i;
  }
  if (!bounds) return std::nullopt;
  for (std::size_t i = 0; i < elements.size(); ++i) {
    if (windowNumber(elements[i])) continue;
    auto frame = elements[i].windowFrame();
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

struct IndexEntry {
  XPC::Accessibility::Response::Navigation::Application application;
  std::vector<AXUIElement> elements;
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

bool isStandardWindow(const AXUIElement& element) {
  auto role = tolerantNavigationValue(element, Attr::role());
  auto subrole = tolerantNavigationValue(element, Attr::subrole());
  if (!role || !subrole) return false;
  return role->rawValue == "AXWindow" && (subrole->rawValue == "AXStandardWindow" || subrole->rawValue == "AXDialog");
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
    auto elements = windowsWithFocused(AXUIElement::application(running.processIdentifier));
    std::erase_if(elements, [](const AXUIElement& element) { return !isStandardWindow(element); });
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
      auto matched = matchWindow(elements, entry.id, entry.bounds);
      if (!matched) continue;
      AXUIElement element = elements[*matched];
      elements.erase(elements.begin() + static_cast<std::ptrdiff_t>(*matched));
      auto id = windowIdText(pid, entry.id);
      if (!windowNumber(element)) windowCache_.insert_or_assign(id, element);
      std::string title = tolerantNavigationValue(element, Attr::title()).value_or("");
      if (title.empty()) title = entry.name.value_or("");
      if (title.empty()) title = application.name;
      list.push_back(Window{id, entry.id, pid, title, application,
                            tolerantNavigationValue(element, Attr::isMinimized()).value_or(false),
                            tolerantNavigationValue(element, Attr::isFullscreenWindow()).value_or(false)});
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
    for (const auto& element : entry.elements) {
      auto number = windowNumber(element);
      std::uint32_t windowId = number ? *number : nextMadeUp++;
      auto id = windowIdText(pid, windowId);
      windowCache_.insert_or_assign(id, element);
      std::string title = tolerantNavigationValue(element, Attr::title()).value_or("");
      if (title.empty()) title = entry.application.name;
      list.push_back(Window{id, windowId, pid, title, entry.application,
                            tolerantNavigationValue(element, Attr::isMinimized()).value_or(false),
                            tolerantNavigationValue(element, Attr::isFullscreenWindow()).value_or(false)});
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
  return elements[*matched];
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
