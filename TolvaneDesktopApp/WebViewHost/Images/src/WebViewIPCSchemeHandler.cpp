/*
 * Answers the web view's image requests, either at once from caches and the sprite table or
 * through a detached rendering job. Equal requests share one pipeline in requests_, so one job can
 * answer several waiting tasks. The job runs the renderer and posts its result to the main
 * executor, where deliver removes the pipeline and answers everyone waiting. requests_ has no
 * lock: start, stop and deliver use it and each checks that it is on the main thread.
 */
#include "TolvaneDesktopApp/WebViewImages/WebViewIPCSchemeHandler.hpp"

#include <boost/asio/post.hpp>

#include <algorithm>
#include <utility>

#include "Dispatch/MainThreadPrecondition.hpp"
#include "TolvaneDesktopApp/Records/Log+App.hpp"
#include "TolvaneDesktopApp/WebViewImages/IconSprites.hpp"
#include "TolvaneDesktopApp/WebViewImages/ImageSourceErrors.hpp"
#include "TolvaneKit/Concurrency/MainActor.hpp"
#include "TolvaneLog/Logger.hpp"

namespace tolvane {

namespace {

// Answers a task unless the engine has stopped it (an answer then would be
// an inconsistency the engine raises).
void schemeFail(const std::shared_ptr<WebKit::WKURLSchemeTask>& task, const Foundation::Error& error) {
  if (!task->isStopped()) task->didFailWithError(error);
}

void schemeAnswer(const std::shared_ptr<WebKit::WKURLSchemeTask>& task, const Foundation::URLResponse& response,
                  const ImageBytes& bytes) {
  // Checked first because even the response may not be sent to a stopped task. The three calls
  // below must keep this order: response, data, finish.
  if (task->isStopped()) return;
  task->didReceiveResponse(response);
  task->didReceiveData(Foundation::Data(bytes));
  task->didFinish();
}

}  // namespace

IPCImageRenderer makeIPCImageRenderer(std::shared_ptr<const ImageSources> sources) {
  // The closure shares ownership of the sources, so a job still running after the handler is gone
  // can go on using them.
  return [sources = std::move(sources)](const IPCImageKind& kind,
                                        const ImageSourceCancellation& cancelled) -> Result<ImageBytes> {
    return std::visit(
        [&](const auto& payload) -> Result<ImageBytes> {
          using Payload = std::decay_t<decltype(payload)>;
          if constexpr (std::is_same_v<Payload, IPCImageIcon>) {
            return sources->loadIcon(payload.path, payload.transform, cancelled);
          } else if constexpr (std::is_same_v<Payload, IPCImageFilePreview>) {
            return sources->filePreviewData(payload.path, payload.transform, cancelled);
          } else if constexpr (std::is_same_v<Payload, IPCImageContactThumbnail>) {
            // This call and the emoji one take no cancellation check; they run to their end, and
            // runJob then drops the result if the job was cancelled meanwhile.
            return sources->contactThumbnailData(payload.id, payload.transform);
          } else if constexpr (std::is_same_v<Payload, IPCImageEmojiGlyph>) {
            return sources->emojiGlyphData(payload.symbol, payload.transform);
          } else {
            // Sprites are answered at once, never by a job.
            return Result<ImageBytes>::failure(ImagePipelineError::absentRepresentation());
          }
        },
        kind);
  };
}

WebViewIPCSchemeHandler::WebViewIPCSchemeHandler(IPCImageRenderer renderer, std::filesystem::path resourceBundle)
    : renderer_(std::move(renderer)), resourceBundle_(std::move(resourceBundle)) {}

WebViewIPCSchemeHandler::~WebViewIPCSchemeHandler() = default;

// Runs when the last reference to a pipeline goes, for instance when the handler is destroyed with
// jobs pending. Tasks still listed are failed here, so code that has answered or stopped them must
// empty callbacks first, as deliver and stop do.
WebViewIPCSchemeHandler::ImagePipeline::~ImagePipeline() {
  if (task) task->cancel();
  for (const auto& callback : callbacks) schemeFail(callback, Foundation::CancellationError());
}

void WebViewIPCSchemeHandler::startURLSchemeTask(WebKit::WKWebView& /*webView*/,
                                                 std::shared_ptr<WebKit::WKURLSchemeTask> task) {
  start(task);
}

void WebViewIPCSchemeHandler::stopURLSchemeTask(WebKit::WKWebView& /*webView*/,
                                                std::shared_ptr<WebKit::WKURLSchemeTask> task) {
  stop(task);
}

void WebViewIPCSchemeHandler::start(const std::shared_ptr<WebKit::WKURLSchemeTask>& task) {
  Dispatch::preconditionMainThread("WebViewIPCSchemeHandler");
  std::optional<IPCImageRequest> request;
  try {
    request = IPCImageRequest::make(task->request());
  } catch (const IPCImageRequestError& error) {
    schemeFail(task, error);
    return;
  }
  // A cached icon or a sprite is answered within this call and never enters requests_.
  if (auto immediate = immediateResult(*request)) {
    if (immediate->isSuccess()) {
      schemeAnswer(task, makeResponse(immediate->get(), *request), immediate->get());
    } else {
      schemeFail(task, *immediate->error());
    }
    return;
  }
  // Joins a job already under way for an equal request. If three tasks ask for the same icon, the
  // first starts the job, the other two are appended, and deliver answers all three from one
  // result.
  auto found = requests_.find(*request);
  if (found != requests_.end() && !found->second->callbacks.empty()) {
    found->second->callbacks.push_back(task);
    return;
  }
  // The job gets only a weak reference to the handler, so it does not keep it alive, and its own
  // copies of the request and the renderer.
  auto pipeline = std::make_shared<ImagePipeline>();
  pipeline->callbacks.push_back(task);
  // Stopped by its pipeline (the last waiting task's stop, the handler's
  // end) or ends by itself after delivering.
  pipeline->task = startDetachedTask([handler = weak_from_this(), request = *request, renderer = renderer_]() {
    return runJob(handler, request, renderer);
  });
  // Storing the pipeline after the job has started loses nothing: deliver is posted to the main
  // executor and cannot run until this main thread call has returned.
  requests_.insert_or_assign(*request, std::move(pipeline));
}

// The parameters are taken by value so that they live in the coroutine itself and do not depend on
// the caller's variables.
Async<void> WebViewIPCSchemeHandler::runJob(std::weak_ptr<WebViewIPCSchemeHandler> handler, IPCImageRequest request,
                                            IPCImageRenderer renderer) {
  if (CurrentTask::isCancelled()) co_return;
  // Lets a renderer that accepts it poll for cancellation and give up midway.
  ImageSourceCancellation cancelled = [] { return CurrentTask::isCancelled(); };
  auto result = renderer(request.kind, cancelled);
  // Cancelled during rendering means that the last waiting task was stopped or the pipeline was
  // destroyed, so nobody needs the result.
  if (CurrentTask::isCancelled()) co_return;
  boost::asio::post(MainActor::executor(),
                    [handler = std::move(handler), request = std::move(request), result = std::move(result)] {
                      // If the handler has been destroyed the lock fails and the result is
                      // dropped; the pipeline's destructor deals with the tasks.
                      if (auto self = handler.lock()) self->deliver(result, request);
                    });
}

void WebViewIPCSchemeHandler::deliver(const Result<ImageBytes>& result, const IPCImageRequest& request) {
  Dispatch::preconditionMainThread("WebViewIPCSchemeHandler");
  auto found = requests_.find(request);
  if (found == requests_.end()) return;
  auto pipeline = found->second;
  // Erased before anything is answered, so an equal request started during the answers finds no
  // entry and gets a pipeline of its own. The local pointer keeps this one alive until the end of
  // the function.
  requests_.erase(found);
  // Moves the tasks out so that the pipeline's destructor finds none left to fail.
  auto waiting = std::exchange(pipeline->callbacks, {});
  if (waiting.empty()) return;
  if (result.isFailure()) {
    for (const auto& task : waiting) schemeFail(task, *result.error());
    return;
  }
  // One response serves all the tasks: their requests compare equal, so they have the same URL and
  // kind.
  auto response = makeResponse(result.get(), request);
  for (const auto& task : waiting) schemeAnswer(task, response, result.get());
}

// Parses the task's request again to get the key that start stored the pipeline under.
void WebViewIPCSchemeHandler::stop(const std::shared_ptr<WebKit::WKURLSchemeTask>& task) {
  Dispatch::preconditionMainThread("WebViewIPCSchemeHandler");
  std::optional<IPCImageRequest> request;
  try {
    request = IPCImageRequest::make(task->request());
  } catch (const IPCImageRequestError&) {
    Log::logger::error(Log::Domains::App{}, "Unrecognized stop request for IPC scheme", nullptr, std::nullopt,
                       [&task](Log::MessageEvent& event) {
                         if (task->request().url) {
                           event.metadata().set("Request", Log::MetadataValue(task->request().url->absoluteString()));
                         }
                       });
    return;
  }
  auto found = requests_.find(*request);
  if (found == requests_.end()) {
    Log::logger::info(Log::Domains::App{}, "IPC stop requested for unknown task");
    return;
  }
  auto pipeline = found->second;
  requests_.erase(found);
  // With one task waiting, this stop ends the job. With three waiting, only the stopped one is
  // removed and the job goes on for the other two.
  if (pipeline->callbacks.size() < 2) {
    // Cleared first, or the pipeline's destructor would try to fail the task with a cancellation
    // error.
    pipeline->callbacks.clear();
    if (pipeline->task) pipeline->task->cancel();
    return;
  }
  std::erase(pipeline->callbacks, task);
  requests_.insert_or_assign(*request, std::move(pipeline));
}

// Returns nothing when a job is needed. For an icon the app icon cache is asked before the type
// icon cache, and a miss in both means a job. A sprite request gets its final result here, even
// when that is a failure.
std::optional<Result<ImageBytes>> WebViewIPCSchemeHandler::immediateResult(const IPCImageRequest& request) const {
  if (const auto* icon = std::get_if<IPCImageIcon>(&request.kind)) {
    if (auto bytes = cachedAppIcon(icon->path, icon->transform)) return Result<ImageBytes>::success(std::move(*bytes));
    if (auto bytes = cachedTypeIcon(icon->path, icon->transform)) return Result<ImageBytes>::success(std::move(*bytes));
    return std::nullopt;
  }
  if (const auto* sprite = std::get_if<IPCImageIconSprite>(&request.kind)) {
    return iconSpriteData(iconSpriteTable(resourceBundle_), sprite->name);
  }
  return std::nullopt;
}

Foundation::URLResponse WebViewIPCSchemeHandler::makeResponse(const ImageBytes& data, const IPCImageRequest& request) {
  Foundation::URLResponse response;
  response.url = request.url;
  response.expectedContentLength = static_cast<std::int64_t>(data.size());
  if (std::holds_alternative<IPCImageIconSprite>(request.kind)) {
    response.mimeType = "image/svg+xml";
    response.statusCode = 200;
    // The page may keep a sprite for 365 days (31536000 seconds) without asking again, so a
    // changed sprite needs a different URL to be seen.
    response.allHeaderFields = {{"Content-Type", "image/svg+xml; charset=utf-8"},
                                {"Content-Length", std::to_string(data.size())},
                                {"Cache-Control", "max-age=31536000, immutable"}};
    return response;
  }
  // Contact thumbnails are labelled JPEG and the other rendered kinds PNG, so the sources must
  // encode their bytes to match.
  response.mimeType = std::holds_alternative<IPCImageContactThumbnail>(request.kind) ? "image/jpeg" : "image/png";
  return response;
}

}  // namespace tolvane
