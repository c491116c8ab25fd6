#pragma once

#include <boost/asio/thread_pool.hpp>

namespace Dispatch {

// Returns the one thread pool on which all background work of the process
// runs: serial queues are strands on it, and the task runtime's tasks without
// an actor run on it. Created on first use with at least four threads, and
// never destroyed (its threads end with the process), so that no work is cut
// off while static objects are torn down.
boost::asio::thread_pool& sharedThreadPool();

}  // namespace Dispatch
