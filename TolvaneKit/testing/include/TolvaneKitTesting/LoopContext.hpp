#pragma once

#include <boost/asio/io_context.hpp>

namespace tolvane::testing {

// The `io_context` of a test's main loop. Another thread that posts to the
// loop may still be inside the post when the loop ends: the post releases
// the context's lock before it signals the context's condition variable, so
// destroying the context there would signal freed memory. A loop therefore
// takes its context from `makeLoopContext` and gives it back to
// `retireLoopContext`, which destroys the handlers still queued (as the
// context's destructor would) and keeps the object itself for the rest of
// the process.
boost::asio::io_context& makeLoopContext();

// Destroys the handlers queued on `context` (made by `makeLoopContext`);
// the context takes no more work. Call once, after no thread runs it.
void retireLoopContext(boost::asio::io_context& context);

}  // namespace tolvane::testing
