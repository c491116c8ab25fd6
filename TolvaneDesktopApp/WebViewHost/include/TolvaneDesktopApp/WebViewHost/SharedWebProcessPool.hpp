#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <variant>

#include "Foundation/Error.hpp"

namespace WebKit {
class WKProcessPool;
}

namespace tolvane {

// The one web content process pool that every web view of the process
// shares, and the spare the main-window reset swaps with it. The pool is
// made on first read; a creation error stays in the slot and is not
// retried: only a rotation or a replacement changes it. At most two pools
// exist: a rotation prefers the spare to making a pool, and the displaced
// pool always becomes the spare. Main actor only (checked at each entry);
// the web view host's services own it for the process's life.
class SharedWebProcessPool {
 public:
  using Pool = std::shared_ptr<WebKit::WKProcessPool>;
  // Makes a private pool (one web content process for all its web views
  // when the flag is true); throws when the platform refuses.
  using Factory = std::function<Pool(bool usesSingleWebProcess)>;

  SharedWebProcessPool(Factory factory, bool usesSingleWebProcess);

  // The shared pool, made on first read; throws the stored creation error.
  Pool pool();
  // Installs a fresh pool (the spare when there is one, else a new one) and
  // returns the previous one (none when the slot held an error); the
  // previous pool becomes the spare. A failed creation is thrown and changes
  // nothing.
  Pool rotate();
  // Installs `pool` as the shared pool, the current one (none for an
  // error) becoming the spare; nothing happens for none.
  void replace(Pool pool);

  // The spare pool; none at the start.
  const Pool& spare() const { return spare_; }

 private:
  void ensureCreated();

  Factory factory_;
  bool usesSingleWebProcess_;
  // Empty until the first read; then the pool or the creation's error.
  std::optional<std::variant<Pool, Foundation::AnyError>> slot_;
  Pool spare_;
};

// The process's pool slot over the engine's private pool
// (`WKWebViewConfiguration._processPool(usesSingleWebProcess:)`).
std::shared_ptr<SharedWebProcessPool> makeSharedWebProcessPool(bool usesSingleWebProcess);

}  // namespace tolvane
