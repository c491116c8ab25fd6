// Helpers for the binding layer's tests: byte literals, running an operation
// as a task to its end, and a fixture that checks nothing is left alive.
#pragma once

#include <gtest/gtest.h>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include <cstdint>
#include <initializer_list>
#include <stdexcept>
#include <vector>

#include "BindingAsync.hpp"
#include "BindingCallbackTables.hpp"
#include "TolvaneHostShared/CallbackInterfaces.hpp"
#include "TolvaneHostShared/HostCoding.hpp"
#include "TolvaneKit/Concurrency/Task.hpp"
#include "TolvaneKitTesting/Blocking.hpp"

namespace binding_testing {

using Bytes = std::vector<std::uint8_t>;

inline Bytes bytes(std::initializer_list<std::initializer_list<std::uint8_t>> groups) {
  Bytes all;
  for (auto group : groups) all.insert(all.end(), group.begin(), group.end());
  return all;
}

inline Bytes textBytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

// Returns the bytes a value codes to.
template <class T>
Bytes coding(const T& value) {
  tolvane::HostWriter writer;
  tolvane::hostWrite(writer, value);
  return writer.bytes();
}

// Reads a whole value from bytes, as lifting a buffer would.
template <class T>
T decode(const Bytes& data) {
  tolvane::HostReader reader(data.data(), data.size());
  T value = tolvane::hostRead<T>(reader);
  tolvane::checkFullyRead(reader);
  return value;
}

// Takes the bytes of a library buffer and releases it.
inline Bytes takeBuffer(tolvane::HostBuffer buffer) {
  Bytes data;
  if (buffer.data != nullptr) data.assign(buffer.data, buffer.data + buffer.len);
  tolvane::releaseHostBuffer(buffer);
  return data;
}

// Runs an operation as a runtime task on a loop that the calling thread runs
// until the task ends (bounded); returns its value or rethrows its error.
// Library threads resume the task by posting to that loop. Before returning
// it waits until the library has finished every callback, so that no library
// thread still holds a reference to the task (the executor it posted to):
// the task's state, and its error, are released on this thread alone.
// ThreadSanitizer cannot see the reference counting of exceptions inside the
// C++ runtime, so an error read here and released last on another thread
// would be reported as a race; and the loop may only go once no library
// thread is still inside its post.
template <class T>
T run(tolvane::Async<T> operation) {
  boost::asio::io_context loop;
  auto work = boost::asio::make_work_guard(loop);
  auto task = tolvane::startTask([operation = std::move(operation)]() mutable { return std::move(operation); },
                                 tolvane::TaskOptions{std::nullopt, std::nullopt, loop.get_executor()});
  task.state()->whenFinished([&work] { work.reset(); });  // on the loop's thread, where the task ends
  loop.run_for(tolvane::testing::kWaitBound);
  if (!task.isFinished() || tolvane_host_testing_wait_idle(60) != 1) {
    throw std::runtime_error("the task did not end in time");
  }
  return tolvane::testing::waitForValue(task);
}

// Checks after each test that the library and the binding layer hold nothing.
class LiveObjectsTest : public ::testing::Test {
 protected:
  void TearDown() override {
    EXPECT_EQ(tolvane_host_testing_wait_idle(60), 1);
    EXPECT_EQ(tolvane_host_testing_live_buffers(), 0u);
    EXPECT_EQ(tolvane_host_testing_live_handles(), 0u);
    EXPECT_EQ(tolvane_host_testing_live_futures(), 0u);
    EXPECT_EQ(tolvane::pendingHostFutureWaits(), 0u);
    EXPECT_EQ(tolvane::liveEventHandlerHandles(), 0u);
    EXPECT_EQ(tolvane::liveLogHandlerHandles(), 0u);
  }
};

}  // namespace binding_testing
