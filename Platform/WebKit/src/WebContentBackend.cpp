/*
 * Keeps the one engine backend of the process, which install sets and current reads. Both insist
 * on the main thread, and the shared pointer has no lock of its own.
 */
#include "WebKit/WebContentBackend.hpp"

#include <memory>
#include <utility>

#include "Dispatch/DispatchQueue.hpp"
#include "Dispatch/MainThreadPrecondition.hpp"
#include "Foundation/NoDestructor.hpp"
#include "WebKit/WKError.hpp"
#include "WebKitPrivateApi.hpp"

namespace WebKit {

PagePort::~PagePort() = default;
PageClient::~PageClient() = default;
WebContentBackend::~WebContentBackend() = default;

namespace {

// Never destroyed: pages may be closed by pool threads' last references
// while the process exits.
std::shared_ptr<WebContentBackend>& installed() {
  static Foundation::NoDestructor<std::shared_ptr<WebContentBackend>> backend;
  return *backend;
}

}  // namespace

// Returns its own reference, so a caller's backend outlives a later install. The result is null
// while none is installed.
std::shared_ptr<WebContentBackend> WebContentBackend::current() {
  Dispatch::preconditionMainThread("WebContentBackend::current");
  return installed();
}

void WebContentBackend::install(std::shared_ptr<WebContentBackend> backend) {
  Dispatch::preconditionMainThread("WebContentBackend::install");
  installed() = std::move(backend);
}

// Without a backend the answer is nullopt, not an error.
std::optional<std::string> engineVersion() {
  auto backend = WebContentBackend::current();
  return backend ? backend->engineVersion() : std::nullopt;
}

}  // namespace WebKit
