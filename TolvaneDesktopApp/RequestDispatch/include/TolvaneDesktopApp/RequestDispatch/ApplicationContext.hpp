#pragma once

#include <memory>

#include "TolvaneDesktopApp/RequestDispatch/BackendHandle.hpp"
#include "TolvaneDesktopApp/RequestDispatch/PerformanceLogger.hpp"
#include "TolvaneDesktopApp/RequestDispatch/WebViewDispatcher.hpp"
#include "TolvaneKit/Concurrency/AsyncLazy.hpp"

namespace tolvane {

// The application's state that outgoing requests read: the backend handle,
// set once start-up has made the backend; the performance logger, present
// only when performance logs were switched on at launch; and the page
// dispatcher. The launch code makes one per process and keeps it for the
// process's life; requests hold it shared while they run. The logger and
// the dispatcher never change after construction, so any thread reads them
// without a hop; the handle is its own actor.
class ApplicationContext {
 public:
  explicit ApplicationContext(std::shared_ptr<PerformanceLogger> performanceLogger = nullptr,
                              std::shared_ptr<WebViewDispatcher> webViewDispatcher = nullptr);
  ApplicationContext(const ApplicationContext&) = delete;
  ApplicationContext& operator=(const ApplicationContext&) = delete;

  // The backend handle: empty until start-up sets it; requests to the
  // backend wait for it in the order they were made.
  AsyncLazy<std::shared_ptr<BackendHandle>>& backend() { return backend_; }
  const std::shared_ptr<PerformanceLogger>& performanceLogger() const { return performanceLogger_; }
  // The page dispatcher (`UnavailableWebViewDispatcher` when none is given).
  const std::shared_ptr<WebViewDispatcher>& webViewDispatcher() const { return webViewDispatcher_; }

  // The process's context, for senders that are not handed one (the
  // catalogue's dispatchers): the one the launch code set, else one made on
  // first use without logger or pages. Any thread may read it; the launch
  // code sets it before anything is sent.
  static std::shared_ptr<ApplicationContext> current();
  static void setCurrent(std::shared_ptr<ApplicationContext> context);

 private:
  AsyncLazy<std::shared_ptr<BackendHandle>> backend_;
  const std::shared_ptr<PerformanceLogger> performanceLogger_;
  const std::shared_ptr<WebViewDispatcher> webViewDispatcher_;
};

}  // namespace tolvane
