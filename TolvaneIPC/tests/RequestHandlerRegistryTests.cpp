/*
 * Checks how handler types in numbered slots become the table that maps a method name to its entry
 * function. Slots keep a fixed order and may be empty; building the table skips empty slots and
 * lets a later slot overwrite an earlier one of the same name. The application's slots start as
 * placeholders that reply "Handler not implemented", and replace swaps in a real handler for a
 * name that already has a slot. Sample handlers stand in for real ones, and entries are run
 * through callEntry or entryFailure.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "RequestHandlerTesting.hpp"
#include "TolvaneIPC/RequestHandlersProvider.hpp"

namespace sample {

using tolvane::Async;
using tolvane::IPCComponent;

// Two handler types that claim one method, as no two of the system do.
struct FirstEchoHandler {
  static constexpr std::string_view method = "sample.echo";
  using Output = std::string;
  static Async<Output> handle(IPCComponent) { co_return "first"; }
};
struct SecondEchoHandler {
  static constexpr std::string_view method = "sample.echo";
  using Output = std::string;
  static Async<Output> handle(IPCComponent) { co_return "second"; }
};
// Its method has no slot among the application's, which the death test below relies on.
struct SampleOtherHandler {
  static constexpr std::string_view method = "sample.other";
  using Output = void;
  static Async<void> handle(IPCComponent) { co_return; }
};

// Serves one of the application's methods.
struct SystemRestartHandler {
  static constexpr std::string_view method = "system.restart";
  using Output = std::string;
  static Async<Output> handle(IPCComponent) { co_return "restarting"; }
};

// A provider whose slot 10 names the method of slot 3 again.
struct DuplicateProvider {
  static tolvane::RequestHandlerSlots requestHandlerSlots() {
    // Value initialisation leaves the slots not assigned below empty, so the provider has three
    // filled slots but only two method names.
    tolvane::RequestHandlerSlots::Slots slots{};
    slots[3] = tolvane::requestHandlerType<FirstEchoHandler>();
    slots[7] = tolvane::requestHandlerType<SampleOtherHandler>();
    slots[10] = tolvane::requestHandlerType<SecondEchoHandler>();
    return tolvane::RequestHandlerSlots(slots);
  }
};

}  // namespace sample

namespace {

using namespace tolvane;
using tolvane::testing::callEntry;
using tolvane::testing::entryFailure;
using tolvane::testing::replyBytes;

TEST(RequestHandlerRegistryTest, HoldsTheApplicationsMethodsWithoutTheDroppedSlot) {
  const auto& table = requestHandlers();
  EXPECT_EQ(&table, &requestHandlers());
  // One less than the 250 slots, because slot 205 is empty.
  EXPECT_EQ(table.size(), 249u);
  EXPECT_TRUE(table.contains("system.restart"));
  EXPECT_TRUE(table.contains("system.shutDown"));
  EXPECT_FALSE(table.contains("system.openCamera"));
  std::set<std::string> namespaces;
  for (const auto& [method, entry] : table) {
    auto dot = method.find('.');
    // Without a dot, find returns npos and substr would count the whole name as a namespace.
    ASSERT_NE(dot, std::string::npos) << method;
    // Takes the part before the first dot: "system.restart" gives "system".
    namespaces.insert(method.substr(0, dot));
  }
  EXPECT_EQ(namespaces.size(), 32u);
  for (const char* known :
       {"windowManagement.setWindowBounds", "clipboard.placeInClipboard", "tolvane.showMainWindow",
        "navigation.toggleFullscreen", "virtualDesktops.switch", "appleShortcuts.runAppleShortcut"}) {
    EXPECT_TRUE(table.contains(std::string_view(known))) << known;
  }
}

TEST(RequestHandlerRegistryTest, SlotsKeepTheirOrderAndTheEmptySlot) {
  auto slots = requestHandlerTypes<RequestHandlersProvider>();
  ASSERT_EQ(slots.size(), 250u);
  // A slot is an optional, so it must be known to be filled before it is dereferenced.
  ASSERT_TRUE(slots[0]);
  EXPECT_EQ(slots[0]->method, "appleShortcuts.getAllAppleShortcuts");
  ASSERT_TRUE(slots[204] && slots[206]);
  EXPECT_EQ(slots[204]->method, "system.restart");
  // The gap stays in place, so the slots after it keep their numbers.
  EXPECT_FALSE(slots[205]);
  EXPECT_EQ(slots[206]->method, "system.shutDown");
  ASSERT_TRUE(slots[249]);
  EXPECT_EQ(slots[249]->method, "navigation.toggleFullscreen");
  std::size_t filled = 0;
  for (const auto& slot : slots) filled += slot ? 1 : 0;
  EXPECT_EQ(filled, 249u);
}

TEST(RequestHandlerRegistryTest, MethodWithoutItsOwnHandlerRepliesNotImplemented) {
  const auto& table = requestHandlers();
  // The placeholder fails with its reason for an argument of "{}", which shows that the method is
  // known but has no handler.
  auto error = entryFailure(table.at("windowManagement.setWindowBounds"), "{}", IPCComponent::backend());
  EXPECT_TRUE(error.reason().is<RequestHandlerErrorReason::NotImplemented>());
  EXPECT_EQ(replyMessage(error), "Handler not implemented");
}

TEST(RequestHandlerRegistryTest, LaterSlotWinsForADuplicateName) {
  auto table = makeRequestHandlerTable<sample::DuplicateProvider>();
  // Three filled slots give two entries, as slots 3 and 10 share "sample.echo".
  EXPECT_EQ(table.size(), 2u);
  ASSERT_TRUE(table.contains("sample.echo"));
  // Entries are plain function pointers, one handleRequest instance per handler type, so the
  // address tells which handler won; the call below confirms it.
  EXPECT_EQ(table.at("sample.echo"), &handleRequest<sample::SecondEchoHandler>);
  EXPECT_EQ(replyBytes(callEntry(table.at("sample.echo"), "null", IPCComponent::backend())), R"("second")");
}

TEST(RequestHandlerRegistryTest, HandlerReplacesThePlaceholderOfItsMethod) {
  // Only the slot with the matching method changes: the count stays 249 and system.shutDown still
  // has its placeholder.
  auto slots = RequestHandlerSlots::notImplemented().replace<sample::SystemRestartHandler>();
  auto table = makeRequestHandlerTable(slots);
  EXPECT_EQ(table.size(), 249u);
  // The empty argument is not valid JSON, but this handler takes no input, so it is not decoded.
  EXPECT_EQ(replyBytes(callEntry(table.at("system.restart"), "", IPCComponent::backend())), R"("restarting")");
  EXPECT_EQ(replyMessage(entryFailure(table.at("system.shutDown"), "", IPCComponent::backend())),
            "Handler not implemented");
}

TEST(RequestHandlerRegistryDeathTest, HandlerCannotAddAName) {
  // The threadsafe style runs the death test in a freshly started process instead of a bare fork,
  // which matters because other tests start pool threads that a fork would not carry over.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(RequestHandlerSlots::notImplemented().replace<sample::SampleOtherHandler>(),
               "Fatal error: No handler slot for method sample.other");
  // This overload takes the method name from the value, so the name given here is looked up and
  // not the handler's own "sample.other".
  EXPECT_DEATH(RequestHandlerSlots::notImplemented().replace(
                   RequestHandlerType{"system.openCamera", &handleRequest<sample::SampleOtherHandler>}),
               "Fatal error: No handler slot for method system.openCamera");
}

}  // namespace
