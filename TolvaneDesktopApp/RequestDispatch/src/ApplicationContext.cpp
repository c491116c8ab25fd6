#include "TolvaneDesktopApp/RequestDispatch/ApplicationContext.hpp"

#include <mutex>
#include <utility>

#include "Foundation/NoDestructor.hpp"

namespace tolvane {

namespace {

// The lock only moves the pointer in or out.
std::mutex& currentMutex() {
  static std::mutex mutex;
  return mutex;
}

// Never destroyed: the context lives until the process ends, and its
// backend handle's actor must not outlive the shared pool in the static
// destruction at exit.
std::shared_ptr<ApplicationContext>& currentSlot() {
  static Foundation::NoDestructor<std::shared_ptr<ApplicationContext>> slot;
  return *slot;
}

}  // namespace

ApplicationContext::ApplicationContext(std::shared_ptr<PerformanceLogger> performanceLogger,
                                       std::shared_ptr<WebViewDispatcher> webViewDispatcher)
    : performanceLogger_(std::move(performanceLogger)),
      webViewDispatcher_(webViewDispatcher ? std::move(webViewDispatcher)
                                           : std::make_shared<UnavailableWebViewDispatcher>()) {}

std::shared_ptr<ApplicationContext> ApplicationContext::current() {
  std::scoped_lock lock(currentMutex());
  auto& slot = currentSlot();
  if (!slot) slot = std::make_shared<ApplicationContext>();
  return slot;
}

void ApplicationContext::setCurrent(std::shared_ptr<ApplicationContext> context) {
  std::shared_ptr<ApplicationContext> previous;
  {
    std::scoped_lock lock(currentMutex());
    previous = std::exchange(currentSlot(), std::move(context));
  }
}

}  // namespace tolvane
