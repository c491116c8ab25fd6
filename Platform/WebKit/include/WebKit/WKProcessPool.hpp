#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "Foundation/NSObject.hpp"

namespace WebKit {

// The private configuration of a process pool ("_WKProcessPoolConfiguration").
class _WKProcessPoolConfiguration : public Foundation::NSObject {
 public:
  // Raises "NSInvalidArgumentException" when the private class is switched
  // off in the registry (a platform that lacks it).
  _WKProcessPoolConfiguration();
  std::string className() const override { return "_WKProcessPoolConfiguration"; }

  bool usesSingleWebProcess() const { return usesSingleWebProcess_; }
  void setUsesSingleWebProcess(bool value) { usesSingleWebProcess_ = value; }

 private:
  bool usesSingleWebProcess_ = false;
};

// A group of web views that share web content processes. Each pool has its
// own identity (`identifier`), which the web content backend receives with
// each page; a pool made with `usesSingleWebProcess` puts all its pages in
// one content process.
class WKProcessPool : public Foundation::NSObject {
 public:
  // The public pool: one content process per web view.
  WKProcessPool();
  std::string className() const override { return "WKProcessPool"; }

  // The private initializer (`-[WKProcessPool _initWithConfiguration:]`);
  // raises "NSInvalidArgumentException" ("unrecognized selector") when the
  // registry switches it off.
  static std::shared_ptr<WKProcessPool> _initWithConfiguration(const _WKProcessPoolConfiguration& configuration);

  std::uint64_t identifier() const { return identifier_; }
  bool usesSingleWebProcess() const { return usesSingleWebProcess_; }

 protected:
  // What the private initializer makes (made shared by it).
  explicit WKProcessPool(bool usesSingleWebProcess);

 private:
  std::uint64_t identifier_;
  bool usesSingleWebProcess_ = false;
};

// The store of cookies, caches and storage of web views. Only the default
// persistent store exists here, one per process.
class WKWebsiteDataStore {
 public:
  static std::shared_ptr<WKWebsiteDataStore> defaultDataStore();
  bool isPersistent() const { return true; }
};

}  // namespace WebKit
