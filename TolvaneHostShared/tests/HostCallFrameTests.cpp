// Call statuses, the contract check and the handle maps. Byte-level and fatal
// cases stand in for the library through the function table.
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>

#include "BindingTesting.hpp"
#include "TolvaneHostShared/BindingHandleMap.hpp"
#include "TolvaneHostShared/HostCallFrame.hpp"
#include "TolvaneHostShared/HostErrors.hpp"

namespace {

using namespace binding_testing;
using namespace tolvane;
using Case = BindingInternalError::Case;

// Counts the buffers the binding layer releases, then lets the library free them.
std::atomic<int> releasedBuffers{0};

// Each test runs on a copy of the real function table with only bufferFree replaced, so releases
// can be counted while the memory still goes back to the library.
class CallStatusTest : public LiveObjectsTest {
 protected:
  void SetUp() override {
    ensureBindingContract();
    original_ = hostFunctions();
    auto counting = original_;
    // Forwards straight to the library function, because a call through the installed table would
    // land in this same lambda again without end.
    counting.bufferFree = [](HostBuffer buffer, HostCallStatus* status) {
      ++releasedBuffers;
      tolvane_host_buffer_free(buffer, status);
    };
    setHostFunctionsForTesting(counting);
    releasedBuffers = 0;
  }
  void TearDown() override {
    // The saved table goes back before the base class tears down, so releases made there bypass
    // the counter.
    setHostFunctionsForTesting(original_);
    LiveObjectsTest::TearDown();
  }

  // Runs a call that answers with the given code and error bytes.
  static void callWith(std::int8_t code, std::optional<Bytes> error, DeclaredErrorLifter lifter = nullptr) {
    // The lambda plays the library: it fills in the status and returns nothing, so the outcome
    // rests on the code and error bytes alone. Without error bytes, errorBuf stays as hostCall set
    // it up.
    hostCall(
        [&](HostCallStatus* status) {
          status->code = code;
          if (error) status->errorBuf = lowerBytes(*error);
        },
        lifter);
  }

  HostFunctions original_{};
};

TEST_F(CallStatusTest, CodeZeroReturnsTheResult) {
  // The lambda never touches the status, so the status has to start out with code 0.
  EXPECT_EQ(hostCall([](HostCallStatus*) { return 42; }), 42);
}

TEST_F(CallStatusTest, CodeTwoWithAnEmptyBufferIsAHostPanic) {
  try {
    callWith(2, std::nullopt);
    FAIL();
  } catch (const BindingInternalError& error) {
    EXPECT_EQ(error, BindingInternalError::hostPanic("Host panic"));
  }
  try {
    callWith(2, textBytes("oops"));
    FAIL();
  } catch (const BindingInternalError& error) {
    EXPECT_EQ(error, BindingInternalError::hostPanic("oops"));
  }
  // One release per call: the error buffer is given back even when it is empty and the fallback
  // message is used.
  EXPECT_EQ(releasedBuffers, 2);
}

TEST_F(CallStatusTest, CodeOneWithoutADeclaredErrorReleasesTheBuffer) {
  try {
    callWith(1, Bytes{0, 0, 0, 1});
    FAIL();
  } catch (const BindingInternalError& error) {
    EXPECT_EQ(error.value(), Case::unexpectedHostCallError);
  }
  EXPECT_EQ(releasedBuffers, 1);
}

TEST_F(CallStatusTest, CodeOneLiftsTheDeclaredError) {
  try {
    // The bytes are a big-endian case number, and 1 lifts to SendError::Timeout.
    callWith(1, Bytes{0, 0, 0, 1}, &liftAndThrow<SendError>);
    FAIL();
  } catch (const SendError& error) {
    EXPECT_EQ(error, SendError(SendError::Timeout{}));
  }
  try {
    // The number 2 matches no case of this error type, so the lifter's own internal error comes
    // out instead of a declared one.
    callWith(1, Bytes{0, 0, 0, 2}, &liftAndThrow<NativeSentryClientError>);
    FAIL();
  } catch (const BindingInternalError& error) {
    EXPECT_EQ(error.value(), Case::unexpectedEnumCase);
  }
  // The buffer must be released both when the lift yields the declared error and when it fails.
  EXPECT_EQ(releasedBuffers, 2);
}

TEST_F(CallStatusTest, AnUnknownCodeIsUnexpected) {
  try {
    callWith(4, std::nullopt);
    FAIL();
  } catch (const BindingInternalError& error) {
    EXPECT_EQ(error.value(), Case::unexpectedHostCallStatusCode);
  }
}

using CallFrameDeathTest = CallStatusTest;

TEST_F(CallFrameDeathTest, CodeThreeStopsTheProgram) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(callWith(3, std::nullopt), "Fatal error: Cancellation not supported yet");
}

TEST_F(CallFrameDeathTest, AFailingInfallibleCallStopsTheProgram) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The code is the one from AnUnknownCodeIsUnexpected, but here nothing is thrown to the caller:
  // the case name ends the fatal message.
  EXPECT_DEATH(hostCallInfallible([](HostCallStatus* status) { status->code = 4; }),
               "Fatal error: Infallible binding call failed: unexpectedHostCallStatusCode");
}

// The contract check: each case installs its table before the first binding
// call, in a fresh process.
struct ContractCase {
  const char* name;
  void (*change)(HostFunctions&);
  const char* message;
};

class ContractDeathTest : public ::testing::TestWithParam<ContractCase> {};

TEST_P(ContractDeathTest, StopsAtTheFirstBindingCall) {
  // This style runs the test binary again for the child. A plain fork would inherit a contract
  // check already passed in the parent.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        auto functions = libraryHostFunctions();
        GetParam().change(functions);
        setHostFunctionsForTesting(functions);
        lowerText("never lowered");
      },
      GetParam().message);
}

// Each case spoils one entry and leaves the rest as the library has them. Checksums 0 and 20 are
// changed separately, so a check that stopped after the first entry would miss the last case.
INSTANTIATE_TEST_SUITE_P(
    Cases, ContractDeathTest,
    ::testing::Values(
        ContractCase{"Version",
                     [](HostFunctions& f) { f.contractVersion = [] { return kBindingContractVersion + 1; }; },
                     "Fatal error: Binding contract version mismatch: try cleaning and rebuilding your project"},
        ContractCase{"FirstChecksum",
                     [](HostFunctions& f) { f.checksums[0] = [] { return static_cast<uint16_t>(0); }; },
                     "Fatal error: Binding API checksum mismatch: try cleaning and rebuilding your project"},
        ContractCase{"LastChecksum",
                     [](HostFunctions& f) { f.checksums[20] = [] { return static_cast<uint16_t>(1); }; },
                     "Fatal error: Binding API checksum mismatch: try cleaning and rebuilding your project"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(BindingHandleMapTest, MintsOddHandlesThatAreNeverReused) {
  BindingHandleMap<std::string> map;
  EXPECT_EQ(map.insert("a"), 1u);
  EXPECT_EQ(map.insert("b"), 3u);
  EXPECT_EQ(map.remove(3), "b");
  // Handles run 1, 3, 5: removing 3 does not put it back in use, so a stale copy of it cannot
  // reach "c".
  EXPECT_EQ(map.insert("c"), 5u);
  EXPECT_EQ(map.get(5), "c");
  EXPECT_EQ(map.count(), 2u);
  try {
    map.get(3);
    FAIL();
  } catch (const BindingInternalError& error) {
    EXPECT_EQ(error.value(), Case::unexpectedStaleHandle);
  }
  EXPECT_THROW(map.remove(3), BindingInternalError);
}

TEST(BindingHandleMapTest, ConcurrentInsertsGetDistinctHandles) {
  BindingHandleMap<int> map;
  std::vector<std::vector<std::uint64_t>> minted(4);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      // Each thread appends only to its own inner vector, and the outer one was sized beforehand,
      // so the map is the only object the threads change together.
      for (int i = 0; i < 250; ++i) minted[static_cast<std::size_t>(t)].push_back(map.insert(i));
    });
  }
  for (auto& thread : threads) thread.join();
  std::set<std::uint64_t> all;
  for (const auto& handles : minted) all.insert(handles.begin(), handles.end());
  EXPECT_EQ(all.size(), 1000u);
  EXPECT_EQ(map.count(), 1000u);
  // The thousandth odd number is 1 + 2 * 999 = 1999, so no handle was skipped either.
  EXPECT_EQ(*all.rbegin(), 1999u);
}

}  // namespace
