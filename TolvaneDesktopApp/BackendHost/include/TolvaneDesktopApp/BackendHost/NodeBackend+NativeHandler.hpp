#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "TolvaneDesktopApp/RequestDispatch/PerformanceLogger.hpp"
#include "TolvaneDesktopApp/RequestDispatch/WebViewDispatcher.hpp"
#include "TolvaneHostShared/CallbackInterfaces.hpp"
#include "TolvaneIPC/RequestHandlerRegistry.hpp"
#include "TolvaneLog/Level.hpp"

namespace tolvane {

// The one object that answers the core library's callbacks: the backend's
// log and performance lines, its failure, its requests to the application
// or to a page, its notifications for pages, and the library's own log
// lines and panics. The library calls it on threads of its own, several at
// once; it keeps nothing that changes.
class NodeBackendNativeHandler final : public EventHandler, public LogHandler {
 public:
  struct Dependencies {
    // The native handlers the backend may call; the process's registry when
    // none is given.
    std::shared_ptr<const RequestHandlerTable> handlers;
    // Requests and notifications for pages; one that finds no page when none
    // is given.
    std::shared_ptr<WebViewDispatcher> pages;
    // Where performance lines go; dropped when absent.
    std::shared_ptr<PerformanceLogger> performanceLogger;
    // Called on the backend's unrecoverable failure; must return at once.
    std::function<void()> onFailure;
  };

  explicit NodeBackendNativeHandler(Dependencies dependencies);

  // The core library's level as a log level: trace and debug are debug,
  // fatal is fault.
  static Log::Level logLevel(LogLevel level);

  void onBackendLog(LogLevel level, std::string message) override;
  void onBackendPerformanceLog(std::string line, std::optional<std::string> timestamp) override;
  void onFailure() override;
  Async<Foundation::Data> onRequest(std::string uuid, std::string method, InboundRequestDestination destination,
                                    Foundation::Data data) override;
  void onNotification(std::string method, Foundation::Data data, std::vector<std::string> destinations) override;

  void onLog(LogLevel level, std::string message) override;
  void onPanic(std::string message) override;

  const std::shared_ptr<PerformanceLogger>& performanceLogger() const { return performanceLogger_; }

 private:
  Async<Foundation::Data> hostRequest(std::string method, Foundation::Data data) const;
  Async<Foundation::Data> frontendRequest(std::string method, Foundation::Data data) const;

  std::shared_ptr<const RequestHandlerTable> handlers_;
  std::shared_ptr<WebViewDispatcher> pages_;
  std::shared_ptr<PerformanceLogger> performanceLogger_;
  std::function<void()> onFailure_;
};

}  // namespace tolvane
