// Helpers for the binding layer's tests: byte literals, running an operation
// as a task to its end, and a fixture that checks nothing is left alive.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "BindingAsync.hpp"
#include "BindingCallbackTables.hpp"
#include "TolvaneHostShared/CallbackInterfaces.hpp"
#include "TolvaneHostShared/HostCoding.hpp"
#include "TolvaneKit/Task.hpp"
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

// Runs an operation as a runtime task on the shared pool and waits for it
// (bounded); returns its value or rethrows its error.
template <class T>
T run(tolvane::Async<T> operation) {
  return tolvane::testing::runBlocking([operation = std::move(operation)]() mutable { return std::move(operation); });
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
