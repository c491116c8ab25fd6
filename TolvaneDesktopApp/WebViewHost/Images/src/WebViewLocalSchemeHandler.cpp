/*
 * Serves local files to the web view, whole or as a byte range, when their path lies under one of
 * the allowed roots. start parses the request and checks the path on the main thread, records the
 * task in state_ and leaves the reading to a detached job. The job posts its outcome back to the
 * main executor, where answer replies only if the task is still recorded. stop cancels the job and
 * removes the record, which is what silences a late outcome. A malformed request gets a 400 at
 * once and is never recorded.
 */
#include "TolvaneDesktopApp/WebViewImages/WebViewLocalSchemeHandler.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/asio/post.hpp>
#include <boost/url/parse.hpp>
#include <boost/url/pct_string_view.hpp>

#include <cerrno>
#include <charconv>
#include <limits>

#include "Dispatch/MainThreadPrecondition.hpp"
#include "TolvaneDesktopApp/WebViewImages/ImageFileFacts.hpp"
#include "TolvaneKit/Concurrency/MainActor.hpp"
#include "UniformTypeIdentifiers/UTType.hpp"

namespace tolvane {

namespace {

using LocalKind = WebViewLocalSchemeError::Kind;

// The largest file read whole into memory, and the largest range: what a
// page can ask for without exhausting memory.
constexpr std::int64_t kLocalSchemeLargestRead = std::int64_t{1} << 30;

// Builds an answer without a body; the error paths use it with 400, 404 and 500.
Foundation::URLResponse localStatus(const std::optional<Foundation::URL>& url, int status) {
  Foundation::URLResponse response;
  response.url = url;
  response.statusCode = status;
  response.httpVersion = "HTTP/1.1";
  response.allHeaderFields = {{"Content-Type", "application/octet-stream"}, {"Access-Control-Allow-Origin", "*"}};
  return response;
}

std::optional<std::int64_t> localInteger(std::string_view text) {
  std::int64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be a number that fits: an empty text, \"12x\" and an overflowing value all
  // give nothing.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Reads `count` bytes from `offset`; nothing on an open, seek or read
// failure. Never follows the file past its end. The page names the path:
// it is opened without blocking and must still be a regular file (a FIFO
// put in its place after the look would hold the read for good).
std::optional<std::vector<std::uint8_t>> localRead(const std::string& path, std::int64_t offset, std::int64_t count) {
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat facts {};
  // Asks about the opened descriptor, not the path, so the answer holds for the very file that is
  // read below even if the path has since been replaced.
  if (::fstat(fd, &facts) != 0 || !S_ISREG(facts.st_mode)) {
    ::close(fd);
    return std::nullopt;
  }
  // count must not be negative, since the cast would turn it into an enormous size; serveFile also
  // keeps it within kLocalSchemeLargestRead.
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(count));
  std::size_t filled = 0;
  bool failed = false;
  while (filled < bytes.size()) {
    // pread may return fewer bytes than asked for, so each turn continues where the last one
    // ended. With offset 100 and 40 bytes already filled, the next read starts at 140.
    auto got = ::pread(fd, bytes.data() + filled, bytes.size() - filled,
                       static_cast<off_t>(offset) + static_cast<off_t>(filled));
    // A signal interrupted the call before it read anything, so it is simply repeated.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      failed = true;
      break;
    }
    // The file ended early, for example because it shrank after its size was taken. The vector is
    // cut to what was read, and this does not count as a failure.
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
  }
  ::close(fd);
  if (failed) return std::nullopt;
  bytes.resize(filled);
  return bytes;
}

}  // namespace

// Joins path, range and session into the key of state_, such as \"/m/a.mp4-0-99-S1\". Two tasks
// can share a key, so stop and answer also compare the task pointer.
std::string WebViewLocalRequest::sessionKey() const {
  std::string key = path;
  if (range) key += "-" + std::to_string(range->first) + "-" + std::to_string(range->second);
  if (sessionId) key += "-" + *sessionId;
  return key;
}

WebViewLocalSchemeHandler::WebViewLocalSchemeHandler(std::vector<std::filesystem::path> allowedRoots)
    : allowedRoots_(std::move(allowedRoots)) {}

// Accepts exactly two numbers, both ends included: \"bytes=0-99\" gives 0 and 99. An open range
// such as \"bytes=500-\" yields one number and is refused.
std::pair<std::int64_t, std::int64_t> WebViewLocalSchemeHandler::parseRange(const std::string& value) {
  if (!value.starts_with("bytes=")) throw WebViewLocalSchemeError(LocalKind::invalidRange, value);
  std::vector<std::int64_t> numbers;
  std::string_view rest(value);
  rest.remove_prefix(6);
  while (!rest.empty()) {
    auto dash = rest.find('-');
    auto piece = rest.substr(0, dash);
    if (!piece.empty()) {
      // A piece that is not a whole number is skipped, so \"bytes=0-x\" leaves one number and
      // fails the count below.
      if (auto number = localInteger(piece)) numbers.push_back(*number);
    }
    // The last piece has no dash after it. Without this break npos + 1 would wrap to 0, nothing
    // would be removed and the loop would never end.
    if (dash == std::string_view::npos) break;
    rest.remove_prefix(dash + 1);
  }
  // A second number below the first forms no range either.
  if (numbers.size() != 2 || numbers[1] < numbers[0]) throw WebViewLocalSchemeError(LocalKind::invalidRange, value);
  return {numbers[0], numbers[1]};
}

WebViewLocalRequest WebViewLocalSchemeHandler::parseRequest(const Foundation::URLRequest& request) {
  if (!request.url) throw WebViewLocalSchemeError(LocalKind::missingRequestURL);
  WebViewLocalRequest parsed{*request.url, {}, std::nullopt, std::nullopt};
  auto view = boost::urls::parse_uri_reference(request.url->absoluteString());
  std::optional<std::string> value;
  if (view && view->has_query()) {
    for (auto param : view->params()) {
      // Only the first \"path\" parameter counts; if it has no value the request fails, even if a
      // later one has a value.
      if (param.key != "path") continue;
      if (param.has_value) value = param.value;
      break;
    }
  }
  if (!value) throw WebViewLocalSchemeError(LocalKind::invalidPath);
  // The components decoded the value once; it is decoded again.
  auto encoded = boost::urls::make_pct_string_view(*value);
  // The second decoding turns a value sent as \"a%2520b\", which the first made \"a%20b\", into
  // \"a b\". A percent sign not followed by two hex digits at this stage makes the path invalid.
  if (!encoded) throw WebViewLocalSchemeError(LocalKind::invalidPath);
  parsed.path = encoded->decode();
  if (auto session = request.value("X-Playback-Session-Id"); session && !session->empty()) parsed.sessionId = session;
  // A bad range throws out of here, so the whole request is refused with 400 instead of being
  // served without its range.
  if (auto range = request.value("range")) parsed.range = parseRange(*range);
  return parsed;
}

// Resolves links in both the path and the root, then asks whether the way from root to path starts
// by going up. Without links and with root /data/media, /data/media/a/../b.png is \"b.png\" and
// allowed, while /data/media2/x is \"../media2/x\" and refused, though a plain prefix comparison
// would accept it. With no roots nothing is allowed.
bool WebViewLocalSchemeHandler::isAllowed(const std::string& path) const {
  auto resolved = std::filesystem::path(resolvingSymlinksInPath(path)).lexically_normal();
  for (const auto& root : allowedRoots_) {
    auto base = std::filesystem::path(resolvingSymlinksInPath(root.string())).lexically_normal();
    auto relative = resolved.lexically_relative(base);
    if (!relative.empty() && *relative.begin() != "..") return true;
  }
  return false;
}

void WebViewLocalSchemeHandler::startURLSchemeTask(WebKit::WKWebView& /*webView*/,
                                                   std::shared_ptr<WebKit::WKURLSchemeTask> task) {
  start(task);
}

void WebViewLocalSchemeHandler::stopURLSchemeTask(WebKit::WKWebView& /*webView*/,
                                                  std::shared_ptr<WebKit::WKURLSchemeTask> task) {
  stop(task);
}

void WebViewLocalSchemeHandler::start(const std::shared_ptr<WebKit::WKURLSchemeTask>& task) {
  Dispatch::preconditionMainThread("WebViewLocalSchemeHandler");
  std::optional<WebViewLocalRequest> request;
  try {
    request = parseRequest(task->request());
  } catch (const WebViewLocalSchemeError& error) {
    // Without a URL there is no 400 answer to give: the task fails.
    if (!task->request().url) {
      task->didFailWithError(error);
      return;
    }
    task->didReceiveResponse(localStatus(task->request().url, 400));
    task->didFinish();
    return;
  }
  auto key = request->sessionKey();
  // Decided here, on the main thread, so the job needs only the result and never touches the
  // handler's allowedRoots_.
  bool allowed = isAllowed(request->path);
  // Recorded before the job starts. The job's answer is posted to the main executor, so it cannot
  // run until this function has stored the job in the entry.
  auto entry = state_.emplace(key, Entry{task, std::nullopt});
  // Stopped by the task's stop; otherwise it ends after answering.
  entry->second.serving = startDetachedTask([handler = weak_from_this(), task, request = *request,
                                             allowed]() { return serve(handler, task, request, allowed); },
                                            TaskOptions{std::nullopt, TaskPriority::low, {}});
}

void WebViewLocalSchemeHandler::stop(const std::shared_ptr<WebKit::WKURLSchemeTask>& task) {
  Dispatch::preconditionMainThread("WebViewLocalSchemeHandler");
  std::optional<WebViewLocalRequest> request;
  try {
    request = parseRequest(task->request());
  } catch (const WebViewLocalSchemeError&) {
    // start has already answered a request that does not parse and recorded nothing, so there is
    // nothing to stop.
    return;
  }
  auto [begin, end] = state_.equal_range(request->sessionKey());
  for (auto it = begin; it != end; ++it) {
    if (it->second.task != task) continue;
    if (it->second.serving) it->second.serving->cancel();
    state_.erase(it);
    return;
  }
}

// Does the file work away from the main thread and returns the response with its bytes, leaving
// the task itself alone. A path that is not allowed and a missing file give the same 404.
WebViewLocalSchemeHandler::Outcome WebViewLocalSchemeHandler::serveFile(const WebViewLocalRequest& request,
                                                                        bool allowed) {
  struct stat info {};
  if (!allowed || ::stat(request.path.c_str(), &info) != 0) return {localStatus(request.url, 404), std::nullopt};
  auto size = static_cast<std::int64_t>(info.st_size);
  using UniformTypeIdentifiers::UTType;
  std::string contentType = "application/octet-stream";
  if (auto type = UTType::withFilenameExtension(imagePathExtension(request.path), UTType::data())) {
    if (auto mime = type->preferredMIMEType()) contentType = *mime;
  }
  Foundation::URLResponse response;
  response.url = request.url;
  response.allHeaderFields = {{"Content-Type", contentType}, {"Access-Control-Allow-Origin", "*"}};
  if (request.sessionId) response.allHeaderFields["X-Playback-Session-Id"] = *request.sessionId;
  response.mimeType = contentType;
  if (!request.range) {
    response.statusCode = 200;
    response.httpVersion = "HTTP/1.1";
    response.allHeaderFields["Accept-Ranges"] = "bytes";
    response.allHeaderFields["Content-Length"] = std::to_string(size);
    // A cancelled job skips the read. The 500 is not sent, because stop has already erased the
    // entry that answer looks for.
    if (CurrentTask::isCancelled()) return {localStatus(request.url, 500), std::nullopt};
    // A folder, or a file too large to hold, cannot be read whole.
    if (!S_ISREG(info.st_mode) || size > kLocalSchemeLargestRead) return {localStatus(request.url, 500), std::nullopt};
    auto bytes = localRead(request.path, 0, size);
    if (!bytes) return {localStatus(request.url, 500), std::nullopt};
    response.expectedContentLength = static_cast<std::int64_t>(bytes->size());
    return {response, std::move(bytes)};
  }
  auto [first, last] = *request.range;
  // An end beyond the file is pulled back to its last byte: for 100 bytes, 50-199 becomes 50-99.
  // An empty file gives -1 here, so every range on it fails the next test.
  if (last > size - 1) last = size - 1;
  // The order matters: once first is known to be non-negative and not above last, the subtraction
  // cannot overflow.
  if (first < 0 || first > last || last - first + 1 > kLocalSchemeLargestRead || !S_ISREG(info.st_mode)) {
    return {localStatus(request.url, 500), std::nullopt};
  }
  auto bytes = localRead(request.path, first, last - first + 1);
  // No bytes at all means that the file now ends before the range begins, so there is no part to
  // send.
  if (!bytes || bytes->empty()) return {localStatus(request.url, 500), std::nullopt};
  response.statusCode = 206;
  // Both ends are inclusive: bytes 50 to 99 of 100 are written \"bytes 50-99/100\" with a length
  // of 50.
  response.allHeaderFields["Content-Range"] =
      "bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" + std::to_string(size);
  response.allHeaderFields["Content-Length"] = std::to_string(last - first + 1);
  response.expectedContentLength = last - first + 1;
  return {response, std::move(bytes)};
}

// Takes everything by value because it outlives the call to start. The task is only carried
// through here; its methods are called in answer, on the main thread.
Async<void> WebViewLocalSchemeHandler::serve(std::weak_ptr<WebViewLocalSchemeHandler> handler,
                                             std::shared_ptr<WebKit::WKURLSchemeTask> task, WebViewLocalRequest request,
                                             bool allowed) {
  auto outcome = serveFile(request, allowed);
  auto key = request.sessionKey();
  boost::asio::post(MainActor::executor(), [handler = std::move(handler), task = std::move(task), key = std::move(key),
                                            outcome = std::move(outcome)] {
    if (auto self = handler.lock()) self->answer(task, key, outcome);
  });
  co_return;
}

void WebViewLocalSchemeHandler::answer(const std::shared_ptr<WebKit::WKURLSchemeTask>& task, const std::string& key,
                                       const Outcome& outcome) {
  auto [begin, end] = state_.equal_range(key);
  auto it = std::find_if(begin, end, [&task](const auto& entry) { return entry.second.task == task; });
  // Gone: the task was stopped (sessionWasStopped), nothing more is said.
  if (it == end) return;
  // Erased before the task is answered, so that a stop arriving from now on finds no entry.
  state_.erase(it);
  if (task->isStopped()) return;
  task->didReceiveResponse(outcome.response);
  // Error outcomes carry no bytes, so the page gets only the status and the end.
  if (outcome.bytes) task->didReceiveData(Foundation::Data(*outcome.bytes));
  task->didFinish();
}

}  // namespace tolvane
