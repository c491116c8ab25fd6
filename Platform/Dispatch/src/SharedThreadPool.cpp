#include "Dispatch/SharedThreadPool.hpp"

#include <algorithm>
#include <thread>

namespace Dispatch {

boost::asio::thread_pool& sharedThreadPool() {
  // Never destroyed: work may still be running while the process exits.
  static auto* pool = new boost::asio::thread_pool(std::max(4u, std::thread::hardware_concurrency()));
  return *pool;
}

}  // namespace Dispatch
