/*
 * Creates process pools, each with its own number, and hands out the one default data store.
 * WKWebView::pagePort passes a pool's number and single-process flag to the backend, so views
 * sharing a pool report the same number.
 */
#include "WebKit/WKProcessPool.hpp"

#include <atomic>
#include <memory>

#include "Foundation/NoDestructor.hpp"
#include "WebKitPrivateApi.hpp"

namespace WebKit {

namespace {
std::uint64_t nextPoolIdentifier() {
  // Starts at 1 and is atomic, so pools made on different threads get different numbers.
  static std::atomic<std::uint64_t> next{1};
  return next.fetch_add(1);
}
}  // namespace

_WKProcessPoolConfiguration::_WKProcessPoolConfiguration() {
  requirePrivateEntry("_WKProcessPoolConfiguration", kProcessPoolConfigurationClass);
}

WKProcessPool::WKProcessPool() : identifier_(nextPoolIdentifier()) {}

WKProcessPool::WKProcessPool(bool usesSingleWebProcess)
    : identifier_(nextPoolIdentifier()), usesSingleWebProcess_(usesSingleWebProcess) {}

std::shared_ptr<WKProcessPool> WKProcessPool::_initWithConfiguration(const _WKProcessPoolConfiguration& configuration) {
  requirePrivateEntry("WKProcessPool", kInitWithConfiguration);
  // Gives make_shared a public constructor that forwards to the base class's bool one.
  struct Made : WKProcessPool {
    explicit Made(bool single) : WKProcessPool(single) {}
  };
  return std::make_shared<Made>(configuration.usesSingleWebProcess());
}

std::shared_ptr<WKWebsiteDataStore> WKWebsiteDataStore::defaultDataStore() {
  // One store for the whole process, never destroyed.
  static Foundation::NoDestructor<std::shared_ptr<WKWebsiteDataStore>> store(std::make_shared<WKWebsiteDataStore>());
  return *store;
}

}  // namespace WebKit
