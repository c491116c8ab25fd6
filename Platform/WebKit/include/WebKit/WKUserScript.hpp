#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "WebKit/WKContentWorld.hpp"

namespace WebKit {

// When a user script runs in a document (the platform's values).
enum class WKUserScriptInjectionTime : std::int64_t { atDocumentStart = 0, atDocumentEnd = 1 };

// A script the host injects into every document of a web view: its source,
// when it runs, whether only the main frame gets it and its content world.
// An object: two scripts with the same source are still two scripts (the
// user content controller removes and compares them by identity), so it is
// made shared and compared by pointer.
class WKUserScript {
 public:
  WKUserScript(std::string source, WKUserScriptInjectionTime injectionTime, bool forMainFrameOnly,
               WKContentWorld contentWorld = WKContentWorld::page())
      : source_(std::move(source)),
        injectionTime_(injectionTime),
        forMainFrameOnly_(forMainFrameOnly),
        contentWorld_(std::move(contentWorld)) {}
  WKUserScript(const WKUserScript&) = delete;
  WKUserScript& operator=(const WKUserScript&) = delete;

  const std::string& source() const { return source_; }
  WKUserScriptInjectionTime injectionTime() const { return injectionTime_; }
  bool isForMainFrameOnly() const { return forMainFrameOnly_; }
  const WKContentWorld& contentWorld() const { return contentWorld_; }

 private:
  std::string source_;
  WKUserScriptInjectionTime injectionTime_;
  bool forMainFrameOnly_;
  WKContentWorld contentWorld_;
};

}  // namespace WebKit
