#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "Foundation/URLRequest.hpp"
#include "TolvaneDesktopApp/WebViewImages/IPCImageRequest.hpp"
#include "TolvaneDesktopApp/WebViewImages/ImageCaches.hpp"
#include "TolvaneDesktopApp/WebViewImages/ImageSources.hpp"
#include "TolvaneKit/Concurrency/Task.hpp"
#include "TolvaneKit/Values/Result.hpp"
#include "WebKit/WKURLSchemeHandler.hpp"

namespace tolvane {

// Renders the picture of a request off the main actor (the job's source
// call): the bytes or the source's error. `cancelled` tells whether the job
// was cancelled meanwhile. Called on a pool thread, any number at once.
using IPCImageRenderer = std::function<Result<ImageBytes>(const IPCImageKind&, const ImageSourceCancellation&)>;

// Returns the renderer over the image sources.
IPCImageRenderer makeIPCImageRenderer(std::shared_ptr<const ImageSources> sources);

// The "ipc" scheme's handler of one web view: parses each task's URL into
// an image request, answers at once from the memory caches and the sprites,
// and otherwise runs one rendering job per distinct request, which every
// task of that request waits on. Main actor only: `requests_` and the
// waiting lists live there; only the render runs on the pool, in a job that
// holds the handler weakly. Made shared; the web view's configuration owns
// it. When it goes, its jobs are cancelled and their tasks failed with the
// cancellation error.
class WebViewIPCSchemeHandler final : public WebKit::WKURLSchemeHandler,
                                      public std::enable_shared_from_this<WebViewIPCSchemeHandler> {
 public:
  // `resourceBundle` holds the sprite ("frontend/icons*.svg").
  WebViewIPCSchemeHandler(IPCImageRenderer renderer, std::filesystem::path resourceBundle);
  ~WebViewIPCSchemeHandler() override;

  void startURLSchemeTask(WebKit::WKWebView& webView, std::shared_ptr<WebKit::WKURLSchemeTask> task) override;
  void stopURLSchemeTask(WebKit::WKWebView& webView, std::shared_ptr<WebKit::WKURLSchemeTask> task) override;

  // The two without a web view (the web view is not used).
  void start(const std::shared_ptr<WebKit::WKURLSchemeTask>& task);
  void stop(const std::shared_ptr<WebKit::WKURLSchemeTask>& task);

  // The answer available without a job: bytes, an error, or nothing.
  std::optional<Result<ImageBytes>> immediateResult(const IPCImageRequest& request) const;
  static Foundation::URLResponse makeResponse(const ImageBytes& data, const IPCImageRequest& request);
  void deliver(const Result<ImageBytes>& result, const IPCImageRequest& request);

  // The number of running jobs (tests).
  std::size_t runningJobsForTesting() const { return requests_.size(); }

 private:
  // One job and the tasks that wait on it, in start order.
  struct ImagePipeline {
    std::vector<std::shared_ptr<WebKit::WKURLSchemeTask>> callbacks;
    std::optional<Task<void>> task;
    ~ImagePipeline();
  };

  static Async<void> runJob(std::weak_ptr<WebViewIPCSchemeHandler> handler, IPCImageRequest request,
                            IPCImageRenderer renderer);

  IPCImageRenderer renderer_;
  std::filesystem::path resourceBundle_;
  std::unordered_map<IPCImageRequest, std::shared_ptr<ImagePipeline>> requests_;
};

}  // namespace tolvane
