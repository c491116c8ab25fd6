#include "Dispatch/SharedThreadPool.hpp"

#include <algorithm>
#include <thread>

#include "Foundation/NoDestructor.hpp"

namespace Dispatch {

boost::asio::thread_pool& sharedThreadPool() {
  // Never destroyed: work may still be running while the process exits.
  static Foundation::NoDestructor<boost::asio::thread_pool> pool(std::max(4u, std::thread::hardware_concurrency()));
  return *pool;
}

}  // namespace Dispatch
