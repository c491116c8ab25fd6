#pragma once

#include <optional>
#include <string>
#include <utility>

namespace WebKit {

// The identity of a content world as the web content backend sees it:
// "page", "defaultClient", or "world:" and the world's name.
using ContentWorldId = std::string;

// A namespace of script globals in a page. The page's own scripts run in
// the page world; the host may run scripts in the client's default world or
// in named worlds of its own, which see the same document but not the
// page's globals. A plain value.
class WKContentWorld {
 public:
  static WKContentWorld page() { return WKContentWorld("page", std::nullopt); }
  static WKContentWorld defaultClient() { return WKContentWorld("defaultClient", std::nullopt); }
  static WKContentWorld world(std::string name) { return WKContentWorld("world:" + name, std::move(name)); }

  // The name given to a named world; nothing for the two built-in worlds.
  const std::optional<std::string>& name() const { return name_; }
  const ContentWorldId& id() const { return id_; }

  bool operator==(const WKContentWorld& other) const { return id_ == other.id_; }

 private:
  WKContentWorld(ContentWorldId id, std::optional<std::string> name) : id_(std::move(id)), name_(std::move(name)) {}
  ContentWorldId id_;
  std::optional<std::string> name_;
};

}  // namespace WebKit
