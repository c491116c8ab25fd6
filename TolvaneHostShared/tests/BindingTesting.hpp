// Helpers for the binding layer's tests: byte literals, running a coroutine
// to its end, and a fixture that checks nothing is left alive.
#pragma once

#include <gtest/gtest.h>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "BindingAsync.hpp"
#include "BindingCallbackTables.hpp"
#include "TolvaneHostShared/CallbackInterfaces.hpp"
#include "TolvaneHostShared/HostCoding.hpp"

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

// Runs a coroutine on a fresh I/O context until it ends; returns its value or
// rethrows its error. The library's continuations resume it by posting.
template <class T>
T run(boost::asio::awaitable<T> awaitable) {
  boost::asio::io_context io;
  auto future = boost::asio::co_spawn(io, std::move(awaitable), boost::asio::use_future);
  io.run();
  return future.get();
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
