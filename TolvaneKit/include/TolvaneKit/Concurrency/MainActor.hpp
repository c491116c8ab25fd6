#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/io_context.hpp>

namespace tolvane::MainActor {

// The main actor is one `io_context` run by one thread, the main thread: in
// a program, the process's main thread; in a test, the thread that runs the
// test's loop (`tolvane::testing::MainActorLoop`). The loop is the
// platform's main queue (`Dispatch::DispatchQueue::main()`).

// Registers `context` as the main loop, run by the calling thread.
void bind(boost::asio::io_context& context);
// Forgets the main loop (when a test's loop ends).
void unbind();

// Returns the main loop's executor. Stops the process when none is bound.
boost::asio::any_io_executor executor();

// Returns whether the calling thread is the main thread.
bool isMainThread();

// Returns whether the caller runs on the main actor: on the main thread,
// inside the main loop.
bool isCurrent();

// Stops the process unless the caller runs on the main actor, with the
// message "Incorrect actor executor assumption; Expected same executor as
// MainActor.".
void preconditionIsolated();

}  // namespace tolvane::MainActor
